// The whole set laid out on one score axis: every enabled instrument's runtime notes, the played
// repeats, the texture, the timing and tempo maps and the final chord, before any note is
// performed.
#pragma once

#include "core/accompaniment/accordion_chord_support.h"
#include "core/accompaniment/guitar_stroke_record.h"
#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/pc_playback_segment.h"
#include "core/arrangement/runtime_note.h"
#include "core/arrangement/set_tempo_map.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/performance_timing_map.h"
#include "core/audio/tempo_map.h"
#include "core/melody/fiddle_round_robin.h"
#include "core/melody/whistle_voice_scheduler.h"
#include "features/set_builder/domain/trad_set.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace reelvane::performance {
class CorrelatedHumanTiming;
class EnsembleTouchPlan;
}  // namespace reelvane::performance

namespace reelvane::arrangement {

/// The named arguments of arranging a set, with their defaults.
struct ArrangementOptions {
    /// Append the final chord after the last repeat; without it the last tune's short last bar
    /// is completed by silence instead.
    bool includeEnding = true;
    /// With a single program, render it with the ensemble feel and let it sway.
    bool leadHumanFeelOverride = false;
    /// Allow the sample attack calibrations.
    bool sampleCalibrationEnabled = true;
    /// Record the guitar's A/B reference even when the chord mode does not need it.
    bool captureGuitarABReference = false;
};

namespace detail {

/// One set laid out for one take. It owns the take's per-generation state (the channel
/// schedulers, the correlated timing and its touch plan), so it moves but never copies; the
/// touch plan refers to the correlated timing, which stays where it is when the layout moves.
struct SetLayout {
    SetLayout();
    SetLayout(SetLayout&&) noexcept;
    SetLayout& operator=(SetLayout&&) noexcept;
    SetLayout(const SetLayout&) = delete;
    SetLayout& operator=(const SetLayout&) = delete;
    ~SetLayout();

    /// The set as laid out: always the strum guitar style.
    set_builder::TradSet set;
    /// The playback maps, one per entry, shared with the caller.
    ScoreSources sources;
    std::int64_t seed = 0;

    /// The set plays the built-in SoundFont.
    bool builtInSoundFont = false;
    /// The built-in SoundFont with the sample calibration allowed.
    bool accordionCalibration = false;
    /// The guitar's chord records are filed (`guitarChordRecords`).
    bool guitarChordCapture = false;
    /// The accordion's chord support applies to the set.
    bool accordionChordSupport = false;

    /// `TradSet::enabledMusicalPrograms`: the order of every per-program pass.
    std::vector<int> programs;
    ChannelProgramMap channels;
    /// Every program's runtime notes in set quarters (performance quarters where the timing
    /// maps move them); one list per program of `programs`, possibly empty.
    std::map<int, std::vector<RuntimeNote>> runtimeNotes;

    /// One per played repeat, in play order, without holes.
    std::vector<PcPlaybackSegment> segments;
    TexturePlan texturePlan{{}, 0, {}};
    /// Swung beats of the melody and ensemble, and of the bodhrán.
    audio::PerformanceTimingMap timingMap{{}};
    audio::PerformanceTimingMap percussionTimingMap{{}};

    /// The guitar's chord records by their score start (set quarter); only under capture.
    std::map<double, accompaniment::GuitarStrokeRecord> guitarChordRecords;
    /// The accordion's chord-support spans of every repeat, in play order.
    std::vector<accompaniment::ChordSpan> accordionChordSpans;

    /// Set quarter at which the final chord starts; none without one.
    std::optional<double> endingStart;
    /// Pitch classes of the final chord; empty without one.
    std::set<int> endingChordPitchClasses;
    /// The end of the last repeat (and of a terminal gap), before the final chord.
    double scoreEndBeforeCadence = 0.0;
    /// Semitones by which the whistle's last phrase was moved into its range.
    int whistleShift = 0;

    /// Phrase boundaries as performance quarters times 100,000, rounded.
    std::set<std::int64_t> boundaryKeys;
    audio::TempoMap tempoMap{{}, 0};
    std::int64_t durationMilliseconds = 0;

    /// Position within its bar of each whistle note, by (program, serial).
    std::map<std::pair<int, std::int64_t>, double> whistleBarPositions;

    /// Channel pools, ascending, and their schedulers. The whistle scheduler exists only when
    /// both whistle pools hold exactly two channels.
    std::vector<int> fiddleChannels;
    std::vector<int> whistleNormalChannels;
    std::vector<int> whistleFastChannels;
    melody::FiddleRoundRobinScheduler fiddleScheduler{0};
    std::optional<melody::WhistleVoiceScheduler> whistleScheduler;

    /// Both present when the set asks for correlated human timing, neither otherwise.
    std::unique_ptr<performance::CorrelatedHumanTiming> correlatedTiming;
    std::unique_ptr<performance::EnsembleTouchPlan> touchPlan;
};

/// Lays out the set: one source per entry, in entry order. Raises ArgumentError "Every Set
/// entry requires one PC score source." when the sources and entries differ in number (or a
/// source is null); StateError "Runtime PC part <key> is missing for <tune title>." for a
/// missing lead or melody part and "Runtime PC piano part is missing for <tune title>." for a
/// missing piano part; TypeError for a source without a numeric "duration", a "runtime" map,
/// its "guitars" map, a "strum" style map or that style's "parts" map, and for any value of
/// the wrong kind the generators read. Nothing partial is returned.
SetLayout layOutSet(const ScoreSources& sources, const set_builder::TradSet& set, std::int64_t seed,
                    const ArrangementOptions& options = {});

/// The serial from which an entry numbers its notes: the 31-bit FNV-1a hash of its stable id
/// times 1,000,000.
std::int64_t serialBase(QStringView stableEntryId);

}  // namespace detail

}  // namespace reelvane::arrangement
