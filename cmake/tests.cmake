# Test suites. Every .cpp in a tests/ folder joins that folder's binary, so a
# new test file needs no edit here.
find_package(GTest REQUIRED)
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/test_support.cmake)

function(zuk_test_binary name folder)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
    if(NOT sources)
        message(FATAL_ERROR "tests/${folder} has no test sources")
    endif()
    add_executable(${name} ${sources} ${ARGN})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE zuk_test_support)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# Plain libraries: no JUCE. The engine tests build their settings through
# the mode mappers.
zuk_test_binary(zuk_engine_tests engine)
if(TARGET zuk_engine_tests)
    # tests/engine/WidthMain.cpp is the entry point: --width=<w> forces a
    # vector width. The stage tests run again at each width, skipped with
    # the reason where the CPU lacks it.
    target_link_libraries(zuk_engine_tests PRIVATE zuk_mapping zuk_engine zuk_allocation_counter GTest::gtest)
    set(stage_suites "Biquad.*:ClipStage.*:OversamplingKernel.*:Oversampler.*:DriveStage.*:Compressor.*"
        ":TransientShaper.*:LoudnessChain.*:RunKernels.*:SubGenerator.*:ZeroCrossPitch.*:TruePeakLimiter.*"
        ":Rates/TruePeakThroughTheChain.*:UserEq.*:ToneFilterBank.*:WidthStage.*:DrumEngine.*:FirstBlock.*"
        ":MixSmoother.*:Samples/HostileInput.*:HostileInputMix.*")
    string(REPLACE ";" "" stage_suites "${stage_suites}")
    foreach(width plain avx2 avx512)
        gtest_discover_tests(zuk_engine_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                             TEST_PREFIX "${width}:" TEST_FILTER "${stage_suites}"
                             EXTRA_ARGS --width=${width})
    endforeach()
endif()

zuk_test_binary(zuk_analysis_tests analysis)
if(TARGET zuk_analysis_tests)
    target_link_libraries(zuk_analysis_tests PRIVATE zuk_analysis zuk_allocation_counter GTest::gtest_main)
endif()

zuk_test_binary(zuk_mapping_tests mapping)
if(TARGET zuk_mapping_tests)
    target_link_libraries(zuk_mapping_tests PRIVATE zuk_mapping GTest::gtest_main)
endif()

if(ZUK_PLUGIN)
    # The processor and the editor, linked directly from the shared code.
    # tests/juce_main.cpp holds a JUCE initialiser for the whole run.
    foreach(suite plugin editor)
        zuk_test_binary(zuk_${suite}_tests ${suite} ${CMAKE_SOURCE_DIR}/tests/juce_main.cpp)
        if(TARGET zuk_${suite}_tests)
            target_link_libraries(zuk_${suite}_tests PRIVATE zuk_shared GTest::gtest)
        endif()
    endforeach()
    target_link_libraries(zuk_plugin_tests PRIVATE zuk_allocation_counter)
    target_link_libraries(zuk_editor_tests PRIVATE zuk_allocation_counter)

    # The standalone app, started as a program on a virtual X server.
    zuk_test_binary(zuk_standalone_tests standalone ${CMAKE_SOURCE_DIR}/tests/juce_main.cpp)
    if(TARGET zuk_standalone_tests)
        target_link_libraries(zuk_standalone_tests PRIVATE zuk_shared GTest::gtest)
        target_compile_definitions(zuk_standalone_tests PRIVATE ZUK_STANDALONE_PATH="$<TARGET_FILE:ZUK_Standalone>")
        add_dependencies(zuk_standalone_tests ZUK_Standalone)
    endif()

    # cmake --install of this very build, into temporary folders.
    zuk_test_binary(zuk_install_tests install)
    if(TARGET zuk_install_tests)
        target_link_libraries(zuk_install_tests PRIVATE zuk_shared GTest::gtest_main)
        target_compile_definitions(zuk_install_tests PRIVATE
            ZUK_CMAKE="${CMAKE_COMMAND}" ZUK_BUILD_DIR="${CMAKE_BINARY_DIR}" ZUK_HOME="$ENV{HOME}")
        add_dependencies(zuk_install_tests ZUK_VST3 ZUK_LV2 ZUK_Standalone)
    endif()

    # The render tool's building blocks (everything but its entry point).
    file(GLOB render_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/render/*.cpp)
    file(GLOB render_tool_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/render/*.cpp)
    list(FILTER render_tool_sources EXCLUDE REGEX "/main\\.cpp$")
    add_executable(zuk_render_tests ${render_test_sources} ${CMAKE_SOURCE_DIR}/tests/juce_main.cpp
        ${render_tool_sources})
    target_include_directories(zuk_render_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tools/render)
    target_link_libraries(zuk_render_tests PRIVATE zuk_shared zuk_test_support PkgConfig::ZUK_RENDER_LIBS GTest::gtest)
    # The built tool too, run as a producer runs it, for its memory and its log.
    target_compile_definitions(zuk_render_tests PRIVATE ZUK_RENDER_PATH="$<TARGET_FILE:zuk-render>")
    add_dependencies(zuk_render_tests zuk-render)
    gtest_discover_tests(zuk_render_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})

    # The built bundle, loaded through JUCE's VST3 hosting as a DAW would.
    file(GLOB host_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*.cpp)
    juce_add_console_app(zuk_host_tests PRODUCT_NAME zuk_host_tests)
    target_sources(zuk_host_tests PRIVATE ${host_sources} ${CMAKE_SOURCE_DIR}/tests/juce_main.cpp)
    target_include_directories(zuk_host_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(zuk_host_tests PRIVATE
        JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0
        JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        ZUK_VST3_PATH="$<TARGET_FILE_DIR:ZUK_VST3>/../.."
        ZUK_ARTEFACTS="${CMAKE_BINARY_DIR}/ZUK_artefacts/$<CONFIG>"
        ZUK_RENDER_PATH="$<TARGET_FILE:zuk-render>"
        ZUK_VERSION="${PROJECT_VERSION}")
    # libebur128 (found with the render tool's libraries): an outside meter.
    target_link_libraries(zuk_host_tests PRIVATE
        juce::juce_audio_processors juce::juce_audio_formats juce::juce_gui_extra
        juce::juce_recommended_config_flags GTest::gtest PkgConfig::ZUK_RENDER_LIBS)
    add_dependencies(zuk_host_tests ZUK_VST3 ZUK_LV2 zuk-render)
    gtest_discover_tests(zuk_host_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)

    # The built LV2 bundle in a host of our own on Debian's lilv (what
    # Ardour, Carla and jalv build on), without JUCE on the host's side.
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(ZUK_LILV_HOST_LIBS REQUIRED IMPORTED_TARGET lilv-0 sndfile)
    zuk_test_binary(zuk_lilv_tests lv2host)
    if(TARGET zuk_lilv_tests)
        target_link_libraries(zuk_lilv_tests PRIVATE PkgConfig::ZUK_LILV_HOST_LIBS GTest::gtest_main)
        target_compile_definitions(zuk_lilv_tests PRIVATE
            ZUK_ARTEFACTS="${CMAKE_BINARY_DIR}/ZUK_artefacts/$<CONFIG>"
            ZUK_RENDER_PATH="$<TARGET_FILE:zuk-render>")
        add_dependencies(zuk_lilv_tests ZUK_LV2 zuk-render)
    endif()

    # The built VST3 module under a host of our own on Steinberg's interface
    # headers (those inside Debian's JUCE) and no JUCE, so the wrapper meets
    # states exactly as a DAW hands them over; each case in a child process.
    set(ZUK_VST3_SDK /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK)
    zuk_test_binary(zuk_vst3raw_tests vst3raw
        ${ZUK_VST3_SDK}/pluginterfaces/base/funknown.cpp ${ZUK_VST3_SDK}/pluginterfaces/base/coreiids.cpp)
    target_include_directories(zuk_vst3raw_tests PRIVATE ${ZUK_VST3_SDK})
    target_link_libraries(zuk_vst3raw_tests PRIVATE GTest::gtest_main ${CMAKE_DL_LIBS})
    target_compile_definitions(zuk_vst3raw_tests PRIVATE ZUK_VST3_SO="$<TARGET_FILE:ZUK_VST3>"
        $<FILTER:$<TARGET_PROPERTY:ZUK,COMPILE_DEFINITIONS>,INCLUDE,^ZUK_MAX_STATE_BYTES=>)
    add_dependencies(zuk_vst3raw_tests ZUK_VST3)
endif()

# The parameter listing and saved states every build must reproduce, read by
# the plug-in tests and the host tests.
foreach(suite plugin host lilv vst3raw)
    if(TARGET zuk_${suite}_tests)
        target_compile_definitions(zuk_${suite}_tests PRIVATE
            ZUK_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/plugin/golden")
    endif()
endforeach()
