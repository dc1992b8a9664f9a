# Sanitizer builds (scripts/sanitize.sh), each in a build directory of its
# own. The flags reach every target, the JUCE modules included, so this runs
# before any target is created.
#   address: AddressSanitizer (with LeakSanitizer) + UndefinedBehaviorSanitizer
#   thread:  ThreadSanitizer
set(ZUK_SANITIZE "" CACHE STRING "Sanitizer build: address (ASan + UBSan) or thread (TSan); empty for none")
set_property(CACHE ZUK_SANITIZE PROPERTY STRINGS "" address thread)

if(ZUK_SANITIZE)
    if(ZUK_SANITIZE STREQUAL "address")
        set(zuk_sanitizers address,undefined)
    elseif(ZUK_SANITIZE STREQUAL "thread")
        set(zuk_sanitizers thread)
    else()
        message(FATAL_ERROR "ZUK_SANITIZE must be address or thread, not '${ZUK_SANITIZE}'")
    endif()

    # -O1 keeps the instrumented tests quick to build and still fast to run;
    # line tables are enough for symbolised reports.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(zuk_sanitize_debug -gline-tables-only)
    else()
        set(zuk_sanitize_debug -g1)
    endif()
    add_compile_options(-fsanitize=${zuk_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                        -O1 ${zuk_sanitize_debug})
    add_link_options(-fsanitize=${zuk_sanitizers})
endif()

# JUCE 7.0.5's core trips one UBSan check in its own code (MemoryBlock copies
# an empty block with memcpy from a null pointer). Only in that module the
# check reports and continues, so scripts/ubsan.supp can name the file; every
# other finding, and any in our code, still stops the run.
function(zuk_relax_juce_core_ubsan)
    if(TARGET juce::juce_core)
        get_target_property(sources juce::juce_core INTERFACE_SOURCES)
        foreach(src IN LISTS sources)
            if(src MATCHES "juce_core\\.cpp$")
                set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS -fsanitize-recover=nonnull-attribute)
            endif()
        endforeach()
    endif()
endfunction()
if(ZUK_SANITIZE STREQUAL "address")
    cmake_language(DEFER CALL zuk_relax_juce_core_ubsan)
endif()
