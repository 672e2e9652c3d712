/*
 * Calls from the synthesizer host are answered first and then routed by method name to one of the
 * optional callbacks, so what a callback does cannot change the answer. Routing starts with
 * install, whose closure holds a bare pointer to this object and is valid only while the object
 * lives. Progress reports also pass an id filter against the export that is running when the
 * report arrives.
 */
#include "core/playback/synth_recovery_handler.h"

#include <string>

#include "channels/binary_messenger.h"
#include "core/playback/synth_channel.h"

namespace reelvane::playback {

SynthRecoveryHandler::SynthRecoveryHandler(channels::BinaryMessenger& messenger,
                                           Callbacks callbacks)
    : channel_(messenger, kSynthRecoveryChannelName), callbacks_(std::move(callbacks)) {}

void SynthRecoveryHandler::install() {
    channel_.setMethodCallHandler(
        [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            // The answer goes out before the callbacks run, so the host does not wait for them.
            result->success();
            handle(call);
        });
}

void SynthRecoveryHandler::remove() { channel_.setMethodCallHandler(nullptr); }

std::optional<double> SynthRecoveryHandler::exportProgressFor(
    const channels::EncodableValue& arguments, const std::optional<QString>& runningExportId) {
    const auto* exportId = arguments.find("exportId");
    const auto* progress = arguments.find("progress");
    if (exportId == nullptr || progress == nullptr || !runningExportId) return std::nullopt;
    const auto* idText = exportId->getIf<std::string>();
    // A late report from an earlier export stops here: with "b" running, progress 0.9 for "a"
    // yields none and cannot move the bar of "b".
    if (idText == nullptr || *runningExportId != QString::fromStdString(*idText)) {
        return std::nullopt;
    }
    return channelNumber(*progress);
}

void SynthRecoveryHandler::handle(const channels::MethodCall& call) {
    if (call.method() == "audioEngineConfigurationChanged") {
        if (callbacks_.engineConfigurationChanged) callbacks_.engineConfigurationChanged();
        return;
    }
    if (call.method() == "audioOutputFailed") {
        if (!callbacks_.outputFailed) return;
        const auto* message = call.arguments().find("message");
        const auto* text = message != nullptr ? message->getIf<std::string>() : nullptr;
        callbacks_.outputFailed(text != nullptr ? QString::fromStdString(*text) : QString());
        return;
    }
    if (call.method() != "audioExportProgress" || !callbacks_.runningExportId) return;
    const std::optional<double> progress =
        exportProgressFor(call.arguments(), callbacks_.runningExportId());
    if (progress && callbacks_.exportProgress) callbacks_.exportProgress(*progress);
}

}  // namespace reelvane::playback
