/*
 * Works out what is in force at a position by replaying a take's lists from the start and stopping
 * at the first entry at or after it. Both replays therefore need their list sorted by time, and an
 * entry exactly at the position does not count. Nothing is kept between calls. The sway replay
 * keeps each channel's last ramp and interpolates it; the note replay keeps the set of open notes.
 */
#include "core/playback/performance_state.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <unordered_map>

#include "core/playback/channel_presets.h"

namespace reelvane::playback {

using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

bool isFluteProgram(int program) { return program == 73 || program == 173; }

bool isWhistleProgram(int program) {
    return program == 78 || program == 178 || program == 278 || program == 378;
}

bool isFiddleProgram(int program) {
    return program == 110 || program == 410 || program == 411 || program == 412;
}

std::map<int, StageSwayState> stageSwayStateAt(const std::vector<MidiPerformanceEvent>& events,
                                               std::int64_t position) {
    struct Last {
        const MidiPerformanceEvent* event = nullptr;
        int from = 0;
    };
    std::map<int, Last> last;
    for (const MidiPerformanceEvent& event : events) {
        if (event.timeMilliseconds() >= position) break;
        if (event.type() != MidiPerformanceEventType::stageSway) continue;
        Last& entry = last[event.channel()];
        // The new ramp starts from the previous target, even if the earlier ramp was cut off
        // before reaching it.
        entry.from = entry.event != nullptr ? entry.event->value() : 0;
        entry.event = &event;
    }
    std::map<int, StageSwayState> states;
    for (const auto& [channel, entry] : last) {
        // In a sway event the controller field carries the ramp's length in milliseconds. Zero or
        // less means an immediate jump, which also avoids dividing by zero below.
        const std::int64_t ramp = entry.event->controller();
        const std::int64_t elapsed = std::clamp<std::int64_t>(
            position - entry.event->timeMilliseconds(), 0, std::max<std::int64_t>(ramp, 0));
        const int target = entry.event->value();
        // A ramp from 100 to 400 over 200 ms that began at 1000 has run 50 ms at position 1050,
        // giving 175 with 150 ms remaining.
        const int current =
            ramp <= 0
                ? target
                : static_cast<int>(std::round(
                      entry.from + static_cast<double>(target - entry.from) *
                                       static_cast<double>(elapsed) / static_cast<double>(ramp)));
        states[channel] = StageSwayState{
            .current = current,
            .remaining = static_cast<int>(std::max<std::int64_t>(ramp, 0) - elapsed),
            .target = target,
        };
    }
    return states;
}

std::vector<MidiAction> sustainedNotesToRestore(
    const std::vector<MidiAction>& actions, const arrangement::ChannelProgramMap& channelPrograms,
    std::int64_t position, bool includePercussion) {
    // Insertion order matters: a key struck again moves to the end.
    std::list<const MidiAction*> held;
    // List iterators stay valid while other entries come and go, so a release finds its note
    // directly without searching the list.
    std::unordered_map<std::int64_t, std::list<const MidiAction*>::iterator> byKey;
    for (const MidiAction& action : actions) {
        if (action.timeMilliseconds() >= position) break;
        if (!includePercussion &&
            (action.channel() == bodhranChannel || action.channel() == cueChannel ||
             channelPrograms.programFor(action.channel()) == bodhranProgram)) {
            continue;
        }
        // Keys from 0 to 127 give each channel its own block of ids: channel 2, key 60 becomes
        // 316.
        const std::int64_t keyId = static_cast<std::int64_t>(action.channel()) * 128 + action.key();
        const auto found = byKey.find(keyId);
        if (action.isOn()) {
            // A note struck again while held keeps its place.
            if (found != byKey.end())
                *found->second = &action;
            else
                byKey.emplace(keyId, held.insert(held.end(), &action));
        } else if (found != byKey.end()) {
            // The list entry goes first because its iterator is stored in the map entry. A release
            // with no open note is ignored.
            held.erase(found->second);
            byKey.erase(found);
        }
    }
    std::vector<MidiAction> notes;
    notes.reserve(held.size());
    for (const MidiAction* action : held) notes.push_back(*action);
    return notes;
}

}  // namespace reelvane::playback
