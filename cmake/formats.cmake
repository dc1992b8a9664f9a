# What the three formats need beyond JUCE's targets: the factory presets
# written at build time, the desktop entry and icon of the app, and the
# install layout.

# The factory presets come from the processor's own state each time the
# bundles are linked: the LV2 presets inside ZUK.lv2 (after JUCE's helper has
# written the manifest), the VST3 preset files beside the VST3 bundle.
set(ZUK_VST3_PRESETS "${CMAKE_BINARY_DIR}/ZUK_artefacts/$<CONFIG>/VST3 Presets/Brellow Studios/ZUK!")
add_dependencies(ZUK_LV2 zuk-preset-files)
add_custom_command(TARGET ZUK_LV2 POST_BUILD
    COMMAND zuk-preset-files --lv2 "$<TARGET_FILE_DIR:ZUK_LV2>"
    VERBATIM)
add_dependencies(ZUK_VST3 zuk-preset-files)
add_custom_command(TARGET ZUK_VST3 POST_BUILD
    COMMAND zuk-preset-files --vst3 "${ZUK_VST3_PRESETS}"
    VERBATIM)

# Install. Without --prefix, each file goes where a user's hosts and desktop
# look: ~/.vst3 (presets in ~/.vst3/presets), ~/.lv2, and the app under
# ~/.local. With --prefix P everything goes under P: lib/vst3, lib/lv2, bin,
# share/applications, share/icons, and the VST3 presets in share/vst3/presets
# (where hosts look beside /usr/lib/vst3 and /usr/local/lib/vst3). The
# install manifest (install_manifest.txt) lists every file for uninstalling.
set(ZUK_HOME_PREFIX "$ENV{HOME}/.local")
# Build folders configured when only the VST3 was installed cached ~/.vst3.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR CMAKE_INSTALL_PREFIX STREQUAL "$ENV{HOME}/.vst3")
    set(CMAKE_INSTALL_PREFIX "${ZUK_HOME_PREFIX}" CACHE PATH "" FORCE)
endif()

install(CODE "
    set(ZUK_HOME \"$ENV{HOME}\")
    set(ZUK_HOME_PREFIX \"${ZUK_HOME_PREFIX}\")
    set(ZUK_ARTEFACTS \"${CMAKE_BINARY_DIR}/ZUK_artefacts/\${CMAKE_INSTALL_CONFIG_NAME}\")
    set(ZUK_RESOURCES \"${CMAKE_SOURCE_DIR}/resources\")
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_layout.cmake)
