// The timeline a take's synthesizer plays: every instrument's note actions and performance
// events, with its length and how far it was moved later for early sample onsets.
#pragma once

#include "core/foundation/shared_list.h"
#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace reelvane::accompaniment {

/// An immutable audio timeline of one take (all instruments, not only the bodhrán: its first
/// stage is the bodhrán's timing). Times are milliseconds from the timeline's start.
class BodhranAudioTimeline {
public:
    BodhranAudioTimeline(std::vector<arrangement::MidiAction> actions,
                         std::int64_t durationMilliseconds, std::int64_t leadInMilliseconds,
                         std::vector<arrangement::MidiPerformanceEvent> performanceEvents)
        : actions_(std::move(actions)),
          durationMilliseconds_(durationMilliseconds),
          leadInMilliseconds_(leadInMilliseconds),
          performanceEvents_(std::move(performanceEvents)) {}
    // A timeline's lists are shared read-only by its copies: a long take's events are millions.

    /// Note-ons and note-offs in the order of `arrangement::sortActions`.
    const std::vector<arrangement::MidiAction>& actions() const { return actions_; }
    /// The same, for a holder that keeps them: shared, not copied (a copy of the timeline
    /// shares them too).
    const SharedList<arrangement::MidiAction>& sharedActions() const { return actions_; }
    std::int64_t durationMilliseconds() const { return durationMilliseconds_; }
    /// How much every time was moved later to make room for early sample onsets; 0 when not.
    std::int64_t leadInMilliseconds() const { return leadInMilliseconds_; }
    /// Controller, pitch-bend and sway events, by time and then by event type.
    const std::vector<arrangement::MidiPerformanceEvent>& performanceEvents() const {
        return performanceEvents_;
    }
    const SharedList<arrangement::MidiPerformanceEvent>& sharedPerformanceEvents() const {
        return performanceEvents_;
    }

    bool operator==(const BodhranAudioTimeline&) const = default;

private:
    SharedList<arrangement::MidiAction> actions_;
    std::int64_t durationMilliseconds_;
    std::int64_t leadInMilliseconds_;
    SharedList<arrangement::MidiPerformanceEvent> performanceEvents_;
};

}  // namespace reelvane::accompaniment
