# Shared test plumbing: libFuzzer targets and Node test scripts.

# corvio_add_fuzzer(NAME SOURCES <files...> LIBRARIES <targets...> CORPUS <dir>)
# Built only in the fuzz build (clang, CORVIO_FUZZ=ON). Registers a CTest test labelled "fuzz" that
# runs the target for CORVIO_FUZZ_SECONDS on a copy of its seed corpus.
set(CORVIO_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzzer runs in the fuzz build's tests")
function(corvio_add_fuzzer name)
  cmake_parse_arguments(FUZZ "" "CORPUS" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT CORVIO_FUZZ)
    return()
  endif()
  add_executable(${name} ${FUZZ_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      sh -c "rm -rf '${work}' && mkdir -p '${work}' && cp -r '${FUZZ_CORPUS}'/. '${work}'/ && exec '$<TARGET_FILE:${name}>' -max_total_time=${CORVIO_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${work}'")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 900)
endfunction()

# corvio_add_node_test(NAME SCRIPT <file> [ENVIRONMENT <VAR=value...>])
# Runs `node --test SCRIPT`. Under the sanitizers the ASan runtime is preloaded into node, since an
# instrumented addon cannot load into an uninstrumented process otherwise.
find_program(CORVIO_NODE node)
function(corvio_add_node_test name)
  cmake_parse_arguments(NODE "" "SCRIPT" "ENVIRONMENT" ${ARGN})
  if(NOT CORVIO_NODE)
    message(FATAL_ERROR "node is required for ${name}")
  endif()
  set(environment ${NODE_ENVIRONMENT})
  if(CORVIO_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    # Node itself leaks by design at exit; leaks inside our code are checked by the C++ tests.
    list(APPEND environment "LD_PRELOAD=${asan}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  add_test(NAME ${name} COMMAND ${CORVIO_NODE} --test ${NODE_SCRIPT})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
endfunction()
