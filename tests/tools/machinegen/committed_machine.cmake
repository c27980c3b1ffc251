# The committed default machine (plugin/resources/Velmorin.xml) is byte for byte what
# tools/machinegen writes. Run by ctest as
#   cmake -DGENERATOR=<machinegen> -DCOMMITTED=<Velmorin.xml> -DOUTPUT=<scratch file> -P this
# After a change to the generator or to a module's XML form, write the file anew with
#   build/test/tools/machinegen/machinegen plugin/resources/Velmorin.xml
execute_process(COMMAND ${GENERATOR} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "machinegen failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what machinegen writes (${OUTPUT}); write it anew "
                      "with: machinegen ${COMMITTED}")
endif()
