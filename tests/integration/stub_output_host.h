// The real host plug-in on a registrar run by the Qt main thread, its audio output a stub whose
// callback the test runs itself; nothing needs a sound device.
#pragma once

#include <fluidsynth.h>

#include <memory>
#include <utility>

#include "host.h"
#include "host_plugin/host_fixture.h"
#include "integration/qt_thread_registrar.h"

namespace reelvane::testing {

class StubOutputHost {
public:
    /// `openOutput` replaces the stub output (the real one, say); `outputs` then stays unused.
    explicit StubOutputHost(host::AudioOutputFactory openOutput = {}) {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        if (!openOutput) openOutput = host::testing::StubOutputFactory(outputs);
        auto created = std::make_unique<host::Host>(registrar, std::move(openOutput));
        hostPlugin = created.get();
        registrar.addPlugin(std::move(created));
    }
    StubOutputHost(const StubOutputHost&) = delete;
    StubOutputHost& operator=(const StubOutputHost&) = delete;

    host::testing::StubOutputLog outputs;  // outlives the registrar, which closes the output
    QtThreadRegistrar registrar;
    /// Owned by the registrar.
    host::Host* hostPlugin = nullptr;
};

}  // namespace reelvane::testing
