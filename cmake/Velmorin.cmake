# Shared build settings and helpers for every target of the project.

# -Wpedantic keeps the code to standard C++; -Wshadow, -Wold-style-cast and -Wsuggest-override
# catch a name hiding another, a C cast hiding what it converts, and an override that does not
# say so (the C++-only ones for C++ sources alone). GCC's -Wshadow also flags every
# constructor parameter named for the public field it initialises; class members are
# m_-prefixed here, so GCC checks locals and parameters hiding each other (-Wshadow=local).
set(VELMORIN_WARNINGS -Wall -Wextra -Wpedantic
    $<IF:$<CXX_COMPILER_ID:GNU>,-Wshadow=local,-Wshadow>
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast> $<$<COMPILE_LANGUAGE:CXX>:-Wsuggest-override>)
if(VELMORIN_WERROR)
  list(APPEND VELMORIN_WARNINGS -Werror)
endif()

if(VELMORIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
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

# velmorin_tests(DIR LIBS ...): every *_test.cpp in DIR becomes one GoogleTest executable,
# linked with the other .cpp files of DIR (test support code) and the named libraries.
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
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(exe ${prefix}_${base})
    add_executable(${exe} ${src})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    # Tests find files of the source tree (examples, seed corpora) from here, not from
    # __FILE__, whose spelling depends on how the compiler was called.
    target_compile_definitions(${exe} PRIVATE VELMORIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_compile_options(${exe} PRIVATE ${VELMORIN_WARNINGS})
    target_link_libraries(${exe} PRIVATE ${support_lib} ${libs} GTest::gtest GTest::gtest_main GTest::gmock)
    # Tests of real X windows (they start their own X server, or their file names carry
    # "x11") carry the label x11.
    file(READ ${src} test_source)
    string(FIND "${test_source}" "XvfbSession::Start" uses_x11)
    set(labels "")
    if(uses_x11 GREATER -1 OR base MATCHES "x11")
      set(labels x11)
    endif()
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "VELMORIN_FUZZ_CORPUS=${PROJECT_SOURCE_DIR}/tests/fuzz/corpus"
                 LABELS "${labels}")
  endforeach()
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
endfunction()

# velmorin_vst_plugin(NAME SOURCES ... LIBS ...): a VST 2 plug-in file NAME.so (no "lib"
# prefix: hosts take the product name from the file name). Everything is hidden except the
# two entries hosts look up, VSTPluginMain and main (plugin/vst/exports.map).
function(velmorin_vst_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE ${VELMORIN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(map ${PROJECT_SOURCE_DIR}/plugin/vst/exports.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
endfunction()
