# corvio_c_library(NAME SOURCES <files...> LIBRARIES <targets...> EXPORTS <functions...>
#                  [BESIDE_ADDONS])
# A shared library with a C interface for the host: exactly the EXPORTS leave it (a generated
# version script makes everything else local, including what static libraries bring in), and every
# symbol must resolve at link time. BESIDE_ADDONS builds it into the addon folder, where its addon
# loads it and it finds the platform beside itself; otherwise it finds the platform there.
# With the tests, a CTest case checks the exported list against EXPORTS.
function(corvio_c_library name)
  cmake_parse_arguments(LIB "BESIDE_ADDONS" "" "SOURCES;LIBRARIES;EXPORTS" ${ARGN})
  add_library(${name} SHARED ${LIB_SOURCES})
  target_link_libraries(${name} PRIVATE ${LIB_LIBRARIES})

  list(SORT LIB_EXPORTS)
  list(JOIN LIB_EXPORTS "; " globals)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global: ${globals};\n  local: *;\n};\n")
  target_link_options(${name} PRIVATE -Wl,--version-script=${script})
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${script})
  # The sanitizer runtime is only found when the process loads, so it cannot resolve at link time.
  if(NOT CORVIO_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()

  if(LIB_BESIDE_ADDONS)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CORVIO_ADDON_DIR}
      BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  else()
    set_target_properties(${name} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${CORVIO_ADDON_DIR}")
  endif()

  if(CORVIO_TESTS)
    list(JOIN LIB_EXPORTS " " expected)
    add_test(NAME ${name}_exports
      COMMAND sh -c "nm -D --defined-only '$<TARGET_FILE:${name}>' | awk '$2 ~ /^[TW]$/ {print $3}' | grep -v '^_' | sort | tr '\\n' ' '; echo END")
    set_tests_properties(${name}_exports PROPERTIES PASS_REGULAR_EXPRESSION "^${expected} END")
  endif()
endfunction()
