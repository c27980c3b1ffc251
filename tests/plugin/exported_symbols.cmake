# The plug-in file exports its two entries, VSTPluginMain and main, and nothing else: any
# other global symbol could bind to (or be bound by) another library in the host's process.
# Run by ctest as cmake -DBINARY=<Velmorin.so> -P this
execute_process(COMMAND nm -D --defined-only ${BINARY} OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm -D ${BINARY} failed (${result})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exported)
foreach(line ${lines})
  string(REGEX REPLACE ".* " "" name "${line}")
  if(name)
    list(APPEND exported ${name})
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL "VSTPluginMain;main")
  message(FATAL_ERROR "${BINARY} exports ${exported}, not just VSTPluginMain and main")
endif()
