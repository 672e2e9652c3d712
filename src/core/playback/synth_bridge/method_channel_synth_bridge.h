// The synth bridge's platform layer over the "synth_bridge" method channel.
#pragma once

#include "channels/method_channel.h"
#include "core/playback/synth_bridge/synth_bridge_platform.h"

namespace reelvane::playback {

/// Builds each call's argument map as the synth channel defines it and sends it. A load needs
/// an integer answer (anything else raises TypeError); every other answer is ignored. An
/// "audio_init" error of "init" whose details say the synthesizer runs is no failure: its
/// message is the live output's error. A successful "init" may answer the output's latency;
/// "reopenOutput" answers as "init" does.
class MethodChannelSynthBridge : public SynthBridgePlatform {
public:
    explicit MethodChannelSynthBridge(channels::BinaryMessenger& messenger);

    QFuture<SynthOpening> init(std::int32_t sampleRate, std::int32_t bufferSize,
                               std::int32_t polyphony) override;
    QFuture<SynthOpening> reopenOutput() override;
    QFuture<void> dispose() override;
    QFuture<void> configureAudioSession() override;
    QFuture<std::int32_t> loadSoundfont(const QString& path) override;
    QFuture<void> unloadSoundfont(std::int32_t sfId) override;
    QFuture<void> selectInstrument(std::int32_t bank, std::int32_t channel, std::int32_t program,
                                   std::int32_t sfId) override;
    QFuture<void> playNote(std::int32_t channel, std::int32_t key, std::int32_t sfId,
                           std::int32_t velocity) override;
    QFuture<void> stopNote(std::int32_t channel, std::int32_t key, std::int32_t sfId) override;
    QFuture<void> stopAllNotes(std::int32_t sfId) override;
    QFuture<void> controlChange(std::int32_t channel, std::int32_t controller, std::int32_t sfId,
                                std::int32_t value) override;
    QFuture<void> pitchBend(std::int32_t channel, std::int32_t sfId, std::int32_t value) override;
    QFuture<void> setPitchBendRange(std::int32_t channel, std::int32_t sfId) override;
    QFuture<void> setChannelGain(std::int32_t channel, std::int32_t sfId, double gainDb) override;
    QFuture<void> setChannelEqualizer(std::int32_t channel, std::int32_t sfId,
                                      const ChannelEqualizer& bands) override;
    QFuture<void> setReverb(bool enabled, double level, double roomSize) override;
    QFuture<void> setMasterGain(double gain) override;

private:
    QFuture<void> send(const std::string& method, const channels::EncodableValue& arguments);

    channels::MethodChannel channel_;
};

}  // namespace reelvane::playback
