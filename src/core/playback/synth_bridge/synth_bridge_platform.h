// The layer under the synth bridge: one operation per synth-channel method the bridge uses,
// replaceable as a whole (tests and other platforms install their own).
#pragma once

#include <QFuture>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/playback/synth_channel_arguments.h"

namespace reelvane::channels {
class BinaryMessenger;
}

namespace reelvane::playback {

/// What opening the synthesizer answered.
struct SynthOpening {
    /// Why live playback is refused when the synthesizer opened without a live output (no
    /// sound device) and stays for SoundFonts, configuration and offline rendering; none when
    /// it plays live.
    std::optional<QString> liveOutputError;
    /// How long after the synthesizer renders a sound the listener hears it: the live
    /// output's latency, 0 when unknown.
    double outputLatencyMilliseconds = 0.0;
};

/// What the synth bridge sends. Every future fails with the channel's exceptions
/// (`SynthChannelError`, `platform::MissingPluginError`, `platform::ChannelFrameworkError`).
/// The program's instance is a `MethodChannelSynthBridge`; only an implementation of this
/// interface can take its place.
class SynthBridgePlatform {
public:
    virtual ~SynthBridgePlatform() = default;

    /// Opens the synthesizer.
    virtual QFuture<SynthOpening> init(std::int32_t sampleRate, std::int32_t bufferSize,
                                       std::int32_t polyphony) = 0;
    /// Opens the live output again over the open synthesizer, which keeps its SoundFonts and
    /// channel set-up; answered as `init` is. A layer without it fails with
    /// `platform::MissingPluginError`, and the caller opens the synthesizer anew.
    virtual QFuture<SynthOpening> reopenOutput();
    virtual QFuture<void> dispose() = 0;
    virtual QFuture<void> configureAudioSession() = 0;
    /// The loaded SoundFont's id.
    virtual QFuture<std::int32_t> loadSoundfont(const QString& path) = 0;
    virtual QFuture<void> unloadSoundfont(std::int32_t sfId) = 0;
    virtual QFuture<void> selectInstrument(std::int32_t bank, std::int32_t channel,
                                           std::int32_t program, std::int32_t sfId) = 0;
    virtual QFuture<void> playNote(std::int32_t channel, std::int32_t key, std::int32_t sfId,
                                   std::int32_t velocity) = 0;
    virtual QFuture<void> stopNote(std::int32_t channel, std::int32_t key, std::int32_t sfId) = 0;
    virtual QFuture<void> stopAllNotes(std::int32_t sfId) = 0;
    virtual QFuture<void> controlChange(std::int32_t channel, std::int32_t controller,
                                        std::int32_t sfId, std::int32_t value) = 0;
    virtual QFuture<void> pitchBend(std::int32_t channel, std::int32_t sfId,
                                    std::int32_t value) = 0;
    virtual QFuture<void> setPitchBendRange(std::int32_t channel, std::int32_t sfId) = 0;
    virtual QFuture<void> setChannelGain(std::int32_t channel, std::int32_t sfId,
                                         double gainDb) = 0;
    virtual QFuture<void> setChannelEqualizer(std::int32_t channel, std::int32_t sfId,
                                              const ChannelEqualizer& bands) = 0;
    virtual QFuture<void> setReverb(bool enabled, double level, double roomSize) = 0;
    virtual QFuture<void> setMasterGain(double gain) = 0;

    /// The program's platform layer: the one installed, else a `MethodChannelSynthBridge` on
    /// the messenger given to `useMessenger`, made at first use. Raises StateError when there
    /// is neither.
    static SynthBridgePlatform& instance();
    /// Replaces the program's platform layer.
    static void setInstance(std::unique_ptr<SynthBridgePlatform> platform);
    /// The messenger the default platform layer is made on; it must outlive the program's
    /// synth bridge. Another messenger than the last one drops a default layer made on that
    /// one (a program started again in the same process); an installed layer stays.
    static void useMessenger(channels::BinaryMessenger& messenger);
};

}  // namespace reelvane::playback
