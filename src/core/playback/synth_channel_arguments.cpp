/*
 * Builds the values sent as arguments on the synth channel and stores event rows compactly for
 * exports. Builders with arguments mostly list their keys to `arguments`, which packs them into a
 * map; those that extend equalizer bands or have optional keys fill a map directly. Live batches
 * travel as nested lists that keep each row's length, while exports travel as the flat number
 * sequence of a `SynthEventBlock`. The builders keep no state between calls, and blocks share only
 * vectors that are constant once stored.
 */
#include "core/playback/synth_channel_arguments.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace reelvane::playback::synth_arguments {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// Elements of an initializer list are const, so each value is copy-constructed into the map, even
// one that was moved into the list. The keys are C strings only until here, where each becomes an
// `EncodableValue`.
EncodableValue arguments(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
    EncodableMap map;
    for (const auto& [key, value] : entries) map.emplace(EncodableValue(key), value);
    return map;
}

EncodableValue text(const QString& value) { return value.toStdString(); }

// Converts number by number into a list of separate values. Passing the vector itself would give a
// typed list instead, a different kind of value for the receiver.
template <class T>
EncodableList plainList(const std::vector<T>& values) {
    return EncodableList(values.begin(), values.end());
}

// Rows keep whatever length they have: a live note-on of seven numbers, with a fade time and a
// channel to fade in, stays seven long. `SynthEventBlock` would cut it to five, so live batches
// must not be routed through one.
EncodableList rows(const std::vector<SynthEventRow>& events) {
    EncodableList list;
    list.reserve(events.size());
    for (const SynthEventRow& row : events) list.emplace_back(plainList(row));
    return list;
}

// These three keys are shared by `setChannelEqualizer`, `programEntry` and `renderAudioFile`, so
// renaming one changes all three requests.
EncodableMap bandsMap(const ChannelEqualizer& bands) {
    return {{"frequencies", plainList(bands.frequencies)},
            {"gains", plainList(bands.gains)},
            {"bandwidths", plainList(bands.bandwidths)}};
}

// Renders key their per-channel maps by decimal text, so channel 9 becomes "9". Elsewhere the
// channel is sent as an integer under "channel".
EncodableValue channelKey(std::int32_t channel) { return std::to_string(channel); }

}  // namespace

}  // namespace reelvane::playback::synth_arguments

namespace reelvane::playback {

// Delegates so that the rule for row length lives in the vector constructor alone.
SynthEventBlock::SynthEventBlock(std::initializer_list<SynthEventRow> rows)
    : SynthEventBlock(std::vector<SynthEventRow>(rows)) {}

SynthEventBlock::SynthEventBlock(const std::vector<SynthEventRow>& rows) {
    std::vector<std::int32_t> values;
    values.reserve(rows.size() * rowLength);
    for (const SynthEventRow& row : rows) {
        // Exactly five numbers are stored for each row, because `row` finds a row by multiplying
        // its index by five. A row {10, 1, 2} is stored as 10, 1, 2, 0, 0, and numbers after the
        // fifth are left out; a row of another length would otherwise shift all rows after it.
        for (std::size_t i = 0; i < rowLength; ++i) values.push_back(i < row.size() ? row[i] : 0);
    }
    // Constant from here on, which is what lets copies of the block share the vector without one
    // seeing changes made through another.
    values_ = std::make_shared<const std::vector<std::int32_t>>(std::move(values));
}

SynthEventBlock SynthEventBlock::fromValues(std::vector<std::int32_t> values) {
    // Integer division rounds down to whole rows: 13 values give 13 / 5 * 5 = 10, so the last
    // three are dropped. A count divisible by five is left alone, and nothing is ever padded here.
    values.resize(values.size() / rowLength * rowLength);
    SynthEventBlock block;
    block.values_ = std::make_shared<const std::vector<std::int32_t>>(std::move(values));
    return block;
}

// Copies five numbers starting at index * 5, so row 2 covers values 10 to 14. The index is not
// checked and must be below `size()`; `back` relies on this too and needs a block that is not
// empty.
SynthEventRow SynthEventBlock::row(std::size_t index) const {
    const auto first = values().begin() + static_cast<std::ptrdiff_t>(index * rowLength);
    return SynthEventRow(first, first + static_cast<std::ptrdiff_t>(rowLength));
}

// Allocates a separate vector for each row, which gives up the compact layout; for a long set,
// prefer `values` where the flat numbers will do.
std::vector<SynthEventRow> SynthEventBlock::rows() const {
    std::vector<SynthEventRow> unpacked;
    unpacked.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) unpacked.push_back(row(i));
    return unpacked;
}

const std::vector<std::int32_t>& SynthEventBlock::values() const {
    // A default-constructed block holds no vector, so a shared empty one stands in for it. The
    // accessors then need no null check, and such a block equals one built from no rows. For other
    // blocks the reference is valid only while some block still holds the vector.
    static const std::vector<std::int32_t> kNone;
    return values_ ? *values_ : kNone;
}

}  // namespace reelvane::playback

namespace reelvane::playback::synth_arguments {

EncodableValue init(std::int32_t sampleRate, std::int32_t bufferSize, std::int32_t polyphony) {
    return arguments(
        {{"sampleRate", sampleRate}, {"bufferSize", bufferSize}, {"polyphony", polyphony}});
}

EncodableValue dispose() { return {}; }

EncodableValue configureAudioSession() {
    return arguments({{"category", "playback"}, {"mixWithOthers", false}, {"duckOthers", false}});
}

EncodableValue loadSoundfont(const QString& path) {
    // Only the path varies; bank and program are fixed for each load. A channel's own preset is
    // chosen with `selectInstrument`.
    return arguments({{"path", text(path)}, {"bank", 0}, {"program", 78}});
}

EncodableValue unloadSoundfont(std::int32_t sfId) { return arguments({{"sfId", sfId}}); }

EncodableValue selectInstrument(std::int32_t sfId, std::int32_t channel, std::int32_t bank,
                                std::int32_t program) {
    return arguments({{"sfId", sfId}, {"channel", channel}, {"bank", bank}, {"program", program}});
}

EncodableValue playNote(std::int32_t channel, std::int32_t key, std::int32_t velocity,
                        std::int32_t sfId) {
    return arguments({{"channel", channel}, {"key", key}, {"velocity", velocity}, {"sfId", sfId}});
}

EncodableValue playNoteWithFade(std::int32_t sfId, std::int32_t channel, std::int32_t key,
                                std::int32_t velocity,
                                const std::vector<std::int32_t>& fadeInChannels) {
    return arguments({{"sfId", sfId},
                      {"channel", channel},
                      {"key", key},
                      {"velocity", std::clamp<std::int32_t>(velocity, 1, 127)},
                      {"fadeInMilliseconds", kFadeInMilliseconds},
                      {"fadeInChannels", plainList(fadeInChannels)}});
}

EncodableValue stopNote(std::int32_t channel, std::int32_t key, std::int32_t sfId) {
    return arguments({{"channel", channel}, {"key", key}, {"sfId", sfId}});
}

EncodableValue stopAllNotes(std::int32_t sfId) { return arguments({{"sfId", sfId}}); }

EncodableValue controlChange(std::int32_t sfId, std::int32_t channel, std::int32_t controller,
                             std::int32_t value) {
    return arguments(
        {{"sfId", sfId}, {"channel", channel}, {"controller", controller}, {"value", value}});
}

EncodableValue pitchBend(std::int32_t sfId, std::int32_t channel, std::int32_t value) {
    return arguments({{"sfId", sfId}, {"channel", channel}, {"value", value}});
}

EncodableValue setPitchBendRange(std::int32_t sfId, std::int32_t channel) {
    return arguments({{"sfId", sfId}, {"channel", channel}, {"semitones", 2}});
}

EncodableValue setMasterGain(double gain) { return arguments({{"gain", gain}}); }

// Decibels, where 0.0 leaves the level as it is. In `setTransportGain` the same number is a factor
// that silences the output, so the two must not be interchanged.
EncodableValue setChannelGain(std::int32_t sfId, std::int32_t channel, double gainDb) {
    return arguments({{"sfId", sfId}, {"channel", channel}, {"gainDb", gainDb}});
}

EncodableValue setChannelEqualizer(std::int32_t sfId, std::int32_t channel,
                                   const ChannelEqualizer& bands) {
    // The bands' keys sit beside "sfId" and "channel" in one flat map. A render nests the same
    // bands under the channel's key instead.
    EncodableMap map = bandsMap(bands);
    map.emplace("sfId", sfId);
    map.emplace("channel", channel);
    return map;
}

EncodableValue setReverb(bool enabled, double roomSize, double level) {
    return arguments({{"enabled", enabled},
                      {"roomSize", roomSize},
                      {"damping", 0.0},
                      {"width", 0.5},
                      {"level", level}});
}

// Flat as well, with the equalizer's keys beside the channel's settings. Volume, pan, reverb send
// and chorus send are keyed by their standard MIDI controller numbers 7, 10, 91 and 93. It returns
// a map and not a finished value, so that callers can collect one entry per channel into the list
// `configureAudioPrograms` takes.
EncodableMap programEntry(const ChannelProgramConfig& config) {
    EncodableMap entry = bandsMap(config.equalizer);
    entry.emplace("channel", config.channel);
    entry.emplace("bank", config.preset.bank);
    entry.emplace("program", config.preset.program);
    entry.emplace("cc7", config.volume);
    entry.emplace("cc10", config.pan);
    entry.emplace("cc91", config.reverbSend);
    entry.emplace("cc93", config.chorusSend);
    entry.emplace("cue", config.cue);
    entry.emplace("fiddle", config.fiddle);
    entry.emplace("pitchRange", config.pitchRange);
    entry.emplace("gainDb", config.gainDb);
    return entry;
}

// Carries the reverb's switch, room size and level along with the channel entries, under the same
// keys as `setReverb` but without its two fixed values.
EncodableValue configureAudioPrograms(std::int32_t sfId, EncodableList channelMaps, bool enabled,
                                      double roomSize, double level) {
    return arguments({{"sfId", sfId},
                      {"channels", std::move(channelMaps)},
                      {"enabled", enabled},
                      {"roomSize", roomSize},
                      {"level", level}});
}

EncodableValue getAudioDebugInfo() { return {}; }

EncodableValue setDeviceAudioProfile(const DeviceAudioProfileArguments& profile) {
    return arguments({{"profile", text(profile.profile)},
                      {"compressorEnabled", profile.compressorEnabled},
                      {"lowCutEnabled", profile.lowCutEnabled},
                      {"lowCutFrequency", profile.lowCutFrequency},
                      {"reverbRoomSize", profile.reverbRoomSize},
                      {"reverbLevel", profile.reverbLevel},
                      {"stereoWidth", profile.stereoWidth},
                      {"cc93Enabled", profile.cc93Enabled}});
}

EncodableValue recoverAudioEngine(const QString& event) {
    return arguments({{"event", text(event)}});
}

EncodableValue beginScheduledEvents(std::int32_t token) { return arguments({{"token", token}}); }

EncodableValue scheduleEvents(std::int32_t token, std::int32_t sfId,
                              const std::vector<SynthEventRow>& events,
                              std::int64_t positionMilliseconds, std::int32_t revision,
                              std::optional<std::int64_t> replaceFromMilliseconds,
                              std::optional<std::int64_t> sentAtMicroseconds,
                              std::optional<ScheduledRepeat> repeat) {
    EncodableMap map{{"token", token},
                     {"sfId", sfId},
                     {"events", rows(events)},
                     {"position", positionMilliseconds},
                     {"revision", revision}};
    // An absent option leaves its key out instead of sending null. The test is for presence, not
    // for the number, so a replacement from time 0 still sends "replaceFrom" with 0.
    if (replaceFromMilliseconds) map.emplace("replaceFrom", *replaceFromMilliseconds);
    if (sentAtMicroseconds) map.emplace("sentAtMicroseconds", *sentAtMicroseconds);
    // The two repeat keys go out together or not at all, as a start means nothing without its
    // period. A start of 4000 and a period of 2000 describe passes at 4000, 6000, 8000 and so on.
    if (repeat) {
        map.emplace("repeatFromMilliseconds", repeat->fromMilliseconds);
        map.emplace("repeatPeriodMilliseconds", repeat->periodMilliseconds);
    }
    return map;
}

EncodableValue cancelScheduledEventsAndDrain(std::int32_t token) {
    return arguments({{"token", token}});
}

// The ramp is counted in audio frames, so its duration depends on the sample rate: 1103 / 44100 is
// about 0.025 s, and would be shorter at a higher rate.
EncodableValue setTransportGain(double gain, std::int32_t frames) {
    return arguments({{"gain", gain}, {"frames", frames}});
}

EncodableValue transportFadeOut() { return setTransportGain(0.0, kTransportFadeOutFrames); }

EncodableValue transportRestore() { return setTransportGain(1.0, kTransportRestoreFrames); }

EncodableValue setStageSway(std::int32_t sfId, std::int32_t channel, std::int32_t value,
                            std::int32_t rampMilliseconds) {
    return arguments({{"sfId", sfId},
                      {"channel", channel},
                      {"value", value},
                      {"rampMilliseconds", rampMilliseconds}});
}

// Takes "target" in addition to the keys of `setStageSway`. It stands next to `value` and has the
// same type, so swapping them would go unnoticed by the compiler.
EncodableValue restoreStageSway(std::int32_t sfId, std::int32_t channel, std::int32_t value,
                                std::int32_t target, std::int32_t rampMilliseconds) {
    return arguments({{"sfId", sfId},
                      {"channel", channel},
                      {"value", value},
                      {"target", target},
                      {"rampMilliseconds", rampMilliseconds}});
}

EncodableValue renderAudioFile(const RenderAudioFileArguments& render) {
    // Each of the three maps is filled on its own, so a channel may appear in one and not in
    // another, and no default is added for it. Channel 9 with bank 0 and program 40 becomes "9"
    // with the list [0, 40].
    EncodableMap instruments;
    for (const auto& [channel, preset] : render.instruments) {
        instruments.emplace(channelKey(channel), EncodableList{preset.first, preset.second});
    }
    EncodableMap equalizers;
    for (const auto& [channel, bands] : render.channelEqualizers) {
        equalizers.emplace(channelKey(channel), bandsMap(bands));
    }
    EncodableMap gains;
    for (const auto& [channel, gainDb] : render.channelGains) {
        gains.emplace(channelKey(channel), gainDb);
    }
    // The events go as the block's flat vector, without row boundaries: two rows arrive as ten
    // numbers that the receiver must split by fives. A block without rows sends an empty list.
    return arguments({{"exportId", text(render.exportId)},
                      {"instruments", std::move(instruments)},
                      {"channelEqualizers", std::move(equalizers)},
                      {"channelGains", std::move(gains)},
                      {"sfId", render.sfId},
                      {"events", render.events.values()},
                      {"durationMilliseconds", render.durationMilliseconds},
                      {"outputPath", text(render.outputPath)}});
}

// The text has to equal the "exportId" given to `renderAudioFile`, as it is the only thing here
// that names the export; the same holds for `cancelAudioExport`.
EncodableValue getAudioExportProgress(const QString& exportId) {
    return arguments({{"exportId", text(exportId)}});
}

EncodableValue cancelAudioExport(const QString& exportId) {
    return arguments({{"exportId", text(exportId)}});
}

}  // namespace reelvane::playback::synth_arguments
