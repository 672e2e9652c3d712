/*
 * Sends the playback code's requests to the synthesizer host and turns the answers into futures. A
 * sending method builds its argument value in `synth_arguments`, then takes one of three routes:
 * `call` keeps the answer's value, `callIgnoringValue` keeps only success or failure, and `send`
 * keeps neither. A render encoded ahead bypasses these routes, since its method name and arguments
 * are already packed, and unpacks its own response. All sending shares the one `channel_`, and
 * continuations run synchronously, on the thread that completes the answer or, if it is already
 * there, on the one attaching them.
 */
#include "core/playback/synth_channel.h"

#include <chrono>

#include "channels/binary_messenger.h"

namespace reelvane::playback {

using channels::EncodableValue;

// Fixes the error type for responses that arrive whole. `call` gives the same type to
// `invokeForValue`, so a caller can catch the same exception whichever route a request took;
// change the two together.
channels::EncodableValue synthAnswerValue(const channels::MethodResponse& response) {
    return platform::answerValue<SynthChannelError>(response);
}

// Integers and doubles are separate kinds of value, so an answer of 1 instead of 1.0 would fail a
// plain double lookup. An integer 1 comes back as 1.0, 0.25 as it is, and text as none, which
// leaves the caller to decide whether that is an error. Integers beyond 2^53 may be rounded.
std::optional<double> channelNumber(const channels::EncodableValue& value) {
    if (const auto* number = value.getIf<double>()) return *number;
    if (value.isInteger()) return static_cast<double>(value.integerOr(0));
    return std::nullopt;
}

SynthChannel::SynthChannel(channels::BinaryMessenger& messenger)
    : channel_(messenger, kSynthChannelName) {}

QFuture<EncodableValue> SynthChannel::call(const std::string& method,
                                           const EncodableValue& arguments) {
    return platform::invokeForValue<SynthChannelError>(channel_, method, arguments);
}

QFuture<void> SynthChannel::callIgnoringValue(const std::string& method,
                                              const EncodableValue& arguments) {
    // The continuation takes the value, not the future, so Qt skips it when `call` failed and
    // passes the exception on to the returned future. Taking a `QFuture` here would run it on
    // failure too, and the empty body would then swallow the error.
    return call(method, arguments).then(QtFuture::Launch::Sync, [](const EncodableValue&) {});
}

void SynthChannel::send(const std::string& method, const EncodableValue& arguments) {
    // The handler drops the response, errors included, so the caller never learns of a failure. A
    // call whose failure matters belongs on `callIgnoringValue`.
    channel_.invokeMethod(method, arguments, [](channels::MethodResponse) {});
}

QFuture<EncodableValue> SynthChannel::configureAudioPrograms(std::int32_t sfId,
                                                             channels::EncodableList channelMaps,
                                                             bool enabled, double roomSize,
                                                             double level) {
    // A call that succeeds can still report that not everything was applied, so the value is
    // passed on for the caller to check.
    return call("configureAudioPrograms",
                synth_arguments::configureAudioPrograms(sfId, std::move(channelMaps), enabled,
                                                        roomSize, level));
}

QFuture<EncodableValue> SynthChannel::getAudioDebugInfo() {
    return call("getAudioDebugInfo", synth_arguments::getAudioDebugInfo());
}

QFuture<void> SynthChannel::setDeviceAudioProfile(const DeviceAudioProfileArguments& profile) {
    return callIgnoringValue("setDeviceAudioProfile",
                             synth_arguments::setDeviceAudioProfile(profile));
}

QFuture<void> SynthChannel::recoverAudioEngine(const QString& event) {
    return callIgnoringValue("recoverAudioEngine", synth_arguments::recoverAudioEngine(event));
}

// Neither the token nor a batch's revision is remembered or compared in this class; the caller
// supplies them with each call.
QFuture<void> SynthChannel::beginScheduledEvents(std::int32_t token) {
    return callIgnoringValue("beginScheduledEvents", synth_arguments::beginScheduledEvents(token));
}

QFuture<void> SynthChannel::scheduleEvents(std::int32_t token, std::int32_t sfId,
                                           const std::vector<SynthEventRow>& events,
                                           std::int64_t positionMilliseconds, std::int32_t revision,
                                           std::optional<std::int64_t> replaceFromMilliseconds,
                                           std::optional<ScheduledRepeat> repeat) {
    // Stamped as the batch leaves, in the same call as its position was read: the plug-in
    // times the take from the sending, not from the arrival.
    const std::int64_t sentAt = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
    // The builder copies the rows into its own lists before this call returns, so `events` need
    // not outlive it while the future is pending. `sentAt` has no relation to the time of day and
    // can only be compared with readings of the same steady clock.
    return callIgnoringValue("scheduleEvents", synth_arguments::scheduleEvents(
                                                   token, sfId, events, positionMilliseconds,
                                                   revision, replaceFromMilliseconds, sentAt,
                                                   repeat));
}

QFuture<void> SynthChannel::cancelScheduledEventsAndDrain(std::int32_t token) {
    return callIgnoringValue("cancelScheduledEventsAndDrain",
                             synth_arguments::cancelScheduledEventsAndDrain(token));
}

// Shares its channel method with `transportRestore`; only the gain and the ramp length tell them
// apart. At 44100 Hz the ramps last about 25 ms out and 5 ms back.
QFuture<void> SynthChannel::transportFadeOut() {
    return callIgnoringValue("setTransportGain", synth_arguments::transportFadeOut());
}

QFuture<void> SynthChannel::transportRestore() {
    return callIgnoringValue("setTransportGain", synth_arguments::transportRestore());
}

void SynthChannel::playNote(std::int32_t sfId, std::int32_t channel, std::int32_t key,
                            std::int32_t velocity) {
    // The builder takes `sfId` last, while this method takes it first. All four are 32-bit
    // integers, so a wrong order would still compile.
    send("playNote", synth_arguments::playNote(channel, key, velocity, sfId));
}

void SynthChannel::stopNote(std::int32_t sfId, std::int32_t channel, std::int32_t key) {
    send("stopNote", synth_arguments::stopNote(channel, key, sfId));
}

void SynthChannel::controlChange(std::int32_t sfId, std::int32_t channel, std::int32_t controller,
                                 std::int32_t value) {
    send("controlChange", synth_arguments::controlChange(sfId, channel, controller, value));
}

void SynthChannel::pitchBend(std::int32_t sfId, std::int32_t channel, std::int32_t value) {
    send("pitchBend", synth_arguments::pitchBend(sfId, channel, value));
}

void SynthChannel::playNoteWithFade(std::int32_t sfId, std::int32_t channel, std::int32_t key,
                                    std::int32_t velocity,
                                    const std::vector<std::int32_t>& fadeInChannels) {
    // Goes out under the same method name as `playNote`; the added fade keys make the difference.
    send("playNote",
         synth_arguments::playNoteWithFade(sfId, channel, key, velocity, fadeInChannels));
}

void SynthChannel::setStageSway(std::int32_t sfId, std::int32_t channel, std::int32_t value,
                                std::int32_t rampMilliseconds) {
    send("setStageSway", synth_arguments::setStageSway(sfId, channel, value, rampMilliseconds));
}

void SynthChannel::restoreStageSway(std::int32_t sfId, std::int32_t channel, std::int32_t value,
                                    std::int32_t target, std::int32_t rampMilliseconds) {
    send("restoreStageSway",
         synth_arguments::restoreStageSway(sfId, channel, value, target, rampMilliseconds));
}

namespace {

QString renderedPath(const EncodableValue& answer) {
    const auto* path = answer.getIf<std::string>();
    // Thrown inside a continuation, so it is stored in the future and reaches the caller when the
    // result is read, not when the render is requested.
    if (path == nullptr) throw TypeError("The export answered no output path");
    return QString::fromStdString(*path);
}

}  // namespace

QFuture<QString> SynthChannel::renderAudioFile(const RenderAudioFileArguments& render) {
    return call("renderAudioFile", synth_arguments::renderAudioFile(render))
        .then(QtFuture::Launch::Sync, renderedPath);
}

QFuture<QString> SynthChannel::renderAudioFile(channels::MethodChannel::EncodedCall encoded) {
    // The response comes back raw here, so it must pass through `synthAnswerValue` before the path
    // is read. If that throws, the path step is skipped and the exception goes on to the caller.
    return concurrency::invokeAsFuture(channel_, std::move(encoded))
        .then(QtFuture::Launch::Sync,
              [](channels::MethodResponse response) {
                  return synthAnswerValue(response);
              })
        .then(QtFuture::Launch::Sync, renderedPath);
}

channels::MethodChannel::EncodedCall SynthChannel::encodeRenderAudioFile(
    const RenderAudioFileArguments& render) {
    // The method name is fixed at this point, so it has to match the one the unencoded overload
    // sends.
    return channels::MethodChannel::encodeCall("renderAudioFile",
                                               synth_arguments::renderAudioFile(render));
}

QFuture<double> SynthChannel::getAudioExportProgress(const QString& exportId) {
    return call("getAudioExportProgress", synth_arguments::getAudioExportProgress(exportId))
        .then(QtFuture::Launch::Sync, [](const EncodableValue& answer) {
            // Going through `channelNumber` lets an export that answers the integer 0 or 1 count
            // as valid progress.
            const std::optional<double> progress = channelNumber(answer);
            if (!progress) throw TypeError("The export progress is not a number");
            return *progress;
        });
}

QFuture<void> SynthChannel::cancelAudioExport(const QString& exportId) {
    return callIgnoringValue("cancelAudioExport", synth_arguments::cancelAudioExport(exportId));
}

}  // namespace reelvane::playback
