# libFuzzer targets, tests/fuzz/*_fuzz.cpp. Each is linked with the plug-in's
# shared code, except the wrapper target: it loads the built VST3 and LV2
# modules (instrumented like everything in this build) through hosts of its
# own, so JUCE's format wrappers are fuzzed as hosts reach them, and links
# nothing of JUCE. The seeds are real saved states.
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
list(FILTER fuzz_sources EXCLUDE REGEX "/wrapper_fuzz\\.cpp$")
foreach(src ${fuzz_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(zuk_${name} ${src})
    target_link_libraries(zuk_${name} PRIVATE zuk_shared)
    target_link_options(zuk_${name} PRIVATE -fsanitize=fuzzer)
endforeach()

# The modules' AddressSanitizer and coverage calls resolve in the program
# that loads them (clang links the sanitizer runtime into executables only),
# so JUCE's check for undefined symbols at their link is lifted here.
foreach(module ZUK_VST3 ZUK_LV2)
    target_link_options(${module} PRIVATE -Wl,-z,undefs)
endforeach()

# The VST3 side is the raw host of the tests, on Steinberg's interface
# headers inside Debian's JUCE; the LV2 side needs only Debian's LV2 headers.
set(ZUK_VST3_SDK /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK)
add_executable(zuk_wrapper_fuzz
    ${CMAKE_SOURCE_DIR}/tests/fuzz/wrapper_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/vst3raw/RawVst3Host.cpp
    ${CMAKE_SOURCE_DIR}/tests/vst3raw/Vst3InterfaceIds.cpp
    ${ZUK_VST3_SDK}/pluginterfaces/base/funknown.cpp
    ${ZUK_VST3_SDK}/pluginterfaces/base/coreiids.cpp)
target_include_directories(zuk_wrapper_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/vst3raw ${ZUK_VST3_SDK})
target_compile_definitions(zuk_wrapper_fuzz PRIVATE
    ZUK_VST3_SO="$<TARGET_FILE:ZUK_VST3>"
    ZUK_LV2_SO="$<TARGET_FILE:ZUK_LV2>"
    ZUK_LV2_URI="${ZUK_LV2_URI}")
target_link_libraries(zuk_wrapper_fuzz PRIVATE ${CMAKE_DL_LIBS})
target_link_options(zuk_wrapper_fuzz PRIVATE -fsanitize=fuzzer)
add_dependencies(zuk_wrapper_fuzz ZUK_VST3 ZUK_LV2)
