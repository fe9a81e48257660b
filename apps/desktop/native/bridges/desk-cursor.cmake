# desk-cursor: the addon over libCorvioDeskCursor, loaded from its own folder. It links the desktop
# itself too, since it drives the desktop's queue from Node's own loop.
corvio_node_addon(desk_cursor_addon OUTPUT_NAME desk-cursor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desk_cursor_addon.c ${CMAKE_CURRENT_LIST_DIR}/desktop_loop.c
  LIBRARIES CorvioDeskCursor corvio_sim_desktop)

if(CORVIO_TESTS)
  corvio_add_node_test(desk_cursor_addon_node
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/tests/desk_cursor.test.js
    ENVIRONMENT "CORVIO_ADDON_DIR=${CORVIO_ADDON_DIR}")
endif()

# The same addon on the X11 desktop, against a private X server the test starts and stops, with
# a test-only host window that records what it receives.
if(CORVIO_TESTS)
  add_library(x11_host_harness MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/x11_host_harness.c)
  target_include_directories(x11_host_harness PRIVATE ${CORVIO_NODE_API_INCLUDE})
  target_link_libraries(x11_host_harness PRIVATE PkgConfig::X11_DESKTOP PkgConfig::CAIRO)
  set_target_properties(x11_host_harness PROPERTIES PREFIX "" SUFFIX ".node" C_STANDARD 11
    LIBRARY_OUTPUT_DIRECTORY ${CORVIO_ADDON_DIR})
  corvio_add_node_test(desk_cursor_addon_x11
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/tests/desk_cursor_x11.test.js
    ENVIRONMENT "CORVIO_ADDON_DIR=${CORVIO_ADDON_DIR}")
endif()
