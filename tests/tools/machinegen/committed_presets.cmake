# The committed factory presets (plugin/resources/presets/*.preset) are byte for byte what
# tools/machinegen writes, and there are no others. Run by ctest as
#   cmake -DGENERATOR=<machinegen> -DCOMMITTED=<presets folder> -DOUTPUT=<scratch folder> -P this
# After a change to the generator or to the machine, write them anew with
#   rm plugin/resources/presets/*.preset
#   build/test/tools/machinegen/machinegen --presets plugin/resources/presets
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
execute_process(COMMAND ${GENERATOR} --presets ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "machinegen --presets failed (${result})")
endif()
file(GLOB written RELATIVE ${OUTPUT} ${OUTPUT}/*.preset)
file(GLOB committed RELATIVE ${COMMITTED} ${COMMITTED}/*.preset)
list(SORT written)
list(SORT committed)
if(NOT written STREQUAL committed)
  message(FATAL_ERROR "the committed presets (${committed}) are not the ones machinegen writes "
                      "(${written})")
endif()
foreach(preset ${written})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}/${preset}
                          ${COMMITTED}/${preset} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${COMMITTED}/${preset} is not what machinegen writes; write the "
                        "presets anew with: machinegen --presets ${COMMITTED}")
  endif()
endforeach()
