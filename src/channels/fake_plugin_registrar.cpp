/*
 * Stands in for the program's side of the plug-in boundary in tests. The host services keep
 * scripted answers and recorded requests behind one mutex, so the test and the plug-ins may use
 * them from different threads. The registrar owns the plug-ins and takes care that they are
 * destroyed on its runner's thread.
 */
#include "channels/fake_plugin_registrar.h"

#include <future>
#include <utility>

namespace reelvane::channels {

// Shows nothing and returns at once; the same scripted result answers every request until a test
// sets another.
SaveDialogResult FakeHostServices::showSaveDialog(const SaveDialogRequest& request) {
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
    return saveDialogResult_;
}

std::vector<std::string> FakeHostServices::processArguments() const {
    const std::lock_guard lock(mutex_);
    return arguments_;
}

std::string FakeHostServices::downloadsFolder() const {
    const std::lock_guard lock(mutex_);
    return downloadsFolder_;
}

void FakeHostServices::setIdleInhibited(bool inhibited) {
    const std::lock_guard lock(mutex_);
    // Only a change from false to true counts: true, true, false, true takes two inhibits.
    if (inhibited && !idleInhibited_) ++idleInhibitsTaken_;
    idleInhibited_ = inhibited;
}

void FakeHostServices::setOpenedFileHandler(OpenedFileHandler handler) {
    const std::lock_guard lock(mutex_);
    openedFileHandler_ = std::move(handler);
}

bool FakeHostServices::openFile(const std::string& path) {
    OpenedFileHandler handler;
    {
        const std::lock_guard lock(mutex_);
        // Copied so that the handler runs without the lock; it may then call these services again,
        // which would otherwise deadlock on the mutex.
        handler = openedFileHandler_;
    }
    if (!handler) return false;
    handler(path);
    return true;
}

bool FakeHostServices::idleInhibited() const {
    const std::lock_guard lock(mutex_);
    return idleInhibited_;
}

int FakeHostServices::idleInhibitsTaken() const {
    const std::lock_guard lock(mutex_);
    return idleInhibitsTaken_;
}

void FakeHostServices::setSaveDialogResult(SaveDialogResult result) {
    const std::lock_guard lock(mutex_);
    saveDialogResult_ = std::move(result);
}

void FakeHostServices::setProcessArguments(std::vector<std::string> arguments) {
    const std::lock_guard lock(mutex_);
    arguments_ = std::move(arguments);
}

void FakeHostServices::setDownloadsFolder(std::string folder) {
    const std::lock_guard lock(mutex_);
    downloadsFolder_ = std::move(folder);
}

std::vector<SaveDialogRequest> FakeHostServices::saveDialogRequests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

FakePluginRegistrar::FakePluginRegistrar() = default;

// Runs before the members are destroyed, so the plug-ins go while the messenger, services and
// runner still exist.
FakePluginRegistrar::~FakePluginRegistrar() { destroyPlugins(); }

void FakePluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
    const std::lock_guard lock(mutex_);
    plugins_.push_back(std::move(plugin));
}

void FakePluginRegistrar::destroyPlugins() {
    std::vector<std::unique_ptr<Plugin>> doomed;
    {
        const std::lock_guard lock(mutex_);
        // Taken out under the lock and destroyed outside it, so a plug-in's destructor may call
        // the registrar; a second call finds the list empty.
        doomed.swap(plugins_);
    }
    if (doomed.empty()) return;
    // Already on the platform thread: posting a task and waiting for it here would block the
    // thread that has to run it. Plug-ins go in reverse order of adding.
    if (runner_.runsTasksOnCurrentThread()) {
        while (!doomed.empty()) doomed.pop_back();
        return;
    }
    std::promise<void> done;
    runner_.postTask([&doomed, &done] {
        while (!doomed.empty()) doomed.pop_back();
        done.set_value();
    });
    // The task refers to doomed and done on this stack, so the function must not return before it
    // has finished with the plug-ins.
    done.get_future().wait();
}

std::size_t FakePluginRegistrar::pluginCount() const {
    const std::lock_guard lock(mutex_);
    return plugins_.size();
}

}  // namespace reelvane::channels
