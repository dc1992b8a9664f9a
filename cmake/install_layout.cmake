# Runs at install time (cmake --install): lays the three formats out for the
# prefix given. ZUK_HOME, ZUK_HOME_PREFIX, ZUK_ARTEFACTS and ZUK_RESOURCES
# come from formats.cmake.

if(CMAKE_INSTALL_PREFIX STREQUAL ZUK_HOME_PREFIX)
    set(vst3_dir "${ZUK_HOME}/.vst3")
    set(vst3_presets_dir "${ZUK_HOME}/.vst3/presets")
    set(lv2_dir "${ZUK_HOME}/.lv2")
else()
    set(vst3_dir "${CMAKE_INSTALL_PREFIX}/lib/vst3")
    set(vst3_presets_dir "${CMAKE_INSTALL_PREFIX}/share/vst3/presets")
    set(lv2_dir "${CMAKE_INSTALL_PREFIX}/lib/lv2")
endif()
set(bin_dir "${CMAKE_INSTALL_PREFIX}/bin")
set(share_dir "${CMAKE_INSTALL_PREFIX}/share")

foreach(required "VST3/ZUK.vst3" "LV2/ZUK.lv2/manifest.ttl" "Standalone/ZUK" "VST3 Presets")
    if(NOT EXISTS "${ZUK_ARTEFACTS}/${required}")
        message(FATAL_ERROR "${ZUK_ARTEFACTS}/${required} is missing: build the ZUK_All target first")
    endif()
endforeach()

# An old copy of a bundle could keep files the new build no longer has.
foreach(bundle "${vst3_dir}/ZUK.vst3" "${lv2_dir}/ZUK.lv2")
    if(EXISTS "$ENV{DESTDIR}${bundle}")
        file(REMOVE_RECURSE "$ENV{DESTDIR}${bundle}")
    endif()
endforeach()

file(INSTALL "${ZUK_ARTEFACTS}/VST3/ZUK.vst3" DESTINATION "${vst3_dir}" USE_SOURCE_PERMISSIONS)
file(INSTALL "${ZUK_ARTEFACTS}/VST3 Presets/" DESTINATION "${vst3_presets_dir}")
file(INSTALL "${ZUK_ARTEFACTS}/LV2/ZUK.lv2" DESTINATION "${lv2_dir}" USE_SOURCE_PERMISSIONS)
file(INSTALL "${ZUK_ARTEFACTS}/Standalone/ZUK" DESTINATION "${bin_dir}" USE_SOURCE_PERMISSIONS)
file(INSTALL "${ZUK_RESOURCES}/icons/zuk.svg" DESTINATION "${share_dir}/icons/hicolor/scalable/apps"
     RENAME "com.brellowstudios.zuk.svg")

# The desktop entry names the installed program by its full path: ~/.local/bin
# is not on every desktop session's PATH.
set(desktop_dir "${share_dir}/applications")
set(desktop_text "[Desktop Entry]
Type=Application
Name=ZUK!
GenericName=Drum Processor
Comment=Kick, snare and drum-bus processing tuned by five macro knobs
Exec=\"${bin_dir}/ZUK\"
Icon=com.brellowstudios.zuk
Terminal=false
Categories=AudioVideo;Audio;
Keywords=drums;kick;snare;compressor;JACK;
")
set(staged "${ZUK_ARTEFACTS}/com.brellowstudios.zuk.desktop")
file(WRITE "${staged}" "${desktop_text}")
file(INSTALL "${staged}" DESTINATION "${desktop_dir}")
