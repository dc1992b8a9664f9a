# Instrumented builds, each in a build directory of its own: they apply to
# every target, JUCE included, so they must be set before any is created.
if(ZUK_TSAN AND ZUK_FUZZ)
    message(FATAL_ERROR "ZUK_TSAN and ZUK_FUZZ need separate build directories")
endif()

if(ZUK_TSAN)
    add_compile_options(-fsanitize=thread -g -O1)
    add_link_options(-fsanitize=thread)
endif()

if(ZUK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ZUK_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address -g)
    add_link_options(-fsanitize=address)
endif()
