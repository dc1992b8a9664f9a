# JUCE settings and the plug-in target.
include(cmake/juce_patches.cmake)

option(ZUK_LTO "Link-time optimisation for the Release plug-in (slow incremental links)" OFF)
set(ZUK_PRODUCT_URL "https://brellow.studio/zuk" CACHE STRING "Product page opened by the about panel")
set(ZUK_PLUGINS_URL "https://brellow.studio/plugins" CACHE STRING "Maker's plug-ins page opened by the brand logo")
# The LV2 plug-in's URI: the product page as it was at the first release.
# Hosts store it in their sessions, so it is fixed here and never follows a
# changed ZUK_PRODUCT_URL.
set(ZUK_LV2_URI "https://brellow.studio/zuk")

juce_add_plugin(ZUK
    PLUGIN_NAME "ZUK!"
    PRODUCT_NAME "ZUK"
    COMPANY_NAME "Brellow Studios"
    BUNDLE_ID "com.brellowstudios.zuk"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Brlw
    PLUGIN_CODE ZuKd
    FORMATS VST3 LV2 Standalone
    LV2URI "${ZUK_LV2_URI}"
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB ZUK_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/source/plugin/*.cpp
    ${CMAKE_SOURCE_DIR}/source/editor/*.cpp
    ${CMAKE_SOURCE_DIR}/source/displays/*.cpp)
target_sources(ZUK PRIVATE ${ZUK_PLUGIN_SOURCES})
target_include_directories(ZUK PUBLIC
    ${CMAKE_SOURCE_DIR}/source/plugin
    ${CMAKE_SOURCE_DIR}/source/editor
    ${CMAKE_SOURCE_DIR}/source/displays)

target_compile_definitions(ZUK
    PUBLIC
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        # Debian's JUCE expects FLAC and Ogg from system libraries; only WAV is used here.
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        # The standalone app plays through ALSA or JACK (libjack is loaded at run time).
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # The largest saved state read, from a host or a file: about a hundred
        # times what the plug-in writes. The patched wrappers refuse larger
        # ones before decoding them.
        ZUK_MAX_STATE_BYTES=65536
        ZUK_PRODUCT_URL="${ZUK_PRODUCT_URL}"
        ZUK_PLUGINS_URL="${ZUK_PLUGINS_URL}")

target_link_libraries(ZUK
    PUBLIC
        zuk_mapping
        zuk_engine
        zuk_analysis
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_gui_extra
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Tests, tools and benchmarks link the shared code through zuk_shared: it
# gives them JUCE's headers and definitions without compiling the JUCE
# modules a second time.
add_library(zuk_shared INTERFACE)
target_link_libraries(zuk_shared INTERFACE ZUK)
target_include_directories(zuk_shared INTERFACE $<TARGET_PROPERTY:ZUK,INCLUDE_DIRECTORIES>)
target_compile_definitions(zuk_shared INTERFACE $<TARGET_PROPERTY:ZUK,COMPILE_DEFINITIONS>)
target_compile_features(zuk_shared INTERFACE cxx_std_17)

if(ZUK_LTO)
    target_compile_options(ZUK PRIVATE $<$<CONFIG:Release>:-flto>)
    # The link-time compile runs in parallel on every core (GCC's default link
    # would take one).
    target_link_options(ZUK INTERFACE $<$<CONFIG:Release>:-flto=auto>)
endif()

set_target_properties(ZUK PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# Debian's JUCE falls back to the plug-in name as the LV2 URI before it reads
# the generated definition, so the LV2 wrapper is given the URI directly.
target_compile_definitions(ZUK_LV2 PRIVATE JucePlugin_LV2URI="${ZUK_LV2_URI}")

# The standalone app is JUCE's window around the processor with an
# application object of our own (no-device message, quit on SIGTERM).
target_sources(ZUK_Standalone PRIVATE ${CMAKE_SOURCE_DIR}/source/standalone/StandaloneApp.cpp)
target_compile_definitions(ZUK_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
