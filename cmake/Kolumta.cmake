# Helpers shared by every folder's CMakeLists.txt.

# Precompiled headers: the outside headers nearly every unit includes, parsed once per target instead of once per
# unit. The library set serves the modules and the app library, the test set adds GoogleTest.
set(KOLUMTA_PCH_LIBRARY
  <nlohmann/json.hpp> <algorithm> <atomic> <chrono> <cmath> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <set> <string> <string_view> <thread> <unordered_map> <variant> <vector>)
set(KOLUMTA_PCH_TEST ${KOLUMTA_PCH_LIBRARY} <gtest/gtest.h> <gmock/gmock.h>)
# Below this many units, compiling the header costs more than it saves.
set(KOLUMTA_PCH_MIN_SOURCES 3)

# kolumta_precompile(TARGET LIBRARY|TEST [SOURCES...]): gives TARGET the precompiled header set of that kind when
# KOLUMTA_PCH is on and, if SOURCES are given, there are enough of them to pay.
function(kolumta_precompile target kind)
  list(LENGTH ARGN count)
  if(NOT KOLUMTA_PCH OR (count GREATER 0 AND count LESS KOLUMTA_PCH_MIN_SOURCES))
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${KOLUMTA_PCH_${kind}})
endfunction()

# kolumta_unity(TARGET OPTION): when OPTION is on, TARGET's sources are compiled in batches of sixteen, each
# batch one unit: the headers every source includes are read once per batch instead of once per source, and the
# larger the batch, the fewer times the shared headers are read. Names a source keeps to itself (an unnamed
# namespace, a static function) must then be unique within its target.
function(kolumta_unity target option)
  if(${option})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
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
  kolumta_precompile(${name} LIBRARY ${ARG_SOURCES})
  kolumta_unity(${name} KOLUMTA_UNITY)
endfunction()

# kolumta_test(NAME SOURCES ... LIBS ... [GUI]): one GoogleTest executable registered with CTest. The shared
# test main creates the Qt application (a GUI one with GUI) on the main thread so the main queue runs.
function(kolumta_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE kolumta_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE kolumta_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock)
  # Test code is compiled without optimisation: two thirds of a test unit's compile time went to optimising code
  # that runs once. The code under test keeps the build's optimisation in its own libraries.
  target_compile_options(${name} PRIVATE -O0)
  kolumta_precompile(${name} TEST ${ARG_SOURCES})
  kolumta_unity(${name} KOLUMTA_UNITY_TESTS)
  # The bound stops a test that hangs. A sanitizer build runs the app, the sandbox and the test two to four times
  # slower, so the longest end-to-end flows take longer than 120 s there.
  set(timeout 120)
  if(KOLUMTA_SANITIZE)
    set(timeout 400)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${timeout})
endfunction()

# kolumta_bench(NAME SOURCES ... LIBS ... [HELPER]): a Google Benchmark program; built, never run by the tests.
# bench/run-all runs every one of them; a HELPER (a program another benchmark starts) is built but not listed.
function(kolumta_bench name)
  cmake_parse_arguments(ARG "HELPER" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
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
