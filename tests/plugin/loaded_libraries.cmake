# A program or plug-in file loads none of the libraries it must stay clear of. Run by ctest as
#   cmake -DBINARY=<file> -DFORBIDDEN=<regular expression of library names> -P this
# The list is what the dynamic loader would map (ldd), so a library pulled in by another one
# counts as well.
execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd ${BINARY} failed (${result})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found)
foreach(line ${lines})
  string(STRIP "${line}" line)
  string(REGEX REPLACE " .*" "" name "${line}")
  if(name MATCHES "${FORBIDDEN}")
    list(APPEND found ${name})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${BINARY} loads ${found}")
endif()
message(STATUS "${BINARY} loads:\n${listing}")
