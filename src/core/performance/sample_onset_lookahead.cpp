/*
 * Moves a finished timeline later by a fixed lookahead and takes each action's attack lag off that
 * delay, so a slow sample starts early and still sounds on its beat. `apply` first records the
 * lags of the note-ons by channel and original time, then shifts the actions, shortens note-offs
 * that the shift pushed past a repeated note, sorts, and lastly moves the events by the recorded
 * lags. The order matters: the pairing of note-offs works on positions shared by the input and the
 * shifted list, which sorting destroys.
 */
#include "core/performance/sample_onset_lookahead.h"

#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace reelvane::performance {

using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

namespace {

constexpr std::int64_t kLongestLookahead = 100;

/// One key per channel and millisecond (channels 0..16 fit in the low bits).
std::int64_t channelTime(int channel, std::int64_t time) { return time * 32 + (channel & 31); }

bool isChannelGain(const MidiPerformanceEvent& event) {
    return event.type() == MidiPerformanceEventType::controlChange &&
           (event.controller() == 102 || event.controller() == 103);
}

}  // namespace

// The comparison is strict: an advance of exactly 50 still fits the short lookahead, 51 selects
// 100, and an empty list gives 50.
std::int64_t sampleOnsetLookaheadLimit(const std::vector<MidiAction>& actions) {
    const bool anyLong = std::any_of(actions.begin(), actions.end(), [](const auto& action) {
        return action.audioAdvanceMilliseconds() > 50;
    });
    return anyLong ? 100 : 50;
}

SampleOnsetLookahead SampleOnsetLookahead::forActions(const std::vector<MidiAction>& actions) {
    return SampleOnsetLookahead(sampleOnsetLookaheadLimit(actions));
}

accompaniment::BodhranAudioTimeline SampleOnsetLookahead::apply(
    const accompaniment::BodhranAudioTimeline& timeline,
    const std::vector<MidiPerformanceEvent>& events) const {
    const std::int64_t lookahead =
        std::clamp<std::int64_t>(maximumMilliseconds_, 0, kLongestLookahead);
    const std::vector<MidiAction>& input = timeline.actions();
    if (lookahead == 0)
        return accompaniment::BodhranAudioTimeline(input, timeline.durationMilliseconds(), 0,
                                                   events);
    // A negative advance counts as no lag, and one above the lookahead is cut to it, so no action
    // moves to before its original time.
    const auto lagOf = [lookahead](const MidiAction& action) {
        return std::clamp<std::int64_t>(action.audioAdvanceMilliseconds(), 0, lookahead);
    };

    std::unordered_map<std::int64_t, std::int64_t> onsetLags;
    onsetLags.reserve(input.size());
    for (const MidiAction& action : input) {
        if (!action.isOn()) continue;
        // A note-on without lag still leaves an entry of 0, which keeps an event at its time from
        // falling through to the onset one millisecond later. In a chord the largest lag wins, so
        // its controllers arrive no later than the earliest note.
        std::int64_t& lag = onsetLags[channelTime(action.channel(), action.timeMilliseconds())];
        lag = std::max(lag, lagOf(action));
    }

    std::vector<MidiAction> shifted;
    shifted.reserve(input.size());
    for (const MidiAction& action : input) {
        const std::int64_t lag = lagOf(action);
        // With a lookahead of 100, an action at 1000 with lag 30 goes to 1070, and one without lag
        // to 1100.
        shifted.emplace_back(action.timeMilliseconds() + lookahead - lag, action.channel(),
                             action.key(), action.isOn(), action.velocity(), lag);
    }

    // Note-offs meet the oldest waiting note-on of their channel and key; per channel and key,
    // the note-ons in input order.
    std::map<std::pair<int, int>, std::vector<std::size_t>> onsByKey;
    std::map<std::pair<int, int>, std::deque<std::size_t>> waiting;
    std::vector<std::optional<std::size_t>> offOf(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const std::pair<int, int> key{input[i].channel(), input[i].key()};
        if (input[i].isOn()) {
            onsByKey[key].push_back(i);
            waiting[key].push_back(i);
        } else if (auto found = waiting.find(key);
                   found != waiting.end() && !found->second.empty()) {
            // Positions are those of the input, which `shifted` shares until it is sorted. A
            // note-on that never gets a note-off stays empty here and is passed over below.
            offOf[found->second.front()] = i;
            found->second.pop_front();
        }
    }
    for (auto& [key, ons] : onsByKey) {
        // Different lags can swap repeated notes: with a lookahead of 100, note-ons at 1000 (lag
        // 0) and 1040 (lag 80) land at 1100 and 1060.
        std::stable_sort(ons.begin(), ons.end(), [&](std::size_t a, std::size_t b) {
            return shifted[a].timeMilliseconds() < shifted[b].timeMilliseconds();
        });
        for (std::size_t n = 0; n + 1 < ons.size(); ++n) {
            const MidiAction& on = shifted[ons[n]];
            const MidiAction& next = shifted[ons[n + 1]];
            if (!offOf[ons[n]]) continue;
            const std::size_t off = *offOf[ons[n]];
            // For example, with a lookahead of 100 a note-off at 1200 without lag lands at 1300,
            // but the next note-on at 1200 with lag 40 lands at 1260, so the note-off is pulled
            // back to 1260. When neither note-on has a lag, the overlap was already in the input
            // and stays.
            if (shifted[off].timeMilliseconds() > next.timeMilliseconds() &&
                (on.audioAdvanceMilliseconds() > 0 || next.audioAdvanceMilliseconds() > 0))
                shifted[off] =
                    MidiAction(next.timeMilliseconds(), on.channel(), on.key(), false, 0, 0);
        }
    }
    arrangement::sortActions(shifted);

    std::vector<MidiPerformanceEvent> movedEvents;
    movedEvents.reserve(events.size());
    for (const MidiPerformanceEvent& event : events) {
        if (event.type() == MidiPerformanceEventType::stageSway) {
            movedEvents.emplace_back(event.timeMilliseconds() + lookahead, event.type(),
                                     event.channel(), event.controller(), event.value());
            continue;
        }
        std::int64_t lag = 0;
        if (!isChannelGain(event)) {
            auto found = onsetLags.find(channelTime(event.channel(), event.timeMilliseconds()));
            // An event set one millisecond before its note keeps that lead: with a lookahead of
            // 100 and a lag of 30, a controller at 999 goes to 1069 and its note at 1000 to 1070.
            if (found == onsetLags.end())
                found = onsetLags.find(channelTime(event.channel(), event.timeMilliseconds() + 1));
            if (found != onsetLags.end()) lag = found->second;
        }
        const bool bend = event.type() == MidiPerformanceEventType::pitchBend;
        // The lag never exceeds the lookahead, so only an event whose own time was negative can
        // reach the floor of 0.
        movedEvents.emplace_back(
            std::max<std::int64_t>(0, event.timeMilliseconds() + lookahead - lag), event.type(),
            event.channel(), bend ? 0 : event.controller(), event.value());
    }
    // Lags differ between events, so their order can change; the stable sort keeps the given order
    // of those that share a millisecond.
    std::stable_sort(movedEvents.begin(), movedEvents.end(), [](const auto& a, const auto& b) {
        return a.timeMilliseconds() < b.timeMilliseconds();
    });
    return accompaniment::BodhranAudioTimeline(std::move(shifted),
                                               timeline.durationMilliseconds() + lookahead,
                                               lookahead, std::move(movedEvents));
}

}  // namespace reelvane::performance
