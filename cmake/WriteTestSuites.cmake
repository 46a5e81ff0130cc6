# Run as a script: lists the suites of PROGRAM and writes an add_test for each to OUTPUT,
# but those EXCLUDE (a regular expression) matches. Each entry costs COST_PER_CASE times its
# number of cases, so that ctest starts the long suites first even on a fresh build tree,
# before it has timings of its own.
execute_process(COMMAND ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  # A suite line starts at column 0 and ends its name with a dot ("Suite." or
  # "Prefix/Suite.  # TypeParam = ..."); its cases follow, indented.
  if(line MATCHES "^([^ ][^ ]*)\\.")
    set(suite ${CMAKE_MATCH_1})
    if(EXCLUDE AND suite MATCHES "${EXCLUDE}")
      set(suite "")
      continue()
    endif()
    list(APPEND suites ${suite})
    string(MAKE_C_IDENTIFIER "${suite}" key)
    set(cases_${key} 0)
  elseif(suite AND line MATCHES "^ ")
    math(EXPR cases_${key} "${cases_${key}} + 1")
  endif()
endforeach()
set(script "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  math(EXPR cost "${cases_${key}} * ${COST_PER_CASE}")
  string(APPEND script
    "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TIMEOUT} SKIP_RETURN_CODE 77 COST ${cost})\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")
