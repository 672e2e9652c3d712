/*
 * Carries synthesizer calls over a method channel, with the arguments packed by synth_arguments.
 * Plain commands go through send(), which drops the answer's value, while loadSoundfont() reads an
 * id from it. init() and reopenOutput() work on the raw response instead, so that a synthesizer
 * running without live output comes back as a result and not as a failure. Continuations run
 * synchronously, in the thread that completes the future, or in the caller's if it is already
 * complete.
 */
#include "core/playback/synth_bridge/method_channel_synth_bridge.h"

#include "core/concurrency/channel_future.h"
#include "core/platform/channel_errors.h"
#include "core/playback/synth_channel.h"

namespace reelvane::playback {

namespace args = synth_arguments;
using channels::EncodableValue;

MethodChannelSynthBridge::MethodChannelSynthBridge(channels::BinaryMessenger& messenger)
    : channel_(messenger, kSynthChannelName) {}

QFuture<void> MethodChannelSynthBridge::send(const std::string& method,
                                             const EncodableValue& arguments) {
    // The empty continuation only turns the future into one without a value. Qt skips it when the
    // call failed, so the exception travels on to whoever waits for the returned future.
    return platform::invokeForValue<SynthChannelError>(channel_, method, arguments)
        .then(QtFuture::Launch::Sync, [](const EncodableValue&) {});
}

namespace {

/// Whether an "init" answer is the host's "audio_init" error for a synthesizer it kept
/// without a live output.
bool openedWithoutLiveOutput(const channels::MethodResponse& response) {
    if (response.isSuccess() || response.errorCode() != "audio_init") return false;
    // The error code alone is not enough: the details must hold synthesizerRunning as a boolean
    // true. A missing entry, or one of another type, counts as not running.
    const EncodableValue* running = response.errorDetails().find("synthesizerRunning");
    return running != nullptr && running->getIf<bool>() != nullptr && *running->getIf<bool>();
}

/// What an "init" or "reopenOutput" answer says of the live output.
SynthOpening openingFrom(const channels::MethodResponse& response) {
    SynthOpening opening;
    // Has to come before synthAnswerValue(), because this one error still describes a usable
    // opening; it keeps the host's message and leaves the latency unset.
    if (openedWithoutLiveOutput(response)) {
        opening.liveOutputError = QString::fromStdString(response.errorMessage());
        return opening;
    }
    const EncodableValue answer = synthAnswerValue(response);
    if (const EncodableValue* latency = answer.find("outputLatencyMilliseconds")) {
        // A figure outside what any output keeps queued counts as unknown.
        const double milliseconds = channelNumber(*latency).value_or(0.0);
        // A latency of 1000 is kept, while 0, -5 and 1000.5 leave the field unset. An entry that
        // is not a number has become 0.0 above and is dropped the same way.
        if (milliseconds > 0.0 && milliseconds <= 1000.0)
            opening.outputLatencyMilliseconds = milliseconds;
    }
    return opening;
}

}  // namespace

QFuture<SynthOpening> MethodChannelSynthBridge::init(std::int32_t sampleRate,
                                                     std::int32_t bufferSize,
                                                     std::int32_t polyphony) {
    // invokeAsFuture() hands over the response with its error code and details, which
    // openingFrom() needs to recognise a synthesizer without live output.
    return concurrency::invokeAsFuture(channel_, "init",
                                       args::init(sampleRate, bufferSize, polyphony))
        .then(QtFuture::Launch::Sync, openingFrom);
}

QFuture<SynthOpening> MethodChannelSynthBridge::reopenOutput() {
    return concurrency::invokeAsFuture(channel_, "reopenOutput", EncodableValue())
        .then(QtFuture::Launch::Sync, openingFrom);
}

QFuture<void> MethodChannelSynthBridge::dispose() { return send("dispose", args::dispose()); }

QFuture<void> MethodChannelSynthBridge::configureAudioSession() {
    return send("configureAudioSession", args::configureAudioSession());
}

QFuture<std::int32_t> MethodChannelSynthBridge::loadSoundfont(const QString& path) {
    return platform::invokeForValue<SynthChannelError>(channel_, "loadSoundfont",
                                                       args::loadSoundfont(path))
        .then(QtFuture::Launch::Sync, [](const EncodableValue& answer) {
            // Checked first because integerOr(-1) would turn any other answer into the id -1. The
            // exception is stored in the returned future and not thrown at the caller of
            // loadSoundfont().
            if (!answer.isInteger()) {
                throw TypeError("The synthesizer answered no SoundFont id");
            }
            return static_cast<std::int32_t>(answer.integerOr(-1));
        });
}

QFuture<void> MethodChannelSynthBridge::unloadSoundfont(std::int32_t sfId) {
    return send("unloadSoundfont", args::unloadSoundfont(sfId));
}

QFuture<void> MethodChannelSynthBridge::selectInstrument(std::int32_t bank, std::int32_t channel,
                                                         std::int32_t program, std::int32_t sfId) {
    // The order changes from (bank, channel, program, sfId) to (sfId, channel, bank, program). All
    // four parameters share one type, so a swapped pair would compile without complaint.
    return send("selectInstrument", args::selectInstrument(sfId, channel, bank, program));
}

QFuture<void> MethodChannelSynthBridge::playNote(std::int32_t channel, std::int32_t key,
                                                 std::int32_t sfId, std::int32_t velocity) {
    // Note messages take sfId last, whereas the controller, bend, gain and equalizer messages
    // below take it first.
    return send("playNote", args::playNote(channel, key, velocity, sfId));
}

QFuture<void> MethodChannelSynthBridge::stopNote(std::int32_t channel, std::int32_t key,
                                                 std::int32_t sfId) {
    return send("stopNote", args::stopNote(channel, key, sfId));
}

QFuture<void> MethodChannelSynthBridge::stopAllNotes(std::int32_t sfId) {
    return send("stopAllNotes", args::stopAllNotes(sfId));
}

QFuture<void> MethodChannelSynthBridge::controlChange(std::int32_t channel, std::int32_t controller,
                                                      std::int32_t sfId, std::int32_t value) {
    // Channel 3, controller 10, SoundFont 1 and value 64 are packed as (1, 3, 10, 64).
    return send("controlChange", args::controlChange(sfId, channel, controller, value));
}

QFuture<void> MethodChannelSynthBridge::pitchBend(std::int32_t channel, std::int32_t sfId,
                                                  std::int32_t value) {
    return send("pitchBend", args::pitchBend(sfId, channel, value));
}

QFuture<void> MethodChannelSynthBridge::setPitchBendRange(std::int32_t channel, std::int32_t sfId) {
    return send("setPitchBendRange", args::setPitchBendRange(sfId, channel));
}

QFuture<void> MethodChannelSynthBridge::setChannelGain(std::int32_t channel, std::int32_t sfId,
                                                       double gainDb) {
    return send("setChannelGain", args::setChannelGain(sfId, channel, gainDb));
}

QFuture<void> MethodChannelSynthBridge::setChannelEqualizer(std::int32_t channel, std::int32_t sfId,
                                                            const ChannelEqualizer& bands) {
    return send("setChannelEqualizer", args::setChannelEqualizer(sfId, channel, bands));
}

QFuture<void> MethodChannelSynthBridge::setReverb(bool enabled, double level, double roomSize) {
    // Level and room size trade places here; both are doubles, so only the order tells them apart.
    return send("setReverb", args::setReverb(enabled, roomSize, level));
}

QFuture<void> MethodChannelSynthBridge::setMasterGain(double gain) {
    return send("setMasterGain", args::setMasterGain(gain));
}

}  // namespace reelvane::playback
