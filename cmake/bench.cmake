# Benchmarks: bench/<name>.cpp becomes bench_<name>, linked with the DSP
# libraries; bench/gui/<name>.cpp also links the plug-in's shared code.
find_package(benchmark REQUIRED)

file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src ${bench_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} ${src})
    target_link_libraries(bench_${name} PRIVATE zuk_engine zuk_analysis benchmark::benchmark_main)
endforeach()

# The engine benchmarks drive the engine through the plain-C++ mode mappers.
foreach(name engine loudness)
    if(TARGET bench_${name})
        target_sources(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/source/plugin/ModeMacros.cpp)
        target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/source/plugin)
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
