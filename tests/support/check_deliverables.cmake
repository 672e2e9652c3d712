# Checks the built deliverables: the plug-in exports exactly one function of ours and links
# no Qt library; the runner needs both the app library and the plug-in at load time, and runs
# on mimalloc.
execute_process(COMMAND nm -D --defined-only "${PLUGIN}" OUTPUT_VARIABLE symbols
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [TW] [^\n]+" functions "${symbols}")
list(LENGTH functions count)
if(NOT count EQUAL 1 OR NOT functions MATCHES "ReelvaneHostPluginCApiRegisterWithRegistrar")
  message(FATAL_ERROR "The plug-in must export exactly one function, found: ${functions}")
endif()

execute_process(COMMAND readelf -d "${PLUGIN}" OUTPUT_VARIABLE plugin_dynamic)
if(plugin_dynamic MATCHES "libQt")
  message(FATAL_ERROR "The plug-in links a Qt library:\n${plugin_dynamic}")
endif()

execute_process(COMMAND readelf -d "${RUNNER}" OUTPUT_VARIABLE runner_dynamic)
foreach(lib libreelvane_app.so libreelvane_host_plugin.so libmimalloc.so)
  if(NOT runner_dynamic MATCHES "NEEDED.*${lib}")
    message(FATAL_ERROR "The runner does not load ${lib} at start:\n${runner_dynamic}")
  endif()
endforeach()
