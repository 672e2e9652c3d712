#include "app/desktop_plugin_registrar.h"

#include <utility>

namespace reelvane::app {

DesktopPluginRegistrar::DesktopPluginRegistrar() = default;

DesktopPluginRegistrar::~DesktopPluginRegistrar() {
    // Newest first, while the messenger and the task runner still exist.
    while (!plugins_.empty()) plugins_.pop_back();
}

void DesktopPluginRegistrar::addPlugin(std::unique_ptr<channels::Plugin> plugin) {
    if (plugin) plugins_.push_back(std::move(plugin));
}

}  // namespace reelvane::app
