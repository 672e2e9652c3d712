/*
 * Rebuilds lists of actions and events with their times passed through a map the caller supplies.
 * Neither function sorts, so a sorted list stays in time order only if the map never runs
 * backwards. Where the map joins two milliseconds, the entries keep their input order, even an on
 * before an off.
 */
#include "core/arrangement/midi_retiming.h"

namespace reelvane::arrangement {

std::vector<MidiAction> retimeMidiActions(const std::vector<MidiAction>& actions,
                                          const MillisecondMap& mapTime) {
    std::vector<MidiAction> retimed;
    retimed.reserve(actions.size());
    for (const MidiAction& action : actions)
        retimed.emplace_back(mapTime(action.timeMilliseconds()), action.channel(), action.key(),
                             action.isOn(), action.velocity(), action.audioAdvanceMilliseconds());
    return retimed;
}

std::vector<MidiPerformanceEvent> retimeMidiPerformance(
    const std::vector<MidiPerformanceEvent>& events, const MillisecondMap& mapTime) {
    std::vector<MidiPerformanceEvent> retimed;
    retimed.reserve(events.size());
    for (const MidiPerformanceEvent& event : events) {
        const std::int64_t time = mapTime(event.timeMilliseconds());
        int controller = event.controller();
        if (event.type() == MidiPerformanceEventType::pitchBend) controller = 0;
        // The ramp is a length, not a time, so its end is mapped and the mapped start taken off.
        // If the map doubles time, a sway at 1000 with ramp 200 becomes 2400 - 2000 = 400.
        if (event.type() == MidiPerformanceEventType::stageSway)
            controller = static_cast<int>(mapTime(event.timeMilliseconds() + controller) - time);
        retimed.emplace_back(time, event.type(), event.channel(), controller, event.value());
    }
    return retimed;
}

}  // namespace reelvane::arrangement
