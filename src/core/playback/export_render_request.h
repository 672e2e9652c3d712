// What an MP3 export asks the plug-in to render: the channels' set-up controller rows, the
// take's note and performance rows in time order, presets, equalisers and gains per channel,
// and the names of the two files. Pure functions of the take and the sound settings.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"
#include "core/playback/channel_presets.h"
#include "core/playback/synth_channel_arguments.h"

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::playback {

/// Controller 11 of a channel that no performance event drives: full expression raised by the
/// expression boost and clamped, so always 127.
int staticExpression(int midiExpressionBoost);

/// The settings an export's channels are set up with.
struct ExportChannelSettings {
    ChannelSoundSettings sound;
    int midiExpressionBoost = 0;
    /// The loaded SoundFont is the built-in one (its presets differ).
    bool builtInSoundfontLoaded = false;
};

/// The controller changes at time 0 that set up every channel of the map, in map order, each
/// channel's in the order 7 (volume), 10 (pan), 11 (expression), 91 (reverb send), 93 (chorus
/// send) and, for a fiddle, 72 (release time).
std::vector<SynthEventRow> exportSetupRows(const arrangement::ChannelProgramMap& channelPrograms,
                                           const set_builder::TradSet& set,
                                           const ExportChannelSettings& settings);

/// The set-up rows, then a row per note action [time, 1 on / 0 off, channel, key, velocity],
/// then a row per performance event [time, 2 controller / 3 bend / 4 sway, channel, data 1,
/// data 2], sorted by time with rows of one time kept in that order. Times are milliseconds
/// from the start of the render.
SynthEventBlock exportEventRows(
    const std::vector<SynthEventRow>& setupRows, const std::vector<arrangement::MidiAction>& actions,
    const std::vector<arrangement::MidiPerformanceEvent>& performanceEvents);

/// The two files of an export and the identifier the plug-in knows it by, all from one stamp.
struct ExportFileNames {
    QString exportId;  ///< the stamp's decimal text
    QString wavPath;   ///< "<folder>/reelvane_export_<stamp>.wav"
    QString mp3Path;   ///< "<folder>/<safe name>-<stamp>.mp3", the name cut to fit 255 bytes

    bool operator==(const ExportFileNames&) const = default;
};

/// The set's name fit for a file name: each of / \ : * ? " < > | becomes "_", surrounding
/// white space is trimmed, and "ReelVane" stands in when nothing is left.
QString exportSafeName(const QString& setName);

/// The files of an export stamped `stampMicroseconds` (microseconds since the Unix epoch) in
/// `folder`.
ExportFileNames exportFileNames(const QString& folder, const QString& setName,
                                std::int64_t stampMicroseconds);

/// The take as "renderAudioFile" renders it: the preset, equaliser and gain of every channel of
/// the map, the event rows of `exportEventRows` and the take's duration, into `files.wavPath`.
RenderAudioFileArguments exportRenderArguments(
    const ExportFileNames& files, std::int32_t sfId,
    const arrangement::ChannelProgramMap& channelPrograms, const set_builder::TradSet& set,
    const ExportChannelSettings& settings, const std::vector<arrangement::MidiAction>& actions,
    const std::vector<arrangement::MidiPerformanceEvent>& performanceEvents,
    std::int64_t durationMilliseconds);

}  // namespace reelvane::playback
