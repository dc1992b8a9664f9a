# The embedded pictures: every PNG in resources/images becomes a named
# resource of the ZUKImages binary-data library.
file(GLOB ZUK_IMAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/images/*.png)
if(ZUK_IMAGE_FILES)
    juce_add_binary_data(ZUKImages HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${ZUK_IMAGE_FILES})
    set_target_properties(ZUKImages PROPERTIES POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(ZUK PRIVATE ZUKImages)
    target_compile_definitions(ZUK PUBLIC ZUK_HAS_IMAGES=1)
endif()
