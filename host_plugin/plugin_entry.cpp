#include "plugin_channels.h"
#include "reelvane/host_plugin.h"

extern "C" void ReelVaneHostPluginRegisterWithRegistrar(ReelVanePluginRegistrarRef registrar) {
    reelvane::host::registerWithRegistrarRef(registrar);
}
