# Shared build settings and helpers for every target of the project.

# -Wpedantic keeps the code to standard C++; -Wshadow, -Wold-style-cast and -Wsuggest-override
# catch a name hiding another, a C cast hiding what it converts, and an override that does not
# say so (the C++-only ones for C++ sources alone). GCC's -Wshadow also flags every
# constructor parameter named for the public field it initialises; class members are
# m_-prefixed here, so GCC checks locals and parameters hiding each other (-Wshadow=local).
set(VELMORIN_WARNINGS -Wall -Wextra -Wpedantic
    $<IF:$<CXX_COMPILER_ID:GNU>,-Wshadow=local,-Wshadow>
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast> $<$<COMPILE_LANGUAGE:CXX>:-Wsuggest-override>)

# A compiler cache when one is installed (scripts/install-deps installs ccache): paths below
# the source folder are hashed relative to it and the build folder is not hashed, so another
# checkout of the same sources (a fresh clone, a worktree) reuses the objects. The precompiled
# test headers are cached too (their defines and time macros are not part of the key).
option(VELMORIN_CCACHE "Compile through ccache when it is installed" ON)
find_program(VELMORIN_CCACHE_PROGRAM ccache)
if(VELMORIN_CCACHE AND VELMORIN_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(velmorin_launcher env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros ${VELMORIN_CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${velmorin_launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${velmorin_launcher})
endif()
if(VELMORIN_WERROR)
  list(APPEND VELMORIN_WARNINGS -Werror)
endif()

if(VELMORIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The test programs' debug sections are stored compressed (the sanitizers' stack traces
  # read them as they are): the test build stays a few gigabytes smaller on disk.
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
if(VELMORIN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(VELMORIN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Each target exports only its own headers. Includes stay written from the repository root
# ("foundation/core/object.h"), so a target gets an include folder of its own in the build
# tree holding one link at its source folder's relative path:
#   <build>/include/<target>/foundation/core -> <source>/foundation/core
# An include of a header from a target that is not linked then fails to build.
function(velmorin_export_headers name)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  # Made anew at every configure, so a link left by a moved source tree is replaced.
  file(REMOVE ${root}/${rel})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${rel} SYMBOLIC)
  # clang-tidy takes a header's configuration from the .clang-tidy files above the path it is
  # included by: the folders above the link get links at the source's own ones, so a header
  # reached through the include folder is checked as it is in the checkout.
  set(above ${rel})
  while(NOT above STREQUAL "")
    get_filename_component(above ${above} DIRECTORY)
    if(above STREQUAL "")
      set(config_rel .clang-tidy)
    else()
      set(config_rel ${above}/.clang-tidy)
    endif()
    if(EXISTS ${PROJECT_SOURCE_DIR}/${config_rel})
      file(REMOVE ${root}/${config_rel})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${config_rel} ${root}/${config_rel} SYMBOLIC)
    endif()
  endwhile()
  set(VELMORIN_EXPORTED_INCLUDE ${root} PARENT_SCOPE)
endfunction()

# velmorin_library(NAME [DEPS ...] [SOURCES ...]): a static library made of the given sources,
# by default every .cpp of the current folder (sub-folders are libraries of their own). Its
# headers are exported as described above; DEPS are linked PUBLIC.
function(velmorin_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  velmorin_export_headers(${name})
  if(NOT ARG_SOURCES)
    # A folder whose code is still to come: an empty interface keeps its users linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${VELMORIN_EXPORTED_INCLUDE})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${VELMORIN_EXPORTED_INCLUDE})
  target_compile_options(${name} PRIVATE ${VELMORIN_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# velmorin_tests(DIR LIBS ...): the *_test.cpp files of DIR, linked with the other .cpp files
# of DIR (test support code) and the named libraries.
#
# Each test file is an object library named after its folder and file
# (tests/foundation/core/string_test.cpp: foundation_core_string_test), so settings for one
# file's tests (definitions, dependencies, extra libraries) are given to that name. The files
# of a folder are linked into one executable, <folder>_tests, and each test suite of it is one
# CTest entry (<folder>_tests.<Suite>), its tests run in one process. A file whose tests run
# real X windows (they start their own X server, or the file name carries "x11") gets an
# executable of its own, labelled x11, and so does a file that replaces the global allocation
# functions. Under ThreadSanitizer every file is an executable of its own, <name>_tsan, so the
# threaded tests are built alone.
#
# velmorin_test_executable(VAR NAME) gives the executable that holds test file NAME.
function(velmorin_tests dir)
  set(libs ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER support EXCLUDE REGEX "_test\\.cpp$")
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" prefix "${rel}")
  set(support_lib "")
  if(support)
    set(support_lib ${prefix}_test_support)
    add_library(${support_lib} STATIC ${support})
    target_link_libraries(${support_lib} PUBLIC ${libs} GTest::gtest)
    target_include_directories(${support_lib} PUBLIC ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(${support_lib} PRIVATE ${VELMORIN_WARNINGS})
  endif()
  # GoogleTest's headers are precompiled once for every test file (a precompiled header of a
  # sanitizer build is over 100 MB, too much to keep one per folder). Include folders and
  # definitions that the headers do not use may differ between its users; anything that would
  # make it unusable is a warning (-Winvalid-pch), and an error with VELMORIN_WERROR.
  set(pch test_headers_pch)
  if(tests AND NOT TARGET ${pch})
    add_library(${pch} OBJECT ${PROJECT_SOURCE_DIR}/tests/test_pch.cpp)
    target_link_libraries(${pch} PUBLIC GTest::gtest GTest::gmock)
    # The GUI libraries' flags bring -pthread (which defines _REENTRANT) to some test files:
    # every test file and the header are compiled with it, so they agree.
    target_compile_options(${pch} PRIVATE ${VELMORIN_WARNINGS} -pthread)
    target_precompile_headers(${pch} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  set(folder_objects "")
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(obj ${prefix}_${base})
    add_library(${obj} OBJECT ${src})
    target_include_directories(${obj} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(${obj} PRIVATE ${VELMORIN_WARNINGS} -pthread)
    target_link_libraries(${obj} PUBLIC ${support_lib} ${libs} GTest::gtest GTest::gmock)
    target_precompile_headers(${obj} REUSE_FROM ${pch})
    file(READ ${src} test_source)
    # Tests find files of the source tree (examples, seed corpora) from here, not from
    # __FILE__, whose spelling depends on how the compiler was called. Only the files that
    # use it get it, so the others compile alike in every checkout (the compiler cache).
    string(FIND "${test_source}" "VELMORIN_SOURCE_DIR" uses_source_dir)
    if(uses_source_dir GREATER -1)
      target_compile_definitions(${obj} PRIVATE VELMORIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    endif()
    string(FIND "${test_source}" "XvfbSession::Start" uses_x11)
    # A file that replaces the global allocation functions is a program of its own too.
    string(REGEX MATCH "\n(void\\*|void \\*) *operator new\\(" replaces_new "${test_source}")
    if(VELMORIN_TSAN OR uses_x11 GREATER -1 OR base MATCHES "x11" OR replaces_new)
      set(exe ${obj}_run)
      if(VELMORIN_TSAN)
        # The threaded tests are run by their file's name and "_tsan".
        set(exe ${obj}_tsan)
      endif()
      add_executable(${exe})
      target_link_libraries(${exe} PRIVATE ${obj} GTest::gtest_main)
      set(labels "")
      if(uses_x11 GREATER -1 OR base MATCHES "x11")
        set(labels x11)
      endif()
      velmorin_discover_suites(${exe} "${labels}")
    else()
      set(exe ${prefix}_tests)
      list(APPEND folder_objects ${obj})
    endif()
    set_property(TARGET ${obj} PROPERTY VELMORIN_TEST_EXECUTABLE ${exe})
  endforeach()
  if(folder_objects)
    add_executable(${prefix}_tests)
    target_link_libraries(${prefix}_tests PRIVATE ${folder_objects} GTest::gtest_main)
    velmorin_discover_suites(${prefix}_tests "")
  endif()
endfunction()

function(velmorin_test_executable var name)
  get_property(exe TARGET ${name} PROPERTY VELMORIN_TEST_EXECUTABLE)
  set(${var} ${exe} PARENT_SCOPE)
endfunction()

# After each build of a test executable, its list of tests is read (--gtest_list_tests) and
# one CTest entry is written for each suite: <exe>.<Suite>, running --gtest_filter=<Suite>.*
# with its results written as XML under <build>/test-results for the summary of `make test`.
function(velmorin_discover_suites exe labels)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DNAME=${exe} -DOUT=${out}
            "-DLABELS=${labels}" -DRESULTS=${CMAKE_BINARY_DIR}/test-results
            "-DENVIRONMENT=VELMORIN_FUZZ_CORPUS=${PROJECT_SOURCE_DIR}/tests/fuzz/corpus"
            -P ${PROJECT_SOURCE_DIR}/cmake/DiscoverSuites.cmake
    BYPRODUCTS ${out} VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${out}\")\n  include(\"${out}\")\nelse()\n"
    "  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# velmorin_fuzz(NAME SOURCE LIBS ...): a fuzz target. With VELMORIN_FUZZ it is a libFuzzer
# binary; otherwise it is linked with a small driver that runs every file of its seed corpus
# (tests/fuzz/corpus/NAME) once, and that run is a test.
function(velmorin_fuzz name src)
  set(libs ${ARGN})
  if(VELMORIN_FUZZ)
    add_executable(fuzz_${name} ${src})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${src} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus_driver.cpp)
    add_test(NAME fuzz_corpus_${name}
             COMMAND fuzz_${name} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  endif()
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_${name} PRIVATE ${libs})
  if(TARGET fuzz_targets)
    add_dependencies(fuzz_targets fuzz_${name})
  endif()
endfunction()

# velmorin_vst_plugin(NAME SOURCES ... LIBS ...): a VST 2 plug-in file NAME.so (no "lib"
# prefix: hosts take the product name from the file name). Everything is hidden except the
# two entries hosts look up, VSTPluginMain and main (plugin/vst/exports.map); a library named
# but not used is not loaded, and a release build is stripped.
include(CheckLinkerFlag)
check_linker_flag(CXX -Wl,-z,pack-relative-relocs VELMORIN_LINKER_PACKS_RELOCATIONS)
function(velmorin_vst_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE ${VELMORIN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(map ${PROJECT_SOURCE_DIR}/plugin/vst/exports.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined
                      -Wl,--as-needed)
  # A release plug-in file carries no symbol table: hosts look up its two entries through the
  # dynamic symbols, and the static ones only grow what every host process maps.
  target_link_options(${name} PRIVATE $<$<CONFIG:Release>:-Wl,--strip-all>)
  # The file's pointers to itself (vtables, type records, tables of names) are about 40,000
  # relative relocations: packed as bitmaps they take a few kilobytes instead of a megabyte
  # that the loader would read through at every load.
  if(VELMORIN_LINKER_PACKS_RELOCATIONS)
    target_link_options(${name} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
endfunction()

# The static libraries TARGET links, directly or through others (its link closure).
function(_velmorin_static_closure target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    get_target_property(type ${current} TYPE)
    if(current STREQUAL target OR NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own_links ${current} LINK_LIBRARIES)
      list(APPEND links ${own_links})
    endif()
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT TARGET ${link} OR link IN_LIST seen)
        continue()
      endif()
      get_target_property(imported ${link} IMPORTED)
      if(imported)
        continue()
      endif()
      list(APPEND seen ${link})
      list(APPEND pending ${link})
    endforeach()
  endwhile()
  set(found "")
  foreach(link ${seen})
    get_target_property(type ${link} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND found ${link})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# velmorin_lazy_libraries(TARGET LIBRARIES ...): TARGET (a module linked with -Wl,--as-needed)
# calls the shared libraries of the given imported targets through stubs that load them at
# the first call (platform/gui/lazy/), so the dynamic loader does not map them with it.
# The stubs are written at build time from what TARGET's static libraries call; the
# libraries stay on the link line (their headers and flags), unused. Called at the end of the
# folder, when every library TARGET links is known.
function(velmorin_lazy_libraries target)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  cmake_language(EVAL CODE "
    cmake_language(DEFER CALL _velmorin_lazy_libraries [[${target}]] [[${ARG_LIBRARIES}]])")
endfunction()

function(_velmorin_lazy_libraries target libraries)
  target_link_libraries(${target} PRIVATE velmorin_platform_gui_lazy)
  _velmorin_static_closure(${target} archives)
  set(archive_files "")
  foreach(archive ${archives})
    list(APPEND archive_files $<TARGET_FILE:${archive}>)
  endforeach()
  set(library_files "")
  foreach(library ${libraries})
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
      foreach(link ${links})
        if(IS_ABSOLUTE "${link}" AND link MATCHES "[.]so$")
          list(APPEND library_files ${link})
        endif()
      endforeach()
    else()
      list(APPEND library_files $<TARGET_FILE:${library}>)
    endif()
  endforeach()
  set(script ${PROJECT_SOURCE_DIR}/platform/gui/lazy/make_stubs.py)
  set(stubs ${CMAKE_CURRENT_BINARY_DIR}/${target}_lazy_stubs.cpp)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(
    OUTPUT ${stubs}
    COMMAND Python3::Interpreter ${script} --output ${stubs} --archives ${archive_files}
            --libraries ${library_files}
    DEPENDS ${script} ${archive_files} ${library_files}
    COMMENT "Writing the lazy-loading stubs of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${stubs})
endfunction()
