# Registers a GoogleTest program's suites with CTest, one CTest test per suite (`PROGRAM.Suite`, run with
# `--gtest_filter=Suite.*`). Included by CTest before it runs the tests (see kolumta_test in Kolumta.cmake), so the
# list follows the built program; it is read again only when the program is newer than the list.
#
# One process per suite rather than per test: starting a test program (loading Qt, reading the font
# configuration, making the application) costs about as much as a short test, and the suites' tests run one after
# the other in one process anyway under `scripts/stress-tests`, which shows that they leave nothing behind.
#
# Expects: PROGRAM (the executable), PREFIX (the test name prefix), WORKDIR, TIMEOUT, SECONDS_PER_TEST (the weight
# each enabled test adds to its suite's CTest COST), SETTINGS and LIST (the generated file).

function(kolumta_write_suite_list)
  set(ENV{QT_QPA_PLATFORM} offscreen)
  execute_process(
    COMMAND "${PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKDIR}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    TIMEOUT 60)
  if(NOT result EQUAL 0)
    # A program that cannot list its tests is one test that fails, so the run says so instead of skipping it (a
    # test that ran the listing again could pass and hide that none of the program's tests ran). No list is kept:
    # the next run lists again.
    file(REMOVE "${LIST}")
    string(REPLACE "'" "" reason "${result} ${errors}")
    file(WRITE "${LIST}.failed" "add_test([==[${PREFIX}list]==] sh -c [==[echo 'could not list the tests: ${reason}'; exit 1]==])\n")
    return()
  endif()
  file(REMOVE "${LIST}.failed")

  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(enabled_${suite} 0)
    elseif(line MATCHES "^  ([^ ]+)" AND suite)
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
        math(EXPR enabled_${suite} "${enabled_${suite}} + 1")
      endif()
    endif()
  endforeach()

  set(script "")
  foreach(suite IN LISTS suites)
    set(name "${PREFIX}${suite}")
    math(EXPR cost "${enabled_${suite}} * ${SECONDS_PER_TEST}")
    string(APPEND script
      "add_test([==[${name}]==] \"${PROGRAM}\" [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY \"${WORKDIR}\""
      " ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${TIMEOUT} COST ${cost})\n")
    if(enabled_${suite} EQUAL 0)
      # Only disabled tests (a child-process helper, say): listed, never run.
      string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
  endforeach()
  file(WRITE "${LIST}" "${script}")
endfunction()

# Listed again when the program, its settings (SETTINGS, the file that sets the variables above) or this script
# changed.
if(NOT EXISTS "${LIST}" OR "${PROGRAM}" IS_NEWER_THAN "${LIST}" OR "${SETTINGS}" IS_NEWER_THAN "${LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${LIST}")
  kolumta_write_suite_list()
endif()
if(EXISTS "${LIST}")
  include("${LIST}")
else()
  include("${LIST}.failed")
endif()
