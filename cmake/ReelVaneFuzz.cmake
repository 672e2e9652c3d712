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
  else()
    # In the replay program every target's entry gets a name of its own.
    set_source_files_properties("${source}" PROPERTIES
      COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=reelvane_fuzz_${name}")
    set_property(GLOBAL APPEND PROPERTY REELVANE_FUZZ_NAMES ${name})
    set_property(GLOBAL APPEND PROPERTY REELVANE_FUZZ_SOURCES "${source}")
    set_property(GLOBAL APPEND PROPERTY REELVANE_FUZZ_LIBS ${ARG_LIBS})
  endif()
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
