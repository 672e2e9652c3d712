#include "reelvane/host_plugin.h"

extern "C" void ReelVaneHostPluginRegisterWithRegistrar(ReelVanePluginRegistrarRef registrar) {
    // The host object and its channels attach to the registrar here once they exist.
    (void)registrar;
}
