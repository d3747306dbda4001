# Precompiled standard headers (LANYU_PCH). Nearly every source includes most of these through
# the platform's headers. Each target of more than a few sources precompiles them once; a build
# without them compiles every source from its own includes, which is how a missing #include shows.
set(LANYU_PCH_HEADERS
    <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
    <string_view> <thread> <unordered_map> <utility> <vector>)

# lanyu_precompile(TARGET [header...]): the standard headers above and the given ones, for the
# target's C++ sources, when it has enough of them to pay for the precompiling.
function(lanyu_precompile target)
  if(NOT LANYU_PCH)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  list(LENGTH srcs count)
  if(count LESS 4)
    return()
  endif()
  set(headers)
  foreach(h IN LISTS LANYU_PCH_HEADERS ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# lanyu_library(NAME [EXCLUDE dir...] [DEPS target...])
# One static library from every .cpp/.c below the current folder (minus EXCLUDEd sub-folders).
# Sources include headers by their path from the project root: #include "platform/foundation/Value.h".
function(lanyu_library name)
  cmake_parse_arguments(A "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  lanyu_precompile(${name})
endfunction()

# lanyu_no_exit_time_destructors(TARGET): a static or global of the target that would be destroyed
# at exit is an error (clang only). Libraries with threads of their own use it: another thread may
# still read such an object while the exit handlers destroy it (platform/foundation/ExitTime.h).
function(lanyu_no_exit_time_destructors target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror=exit-time-destructors>)
  endif()
endfunction()

# lanyu_test_suite(NAME DEPS target...)
# One test executable NAME_tests from every .cpp below the current folder. CTest runs it in a few
# shards (GoogleTest's own sharding: shard i of n runs every n-th case), each shard one process:
# a process per case cost more than most cases, above all in the sanitizer build, where starting
# and ending a test process (the leak check included) takes about half a second of CPU. A shard's
# output ends with GoogleTest's list of the cases that failed; run one case on its own with
# `NAME_tests --gtest_filter=Suite.Case`. Cases that need a fresh process start one themselves
# (death tests).
function(lanyu_test_suite name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name}_tests ${srcs})
  target_link_libraries(${name}_tests PRIVATE ${A_DEPS} GTest::gtest GTest::gmock lanyu_test_main)
  target_compile_definitions(${name}_tests PRIVATE
    LANYU_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LANYU_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The tests' own code is not optimised in any build type: optimising it took half the compile
  # time of an optimised build, and the code under test keeps the build's flags.
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name}_tests PRIVATE -O0)
  endif()
  lanyu_precompile(${name}_tests <gtest/gtest.h> <gmock/gmock.h>)
  # A shard for about every three source files, at most eight: enough shards that the larger
  # suites spread over the cores CTest runs at once.
  list(LENGTH srcs count)
  math(EXPR shards "(${count} + 2) / 3")
  if(shards GREATER 8)
    set(shards 8)
  endif()
  # A shard's time limit, a guard against hangs. The sanitizers make a process three to five
  # times slower, and the whole-process tests start the application many times: the longest
  # take over two minutes in a sanitizer build and three times that when the suite runs twice as
  # many tests at once as there are cores, and a shard of the application's suite holds several.
  set(timeout 900)
  if(LANYU_SANITIZE)
    set(timeout 3600)
  endif()
  set(environment "FONTCONFIG_FILE=${PROJECT_SOURCE_DIR}/resources/fonts/fonts.conf")
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    math(EXPR n "${i} + 1")
    set(test ${name}.shard-${n}-of-${shards})
    add_test(NAME ${test} COMMAND ${name}_tests)
    set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
    if(LANYU_SANITIZE)
      # Leak checks stay on; the suppressions cover fontconfig's own known leaks only.
      set_tests_properties(${test} PROPERTIES ENVIRONMENT_MODIFICATION
        "LSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan-suppressions.txt")
    endif()
  endforeach()
endfunction()

# lanyu_add_subfolders(): every sub-folder of the current folder that has a CMakeLists.txt joins.
function(lanyu_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d IN LISTS dirs)
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# lanyu_sanitizer_defaults(): the sanitizer runtime's default options (cmake/SanitizerDefaults.cpp)
# go into every executable defined so far, in this folder and all below it.
function(lanyu_sanitizer_defaults)
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
      endif()
    endforeach()
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
  endwhile()
endfunction()
