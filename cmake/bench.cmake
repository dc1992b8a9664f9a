# Benchmarks: bench/<name>.cpp becomes bench_<name>, linked with the DSP
# libraries; bench/gui/<name>.cpp also links the plug-in's shared code.
find_package(benchmark REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/test_support.cmake)

file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src ${bench_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} ${src})
    target_link_libraries(bench_${name} PRIVATE zuk_engine zuk_analysis zuk_test_support benchmark::benchmark_main)
endforeach()

# The engine benchmarks drive the engine through the plain-C++ mode mappers.
foreach(name engine loudness silence)
    if(TARGET bench_${name})
        target_link_libraries(bench_${name} PRIVATE zuk_mapping)
    endif()
endforeach()

if(ZUK_PLUGIN)
    file(GLOB gui_bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/gui/*.cpp)
    foreach(src ${gui_bench_sources})
        get_filename_component(name ${src} NAME_WE)
        add_executable(bench_${name} ${src})
        target_link_libraries(bench_${name} PRIVATE zuk_shared benchmark::benchmark)
    endforeach()
endif()

# The built bundle loaded through JUCE's VST3 hosting, as a DAW runs it:
# bench/host/<name>.cpp becomes bench_<name> (it brings its own main).
if(ZUK_PLUGIN)
    file(GLOB host_bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/host/*.cpp)
    foreach(src ${host_bench_sources})
        get_filename_component(name ${src} NAME_WE)
        juce_add_console_app(bench_${name} PRODUCT_NAME bench_${name})
        target_sources(bench_${name} PRIVATE ${src})
        target_compile_definitions(bench_${name} PRIVATE
            JUCE_PLUGINHOST_VST3=1 JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0
            JUCE_MODAL_LOOPS_PERMITTED=1
            ZUK_VST3_PATH="$<TARGET_FILE_DIR:ZUK_VST3>/../..")
        target_link_libraries(bench_${name} PRIVATE
            juce::juce_audio_processors juce::juce_recommended_config_flags zuk_test_support
            benchmark::benchmark PkgConfig::ZUK_RENDER_LIBS)
        add_dependencies(bench_${name} ZUK_VST3)
    endforeach()
endif()
