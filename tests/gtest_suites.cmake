# Included by ctest before it runs (TEST_INCLUDE_FILES): lists the GoogleTest binary's tests and registers
# one ctest test per test suite, run in a process of its own with --gtest_filter=Suite.*. A process per
# test cost more than many of the tests themselves (loading the sanitized engine), so only the suites
# named in ISOLATED, whose tests change process-wide state another test of the suite would see, keep
# a process per test.
#
# Inputs (set by the file that includes this one): TEST_BINARY, TEST_PREFIX, ISOLATED (a list of suites,
# or * for a process per test everywhere), OUT_FILE.
execute_process(COMMAND "${TEST_BINARY}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors TIMEOUT 120)
if(NOT status EQUAL 0)
  # An unlistable binary is a failing test, not an empty suite.
  file(WRITE "${OUT_FILE}" "add_test(${TEST_PREFIX}listing \"${TEST_BINARY}\" --gtest_list_tests)\n")
  return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")
set(isolated -2)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" name)
  if(name STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^ ")
    # A suite's line ends with a dot; anything else (gtest_main's greeting) is not a test.
    if(NOT name MATCHES "\\.$")
      set(isolated -2)
      continue()
    endif()
    string(REGEX REPLACE "\\.$" "" suite "${name}")
    list(FIND ISOLATED "${suite}" isolated)
    if(ISOLATED STREQUAL "*")
      set(isolated 0)
    endif()
    if(isolated EQUAL -1)
      string(APPEND script "add_test(\"${TEST_PREFIX}${suite}\" \"${TEST_BINARY}\" \"--gtest_filter=${suite}.*\")\n"
        "set_tests_properties(\"${TEST_PREFIX}${suite}\" PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n")
    endif()
  elseif(isolated GREATER_EQUAL 0)
    string(APPEND script "add_test(\"${TEST_PREFIX}${suite}.${name}\" \"${TEST_BINARY}\" \"--gtest_filter=${suite}.${name}\")\n"
      "set_tests_properties(\"${TEST_PREFIX}${suite}.${name}\" PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n")
  endif()
endforeach()
file(WRITE "${OUT_FILE}" "${script}")
