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

add_library(CorvioDeskCursor SHARED ${CMAKE_CURRENT_LIST_DIR}/c_interface.cpp)
target_link_libraries(CorvioDeskCursor PRIVATE corvio_desk_cursor_runtime)
target_link_options(CorvioDeskCursor PRIVATE -Wl,--exclude-libs,ALL)
# Every symbol resolved at link time; the sanitizer runtime is only found when the process loads.
if(NOT CORVIO_SANITIZE)
  target_link_options(CorvioDeskCursor PRIVATE -Wl,--no-undefined)
endif()
# The addon loads the library from its own folder; the library finds the platform beside it.
set_target_properties(CorvioDeskCursor PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CORVIO_ADDON_DIR}
  BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")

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
  # Exactly the ten C functions leave the library.
  add_test(NAME desk_cursor_exports
    COMMAND sh -c "nm -D --defined-only '$<TARGET_FILE:CorvioDeskCursor>' | awk '$2 ~ /^[TW]$/ {print $3}' | grep -v '^_' | sort | tr '\\n' ' '; echo END")
  set_tests_properties(desk_cursor_exports PROPERTIES PASS_REGULAR_EXPRESSION
    "^corvio_desk_cursor_authorize corvio_desk_cursor_available corvio_desk_cursor_begin corvio_desk_cursor_cancel corvio_desk_cursor_diagnose corvio_desk_cursor_dispose corvio_desk_cursor_end corvio_desk_cursor_inspect corvio_desk_cursor_monitor corvio_desk_cursor_state END")
endif()

if(CORVIO_BENCH)
  add_executable(desk_cursor_lifecycle_bench ${CMAKE_CURRENT_LIST_DIR}/bench/lifecycle_bench.cpp)
  target_include_directories(desk_cursor_lifecycle_bench PRIVATE ${CORVIO_NATIVE_DIR})
  target_link_libraries(desk_cursor_lifecycle_bench PRIVATE CorvioDeskCursor corvio_sim_desktop corvio_platform benchmark::benchmark)
endif()
