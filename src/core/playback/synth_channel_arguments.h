// The argument maps of the synth channel, one builder per method: exactly the keys the plug-in
// reads, with their fixed values. Take milliseconds are 64-bit integers, every other integer
// 32-bit; lists of doubles are plain lists. An export's rows are the one typed list: a long
// set has millions of numbers.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "channels/encodable_value.h"
#include "core/playback/channel_presets.h"

namespace reelvane::playback {

/// One scheduled or exported event row: time, kind, channel, data 1, data 2 (and, for a live
/// note-on, the fade time and the channels to fade in).
using SynthEventRow = std::vector<std::int32_t>;

/// Event rows of five numbers each (time, kind, channel, data 1, data 2) held one after
/// another in one block that never changes once built: copies share it, so a request of a
/// long set is copied and handed on at no cost, and it travels as one typed list, not value
/// by value.
class SynthEventBlock {
public:
    static constexpr std::size_t rowLength = 5;

    SynthEventBlock() = default;
    /// The rows in order; each must have five numbers.
    SynthEventBlock(std::initializer_list<SynthEventRow> rows);
    explicit SynthEventBlock(const std::vector<SynthEventRow>& rows);
    /// Rows already laid out one after another (a count of values divisible by five).
    static SynthEventBlock fromValues(std::vector<std::int32_t> values);

    std::size_t size() const { return values().size() / rowLength; }
    bool empty() const { return size() == 0; }
    SynthEventRow row(std::size_t index) const;
    SynthEventRow back() const { return row(size() - 1); }
    /// Every row, unpacked.
    std::vector<SynthEventRow> rows() const;
    /// The rows' numbers one after another.
    const std::vector<std::int32_t>& values() const;

    bool operator==(const SynthEventBlock& other) const { return values() == other.values(); }

private:
    std::shared_ptr<const std::vector<std::int32_t>> values_;
};

/// The output profile the device-profile call sends.
/// A practice loop's repeat on the clock its batches are timed on: from `fromMilliseconds` on,
/// the same events every `periodMilliseconds`.
struct ScheduledRepeat {
    std::int64_t fromMilliseconds = 0;
    std::int64_t periodMilliseconds = 0;

    bool operator==(const ScheduledRepeat&) const = default;
};

struct DeviceAudioProfileArguments {
    QString profile;
    bool compressorEnabled = false;
    bool lowCutEnabled = false;
    std::int32_t lowCutFrequency = 0;
    double reverbRoomSize = 0.0;
    double reverbLevel = 0.0;
    double stereoWidth = 0.0;
    bool cc93Enabled = false;
};

/// What an offline render needs besides the SoundFont.
struct RenderAudioFileArguments {
    QString exportId;
    /// Channel → (bank, program).
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> instruments;
    std::map<std::int32_t, ChannelEqualizer> channelEqualizers;
    /// Channel → gain in dB.
    std::map<std::int32_t, double> channelGains;
    std::int32_t sfId = 0;
    /// Times in milliseconds from the start, in time order.
    SynthEventBlock events;
    std::int32_t durationMilliseconds = 0;
    QString outputPath;
};

/// Builders of the 29 methods' argument maps (a method without arguments sends null).
namespace synth_arguments {

inline constexpr std::int32_t kSampleRate = 44100;
inline constexpr std::int32_t kBufferSize = 128;
inline constexpr std::int32_t kPolyphony = 96;
inline constexpr std::int32_t kFadeInMilliseconds = 45;
inline constexpr std::int32_t kTransportFadeOutFrames = 1103;
inline constexpr std::int32_t kTransportRestoreFrames = 221;

channels::EncodableValue init(std::int32_t sampleRate = kSampleRate,
                              std::int32_t bufferSize = kBufferSize,
                              std::int32_t polyphony = kPolyphony);
channels::EncodableValue dispose();
channels::EncodableValue configureAudioSession();
channels::EncodableValue loadSoundfont(const QString& path);
channels::EncodableValue unloadSoundfont(std::int32_t sfId);
channels::EncodableValue selectInstrument(std::int32_t sfId, std::int32_t channel,
                                          std::int32_t bank, std::int32_t program);
channels::EncodableValue playNote(std::int32_t channel, std::int32_t key, std::int32_t velocity,
                                  std::int32_t sfId);
/// The in-application dispatch's note-on: velocity clamped to 1..127 and a 45 ms fade-in of
/// `fadeInChannels`.
channels::EncodableValue playNoteWithFade(std::int32_t sfId, std::int32_t channel, std::int32_t key,
                                          std::int32_t velocity,
                                          const std::vector<std::int32_t>& fadeInChannels);
channels::EncodableValue stopNote(std::int32_t channel, std::int32_t key, std::int32_t sfId);
channels::EncodableValue stopAllNotes(std::int32_t sfId);
channels::EncodableValue controlChange(std::int32_t sfId, std::int32_t channel,
                                       std::int32_t controller, std::int32_t value);
channels::EncodableValue pitchBend(std::int32_t sfId, std::int32_t channel, std::int32_t value);
/// Always two semitones.
channels::EncodableValue setPitchBendRange(std::int32_t sfId, std::int32_t channel);
channels::EncodableValue setMasterGain(double gain);
channels::EncodableValue setChannelGain(std::int32_t sfId, std::int32_t channel, double gainDb);
channels::EncodableValue setChannelEqualizer(std::int32_t sfId, std::int32_t channel,
                                             const ChannelEqualizer& bands);
/// Damping 0.0 and width 0.5, which the plug-in does not read.
channels::EncodableValue setReverb(bool enabled, double roomSize, double level);
/// One channel's map of the "channels" list of "configureAudioPrograms".
channels::EncodableMap programEntry(const ChannelProgramConfig& config);
channels::EncodableValue configureAudioPrograms(std::int32_t sfId,
                                                channels::EncodableList channelMaps, bool enabled,
                                                double roomSize, double level);
channels::EncodableValue getAudioDebugInfo();
channels::EncodableValue setDeviceAudioProfile(const DeviceAudioProfileArguments& profile);
channels::EncodableValue recoverAudioEngine(const QString& event);
channels::EncodableValue beginScheduledEvents(std::int32_t token);
/// "replaceFrom" only when the batch replaces queued events from that time on;
/// "sentAtMicroseconds" (the steady clock when the position was read, which the plug-in
/// times the take's start from) only when given; "repeatFromMilliseconds" and
/// "repeatPeriodMilliseconds" only for a batch of a practice loop, whose passes the plug-in
/// then lays on whole blocks of its synthesizer so that each sounds as the one before.
channels::EncodableValue scheduleEvents(std::int32_t token, std::int32_t sfId,
                                        const std::vector<SynthEventRow>& events,
                                        std::int64_t positionMilliseconds, std::int32_t revision,
                                        std::optional<std::int64_t> replaceFromMilliseconds,
                                        std::optional<std::int64_t> sentAtMicroseconds = {},
                                        std::optional<ScheduledRepeat> repeat = {});
channels::EncodableValue cancelScheduledEventsAndDrain(std::int32_t token);
channels::EncodableValue setTransportGain(double gain, std::int32_t frames);
/// Fade the output out over 1103 frames.
channels::EncodableValue transportFadeOut();
/// Bring the output back over 221 frames.
channels::EncodableValue transportRestore();
channels::EncodableValue setStageSway(std::int32_t sfId, std::int32_t channel, std::int32_t value,
                                      std::int32_t rampMilliseconds);
channels::EncodableValue restoreStageSway(std::int32_t sfId, std::int32_t channel,
                                          std::int32_t value, std::int32_t target,
                                          std::int32_t rampMilliseconds);
channels::EncodableValue renderAudioFile(const RenderAudioFileArguments& render);
channels::EncodableValue getAudioExportProgress(const QString& exportId);
channels::EncodableValue cancelAudioExport(const QString& exportId);

}  // namespace synth_arguments

}  // namespace reelvane::playback
