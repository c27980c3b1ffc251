# Writes one CTest entry per test suite of a GoogleTest executable (see
# velmorin_discover_suites in Velmorin.cmake). Arguments: EXE, NAME, OUT, LABELS, RESULTS,
# ENVIRONMENT.
execute_process(COMMAND ${EXE} --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(count 0)
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot ("Suite.", "Prefix/Suite.",
  # "Suite/0."); a comment may follow (type parameters). Test lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    string(REPLACE "/" "_" entry "${suite}")
    set(name "${NAME}.${entry}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==] "
      "[==[--gtest_output=xml:${RESULTS}/${name}.xml]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${ENVIRONMENT}]==]"
      " LABELS [==[${LABELS}]==])\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  string(APPEND script "add_test([==[${NAME}_HAS_NO_TESTS]==] [==[${NAME}_HAS_NO_TESTS]==])\n")
endif()
file(WRITE "${OUT}" "${script}")
