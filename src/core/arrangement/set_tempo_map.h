// The tempo map of a whole laid-out set, one span per played bar, and the timing and meter
// helpers the arrangement uses around it.
#pragma once

#include "core/arrangement/pc_playback_segment.h"
#include "core/arrangement/runtime_note.h"
#include "core/audio/tempo_map.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace reelvane::audio {
class PerformanceTimingMap;
}

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::arrangement {

/// The playback maps of a set, indexed by entry. Stages compare them by pointer.
using ScoreSources = std::vector<std::shared_ptr<const nlohmann::ordered_json>>;

/// Compiles the set's tempo: for every segment (played repeat, in time order) one span per bar
/// of the guitar style's bar grid that falls inside it, with the bar's pulse rate, pulse and
/// bar length and written group onsets; a gap before a segment is filled with the previous
/// span's tempo. The map keeps `grooveSeed` without using it. TypeError for a malformed bar
/// grid (such as a `meter_groups` entry that is not an integer), RangeError for a segment
/// whose entry has no source or no set entry, ArgumentError for a null source; the tempo
/// map's FormatException for spans it cannot use (such as overlapping segments).
audio::TempoMap compileTempoMap(const ScoreSources& sources, const set_builder::TradSet& set,
                                const std::vector<PcPlaybackSegment>& segments,
                                std::int64_t grooveSeed = 0);

/// The runtime note moved from score to performance quarters by the timing map; the note
/// unchanged when nothing moves it (ending notes, the piano's left hand). The guitar keeps
/// its strum spread around the stroke's anchor and the bodhrán and piano right hand their
/// lengths; every other note is stretched with the map (to at least 0.001 quarter).
RuntimeNote applyPerformanceTiming(const RuntimeNote& note, int program,
                                   const audio::PerformanceTimingMap& timingMap);

/// The length of a meter's main pulse in quarters: 1.5 for compound meters in eighths (6/8,
/// 9/8, 12/8, ...), else one denominator note.
double principalPulseQuarter(int numerator, int denominator);

/// The position of a quarter within its bar, in [0, barQuarters); 0 for a bar length that is
/// not positive or not finite.
double positionInBar(double quarter, double origin, double barQuarters);

/// The strength of the first entry of a "beat_strengths" map (bar position text to strength,
/// in its order) whose position lies within 1e-5 of `position`; 0.25 when none does or the map
/// is not an object. TypeError for a matching strength that is not a number.
double beatStrengthAt(const nlohmann::ordered_json& strengths, double position);

/// The dance family key of a rhythm text and meter.
QString danceFamily(QStringView rhythm, int numerator, int denominator);

}  // namespace reelvane::arrangement
