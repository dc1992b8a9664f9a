# The fuzz build (scripts/fuzz.sh) in a build directory of its own: libFuzzer
# coverage and AddressSanitizer on every target, JUCE included, so this runs
# before any target is created. The fuzz target itself: cmake/fuzz.cmake.
if(ZUK_FUZZ)
    if(ZUK_SANITIZE)
        message(FATAL_ERROR "ZUK_FUZZ and ZUK_SANITIZE need separate build directories")
    endif()
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ZUK_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address -g)
    add_link_options(-fsanitize=address)
endif()
