// The finished, timed performance of a whole set, and the views the player derives from it.
#pragma once

#include "core/accompaniment/bodhran_audio_timeline.h"
#include "core/accompaniment/guitar_chord_variants.h"
#include "core/accompaniment/melody_pair_balance.h"
#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"
#include "core/arrangement/ornament_range.h"
#include "core/arrangement/pc_playback_segment.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/performance_timing_map.h"
#include "core/audio/tempo_map.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::arrangement {

struct ArrangementOptions;

/// A score source of a take (one playback map per set entry); the pointer is the map's
/// identity for caches.
using PcArrangementHarmonySource = std::shared_ptr<const nlohmann::ordered_json>;

/// The fields of a `PcArrangement` a take may leave at their defaults.
struct PcArrangementOptions {
    accompaniment::MelodyPairBalance melodyPairBalance = accompaniment::MelodyPairBalance::off;
    set_builder::GuitarChordMode requestedGuitarChordMode = set_builder::GuitarChordMode::currentA;
    set_builder::GuitarChordMode effectiveGuitarChordMode = set_builder::GuitarChordMode::currentA;
    std::optional<QString> guitarChordFallback = std::nullopt;
    std::optional<QString> guitarApplicationStatus = std::nullopt;
    std::vector<PcArrangementHarmonySource> harmonySources = {};
    std::vector<accompaniment::GuitarBLowNote> guitarBNotes = {};
    std::optional<std::vector<accompaniment::GuitarABEntry>> guitarABReference = std::nullopt;
    std::optional<double> scoreEndBeforeCadence = std::nullopt;
};

/// A take, immutable. Copies and derived records share every list they do not change; no list
/// changes once stored.
class PcArrangement {
public:
    template <typename T>
    using List = std::shared_ptr<const std::vector<T>>;
    using HarmonySource = PcArrangementHarmonySource;
    using Options = PcArrangementOptions;

    /// `actions` in the order of `sortActions`; `performanceEvents` by time and then by type.
    PcArrangement(std::vector<MidiAction> actions, ChannelProgramMap programs,
                  std::int64_t durationMilliseconds, std::vector<OrnamentRange> ornamentRanges,
                  std::vector<MidiPerformanceEvent> performanceEvents,
                  audio::PerformanceTimingMap timingMap, std::vector<PcPlaybackSegment> segments,
                  audio::TempoMap tempoMap, TexturePlan texturePlan, std::int64_t seed,
                  Options options = {});

    /// Arranges a take of the set: one playback map per entry, in entry order (shared, never
    /// copied), laid out, every program performed and turned into timed actions and events.
    /// The errors of laying out the set, and StateError for a time that is not a finite number.
    /// Pure: the same arguments give the same take on any thread.
    static PcArrangement fromSetSources(const std::vector<HarmonySource>& sources,
                                        const set_builder::TradSet& set, std::int64_t seed);
    static PcArrangement fromSetSources(const std::vector<HarmonySource>& sources,
                                        const set_builder::TradSet& set, std::int64_t seed,
                                        const ArrangementOptions& options);

    const std::vector<MidiAction>& actions() const { return *actions_; }
    /// Channel to logical program, in insertion order.
    const ChannelProgramMap& programs() const { return *programs_; }
    std::int64_t durationMilliseconds() const { return durationMilliseconds_; }
    /// Spans of ornamented and companion notes.
    const std::vector<OrnamentRange>& ornamentRanges() const { return *ornamentRanges_; }
    const std::vector<MidiPerformanceEvent>& performanceEvents() const {
        return *performanceEvents_;
    }
    accompaniment::MelodyPairBalance melodyPairBalance() const { return melodyPairBalance_; }
    /// The played repeats in order.
    const std::vector<PcPlaybackSegment>& segments() const { return *segments_; }
    std::int64_t seed() const { return seed_; }
    const TexturePlan& texturePlan() const { return texturePlan_; }
    /// Score quarter to performed quarter.
    const audio::PerformanceTimingMap& timingMap() const { return timingMap_; }
    /// Performed quarter to milliseconds and back.
    const audio::TempoMap& tempoMap() const { return tempoMap_; }
    /// The set's guitar chord mode when the guitar pass ran.
    set_builder::GuitarChordMode requestedGuitarChordMode() const {
        return requestedGuitarChordMode_;
    }
    /// The guitar chord mode actually heard.
    set_builder::GuitarChordMode effectiveGuitarChordMode() const {
        return effectiveGuitarChordMode_;
    }
    /// Why chord mode B fell back, when it did.
    const std::optional<QString>& guitarChordFallback() const { return guitarChordFallback_; }
    /// "applied", "unchanged", "notApplicable" or "fallback" after the guitar pass; none before
    /// it and for a set that keeps the first guitar.
    const std::optional<QString>& guitarApplicationStatus() const {
        return guitarApplicationStatus_;
    }
    const std::vector<HarmonySource>& harmonySources() const { return *harmonySources_; }
    /// The guitar notes chord mode B added.
    const std::vector<accompaniment::GuitarBLowNote>& guitarBNotes() const {
        return *guitarBNotes_;
    }
    /// The captured chord-mode A guitar strokes chord mode B works from; null when none.
    const std::vector<accompaniment::GuitarABEntry>* guitarABReference() const {
        return guitarABReference_.get();
    }
    /// The score quarter where the music ends before an appended final cadence.
    std::optional<double> scoreEndBeforeCadence() const { return scoreEndBeforeCadence_; }

    /// Milliseconds of a score quarter, through the timing map and the tempo map; not rounded.
    double millisecondsForScoreQuarter(double scoreQuarter) const;

    /// The timeline the synthesizer plays: the actions with a lookahead of 50 ms (100 when any
    /// action's advance exceeds 50) for early sample onsets, and the pair balance last.
    accompaniment::BodhranAudioTimeline forAudio() const;

    /// One instrument alone: the channels of `program` (with the fiddle's voices for 110), their
    /// actions and events (for the accordion without its support gain, controller 102), no pair
    /// balance and no guitar variation data; the ornament ranges are kept whole. With no program,
    /// this record.
    PcArrangement forAudition(std::optional<int> program) const;

    /// The take on another tempo map: every time t moves to the new map's milliseconds at the
    /// old map's quarter of t, a time past the old map's end keeping its distance past the end.
    /// Score-time fields stay; the guitar variation data is dropped.
    PcArrangement retimed(const audio::TempoMap& newTempoMap) const;

    /// The take with a practice track (the practice metronome's clicks): `added` merged into the
    /// actions in the order of `sortActions` (at an equal time and kind the take's own action
    /// first) and `programs` as the channel map. Every other list is shared; the guitar stays
    /// in chord mode A without variation data, and the copy has no harmony sources and no score
    /// end before a cadence.
    PcArrangement withPracticeTrack(std::vector<MidiAction> added,
                                    ChannelProgramMap programs) const;

    /// The take with the guitar in the set's chord mode: for `currentA` this record; otherwise
    /// the chord-mode B renderer's answer merged in, with the modes, the status, the fallback
    /// reason and the added notes recorded and the reference dropped.
    PcArrangement withGuitarVariations(const set_builder::TradSet& set) const;
    /// The same with a given renderer answer (steps after the renderer).
    PcArrangement withGuitarVariations(const set_builder::TradSet& set,
                                       const accompaniment::GuitarBResult& answer) const;

private:
    List<MidiAction> actions_;
    std::shared_ptr<const ChannelProgramMap> programs_;
    std::int64_t durationMilliseconds_ = 0;
    List<OrnamentRange> ornamentRanges_;
    List<MidiPerformanceEvent> performanceEvents_;
    accompaniment::MelodyPairBalance melodyPairBalance_ = accompaniment::MelodyPairBalance::off;
    List<PcPlaybackSegment> segments_;
    std::int64_t seed_ = 0;
    TexturePlan texturePlan_;
    audio::PerformanceTimingMap timingMap_;
    audio::TempoMap tempoMap_;
    set_builder::GuitarChordMode requestedGuitarChordMode_ = set_builder::GuitarChordMode::currentA;
    set_builder::GuitarChordMode effectiveGuitarChordMode_ = set_builder::GuitarChordMode::currentA;
    std::optional<QString> guitarChordFallback_;
    std::optional<QString> guitarApplicationStatus_;
    List<HarmonySource> harmonySources_;
    List<accompaniment::GuitarBLowNote> guitarBNotes_;
    List<accompaniment::GuitarABEntry> guitarABReference_;
    std::optional<double> scoreEndBeforeCadence_;
};

/// The guitar's channel of a take: the last channel in map order playing 24 or 126.
std::optional<int> guitarChannelOf(const ChannelProgramMap& programs);

/// The actions, sorted by `sortActions`, with `removed` taken out (each entry takes out one
/// equal action) and the low notes' actions merged in; at an equal time and kind a kept action
/// goes first.
std::vector<MidiAction> mergeGuitarActions(
    const std::vector<MidiAction>& actions, const std::vector<MidiAction>& removed,
    const std::vector<accompaniment::GuitarBLowNote>& lowNotes);

}  // namespace reelvane::arrangement
