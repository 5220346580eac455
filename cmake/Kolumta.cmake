# Helpers shared by every folder's CMakeLists.txt.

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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()

# kolumta_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program; built, never run by the tests.
function(kolumta_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# kolumta_app_folder([COMMENT]): adds the *.cpp files of the calling folder to the app library.
function(kolumta_app_folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  target_sources(kolumta_app PRIVATE ${sources})
endfunction()
