# The layers of the project's libraries, lowest first: one line a layer. A library links only
# libraries of the layers below its own; libraries on one line stand side by side and link
# none of each other (the foundation and the DSP leaf layer both stand on the platform layer
# alone). The configure step fails on a link that points up or across this list and on a
# library of the source tree that has no place in it (test support under tests/ excepted).
# CONTRIBUTING.md ("Layers and includes") describes the stacks this list orders.
#
# VELMORIN_LAYER_WALLS: a library that stands above a stack yet must not reach into it, one
# line a wall: the library, the folder its sources and the headers of its own folder include
# nothing under, and the prefix of the libraries below that folder it links none of. The
# configure step fails on an include or a direct link through a wall.
set(VELMORIN_LAYERS
    # The operating-system layer, and the binary interfaces that stand on nothing.
    "velmorin_platform velmorin_vst velmorin_rtas_host"
    # On the platform layer: the foundation's core, the DSP leaf layer, drawing and windows
    # (and the loader of their libraries for the plug-in file), the Ploven codec (then its
    # decoder, then its command).
    "velmorin_foundation_core velmorin_dsp_core velmorin_platform_gui velmorin_platform_gui_lazy ploven_codec"
    "velmorin_foundation_text velmorin_foundation_io velmorin_dsp_kernels ploven_decoder"
    "velmorin_foundation_containers velmorin_foundation_media ploven_frontend"
    "velmorin_foundation_library"
    # Every foundation layer but music.
    "velmorin_foundation"
    # On the foundation: music, the application services, the DSP graph engine.
    "velmorin_music velmorin_app velmorin_dsp_engine"
    # The GUI toolkit, the DSP modules, the installer's framework additions and its ledger of
    # shared paths.
    "velmorin_gui_toolkit velmorin_dsp_modules velmorin_installer_framework velmorin_installer_ledger"
    "velmorin_gui_views velmorin_dsp_machine velmorin_installer_script"
    # The instrument, the music views, the installer's jobs and its build of the toolkit.
    "velmorin_plugin velmorin_gui_views_music velmorin_installer_job velmorin_installer_ui_toolkit"
    # The installer's window and pages (the toolkit and the installer's jobs).
    "velmorin_installer_ui"
    # Programs' libraries: the instrument's editor, host glue, the installer program, tools.
    "velmorin_plugin_editor velmorin_rtas velmorin_installer_app velmorin_vsthost velmorin_skingen velmorin_kitgen velmorin_xdrive"
    "velmorin_render velmorin_machinegen velmorin_installergen")

set(VELMORIN_LAYER_WALLS
    # The instrument's editor knows the instrument through the editor seam alone
    # (plugin/editor_host.h), which hands it data: no header or library of the DSP stack.
    "velmorin_plugin_editor dsp/ velmorin_dsp_")

# Every library target defined in DIR and the folders below it (executables, custom targets
# and test support under tests/ are not layers).
function(_velmorin_layer_libraries dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY)$")
      get_target_property(source_dir ${target} SOURCE_DIR)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source_dir})
      if(NOT rel MATCHES "^tests(/|$)")
        list(APPEND found ${target})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _velmorin_layer_libraries(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The layer of LIBRARY in VELMORIN_LAYERS (0 the lowest), -1 when it has none.
function(_velmorin_layer_of library out)
  set(index 0)
  foreach(layer ${VELMORIN_LAYERS})
    string(REPLACE " " ";" members "${layer}")
    if(library IN_LIST members)
      set(${out} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

# The faults of one wall of VELMORIN_LAYER_WALLS: each file of LIBRARY (its sources and the
# headers beside them) that includes a header under FOLDER, and each direct link of LIBRARY
# to a library whose name starts with PREFIX, one line a fault.
function(_velmorin_wall_faults library folder prefix out)
  set(faults "")
  get_target_property(source_dir ${library} SOURCE_DIR)
  get_target_property(sources ${library} SOURCES)
  if(NOT sources)
    set(sources "")
  endif()
  file(GLOB headers ${source_dir}/*.h)
  set(files "")
  foreach(file ${sources} ${headers})
    if(NOT IS_ABSOLUTE ${file})
      set(file ${source_dir}/${file})
    endif()
    list(APPEND files ${file})
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(file ${files})
    if(NOT EXISTS ${file})
      continue()
    endif()
    # An include added later re-runs the configure, and with it this check.
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]${folder}")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header
                           "${line}")
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
      string(APPEND faults "\n  ${shown} includes ${header}: ${library} includes nothing under "
                           "${folder}")
    endforeach()
  endforeach()
  get_target_property(own_links ${library} LINK_LIBRARIES)
  get_target_property(public_links ${library} INTERFACE_LINK_LIBRARIES)
  set(links "")
  foreach(link ${own_links} ${public_links})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    list(APPEND links ${link})
  endforeach()
  list(REMOVE_DUPLICATES links)
  foreach(link ${links})
    string(FIND "${link}" "${prefix}" at)
    if(at EQUAL 0)
      string(APPEND faults "\n  ${library} links ${link}: it links no library of ${folder}")
    endif()
  endforeach()
  set(${out} "${faults}" PARENT_SCOPE)
endfunction()

# velmorin_check_layers(): checks every library of the project against VELMORIN_LAYERS and
# stops the configure with one line per fault: a library missing from the list, or a link
# from a library to one of its own layer or above. Only links between the project's libraries
# count (system libraries, imported targets and link options are not layers).
function(velmorin_check_layers)
  _velmorin_layer_libraries(${PROJECT_SOURCE_DIR} libraries)
  set(faults "")
  foreach(library ${libraries})
    _velmorin_layer_of(${library} place)
    if(place EQUAL -1)
      string(APPEND faults "\n  ${library} has no place in the layer order")
      continue()
    endif()
    get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
    get_target_property(type ${library} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own_links ${library} LINK_LIBRARIES)
      list(APPEND links ${own_links})
    endif()
    list(REMOVE_DUPLICATES links)
    foreach(link ${links})
      # A static library's private links reach its users as $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT link IN_LIST libraries)
        continue()
      endif()
      _velmorin_layer_of(${link} link_place)
      if(link_place GREATER_EQUAL place)
        string(APPEND faults "\n  ${library} links ${link}, which is not below it")
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "Layer check (cmake/layers.cmake):${faults}\n"
                        "A library links only libraries of the layers below its own; a new "
                        "library gets its place in VELMORIN_LAYERS.")
  endif()
  foreach(wall ${VELMORIN_LAYER_WALLS})
    string(REPLACE " " ";" fields "${wall}")
    list(GET fields 0 library)
    list(GET fields 1 folder)
    list(GET fields 2 prefix)
    if(NOT TARGET ${library})
      continue()
    endif()
    _velmorin_wall_faults(${library} ${folder} ${prefix} wall_faults)
    string(APPEND faults "${wall_faults}")
  endforeach()
  if(faults)
    message(FATAL_ERROR "Layer check (cmake/layers.cmake):${faults}\n"
                        "A library of VELMORIN_LAYER_WALLS includes no header of the folder "
                        "its line names and links none of its libraries.")
  endif()
endfunction()
