# Build helpers shared by every folder of the project.

# Warnings that our own code must keep clean; third-party headers are included as system headers.
add_library(cesuite_warnings INTERFACE)
target_compile_options(cesuite_warnings INTERFACE -Wall -Wextra -Werror)

if(CESUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(CESUITE_FUZZ)
  # Instrument everything for coverage; only the fuzz targets link libFuzzer's main. Undefined
  # behaviour stops the run like a crash, so the fuzzer keeps it as a finding.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The label of a test is the top-level folder it lives in (platform, setup, brindle, msift, tools).
function(cesuite_folder_label out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top "${rel}")
  set(${out} ${top} PARENT_SCOPE)
endfunction()

# cesuite_library(NAME SOURCES ... [LIBS ...]): a static library whose includes are
# written from the top of the tree ("platform/text/text.h").
function(cesuite_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE cesuite_warnings)
endfunction()

# cesuite_executable(NAME SOURCES ... [LIBS ...])
function(cesuite_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} cesuite_warnings)
endfunction()

# cesuite_test(NAME SOURCES ... [LIBS ...]): a GoogleTest binary whose cases are registered
# with CTest one by one, labelled with the top-level folder. Every case runs with fresh
# machines and runs unattended on Qt's offscreen platform (see platform/testing/test_main.cpp).
function(cesuite_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  cesuite_folder_label(label)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} cesuite_testing GTest::gmock cesuite_warnings)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label})
endfunction()

# cesuite_fuzzer(NAME SOURCES ... [LIBS ...]): a libFuzzer target, built with the fuzz preset.
function(cesuite_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT CESUITE_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} cesuite_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY CESUITE_FUZZERS ${name})
endfunction()
