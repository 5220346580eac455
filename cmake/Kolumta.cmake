# Helpers shared by every folder's CMakeLists.txt.

# Precompiled headers: the outside headers nearly every unit includes, parsed once for the whole build instead of
# once per unit. The library set serves the modules and the app library, the test set adds GoogleTest. Each set is
# compiled once, by a holder target of its own (kolumta_pch_library, kolumta_pch_test), and every target of that
# kind reuses the holder's header: a header per target cost as much as the units it saved once the sources were
# compiled in batches, most targets being one or two batches.
set(KOLUMTA_PCH_LIBRARY
  <nlohmann/json.hpp> <algorithm> <atomic> <chrono> <cmath> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <set> <string> <string_view> <thread> <unordered_map> <variant> <vector>)
set(KOLUMTA_PCH_TEST ${KOLUMTA_PCH_LIBRARY} <gtest/gtest.h> <gmock/gmock.h>)

# kolumta_precompile_holders(): makes the two holder targets; called once, after the build's compile options are
# set. A reused header must have been compiled with the options of the unit that reads it (GCC ignores it, with a
# warning, when the optimisation or position-independence differ), so the holders take the options of their kind:
# the build's for libraries, -O0 and GoogleTest's for test programs (see kolumta_test). Definitions of our own
# (KOLUMTA_SOURCE_DIR …) may differ: no header of the sets reads them.
function(kolumta_precompile_holders)
  if(NOT KOLUMTA_PCH)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/kolumta_pch_holder.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the precompiled header that the targets of its kind reuse.\n")
  add_library(kolumta_pch_library OBJECT ${source})
  target_link_libraries(kolumta_pch_library PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(kolumta_pch_library PRIVATE ${KOLUMTA_PCH_LIBRARY})
  add_library(kolumta_pch_test OBJECT ${source})
  target_link_libraries(kolumta_pch_test PRIVATE nlohmann_json::nlohmann_json GTest::gmock)
  target_compile_options(kolumta_pch_test PRIVATE -O0)
  target_precompile_headers(kolumta_pch_test PRIVATE ${KOLUMTA_PCH_TEST})
endfunction()

# kolumta_precompile(TARGET LIBRARY|TEST): gives TARGET the precompiled header set of that kind when KOLUMTA_PCH is
# on.
function(kolumta_precompile target kind)
  if(NOT KOLUMTA_PCH)
    return()
  endif()
  string(TOLOWER ${kind} holder)
  target_precompile_headers(${target} REUSE_FROM kolumta_pch_${holder})
endfunction()

# kolumta_unity(TARGET OPTION [SIZE]): when OPTION is on, TARGET's sources are compiled in batches of SIZE (16 by
# default), each batch one unit: the headers every source includes are read, and the templates they use made, once
# per batch instead of once per source. A unit costs some seconds before its first own line (the precompiled header,
# our headers, the templates their inline code uses), so the larger the batch, the less the whole build costs; the
# smaller, the less one changed source costs to build again. Names a source keeps to itself (an unnamed namespace, a
# static function) must then be unique within its target.
function(kolumta_unity target option)
  set(size 16)
  if(ARGC GREATER 2)
    set(size ${ARGV2})
  endif()
  if(${option})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

# kolumta_add_subdirectories(BASE [NAMES...]): adds BASE/NAME for each NAME that has a CMakeLists.txt; without
# names, every child folder of BASE that has one.
function(kolumta_add_subdirectories base)
  set(names ${ARGN})
  if(NOT names)
    file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${base} ${CMAKE_CURRENT_SOURCE_DIR}/${base}/*)
    list(SORT children)
    set(names ${children})
  endif()
  foreach(name ${names})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${base}/${name}/CMakeLists.txt)
      add_subdirectory(${base}/${name})
    endif()
  endforeach()
endfunction()

# kolumta_module(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...]): a static library whose headers are
# included as "<top folder>/<module>/Header.h" from the source root.
function(kolumta_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  kolumta_precompile(${name} LIBRARY)
  kolumta_unity(${name} KOLUMTA_UNITY)
endfunction()

# kolumta_link_libraries_first(TARGET LIBS ...): links the project's static libraries among LIBS whole, ahead of
# TARGET's own objects. An inline function or template that a test unit and a library both use (the JSON parser,
# std::map's tree, the rx operators) is emitted by both, and the linker keeps the first copy it reads: the test
# unit's, compiled without optimisation, which the library's own code then called too: the code under test parsed
# and sorted at -O0 speed, and the whole test run took nearly half as much CPU time again. Read first, the library's
# optimised copy is the one kept; the test programs link nearly every member of these libraries anyway.
function(kolumta_link_libraries_first target)
  set(archives)
  foreach(library ${ARGN})
    if(TARGET ${library})
      get_target_property(type ${library} TYPE)
      get_target_property(imported ${library} IMPORTED)
      if(type STREQUAL "STATIC_LIBRARY" AND NOT imported)
        list(APPEND archives $<TARGET_FILE:${library}>)
      endif()
    endif()
  endforeach()
  if(archives)
    target_link_options(${target} BEFORE PRIVATE LINKER:--whole-archive ${archives} LINKER:--no-whole-archive)
  endif()
endfunction()

# kolumta_test(NAME SOURCES ... LIBS ... [GUI] [SECONDS_PER_TEST N] [RUNS PROGRAMS...]): one GoogleTest executable
# registered with CTest, a CTest test per suite. The shared test main creates the Qt application (a GUI one with GUI)
# on the main thread so the main queue runs. SECONDS_PER_TEST (default 1) is a rough weight of one test: CTest starts
# the suites that weigh most first, so that a long suite does not start last and leave the other jobs idle. RUNS
# names the programs the tests start (the app, the sandbox): they are built before the test program is linked, while
# its sources compile beside them (add_dependencies would hold every unit of the test program back until the programs
# were linked, leaving those units all to the end of a clean build).
function(kolumta_test name)
  cmake_parse_arguments(ARG "GUI" "SECONDS_PER_TEST" "SOURCES;LIBS;RUNS" ${ARGN})
  if(NOT ARG_SECONDS_PER_TEST)
    set(ARG_SECONDS_PER_TEST 1)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE kolumta_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE kolumta_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock)
  foreach(program ${ARG_RUNS})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
  # Test code is compiled without optimisation: two thirds of a test unit's compile time went to optimising code
  # that runs once. The code under test keeps the build's optimisation in its own libraries, linked first.
  target_compile_options(${name} PRIVATE -O0)
  kolumta_link_libraries_first(${name} ${ARG_LIBS})
  kolumta_precompile(${name} TEST)
  # Test programs are built whole, not edited source by source as the app is. Batches of 64: at -O0 every template a
  # unit uses is emitted in it (GoogleTest's printers, the JSON library, std::function's handlers), and half of a test
  # unit's code was such copies made again by the program's other units; two units of 32 cost a third more than one
  # of 64 (some 3 GB of memory at its peak).
  kolumta_unity(${name} KOLUMTA_UNITY_TESTS 64)
  # One CTest test per suite (cmake/KolumtaTestSuites.cmake), listed when CTest starts. The bound stops a suite that
  # hangs. A sanitizer build runs the app, the sandbox and the test two to four times slower.
  set(timeout 300)
  if(KOLUMTA_SANITIZE)
    set(timeout 1200)
  endif()
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(PREFIX [==[${name}.]==])
set(WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(TIMEOUT ${timeout})
set(SECONDS_PER_TEST ${ARG_SECONDS_PER_TEST})
set(LIST [==[${list_file}]==])
set(SETTINGS [==[${include_file}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/KolumtaTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# kolumta_bench(NAME SOURCES ... LIBS ... [HELPER]): a Google Benchmark program, never run by the tests and so left
# out of the default build (`make test` does not wait for it): the target kolumta_benchmarks builds them all, and
# bench/run-all (make bench) builds that target and runs every one of them; a HELPER (a program another benchmark
# starts) is built but not listed.
function(kolumta_bench name)
  cmake_parse_arguments(ARG "HELPER" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KOLUMTA_BENCH_PROGRAMS ${name})
  if(ARG_HELPER)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    set_property(GLOBAL APPEND PROPERTY KOLUMTA_BENCHMARKS ${name})
  endif()
endfunction()

# kolumta_app_folder([COMMENT]): adds the *.cpp files of the calling folder to the app library.
function(kolumta_app_folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  target_sources(kolumta_app PRIVATE ${sources})
endfunction()

# kolumta_library_soname(VAR LIBRARY_FILE): the name the system's loader knows a shared library by (its SONAME, else
# the name of the file the development link points at), for a library the program loads when first needed.
function(kolumta_library_soname var library)
  file(REAL_PATH ${library} file)
  get_filename_component(soname ${file} NAME)
  if(CMAKE_READELF)
    execute_process(COMMAND ${CMAKE_READELF} -d ${file} OUTPUT_VARIABLE dynamic ERROR_QUIET)
    if(dynamic MATCHES "Library soname: \\[([^]]+)\\]")
      set(soname ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${var} ${soname} PARENT_SCOPE)
endfunction()

# kolumta_program_library(NAME SOURCES ... LIBS ...): a library of the program's own that it loads when first needed
# (foundation/ProgramLibrary.h), built beside the executables; it exports only what it marks so and takes every symbol
# from LIBS, never from the program that loads it.
function(kolumta_program_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT KOLUMTA_SANITIZE)
    # A symbol taken from the program would tie the two together.
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
endfunction()
