// Moves a take's actions and performance events onto another time line.
#pragma once

#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace reelvane::arrangement {

/// Maps a whole millisecond of one time line to a whole millisecond of another.
using MillisecondMap = std::function<std::int64_t(std::int64_t)>;

/// Each action with its time mapped and every other field kept, in the same order.
std::vector<MidiAction> retimeMidiActions(const std::vector<MidiAction>& actions,
                                          const MillisecondMap& mapTime);

/// Each event with its time mapped, in the same order. A pitch bend gets controller 0; a stage
/// sway's ramp (its controller) becomes the mapped length m(time + ramp) − m(time).
std::vector<MidiPerformanceEvent> retimeMidiPerformance(
    const std::vector<MidiPerformanceEvent>& events, const MillisecondMap& mapTime);

}  // namespace reelvane::arrangement
