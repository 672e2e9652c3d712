/*
 * Turns a prepared take into the arguments of an offline render to a WAV file. exportFileNames
 * comes first, deriving the identifier and both paths from one stamp. exportRenderArguments then
 * looks up preset, equaliser and gain for each channel of the program map, has exportSetupRows
 * write the opening controller rows, and passes them to exportEventRows, which merges them with
 * the notes and performance events into one block. The functions here keep no state between calls.
 */
#include "core/playback/export_render_request.h"

#include "core/playback/audio_output_profile.h"
#include "features/export/domain/export_file_names.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace reelvane::playback {

namespace {

constexpr std::int32_t kExportNoteOff = 0;
constexpr std::int32_t kExportNoteOn = 1;
constexpr std::int32_t kExportControlChange = 2;
constexpr std::int32_t kExportPitchBend = 3;
constexpr std::int32_t kExportStageSway = 4;
constexpr int kExportFiddleBase = 110;

// Rows carry 32-bit times, so the 64-bit time is narrowed; 2,147,483,647 ms, a little under 25
// days, is the largest that fits.
std::int32_t exportRowTime(std::int64_t milliseconds) {
    return static_cast<std::int32_t>(milliseconds);
}

std::int32_t exportRowType(arrangement::MidiPerformanceEventType type) {
    switch (type) {
        case arrangement::MidiPerformanceEventType::controlChange:
            return kExportControlChange;
        case arrangement::MidiPerformanceEventType::pitchBend:
            return kExportPitchBend;
        case arrangement::MidiPerformanceEventType::stageSway:
            return kExportStageSway;
    }
    return kExportControlChange;
}

}  // namespace

// A boost of 0 or more gives 127 because the clamp cuts off the excess; a boost of -20 gives 107.
int staticExpression(int midiExpressionBoost) {
    return std::clamp(127 + midiExpressionBoost, 0, 127);
}

std::vector<SynthEventRow> exportSetupRows(const arrangement::ChannelProgramMap& channelPrograms,
                                           const set_builder::TradSet& set,
                                           const ExportChannelSettings& settings) {
    std::vector<SynthEventRow> rows;
    const ChannelSoundSettings& sound = settings.sound;
    for (const auto& [channelNumber, program] : channelPrograms) {
        const std::int32_t channel = channelNumber;
        const auto controller = [&rows, channel](std::int32_t number, std::int32_t value) {
            // Set-up rows share time 0, so the order of the calls below is the order they keep in
            // the sorted block.
            rows.push_back({0, kExportControlChange, channel, number, value});
        };
        controller(7, channelVolume(set, program));
        controller(10, channelPan(set, program, sound.stereoWidth));
        controller(11, staticExpression(settings.midiExpressionBoost));
        controller(91, reverbSendFor(program, sound.reverbStrength));
        controller(93, chorusSendFor(set, program, sound.chorusSends));
        if (logicalProgram(program) == kExportFiddleBase) controller(72, fiddleReleaseTime);
    }
    return rows;
}

SynthEventBlock exportEventRows(
    const std::vector<SynthEventRow>& setupRows, const std::vector<arrangement::MidiAction>& actions,
    const std::vector<arrangement::MidiPerformanceEvent>& performanceEvents) {
    // Rows of a fixed size, sorted in place and laid out as the block wants them: a long set
    // has millions, and a list of their own for each would cost more than the numbers.
    using Row = std::array<std::int32_t, SynthEventBlock::rowLength>;
    // The block is filled by one raw copy, which needs the row arrays to lie end to end without
    // padding; this stops the build if they do not.
    static_assert(sizeof(Row) == SynthEventBlock::rowLength * sizeof(std::int32_t));
    std::vector<Row> rows;
    rows.reserve(setupRows.size() + actions.size() + performanceEvents.size());
    for (const SynthEventRow& row : setupRows) rows.push_back({row[0], row[1], row[2], row[3], row[4]});
    for (const arrangement::MidiAction& action : actions) {
        rows.push_back({exportRowTime(action.timeMilliseconds()),
                        action.isOn() ? kExportNoteOn : kExportNoteOff, action.channel(),
                        action.key(), action.velocity()});
    }
    for (const arrangement::MidiPerformanceEvent& event : performanceEvents) {
        rows.push_back({exportRowTime(event.timeMilliseconds()), exportRowType(event.type()),
                        event.channel(), event.controller(), event.value()});
    }
    // The sort must be stable: at equal times the set-up rows stay ahead of the notes, so a note
    // at time 0 finds its channel's volume and pan already set.
    std::ranges::stable_sort(rows, {}, [](const Row& row) { return row.front(); });
    std::vector<std::int32_t> values(rows.size() * SynthEventBlock::rowLength);
    // An empty vector may return a null pointer from data(), which memcpy must not be given even
    // for zero bytes.
    if (!rows.empty()) std::memcpy(values.data(), rows.data(), values.size() * sizeof(std::int32_t));
    return SynthEventBlock::fromValues(std::move(values));
}

QString exportSafeName(const QString& setName) {
    QString safe = setName;
    for (QChar& character : safe) {
        if (QStringView(u"/\\:*?\"<>|").contains(character)) character = u'_';
    }
    // Trimming follows the replacement, and the fallback tests what is left: " a/b " becomes "a_b"
    // and a blank name "ReelVane", while "///" becomes "___" and is kept.
    safe = safe.trimmed();
    return safe.isEmpty() ? QStringLiteral("ReelVane") : safe;
}

ExportFileNames exportFileNames(const QString& folder, const QString& setName,
                                std::int64_t stampMicroseconds) {
    const QString stamp = QString::number(stampMicroseconds);
    // The suffix goes in apart from the name, so shortening a long set name leaves the stamp and
    // extension whole. The WAV name uses the stamp alone.
    return ExportFileNames{
        .exportId = stamp,
        .wavPath = folder + QStringLiteral("/reelvane_export_") + stamp + QStringLiteral(".wav"),
        .mp3Path = folder + u'/' +
                   exports::fittedFileNameWithSuffix(exportSafeName(setName),
                                                     u'-' + stamp + QStringLiteral(".mp3")),
    };
}

RenderAudioFileArguments exportRenderArguments(
    const ExportFileNames& files, std::int32_t sfId,
    const arrangement::ChannelProgramMap& channelPrograms, const set_builder::TradSet& set,
    const ExportChannelSettings& settings, const std::vector<arrangement::MidiAction>& actions,
    const std::vector<arrangement::MidiPerformanceEvent>& performanceEvents,
    std::int64_t durationMilliseconds) {
    RenderAudioFileArguments render;
    render.exportId = files.exportId;
    for (const auto& [channel, program] : channelPrograms) {
        const ChannelPreset preset =
            presetFor(channel, program, set, settings.builtInSoundfontLoaded);
        // The preset's bank and program pick the sound, while the equaliser and gain look up the
        // map's own program; the gain also depends on the bank just chosen.
        render.instruments[channel] = {preset.bank, preset.program};
        render.channelEqualizers[channel] =
            channelEqualizerFor(program, settings.sound.toneBalance);
        render.channelGains[channel] = instrumentOutputGainDb(program, preset.bank);
    }
    render.sfId = sfId;
    render.events = exportEventRows(exportSetupRows(channelPrograms, set, settings), actions,
                                    performanceEvents);
    render.durationMilliseconds = static_cast<std::int32_t>(durationMilliseconds);
    render.outputPath = files.wavPath;
    return render;
}

}  // namespace reelvane::playback
