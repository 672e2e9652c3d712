// The application's side of "synth_bridge/recovery": calls the synthesizer host makes to the
// application (export progress, a changed audio engine).
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "channels/method_channel.h"

namespace reelvane::channels {
class BinaryMessenger;
}

namespace reelvane::playback {

inline constexpr const char* kSynthRecoveryChannelName = "synth_bridge/recovery";

/// Answers every call on the recovery channel with null. "audioExportProgress" with the
/// running export's id and a numeric progress reaches `exportProgress`;
/// "audioEngineConfigurationChanged" reaches `engineConfigurationChanged`; "audioOutputFailed"
/// reaches `outputFailed` with its "message" (empty when missing); anything else is ignored. Runs
/// its callbacks on the messenger's platform thread (the UI thread in the program).
class SynthRecoveryHandler {
public:
    struct Callbacks {
        /// The id of the export that is running, or none.
        std::function<std::optional<QString>()> runningExportId;
        std::function<void(double progress)> exportProgress;
        std::function<void()> engineConfigurationChanged;
        /// The live output stopped for good (its sound server went away); the host's text.
        std::function<void(const QString& message)> outputFailed;
    };

    SynthRecoveryHandler(channels::BinaryMessenger& messenger, Callbacks callbacks);

    /// The progress an "audioExportProgress" call reports for the running export: none for
    /// another export, a missing id or a progress that is not a number.
    static std::optional<double> exportProgressFor(const channels::EncodableValue& arguments,
                                                   const std::optional<QString>& runningExportId);

    void install();
    /// Removes the handler; later calls answer as a missing plug-in.
    void remove();

private:
    void handle(const channels::MethodCall& call);

    channels::MethodChannel channel_;
    Callbacks callbacks_;
};

}  // namespace reelvane::playback
