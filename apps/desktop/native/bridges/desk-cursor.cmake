# desk-cursor: the addon over libCorvioDeskCursor, loaded from its own folder.
corvio_node_addon(desk_cursor_addon OUTPUT_NAME desk-cursor SOURCES ${CMAKE_CURRENT_LIST_DIR}/desk_cursor_addon.c
  LIBRARIES CorvioDeskCursor)

if(CORVIO_TESTS)
  corvio_add_node_test(desk_cursor_addon_node
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/tests/desk_cursor.test.js
    ENVIRONMENT "CORVIO_ADDON_DIR=${CORVIO_ADDON_DIR}")
endif()
