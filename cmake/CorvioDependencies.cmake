# The system libraries the code links, each behind one target:
#   corvio_icu, corvio_sqlite, corvio_ical, corvio_geographiclib
#
# A helper program runs once per request, so loading and relocating ICU, SQLite and the C and C++
# runtimes as shared libraries costs more than most requests themselves. A program declared with
# corvio_helper_program() links these libraries from their static archives instead; everything
# else (shared libraries, addons, tests) keeps the shared ones. Sanitizer and fuzz builds keep the
# shared ones everywhere, so their runtimes see one copy of each library.
option(CORVIO_STATIC_HELPERS "Link the helper programs against static archives" ON)
if(CORVIO_SANITIZE OR CORVIO_FUZZ)
  set(CORVIO_STATIC_HELPERS OFF)
endif()

find_library(CORVIO_GEOGRAPHICLIB GeographicLib REQUIRED)
find_package(Threads REQUIRED)

# Evaluated on the program being linked, not on the library that names the dependency.
set(corvio_static_head "$<BOOL:$<TARGET_PROPERTY:CORVIO_STATIC_RUNTIME>>")

function(corvio_static_archive name file)
  find_library(CORVIO_ARCHIVE_${name} NAMES ${file} REQUIRED NO_CACHE)
  add_library(corvio_archive_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(corvio_archive_${name} PROPERTIES
    IMPORTED_LOCATION ${CORVIO_ARCHIVE_${name}}
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

# corvio_dependency(<name> SHARED <items...> STATIC <items...>)
function(corvio_dependency name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SHARED;STATIC")
  add_library(${name} INTERFACE)
  if(CORVIO_STATIC_HELPERS)
    foreach(item IN LISTS arg_SHARED)
      target_link_libraries(${name} INTERFACE "$<$<NOT:${corvio_static_head}>:${item}>")
    endforeach()
    foreach(item IN LISTS arg_STATIC)
      target_link_libraries(${name} INTERFACE "$<${corvio_static_head}:${item}>")
    endforeach()
  else()
    target_link_libraries(${name} INTERFACE ${arg_SHARED})
  endif()
endfunction()

if(CORVIO_STATIC_HELPERS)
  corvio_static_archive(icudata libicudata.a ${CMAKE_DL_LIBS})
  corvio_static_archive(icuuc libicuuc.a corvio_archive_icudata ${CMAKE_DL_LIBS} Threads::Threads)
  corvio_static_archive(icui18n libicui18n.a corvio_archive_icuuc)
  corvio_static_archive(sqlite libsqlite3.a m ${CMAKE_DL_LIBS} Threads::Threads)
  corvio_static_archive(ical libical.a corvio_archive_icui18n Threads::Threads)
  corvio_static_archive(geographiclib libGeographicLib.a m)
endif()

corvio_dependency(corvio_icu SHARED ICU::i18n ICU::uc STATIC corvio_archive_icui18n)
corvio_dependency(corvio_sqlite SHARED SQLite::SQLite3 STATIC corvio_archive_sqlite)
corvio_dependency(corvio_ical SHARED PkgConfig::LIBICAL STATIC corvio_archive_ical)
corvio_dependency(corvio_geographiclib SHARED ${CORVIO_GEOGRAPHICLIB} STATIC corvio_archive_geographiclib)

set(CORVIO_HELPER_SYMBOL_ORDER ${CMAKE_CURRENT_LIST_DIR}/helper-symbol-order.txt)

# corvio_helper_program(NAME LIBRARIES <targets...>)
# A helper program built from the main.cpp beside the call, linked against the static archives
# with the C and C++ runtimes inside it.
function(corvio_helper_program name)
  cmake_parse_arguments(HELPER "" "" "LIBRARIES" ${ARGN})
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${HELPER_LIBRARIES})
  if(CORVIO_STATIC_HELPERS)
    set_target_properties(${name} PROPERTIES CORVIO_STATIC_RUNTIME ON)
    # One static position-independent executable: the loader maps no shared library and looks up
    # no symbol, and address-space randomisation stays. Packed relative relocations keep the table
    # of addresses it fixes up before main a few kilobytes instead of hundreds. (GCC drops
    # -static-pie when -static-libstdc++ or -static-libgcc comes with it; neither is needed.)
    # The functions typical requests run come first, in the order they run
    # (cmake/helper-symbol-order.txt, written by scripts/helper-symbol-order): a request then
    # faults in a few hundred kilobytes of code instead of pages from all over the text, and each
    # page fault is paid by every tool call. lld reads such an order; unused code is dropped.
    target_link_options(${name} PRIVATE -static-pie -fuse-ld=lld -Wl,--pack-dyn-relocs=relr -Wl,--gc-sections
      -Wl,--symbol-ordering-file=${CORVIO_HELPER_SYMBOL_ORDER} -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CORVIO_HELPER_SYMBOL_ORDER})
    # Every ICU calendar a helper opens passes a correction of libical's zone name first (the
    # source file says why).
    string(REGEX MATCH "^[0-9]+" icu_major "${ICU_VERSION}")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/apps/desktop/native/platform/linux/ical_calendar_zone.cpp)
    target_link_options(${name} PRIVATE -Wl,--wrap=ucal_open_${icu_major})
    # The program starts by mapping the pages its relocations write, in one step, and by advising
    # large pages for the rest (the source file says why). For a 2 MB page to map a stretch of the
    # file, the stretch must start at a 2 MB boundary both in the file and in memory: each segment
    # starts at one, and the kernel loads the program at one (it honours the segments' alignment),
    # still at a random address. Its entry code is written for x86-64.
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
      target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/apps/desktop/native/platform/linux/program_pages.cpp)
      target_link_options(${name} PRIVATE -Wl,--entry=corvio_program_entry
        -Wl,-z,max-page-size=0x200000 -Wl,-z,separate-loadable-segments)
    endif()
  endif()
endfunction()
