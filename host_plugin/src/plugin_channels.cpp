/*
 * Creates three method channels on the registrar's messenger, all sharing one handler that
 * declines every call. The entry point turns the C reference back into a registrar, then hands it
 * a new plug-in object.
 */
#include "plugin_channels.h"

#include <cstdio>
#include <exception>

namespace reelvane::host {
namespace {

void answerNotImplemented(const channels::MethodCall&,
                          std::unique_ptr<channels::MethodResult> result) {
    result->notImplemented();
}

}  // namespace

PluginChannels::PluginChannels(channels::BinaryMessenger& messenger)
    : synth_(messenger, kSynthChannelName),
      files_(messenger, kFilesChannelName),
      power_(messenger, kPowerChannelName) {
    synth_.setMethodCallHandler(answerNotImplemented);
    files_.setMethodCallHandler(answerNotImplemented);
    power_.setMethodCallHandler(answerNotImplemented);
}

void registerPluginChannels(channels::PluginRegistrar& registrar) {
    registrar.addPlugin(std::make_unique<PluginChannels>(registrar.messenger()));
}

// The cast adjusts no address, so the reference must point exactly at the PluginRegistrar base.
void registerWithRegistrarRef(ReelVanePluginRegistrarRef registrar) noexcept {
    if (registrar == nullptr) return;
    // The runner passes its registrar's PluginRegistrar base pointer unchanged.
    auto& target = *reinterpret_cast<channels::PluginRegistrar*>(registrar);
    // An exception leaving a noexcept function would end the process, so the second handler also
    // catches types not derived from std::exception.
    try {
        registerPluginChannels(target);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ReelVane host plug-in registration failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "ReelVane host plug-in registration failed\n");
    }
}

}  // namespace reelvane::host
