# desk-cursor: the addon over libCorvioDeskCursor, loaded from its own folder.
add_library(desk_cursor_addon MODULE ${CMAKE_CURRENT_LIST_DIR}/desk_cursor_addon.c ${CMAKE_CURRENT_LIST_DIR}/desktop_loop.c)
target_include_directories(desk_cursor_addon PRIVATE ${CORVIO_NATIVE_DIR} /usr/include/node)
target_link_libraries(desk_cursor_addon PRIVATE CorvioDeskCursor corvio_sim_desktop corvio_addon_support)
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

# The same addon on the X11 desktop, against a private X server the test starts and stops, with
# a test-only host window that records what it receives.
if(CORVIO_TESTS)
  add_library(x11_host_harness MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/x11_host_harness.c)
  target_include_directories(x11_host_harness PRIVATE ${CORVIO_NODE_API_INCLUDE})
  target_link_libraries(x11_host_harness PRIVATE PkgConfig::X11_DESKTOP)
  set_target_properties(x11_host_harness PROPERTIES PREFIX "" SUFFIX ".node" C_STANDARD 11
    LIBRARY_OUTPUT_DIRECTORY ${CORVIO_ADDON_DIR})
  corvio_add_node_test(desk_cursor_addon_x11
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/tests/desk_cursor_x11.test.js
    ENVIRONMENT "CORVIO_ADDON_DIR=${CORVIO_ADDON_DIR}")
endif()
