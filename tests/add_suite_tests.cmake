# Run after a test binary is linked: lists its cases and writes the ctest registration of each suite, one test per
# suite (--gtest_filter=Suite.*), into TEST_FILE, which the test folder's ctest file includes. Starting a test
# binary costs a fraction of a second, and thousands of one-case processes spent much of the run on start-up; a
# suite in one process costs it once. Suites named by PER_CASE (a regular expression on the suite's name) are
# registered one test per case instead: those that kill, interrupt or fork, those whose cases need a fresh process,
# and those that take so long that one process would hold up a parallel run.
#
# A suite named in COSTS ("Suite=seconds|Suite=seconds...") gets that cost, so that a parallel ctest without times
# from an earlier run still starts it among the first.
#
#   cmake -D TEST_EXECUTABLE=... -D TEST_FILE=... -D TEST_FOLDER=... -D TEST_ENVIRONMENT=... -D TEST_TIMEOUT=...
#         [-D PER_CASE=regex] [-D COSTS=list] -P add_suite_tests.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_FOLDER}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  file(REMOVE "${TEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests (${listed}):\n${listing}${listing_errors}")
endif()

# Bracket arguments with a level no name can close early.
function(quoted out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

set(script "")
set(properties "ENVIRONMENT [==[${TEST_ENVIRONMENT}]==] TIMEOUT ${TEST_TIMEOUT}")
set(costs "")
if(DEFINED COSTS)
  string(REPLACE "|" ";" costs "${COSTS}")
endif()
function(register name filter suite)
  quoted(q_name "${name}")
  quoted(q_program "${TEST_EXECUTABLE}")
  quoted(q_filter "--gtest_filter=${filter}")
  quoted(q_folder "${TEST_FOLDER}")
  set(cost "")
  foreach(entry IN LISTS costs)
    if(entry MATCHES "^([^=]+)=([0-9.]+)$" AND CMAKE_MATCH_1 STREQUAL suite)
      set(cost " COST ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  string(APPEND script "add_test(${q_name} ${q_program} ${q_filter})\n")
  string(APPEND script
         "set_tests_properties(${q_name} PROPERTIES WORKING_DIRECTORY ${q_folder} ${properties}${cost})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

# A type or value parameter is shown after a name as a comment, in words that may hold any character.
string(REGEX REPLACE " +#[^\n]*" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(suites 0)
set(cases 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(DEFINED PER_CASE AND NOT PER_CASE STREQUAL "" AND suite MATCHES "${PER_CASE}")
      set(per_case ON)
    else()
      set(per_case OFF)
      register("${suite}.*" "${suite}.*" "${suite}")
      math(EXPR suites "${suites} + 1")
    endif()
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    math(EXPR cases "${cases} + 1")
    if(per_case)
      register("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" "${suite}")
    endif()
  endif()
endforeach()
if(cases EQUAL 0)
  file(REMOVE "${TEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} listed no tests:\n${listing}")
endif()
file(WRITE "${TEST_FILE}" "${script}")
