// The playback controller's own calls on the synth channel (everything it does not send through
// the synth bridge), with one reading of every answer.
#pragma once

#include <QFuture>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channels/method_channel.h"
#include "core/platform/channel_errors.h"
#include "core/playback/synth_channel_arguments.h"

namespace reelvane::channels {
class BinaryMessenger;
}

namespace reelvane::playback {

inline constexpr const char* kSynthChannelName = "synth_bridge";

/// An error the synthesizer host answered on the synth channel, such as ("channel", "Invalid
/// MIDI channel"). Its text is the message, or the code when the message is empty.
class SynthChannelError : public platform::ChannelError {
public:
    using platform::ChannelError::ChannelError;
};

/// The success value of a synth-channel answer. A missing plug-in raises
/// `platform::MissingPluginError`, an unanswered or undecodable call
/// `platform::ChannelFrameworkError`, any other error `SynthChannelError`.
channels::EncodableValue synthAnswerValue(const channels::MethodResponse& response);

/// A number of either kind as a double; none for any other value.
std::optional<double> channelNumber(const channels::EncodableValue& value);

/// Sends the controller's own synth-channel calls. Awaited calls answer a future that fails
/// with the exceptions of `synthAnswerValue`; calls nobody waits for return nothing and drop
/// their answers. UI thread only.
class SynthChannel {
public:
    explicit SynthChannel(channels::BinaryMessenger& messenger);

    /// The answer as it came: a map whose "applied" is true when the plug-in configured all.
    QFuture<channels::EncodableValue> configureAudioPrograms(std::int32_t sfId,
                                                             channels::EncodableList channelMaps,
                                                             bool enabled, double roomSize,
                                                             double level);
    QFuture<channels::EncodableValue> getAudioDebugInfo();
    QFuture<void> setDeviceAudioProfile(const DeviceAudioProfileArguments& profile);
    QFuture<void> recoverAudioEngine(const QString& event);

    QFuture<void> beginScheduledEvents(std::int32_t token);
    QFuture<void> scheduleEvents(std::int32_t token, std::int32_t sfId,
                                 const std::vector<SynthEventRow>& events,
                                 std::int64_t positionMilliseconds, std::int32_t revision,
                                 std::optional<std::int64_t> replaceFromMilliseconds,
                                 std::optional<ScheduledRepeat> repeat = {});
    QFuture<void> cancelScheduledEventsAndDrain(std::int32_t token);

    /// Fades the output out (1103 frames) or brings it back (221 frames).
    QFuture<void> transportFadeOut();
    QFuture<void> transportRestore();

    /// The in-application dispatch's calls; nobody waits for them.
    void playNote(std::int32_t sfId, std::int32_t channel, std::int32_t key, std::int32_t velocity);
    void stopNote(std::int32_t sfId, std::int32_t channel, std::int32_t key);
    void controlChange(std::int32_t sfId, std::int32_t channel, std::int32_t controller,
                       std::int32_t value);
    void pitchBend(std::int32_t sfId, std::int32_t channel, std::int32_t value);
    void playNoteWithFade(std::int32_t sfId, std::int32_t channel, std::int32_t key,
                          std::int32_t velocity, const std::vector<std::int32_t>& fadeInChannels);
    void setStageSway(std::int32_t sfId, std::int32_t channel, std::int32_t value,
                      std::int32_t rampMilliseconds);
    void restoreStageSway(std::int32_t sfId, std::int32_t channel, std::int32_t value,
                          std::int32_t target, std::int32_t rampMilliseconds);

    /// The written file's path once the render is complete; an answer that is not text raises
    /// TypeError.
    QFuture<QString> renderAudioFile(const RenderAudioFileArguments& render);
    /// The same call encoded ahead by `encodeRenderAudioFile`, so that a long set's request
    /// is built and encoded off the UI thread and only handed over on it.
    QFuture<QString> renderAudioFile(channels::MethodChannel::EncodedCall call);
    /// "renderAudioFile" with `render`, encoded; callable on any thread.
    static channels::MethodChannel::EncodedCall encodeRenderAudioFile(
        const RenderAudioFileArguments& render);
    /// The running export's progress 0..1; an answer that is not a number raises TypeError.
    QFuture<double> getAudioExportProgress(const QString& exportId);
    QFuture<void> cancelAudioExport(const QString& exportId);

private:
    QFuture<channels::EncodableValue> call(const std::string& method,
                                           const channels::EncodableValue& arguments);
    QFuture<void> callIgnoringValue(const std::string& method,
                                    const channels::EncodableValue& arguments);
    void send(const std::string& method, const channels::EncodableValue& arguments);

    channels::MethodChannel channel_;
};

}  // namespace reelvane::playback
