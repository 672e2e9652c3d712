# Shared CMake helpers: warning flags, source collection and test registration.

# Warnings on for our own targets; -Werror when REELVANE_WERROR is set (CI).
function(reelvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(REELVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Precompiled headers. Most of a translation unit's compile time went into parsing the same
# large headers (nlohmann-json, QtCore, GoogleTest) again and again, so each target parses them
# once. `kind` picks the set: "plain" (no Qt: channels, host plug-in), "model", "services",
# "ui" and "test" (GoogleTest on top of the model's set).
set(REELVANE_PCH_STD
  <algorithm> <array> <cmath> <cstdint> <functional> <map> <memory> <optional> <set>
  <string> <string_view> <unordered_map> <utility> <vector>)
set(REELVANE_PCH_MODEL ${REELVANE_PCH_STD}
  <nlohmann/json.hpp> <QString> <QStringView> <QHash> <QRegularExpression> <QStringList>)
function(reelvane_precompile target kind)
  if(NOT REELVANE_PRECOMPILED_HEADERS OR REELVANE_FUZZ)
    return()
  endif()
  reelvane_precompile_set(${target} ${kind})
endfunction()

# Gives `target` the precompiled header set `kind`, whatever the options say.
function(reelvane_precompile_set target kind)
  if(kind STREQUAL "plain")
    target_precompile_headers(${target} PRIVATE ${REELVANE_PCH_STD})
  elseif(kind STREQUAL "model")
    target_precompile_headers(${target} PRIVATE ${REELVANE_PCH_MODEL})
  elseif(kind STREQUAL "services")
    target_precompile_headers(${target} PRIVATE ${REELVANE_PCH_MODEL} <QObject> <QFuture>)
  elseif(kind STREQUAL "ui")
    target_precompile_headers(${target} PRIVATE ${REELVANE_PCH_MODEL} <QObject> <QWidget>)
  elseif(kind STREQUAL "test")
    target_precompile_headers(${target} PRIVATE ${REELVANE_PCH_MODEL}
      <gtest/gtest.h> <gmock/gmock.h>)
  elseif(kind STREQUAL "test-plain")
    target_precompile_headers(${target} PRIVATE ${REELVANE_PCH_STD}
      <gtest/gtest.h> <gmock/gmock.h>)
  else()
    message(FATAL_ERROR "reelvane_precompile: unknown kind ${kind}")
  endif()
endfunction()

# Collects the .cpp files under each of the given folders (relative to src/), recursively.
# New files are picked up at the next build without touching any CMakeLists.txt.
function(reelvane_collect_sources out_var root)
  set(result "")
  foreach(pattern IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${root}/${pattern}")
    list(APPEND result ${found})
  endforeach()
  list(SORT result)
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# One layer library: STATIC when it has sources, INTERFACE while the layer is still empty.
function(reelvane_layer_library name)
  cmake_parse_arguments(ARG "" "PCH;UNITY_GROUPS" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    if(REELVANE_UNITY_LIBS)
      reelvane_unity_groups(${name} "${ARG_UNITY_GROUPS}" ${ARG_SOURCES})
    endif()
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/src/generated")
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    reelvane_warnings(${name})
    if(ARG_PCH)
      reelvane_precompile(${name} ${ARG_PCH})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/src/generated")
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
  endif()
endfunction()

# Puts mimalloc in place of the C library's allocator for the whole process of `target` (its
# malloc and operator new interpose on every library the program loads). A compiled playback
# map is a tree of some 17,000 small JSON values; with the C library's allocator, building and
# freeing it cost more than the compile itself. Every program that ships or measures ReelVane
# uses it, so tests and benchmarks run what users run. No symbol of it is referenced, hence
# the explicit --no-as-needed.
function(reelvane_use_process_allocator target)
  # The sanitizers bring their own allocator.
  if(REELVANE_SANITIZE OR REELVANE_SANITIZE_THREAD OR REELVANE_FUZZ)
    return()
  endif()
  target_link_libraries(${target} PRIVATE
    "-Wl,--push-state,--no-as-needed" mimalloc "-Wl,--pop-state")
endfunction()

# Compiles `target` a group of files to a unit. Most of a translation unit's compile time went
# into parsing the same large headers (the JSON library, QtCore, the standard library, GoogleTest
# in tests): a group parses them once. A file's group comes from a hash of its own path, so
# adding a file never moves another one to a new group. Files of one group share a translation
# unit: helpers in their anonymous namespaces must have names of their own (the compiler reports
# a clash as a redefinition). REELVANE_UNITY_LIBS and REELVANE_UNITY_TESTS turn it off for the
# libraries or the test programs, e.g. while editing one file over and over.
function(reelvane_unity_groups target groups)
  if(NOT groups)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
    string(MD5 digest "${relative}")
    string(SUBSTRING "${digest}" 0 6 prefix)
    math(EXPR group "0x${prefix} % ${groups}")
    set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${target}_${group}")
  endforeach()
endfunction()

# One test executable per layer, built from every *_test.cpp under the given test folders.
function(reelvane_test_executable name)
  cmake_parse_arguments(ARG "" "MAIN;PCH;UNITY_GROUPS" "DIRS;LIBS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  list(SORT sources)
  add_executable(${name} ${sources})
  if(ARG_MAIN)
    target_sources(${name} PRIVATE ${ARG_MAIN})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  # The folders tests read come from a generated header, not from the command line: a path in
  # a -D flag differs between checkouts and would keep ccache from reusing any test object.
  target_include_directories(${name} PRIVATE "${PROJECT_BINARY_DIR}/tests/generated")
  reelvane_warnings(${name})
  # Test bodies are many small functions of assertion macros: optimising them hard and
  # writing full debug information for them cost far more build time than it returns. The
  # code under test keeps its own flags in its libraries.
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${name} PRIVATE -O1 -g1)
  endif()
  if(ARG_PCH)
    reelvane_precompile(${name} ${ARG_PCH})
  else()
    reelvane_precompile(${name} test)
  endif()
  reelvane_use_process_allocator(${name})
  # A child process started by the program must not end it under ThreadSanitizer.
  if(REELVANE_SANITIZE_THREAD)
    target_sources(${name} PRIVATE
      "${PROJECT_SOURCE_DIR}/tests/support/thread_sanitizer_process_start.cpp")
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  endif()
  if(REELVANE_UNITY_TESTS)
    reelvane_unity_groups(${name} "${ARG_UNITY_GROUPS}" ${sources})
  endif()
  # One CTest entry per test program: a whole layer's suite runs in one process, which keeps
  # the run short on small machines; --output-on-failure shows the failing cases by name.
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Fails the configure step when `target` reaches any of the forbidden libraries, directly or
# through the libraries it links: keeps the layers from linking upward.
function(reelvane_forbid_links target)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(lib IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      foreach(pattern IN LISTS ARGN)
        if(lib MATCHES "${pattern}")
          message(FATAL_ERROR "Layering: ${target} must not link ${lib} (through ${current})")
        endif()
      endforeach()
      list(APPEND queue ${lib})
    endforeach()
  endwhile()
endfunction()

# Puts a build output or source file into the resource archive under `KEY` ("assets/…").
# `FILE` is its path; `DEPENDS` names the target that makes it, when one does. The archive is
# packed once every directory has been read (tools/CMakeLists.txt), so any CMakeLists.txt may
# add to it.
function(reelvane_add_resource)
  cmake_parse_arguments(ARG "" "KEY;FILE;DEPENDS" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY REELVANE_RESOURCE_LINES "${ARG_KEY}\t${ARG_FILE}")
  set_property(GLOBAL APPEND PROPERTY REELVANE_RESOURCE_FILES "${ARG_FILE}")
  if(ARG_DEPENDS)
    set_property(GLOBAL APPEND PROPERTY REELVANE_RESOURCE_TARGETS "${ARG_DEPENDS}")
  endif()
endfunction()
