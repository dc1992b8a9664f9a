# libFuzzer target for setStateInformation: tests/fuzz/*_fuzz.cpp, each
# linked with the plug-in's shared code. The seeds are real saved states.
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src ${fuzz_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(zuk_${name} ${src})
    target_link_libraries(zuk_${name} PRIVATE zuk_shared)
    target_link_options(zuk_${name} PRIVATE -fsanitize=fuzzer)
endforeach()
