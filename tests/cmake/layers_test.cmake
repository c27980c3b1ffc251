# The layer check (cmake/layers.cmake) over a fixture project with the real layer order: each
# case configures the fixture with some links and expects the configure to pass, or to fail
# naming the fault.
#   cmake -DVELMORIN_ROOT=<source tree> -DWORK=<scratch folder> -P layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# name | configure options | expected output ("" when the configure must pass)
set(cases
    "downward links pass|-DPUBLIC_EDGES=velmorin_dsp_engine>velmorin_foundation,velmorin_plugin>velmorin_dsp_machine,velmorin_foundation_core>velmorin_platform|"
    "the foundation linking the DSP leaf layer fails|-DPUBLIC_EDGES=velmorin_foundation_core>velmorin_dsp_core|velmorin_foundation_core links velmorin_dsp_core, which is not below it"
    "the DSP leaf layer linking the foundation fails|-DPUBLIC_EDGES=velmorin_dsp_core>velmorin_foundation_core|velmorin_dsp_core links velmorin_foundation_core, which is not below it"
    "the kernels linking the graph engine fails|-DPUBLIC_EDGES=velmorin_dsp_kernels>velmorin_dsp_engine|velmorin_dsp_kernels links velmorin_dsp_engine, which is not below it"
    "a private upward link fails|-DPRIVATE_EDGES=velmorin_platform>velmorin_app|velmorin_platform links velmorin_app, which is not below it"
    "a library linking itself fails|-DPUBLIC_EDGES=velmorin_music>velmorin_music|velmorin_music links velmorin_music"
    "every upward link is named|-DPUBLIC_EDGES=velmorin_vst>velmorin_plugin,velmorin_app>velmorin_gui_toolkit|velmorin_vst links velmorin_plugin.*velmorin_app links velmorin_gui_toolkit"
    "an unlisted library fails|-DEXTRA_LIBRARY=velmorin_newcomer|velmorin_newcomer has no place in the layer order"
    "test support may link any library|-DTEST_SUPPORT_LINK=velmorin_installer_app|"
    "the editor including the seam passes|-DEDITOR_INCLUDE=plugin/editor_host.h|"
    "the editor including a DSP header fails|-DEDITOR_INCLUDE=dsp/engine/node.h|editor_source.c includes dsp/engine/node.h: velmorin_plugin_editor includes nothing under dsp/"
    "the editor linking a DSP library fails|-DPUBLIC_EDGES=velmorin_plugin_editor>velmorin_dsp_machine|velmorin_plugin_editor links velmorin_dsp_machine: it links no library of dsp/")

# One build folder for every case, so the compiler is probed once; each case sets every
# option of the fixture, so none is left in the cache from the case before.
set(build ${WORK}/layers_fixture)
file(REMOVE_RECURSE ${build})
set(failures 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(LENGTH fields count)
  list(GET fields 0 name)
  list(GET fields 1 options)
  set(expected "")
  if(count GREATER 2)
    list(GET fields 2 expected)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${VELMORIN_ROOT}/tests/cmake/layers_fixture -B ${build}
            -DVELMORIN_ROOT=${VELMORIN_ROOT} -DPUBLIC_EDGES= -DPRIVATE_EDGES= -DEXTRA_LIBRARY=
            -DTEST_SUPPORT_LINK= -DEDITOR_INCLUDE= ${options}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " output "${out}${err}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: the configure failed:\n${out}${err}")
      math(EXPR failures "${failures} + 1")
    else()
      message(STATUS "${name}: ok")
    endif()
  elseif(result EQUAL 0)
    message(SEND_ERROR "${name}: the configure passed")
    math(EXPR failures "${failures} + 1")
  elseif(NOT output MATCHES "${expected}")
    message(SEND_ERROR "${name}: the message lacks \"${expected}\":\n${out}${err}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${name}: ok")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer check case(s) failed")
endif()
