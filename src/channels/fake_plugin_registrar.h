// A registrar for tests: a platform thread of its own and scripted host services.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channels/in_process_messenger.h"
#include "channels/plugin_registrar.h"
#include "channels/thread_task_runner.h"

namespace reelvane::channels {

/// Host services whose answers a test sets and whose requests it reads back.
class FakeHostServices : public HostServices {
public:
    SaveDialogResult showSaveDialog(const SaveDialogRequest& request) override;
    std::vector<std::string> processArguments() const override;
    std::string downloadsFolder() const override;
    void setIdleInhibited(bool inhibited) override;
    void setOpenedFileHandler(OpenedFileHandler handler) override;

    /// Hands `path` to the opened-file handler as the program would (call it on the platform
    /// thread); false when none is installed.
    bool openFile(const std::string& path);

    void setSaveDialogResult(SaveDialogResult result);
    void setProcessArguments(std::vector<std::string> arguments);
    void setDownloadsFolder(std::string folder);
    /// The requests shown so far, oldest first.
    std::vector<SaveDialogRequest> saveDialogRequests() const;
    /// Whether an idle inhibit is held now.
    bool idleInhibited() const;
    /// How many times an inhibit was taken (a repeated true takes none).
    int idleInhibitsTaken() const;

private:
    mutable std::mutex mutex_;
    SaveDialogResult saveDialogResult_;
    std::vector<std::string> arguments_{"reelvane_desktop"};
    std::string downloadsFolder_;
    std::vector<SaveDialogRequest> requests_;
    bool idleInhibited_ = false;
    int idleInhibitsTaken_ = 0;
    OpenedFileHandler openedFileHandler_;
};

/// A complete registrar without a UI toolkit: an in-process messenger whose platform thread
/// is a `ThreadTaskRunner`, and `FakeHostServices`. Plug-ins are destroyed on the platform
/// thread when the registrar goes.
class FakePluginRegistrar : public PluginRegistrar {
public:
    FakePluginRegistrar();
    ~FakePluginRegistrar() override;

    BinaryMessenger& messenger() override { return messenger_; }
    TaskRunner& platformTaskRunner() override { return runner_; }
    HostServices& hostServices() override { return services_; }
    void addPlugin(std::unique_ptr<Plugin> plugin) override;

    ThreadTaskRunner& runner() { return runner_; }
    FakeHostServices& fakeServices() { return services_; }
    /// Destroys the plug-ins now, on the platform thread, as the program does at exit.
    void destroyPlugins();
    std::size_t pluginCount() const;

private:
    ThreadTaskRunner runner_;
    InProcessMessenger messenger_{runner_};
    FakeHostServices services_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace reelvane::channels
