# Debian's JUCE 7.0.5 with our patches (patches/juce/*.patch, each saying
# what it mends) applied to a copy of its modules in the build folder. The
# copy is made again whenever a patch changes; a patch that no longer
# applies stops the configure with patch's own message.
set(ZUK_DEBIAN_JUCE_VERSION 7.0.5)
find_path(ZUK_DEBIAN_JUCE_CONFIG_DIR JUCEConfig.cmake
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-${ZUK_DEBIAN_JUCE_VERSION}
          /usr/lib/cmake/JUCE-${ZUK_DEBIAN_JUCE_VERSION}
    NO_DEFAULT_PATH)
set(ZUK_DEBIAN_JUCE_MODULES /usr/share/juce/modules)
if(NOT ZUK_DEBIAN_JUCE_CONFIG_DIR OR NOT EXISTS "${ZUK_DEBIAN_JUCE_MODULES}/juce_core")
    message(FATAL_ERROR "Debian's JUCE ${ZUK_DEBIAN_JUCE_VERSION} is missing: apt install juce-modules-source")
endif()
find_program(ZUK_PATCH patch REQUIRED)

file(GLOB ZUK_JUCE_PATCHES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/patches/juce/*.patch")
list(SORT ZUK_JUCE_PATCHES)
# An updated Debian package makes a new copy too.
file(TIMESTAMP "${ZUK_DEBIAN_JUCE_MODULES}/juce_core/juce_core.h" debianStamp UTC)
set(ZUK_JUCE_STAMP "${ZUK_DEBIAN_JUCE_VERSION} ${debianStamp}")
foreach(patch IN LISTS ZUK_JUCE_PATCHES)
    file(SHA256 "${patch}" hash)
    string(APPEND ZUK_JUCE_STAMP "\n${hash}")
endforeach()

set(ZUK_JUCE_COPY "${CMAKE_BINARY_DIR}/juce-${ZUK_DEBIAN_JUCE_VERSION}-patched")
set(stampFile "${ZUK_JUCE_COPY}/applied-patches")
set(previousStamp "")
if(EXISTS "${stampFile}")
    file(READ "${stampFile}" previousStamp)
endif()

if(NOT previousStamp STREQUAL ZUK_JUCE_STAMP)
    file(REMOVE_RECURSE "${ZUK_JUCE_COPY}")
    file(COPY "${ZUK_DEBIAN_JUCE_MODULES}/" DESTINATION "${ZUK_JUCE_COPY}/modules")
    foreach(patch IN LISTS ZUK_JUCE_PATCHES)
        execute_process(
            COMMAND "${ZUK_PATCH}" -p1 --batch --forward --no-backup-if-mismatch --reject-file=- -i "${patch}"
            WORKING_DIRECTORY "${ZUK_JUCE_COPY}/modules"
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            file(REMOVE_RECURSE "${ZUK_JUCE_COPY}")
            message(FATAL_ERROR "JUCE patch ${patch} no longer applies to Debian's JUCE:\n${output}")
        endif()
    endforeach()

    # Debian's package configuration, pointed at the patched modules.
    file(READ "${ZUK_DEBIAN_JUCE_CONFIG_DIR}/JUCEConfig.cmake" config)
    string(FIND "${config}" "${ZUK_DEBIAN_JUCE_MODULES}/" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "Debian's JUCEConfig.cmake no longer names ${ZUK_DEBIAN_JUCE_MODULES}")
    endif()
    string(REPLACE "${ZUK_DEBIAN_JUCE_MODULES}" "${ZUK_JUCE_COPY}/modules" config "${config}")
    string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${ZUK_DEBIAN_JUCE_CONFIG_DIR}" config "${config}")
    file(WRITE "${ZUK_JUCE_COPY}/cmake/JUCEConfig.cmake" "${config}")
    file(COPY "${ZUK_DEBIAN_JUCE_CONFIG_DIR}/JUCEConfigVersion.cmake" DESTINATION "${ZUK_JUCE_COPY}/cmake")
    file(WRITE "${stampFile}" "${ZUK_JUCE_STAMP}")
    list(LENGTH ZUK_JUCE_PATCHES count)
    message(STATUS "JUCE ${ZUK_DEBIAN_JUCE_VERSION}: ${count} patches applied in ${ZUK_JUCE_COPY}")
endif()

# A build folder configured before the patches cached Debian's own JUCE_DIR.
set(JUCE_DIR "${ZUK_JUCE_COPY}/cmake" CACHE PATH "Debian's JUCE with our patches" FORCE)
find_package(JUCE ${ZUK_DEBIAN_JUCE_VERSION} EXACT CONFIG REQUIRED PATHS "${ZUK_JUCE_COPY}/cmake" NO_DEFAULT_PATH)
if(NOT JUCE_MODULES_DIR STREQUAL "${ZUK_JUCE_COPY}/modules")
    message(FATAL_ERROR "JUCE was found at ${JUCE_DIR}, not in the patched copy")
endif()
