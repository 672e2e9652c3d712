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
            result->success();
            handle(call);
        });
}

void SynthRecoveryHandler::remove() { channel_.setMethodCallHandler(nullptr); }

void SynthRecoveryHandler::handle(const channels::MethodCall& call) {
    if (call.method() == "audioEngineConfigurationChanged") {
        if (callbacks_.engineConfigurationChanged) callbacks_.engineConfigurationChanged();
        return;
    }
    if (call.method() != "audioExportProgress") return;
    const channels::EncodableValue& arguments = call.arguments();
    const auto* exportId = arguments.find("exportId");
    const auto* progressValue = arguments.find("progress");
    if (exportId == nullptr || progressValue == nullptr) return;
    const auto* idText = exportId->getIf<std::string>();
    const std::optional<double> progress = channelNumber(*progressValue);
    if (idText == nullptr || !progress || !callbacks_.runningExportId) return;
    const std::optional<QString> running = callbacks_.runningExportId();
    if (!running || *running != QString::fromStdString(*idText)) return;
    if (callbacks_.exportProgress) callbacks_.exportProgress(*progress);
}

}  // namespace reelvane::playback
