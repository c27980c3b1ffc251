# A committed generated file (the default machine, the instrument skin) is byte for byte what
# its generator writes. Run by ctest as
#   cmake -DGENERATOR=<program> [-DOPTION=<option>] -DCOMMITTED=<file> -DOUTPUT=<scratch file>
#         -P this
# After a change to the generator or to what it writes, write the file anew with
#   <program> [<option>] <committed file>
# (build/test/tools/machinegen/machinegen plugin/resources/Velmorin.xml;
#  build/test/tools/skingen/skingen --velmorin-xml plugin/resources/Velmorin.skin.xml).
get_filename_component(program ${GENERATOR} NAME)
execute_process(COMMAND ${GENERATOR} ${OPTION} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${program} failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what ${program} writes (${OUTPUT}); write it anew "
                      "with: ${program} ${OPTION} ${COMMITTED}")
endif()
