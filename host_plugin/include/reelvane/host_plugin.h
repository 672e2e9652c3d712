// The host plug-in's one exported entry: the runner calls it once with its registrar.
#pragma once

#if defined(REELVANE_HOST_PLUGIN_BUILD)
#define REELVANE_HOST_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define REELVANE_HOST_PLUGIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/// Opaque registrar handed over by the runner: a pointer to a reelvane::channels::PluginRegistrar
/// (the base class pointer itself, cast without adjustment).
typedef struct ReelVanePluginRegistrar* ReelVanePluginRegistrarRef;

/// Creates the host object and registers its channels with the registrar.
REELVANE_HOST_PLUGIN_EXPORT void ReelvaneHostPluginCApiRegisterWithRegistrar(
    ReelVanePluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
