/*
 * Hands the runner's registrar from the unmangled C entry to the C++ host, unchanged.
 */
#include "host.h"
#include "reelvane/host_plugin.h"

extern "C" void ReelvaneHostPluginCApiRegisterWithRegistrar(ReelVanePluginRegistrarRef registrar) {
    reelvane::host::RegisterWithRegistrarRef(registrar);
}
