// How far ahead of its note-on a sampled attack may be started, and the pass that starts it so.
#pragma once

#include "core/accompaniment/bodhran_audio_timeline.h"

#include <cstdint>
#include <vector>

namespace reelvane::arrangement {
class MidiAction;
class MidiPerformanceEvent;
}  // namespace reelvane::arrangement

namespace reelvane::performance {

/// The cap on audio advances of a take's actions, in milliseconds: 100 when any action's
/// advance exceeds 50, else 50.
std::int64_t sampleOnsetLookaheadLimit(const std::vector<arrangement::MidiAction>& actions);

/// Delays a whole audio timeline by a fixed lookahead and sends each note-on earlier by its
/// sample's attack lag (at most the lookahead), so that slow attacks land on their beat. The
/// take uses the instances of 50 and 100 ms.
class SampleOnsetLookahead {
public:
    /// Clamped to 0..100 when applied.
    explicit constexpr SampleOnsetLookahead(std::int64_t maximumMilliseconds)
        : maximumMilliseconds_(maximumMilliseconds) {}

    /// The instance of `sampleOnsetLookaheadLimit` for the actions.
    static SampleOnsetLookahead forActions(const std::vector<arrangement::MidiAction>& actions);

    std::int64_t maximumMilliseconds() const { return maximumMilliseconds_; }

    /// With L the lookahead: every action moves to time + L − its own lag (clamped to 0..L),
    /// which it keeps as its advance; a note-off that would now sound past the next note-on of
    /// its key and channel, where either note-on has a lag, ends at that note-on; the actions
    /// are sorted again. A controller or pitch-bend event follows the largest lag of the
    /// note-ons of its channel at its time, else at its time + 1 (the channel gains, 102 and
    /// 103, follow none); a sway moves by L. The duration grows by L and the lead-in is L.
    /// With L = 0 the actions and events come back as given, lead-in 0. `timeline`'s own events
    /// are not read.
    accompaniment::BodhranAudioTimeline apply(
        const accompaniment::BodhranAudioTimeline& timeline,
        const std::vector<arrangement::MidiPerformanceEvent>& events) const;

    bool operator==(const SampleOnsetLookahead&) const = default;

private:
    std::int64_t maximumMilliseconds_;
};

}  // namespace reelvane::performance
