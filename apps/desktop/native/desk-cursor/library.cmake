# libCorvioDeskCursor: target checks, the human-input guard and the operation lifecycle behind ten
# C functions. Only those ten are exported; everything linked in statically stays hidden.
add_library(corvio_desk_cursor_runtime STATIC
  ${CMAKE_CURRENT_LIST_DIR}/target_diagnostic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/target_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/human_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/begin_diagnostic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operation.cpp)
target_link_libraries(corvio_desk_cursor_runtime PUBLIC corvio_desk_cursor_model corvio_sim_desktop)
set_target_properties(corvio_desk_cursor_runtime PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

corvio_c_library(CorvioDeskCursor BESIDE_ADDONS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/c_interface.cpp
  LIBRARIES corvio_desk_cursor_runtime
  EXPORTS corvio_desk_cursor_authorize corvio_desk_cursor_available corvio_desk_cursor_begin corvio_desk_cursor_cancel
    corvio_desk_cursor_diagnose corvio_desk_cursor_dispose corvio_desk_cursor_end corvio_desk_cursor_inspect
    corvio_desk_cursor_monitor corvio_desk_cursor_state)

if(CORVIO_TESTS)
  add_executable(desk_cursor_lifecycle_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/desk_cursor_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/lifecycle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/target_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/human_input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/report_text_test.cpp)
  target_include_directories(desk_cursor_lifecycle_tests PRIVATE ${CORVIO_NATIVE_DIR})
  target_link_libraries(desk_cursor_lifecycle_tests PRIVATE CorvioDeskCursor corvio_sim_desktop corvio_platform GTest::gmock GTest::gtest_main)
  gtest_discover_tests(desk_cursor_lifecycle_tests)
endif()

if(CORVIO_BENCH)
  add_executable(desk_cursor_lifecycle_bench ${CMAKE_CURRENT_LIST_DIR}/bench/lifecycle_bench.cpp)
  target_include_directories(desk_cursor_lifecycle_bench PRIVATE ${CORVIO_NATIVE_DIR})
  target_link_libraries(desk_cursor_lifecycle_bench PRIVATE CorvioDeskCursor corvio_sim_desktop corvio_platform benchmark::benchmark)
endif()

# The same cost on the X11 desktop against bare XTest posting (scripts/bench/desk-cursor-x11).
if(CORVIO_BENCH)
  add_executable(desk_cursor_x11_bench ${CMAKE_CURRENT_LIST_DIR}/bench/x11_delivery_bench.cpp)
  target_include_directories(desk_cursor_x11_bench PRIVATE ${CORVIO_NATIVE_DIR})
  target_link_libraries(desk_cursor_x11_bench PRIVATE CorvioDeskCursor corvio_sim_desktop PkgConfig::X11_DESKTOP)
endif()
