// A registrar whose platform thread is the Qt main thread, as in the desktop program, with
// scripted host services: the real plug-in and the application's clients meet on it.
#pragma once

#include <memory>
#include <vector>

#include "channels/fake_plugin_registrar.h"
#include "channels/in_process_messenger.h"
#include "channels/plugin_registrar.h"
#include "core/concurrency/qt_task_runner.h"

namespace reelvane::testing {

/// Delivers every channel message on the Qt main thread; the test drives it by running the
/// event loop. Plug-ins are destroyed first when it goes.
class QtThreadRegistrar : public channels::PluginRegistrar {
public:
    ~QtThreadRegistrar() override { plugins_.clear(); }

    channels::BinaryMessenger& messenger() override { return messenger_; }
    channels::TaskRunner& platformTaskRunner() override { return runner_; }
    channels::HostServices& hostServices() override { return services_; }
    void addPlugin(std::unique_ptr<channels::Plugin> plugin) override {
        plugins_.push_back(std::move(plugin));
    }

    channels::FakeHostServices& fakeServices() { return services_; }

private:
    concurrency::QtTaskRunner runner_;
    channels::InProcessMessenger messenger_{runner_};
    channels::FakeHostServices services_;
    std::vector<std::unique_ptr<channels::Plugin>> plugins_;
};

}  // namespace reelvane::testing
