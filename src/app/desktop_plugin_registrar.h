// The registrar the desktop program hands to its plug-ins.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "app/desktop_host_services.h"
#include "channels/in_process_messenger.h"
#include "channels/plugin_registrar.h"
#include "core/concurrency/qt_task_runner.h"

namespace reelvane::app {

/// Gives plug-ins the program's messenger (delivering on the Qt main thread), the main
/// thread's task runner and the desktop host services, and owns the plug-ins. Create it on
/// the main thread after the application object and before the window and everything that
/// holds a channel, so it outlives them; it destroys the plug-ins first when it goes.
class DesktopPluginRegistrar : public channels::PluginRegistrar {
public:
    DesktopPluginRegistrar();
    ~DesktopPluginRegistrar() override;

    /// The window that save dialogs open over.
    void setDialogParent(QWidget* window) { services_.setWindow(window); }
    /// What keeps the session awake for the power channel; it must outlive the registrar.
    void setIdleInhibitor(std::function<void(bool)> inhibitor) {
        services_.setIdleInhibitor(std::move(inhibitor));
    }
    /// Files the program is asked to open while it runs (a second start, a drop on the
    /// window), handed to the plug-in that opens them.
    void openFiles(const QStringList& paths) { services_.openFiles(paths); }

    DesktopPluginRegistrar(const DesktopPluginRegistrar&) = delete;
    DesktopPluginRegistrar& operator=(const DesktopPluginRegistrar&) = delete;

    channels::BinaryMessenger& messenger() override { return messenger_; }
    channels::TaskRunner& platformTaskRunner() override { return runner_; }
    channels::HostServices& hostServices() override { return services_; }
    void addPlugin(std::unique_ptr<channels::Plugin> plugin) override;

    std::size_t pluginCount() const { return plugins_.size(); }

private:
    concurrency::QtTaskRunner runner_;
    channels::InProcessMessenger messenger_{runner_};
    DesktopHostServices services_;
    std::vector<std::unique_ptr<channels::Plugin>> plugins_;
};

}  // namespace reelvane::app
