# desk-cursor: the addon over libCorvioDeskCursor, loaded from its own folder.
add_library(desk_cursor_addon MODULE ${CMAKE_CURRENT_LIST_DIR}/desk_cursor_addon.c)
target_include_directories(desk_cursor_addon PRIVATE ${CORVIO_NATIVE_DIR} /usr/include/node)
target_link_libraries(desk_cursor_addon PRIVATE CorvioDeskCursor corvio_addon_support)
target_link_options(desk_cursor_addon PRIVATE -Wl,--no-as-needed)
set_target_properties(desk_cursor_addon PROPERTIES
  OUTPUT_NAME desk-cursor PREFIX "" SUFFIX ".node"
  C_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CORVIO_ADDON_DIR}
  BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")

if(CORVIO_TESTS)
  corvio_add_node_test(desk_cursor_addon_node
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/tests/desk_cursor.test.js
    ENVIRONMENT "CORVIO_ADDON_DIR=${CORVIO_ADDON_DIR}")
endif()
