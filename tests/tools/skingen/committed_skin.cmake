# The committed instrument skin (plugin/resources/Velmorin.skin.xml) is byte for byte what
# tools/skingen writes. Run by ctest as
#   cmake -DGENERATOR=<skingen> -DCOMMITTED=<Velmorin.skin.xml> -DOUTPUT=<scratch file> -P this
# After a change to the layout, write the file anew with
#   build/test/tools/skingen/skingen --velmorin-xml plugin/resources/Velmorin.skin.xml
execute_process(COMMAND ${GENERATOR} --velmorin-xml ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "skingen failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what skingen writes (${OUTPUT}); write it anew "
                      "with: skingen --velmorin-xml ${COMMITTED}")
endif()
