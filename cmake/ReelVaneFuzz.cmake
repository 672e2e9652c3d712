# Fuzz targets: libFuzzer programs in a fuzzing build, one replay test program otherwise.
# See fuzz/CMakeLists.txt for the list and fuzz/README.md for running them.

# Adds the fuzz target NAME (fuzz/targets/NAME.cpp) linking LIBS.
function(reelvane_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(source "${CMAKE_CURRENT_SOURCE_DIR}/targets/${name}.cpp")
  if(REELVANE_FUZZ)
    add_executable(fuzz_${name} "${source}")
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
    target_include_directories(fuzz_${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    reelvane_warnings(fuzz_${name})
    reelvane_fuzz_precompile(fuzz_${name} "${ARG_LIBS}")
    set_property(GLOBAL APPEND PROPERTY REELVANE_FUZZ_PROGRAMS fuzz_${name})
  else()
    # In the replay program every target's entry gets a name of its own.
    set_source_files_properties("${source}" PROPERTIES
      COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=reelvane_fuzz_${name}")
    set_property(GLOBAL APPEND PROPERTY REELVANE_FUZZ_NAMES ${name})
    set_property(GLOBAL APPEND PROPERTY REELVANE_FUZZ_SOURCES "${source}")
    set_property(GLOBAL APPEND PROPERTY REELVANE_FUZZ_LIBS ${ARG_LIBS})
  endif()
endfunction()

# In the uninstrumented build of fuzz_build_check, fuzz programs that link the same libraries
# share one precompiled header (they compile with the same flags): under clang most of such a
# program's compile went into parsing the JSON library, QtCore and the standard library. A
# program alone with its libraries gets none (making the header costs more than it saves).
function(reelvane_fuzz_precompile target libs)
  if(REELVANE_FUZZ_INSTRUMENT)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${libs}" key)
  set_property(GLOBAL APPEND PROPERTY REELVANE_FUZZ_PCH_KEYS ${key})
  set_property(GLOBAL APPEND PROPERTY REELVANE_FUZZ_PCH_${key} ${target})
  set_property(GLOBAL PROPERTY REELVANE_FUZZ_PCH_LIBS_${key} "${libs}")
endfunction()

# Called once every fuzz target is known.
function(reelvane_fuzz_precompile_groups)
  get_property(keys GLOBAL PROPERTY REELVANE_FUZZ_PCH_KEYS)
  list(REMOVE_DUPLICATES keys)
  foreach(key IN LISTS keys)
    get_property(targets GLOBAL PROPERTY REELVANE_FUZZ_PCH_${key})
    get_property(libs GLOBAL PROPERTY REELVANE_FUZZ_PCH_LIBS_${key})
    list(LENGTH targets count)
    if(count LESS 2)
      continue()
    endif()
    list(POP_FRONT targets owner)
    if("reelvane_services" IN_LIST libs)
      reelvane_precompile_set(${owner} services)
    elseif("reelvane_model" IN_LIST libs)
      reelvane_precompile_set(${owner} model)
    else()
      reelvane_precompile_set(${owner} plain)
    endif()
    foreach(target IN LISTS targets)
      target_precompile_headers(${target} REUSE_FROM ${owner})
    endforeach()
  endforeach()
endfunction()

# The fuzz_replay test program: every target's seeds and regressions, each file its own case.
function(reelvane_fuzz_replay)
  if(REELVANE_FUZZ OR NOT REELVANE_BUILD_TESTS)
    return()
  endif()
  get_property(names GLOBAL PROPERTY REELVANE_FUZZ_NAMES)
  get_property(sources GLOBAL PROPERTY REELVANE_FUZZ_SOURCES)
  get_property(libs GLOBAL PROPERTY REELVANE_FUZZ_LIBS)
  list(REMOVE_DUPLICATES libs)
  set(table "")
  foreach(name IN LISTS names)
    string(APPEND table "REELVANE_FUZZ_TARGET(${name})\n")
  endforeach()
  file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/fuzz_targets.inc"
    CONTENT "${table}")

  find_package(GTest REQUIRED)
  add_executable(fuzz_replay "${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp" ${sources})
  target_link_libraries(fuzz_replay PRIVATE ${libs} GTest::gtest)
  target_include_directories(fuzz_replay PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/generated")
  target_compile_definitions(fuzz_replay PRIVATE
    REELVANE_FUZZ_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  reelvane_warnings(fuzz_replay)
  add_test(NAME fuzz_replay COMMAND fuzz_replay --gtest_brief=1)
  set_tests_properties(fuzz_replay PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Every fuzz_NAME program at once: `cmake --build build-fuzz --target fuzz_targets`.
function(reelvane_fuzz_all_target)
  if(NOT REELVANE_FUZZ)
    return()
  endif()
  reelvane_fuzz_precompile_groups()
  get_property(programs GLOBAL PROPERTY REELVANE_FUZZ_PROGRAMS)
  add_custom_target(fuzz_targets)
  add_dependencies(fuzz_targets ${programs})
endfunction()

# Keeps the libFuzzer programs building. The test build compiles the fuzz targets only with the
# system compiler, into fuzz_replay; clang (its own reading of C++20, such as lambda captures, in
# the targets and in every library header they include) and the fuzzing link (each target alone
# with the libraries it names, against libFuzzer) fail in ways that build never shows. Where clang
# is installed, the target fuzz_build_check configures a clang fuzzing build of the fuzz programs
# in fuzz-check/ and builds every one there, without running any. It compiles only the fuzz
# targets, unoptimised and uninstrumented, over shared precompiled headers, and links each against
# this build's own libraries (exported to fuzz-check-libraries.cmake), so the link is the real
# one with libFuzzer; compiling the libraries a second time with clang cost some 60% of the
# check. The libraries' own sources meet clang in scripts/fuzz's build.
# It is not part of `all` (each change to a fuzz target would compile twice on every build): the
# test run (./test) builds it after the suite.
function(reelvane_fuzz_build_check)
  if(REELVANE_FUZZ OR REELVANE_SANITIZE OR REELVANE_SANITIZE_THREAD OR NOT REELVANE_BUILD_TESTS)
    return()
  endif()
  find_program(REELVANE_CLANG_C NAMES clang-14 clang)
  find_program(REELVANE_CLANG_CXX NAMES clang++-14 clang++)
  if(NOT REELVANE_CLANG_C OR NOT REELVANE_CLANG_CXX)
    message(STATUS "No clang: the fuzz programs' build is not checked (fuzz_build_check)")
    return()
  endif()
  # The libraries the fuzz targets link, with every library of this build they link in turn.
  get_property(queue GLOBAL PROPERTY REELVANE_FUZZ_LIBS)
  set(exported "")
  set(built "")
  while(queue)
    list(POP_FRONT queue current)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
    if(current IN_LIST exported OR NOT TARGET ${current})
      continue()
    endif()
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND exported ${current})
    get_target_property(type ${current} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND built ${current})
    endif()
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(libraries_file "${PROJECT_BINARY_DIR}/fuzz-check-libraries.cmake")
  export(TARGETS ${exported} FILE "${libraries_file}")
  include(ExternalProject)
  ExternalProject_Add(fuzz_build_check
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${PROJECT_BINARY_DIR}/fuzz-check"
    PREFIX "${PROJECT_BINARY_DIR}/fuzz-check-steps"
    CMAKE_ARGS
      -DCMAKE_C_COMPILER=${REELVANE_CLANG_C}
      -DCMAKE_CXX_COMPILER=${REELVANE_CLANG_CXX}
      -DCMAKE_BUILD_TYPE=FuzzCheck
      "-DCMAKE_C_FLAGS_FUZZCHECK=-O0 -DNDEBUG"
      "-DCMAKE_CXX_FLAGS_FUZZCHECK=-O0 -DNDEBUG"
      -DREELVANE_FUZZ=ON
      -DREELVANE_FUZZ_INSTRUMENT=OFF
      -DREELVANE_BUILD_TESTS=OFF
      -DREELVANE_BUILD_BENCHMARKS=OFF
      -DREELVANE_WERROR=${REELVANE_WERROR}
      -DREELVANE_FUZZ_CHECK_LIBRARIES=${libraries_file}
    DEPENDS ${built}
    BUILD_COMMAND "${CMAKE_COMMAND}" --build <BINARY_DIR> --target fuzz_targets
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    EXCLUDE_FROM_ALL TRUE
    USES_TERMINAL_CONFIGURE TRUE
    USES_TERMINAL_BUILD TRUE)
endfunction()
