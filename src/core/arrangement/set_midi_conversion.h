// A performed set turned into what the synthesizer plays: timed note actions with their sample
// advances on their channels, ornament ranges, controller, pitch-bend and sway events, and the
// guitar's A/B reference.
#pragma once

#include "core/accompaniment/guitar_chord_variants.h"
#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"
#include "core/arrangement/ornament_range.h"
#include "core/arrangement/set_layout.h"
#include "core/arrangement/set_rendering.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace reelvane::arrangement::detail {

/// The timed take.
struct SetMidi {
    /// In the order of `sortActions`.
    std::vector<MidiAction> actions;
    std::vector<OrnamentRange> ornamentRanges;
    /// By time, then by type; equal ones in the order they were built.
    std::vector<MidiPerformanceEvent> events;
    /// By chord score start; only under guitar chord capture.
    std::optional<std::vector<accompaniment::GuitarABEntry>> guitarABReference;
};

/// Turns every program's rendered notes into actions and events. The layout's channel
/// schedulers advance. A note whose output program has no channel is left out (one warning per
/// output program). StateError when a time is not a finite number.
SetMidi convertSetToMidi(SetLayout& layout, const SetRendering& rendering,
                         const ArrangementOptions& options);

/// Milliseconds rounded to a whole number, halves away from zero. StateError naming the value
/// for NaN, an infinity or a value beyond the 64-bit range.
std::int64_t roundMilliseconds(double milliseconds);

}  // namespace reelvane::arrangement::detail
