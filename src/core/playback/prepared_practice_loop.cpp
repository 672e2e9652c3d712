/*
 * Compiles a stretch of a take into two event lists and tells which events fall in a given window
 * of an endlessly repeating clock. The constructor pairs notes into voices, compiles a first pass
 * from the loop's start and a repeated pass from the restart point, then moves up releases that
 * would cut off the next pass's strike of the same key. window lays the first list down once and
 * the second once per period, and PracticeLoopCursor reads the clock in successive windows that do
 * not overlap. Both lists must stay sorted by time, because window searches them by bisection.
 */
#include "core/playback/prepared_practice_loop.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "core/foundation/errors.h"

namespace reelvane::playback {

namespace {

using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

/// Performance events this close before a pass belong to it; earlier ones are state.
constexpr std::int64_t kLeadingEventWindow = 100;
/// Remembered state is replayed this long before a repeated pass.
constexpr std::int64_t kStateReplayLead = 101;
/// A note sounding into a repeated pass is struck again only when it lasts longer than this
/// beyond the pass's start.
constexpr std::int64_t kShortestRestrike = 100;
/// The onset snap: at most this, and at most a hundredth of the pass.
constexpr std::int64_t kLargestSnap = 20;

// One number per channel and key, distinct for keys 0 to 127: channel 1, key 60 gives 188.
std::int64_t loopKeyId(const MidiAction& action) {
    return static_cast<std::int64_t>(action.channel()) * 128 + action.key();
}

/// Rank at one time: performance events, then note-offs, then note-ons.
int loopEventRank(const PracticeLoopEvent& event) {
    // At one time, controllers and bends take effect before the notes they shape, and a release
    // goes out before a new strike of the same key, which it would otherwise silence.
    const MidiAction* action = event.action();
    if (action == nullptr) return 0;
    return action->isOn() ? 2 : 1;
}

bool loopEventBefore(const PracticeLoopEvent& a, const PracticeLoopEvent& b) {
    return std::make_tuple(a.time(), loopEventRank(a)) < std::make_tuple(b.time(), loopEventRank(b));
}

/// Controllers that silence everything; a loop never replays them.
bool isAllNotesControl(const MidiPerformanceEvent& event) {
    return event.type() == MidiPerformanceEventType::controlChange &&
           (event.controller() == 120 || event.controller() == 123);
}

/// The state an event sets: its channel, kind and controller (0 for bends and sway).
std::int64_t loopStateKey(const MidiPerformanceEvent& event) {
    const int controller =
        event.type() == MidiPerformanceEventType::controlChange ? event.controller() : 0;
    // Distinct while the type's value is 0 to 2 and the controller is below 1024: channel 2, type
    // value 1, controller 7 gives 7 x 1024 + 7 = 7175.
    return (static_cast<std::int64_t>(event.channel()) * 3 + static_cast<int>(event.type())) *
               1024 +
           controller;
}

// Integer division cuts towards zero, so a negative quotient may need one step down: -5 by 3 gives
// -1, and as -3 is above -5 the result is -2. The divisor must be positive.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

std::int64_t ceilDivide(std::int64_t value, std::int64_t divisor) {
    return -floorDivide(-value, divisor);
}

/// Appends the events of a sorted list whose time + shift lies in [from, to], shifted.
void appendShifted(const std::vector<PracticeLoopEvent>& events, std::int64_t shift,
                   std::int64_t from, std::int64_t to, std::vector<PracticeLoopEvent>& out) {
    // Needs the list in time order. Both limits are inclusive, so adjoining windows must not share
    // a millisecond.
    auto it = std::partition_point(events.begin(), events.end(),
                                   [&](const PracticeLoopEvent& e) { return e.time() + shift < from; });
    for (; it != events.end() && it->time() + shift <= to; ++it) out.push_back(it->shifted(shift));
}

PracticeLoopEvents frozenLoopEvents(std::vector<PracticeLoopEvent> events) {
    return std::make_shared<const std::vector<PracticeLoopEvent>>(std::move(events));
}

}  // namespace

std::int64_t PracticeLoopEvent::time() const {
    return std::visit([](const auto& held) { return held.timeMilliseconds(); }, value_);
}

PracticeLoopEvent PracticeLoopEvent::shifted(std::int64_t offset) const {
    if (const MidiAction* a = action()) {
        // The audio advance is carried along unchanged, so a shifted note keeps its distance
        // between sending and sounding.
        return PracticeLoopEvent(MidiAction(a->timeMilliseconds() + offset, a->channel(), a->key(),
                                            a->isOn(), a->velocity(),
                                            a->audioAdvanceMilliseconds()));
    }
    const MidiPerformanceEvent& e = *performanceEvent();
    const int controller = e.type() == MidiPerformanceEventType::pitchBend ? 0 : e.controller();
    return PracticeLoopEvent(MidiPerformanceEvent(e.timeMilliseconds() + offset, e.type(),
                                                  e.channel(), controller, e.value()));
}

namespace detail {

std::vector<LoopVoice> pairLoopVoices(const std::vector<MidiAction>& actions) {
    // Each key's open strikes wait in order, so when a key is struck twice before a release, the
    // first release ends the first strike. Strikes never released and releases without a strike
    // yield no voice.
    std::unordered_map<std::int64_t, std::deque<const MidiAction*>> open;
    std::vector<LoopVoice> voices;
    for (const MidiAction& action : actions) {
        std::deque<const MidiAction*>& queue = open[loopKeyId(action)];
        if (action.isOn()) {
            queue.push_back(&action);
        } else if (!queue.empty()) {
            voices.push_back(LoopVoice{*queue.front(), action});
            queue.pop_front();
        }
    }
    return voices;
}

std::vector<PracticeLoopEvent> compileLoopPass(const std::vector<LoopVoice>& voices,
                                               const std::vector<MidiPerformanceEvent>& events,
                                               std::int64_t from, std::int64_t to, bool recurring) {
    // A pass of 1,500 ms snaps within 15 ms; one of 8,000 ms would allow 80 and is held at 20.
    const std::int64_t snap = std::min((to - from) / 100, kLargestSnap);
    std::vector<PracticeLoopEvent> pass;
    for (const LoopVoice& voice : voices) {
        const std::int64_t advance = voice.on.audioAdvanceMilliseconds();
        // Membership goes by when the note sounds, not when it is sent. With a pass from 2000 to
        // 10000, a note sent at 1990 with an advance of 12 sounds at 2002, snaps to 2000 and
        // belongs to the pass, yet keeps its own send time.
        std::int64_t onset = voice.on.timeMilliseconds() + advance;
        if (std::abs(onset - from) <= snap) onset = from;
        // A note just short of the end counts as the next pass's downbeat and is left out of this
        // one.
        if (std::abs(onset - to) <= snap) onset = to;
        if (onset >= from && onset < to) {
            pass.emplace_back(voice.on);
            // The release is kept even when it lies past the pass's end; limitRetriggerReleases
            // later moves it if the key is struck again first.
            pass.emplace_back(voice.off);
        } else if (onset < from && voice.off.timeMilliseconds() > from) {
            // For a pass from 2000, a held note released at 2100 is dropped whole, while one
            // released at 2101 is struck again. A first pass gets only the release, with no new
            // strike.
            if (recurring && voice.off.timeMilliseconds() <= from + kShortestRestrike) continue;
            if (recurring) {
                // Sent early by the advance, so that it sounds exactly at the pass's start.
                pass.emplace_back(MidiAction(from - advance, voice.on.channel(), voice.on.key(),
                                             true, voice.on.velocity(), advance));
            }
            pass.emplace_back(voice.off);
        }
    }

    // The latest value of each state before the pass, held in order of first appearance.
    std::vector<MidiPerformanceEvent> remembered;
    std::unordered_map<std::int64_t, std::size_t> rememberedAt;
    for (const MidiPerformanceEvent& event : events) {
        if (isAllNotesControl(event)) continue;
        const std::int64_t time = event.timeMilliseconds();
        // Ends the scan for good, so the events must come in time order.
        if (time >= to) break;
        if (time >= from - kLeadingEventWindow) {
            pass.emplace_back(event);
            continue;
        }
        const auto [slot, added] = rememberedAt.try_emplace(loopStateKey(event), remembered.size());
        if (added)
            remembered.push_back(event);
        else
            remembered[slot->second] = event;
    }
    // The end of the previous pass may have left other controller values, so a repeated pass
    // restores those of its start. For a start of 2000 they go out at 1899, one millisecond ahead
    // of the earliest event kept as leading, which can then still override them.
    if (recurring) {
        const std::int64_t replayAt = from - kStateReplayLead;
        for (const MidiPerformanceEvent& state : remembered)
            pass.push_back(PracticeLoopEvent(state).shifted(replayAt - state.timeMilliseconds()));
    }
    sortLoopEvents(pass);
    return pass;
}

std::vector<PracticeLoopEvent> limitRetriggerReleases(std::vector<PracticeLoopEvent> events,
                                                      const std::vector<PracticeLoopEvent>& recurring,
                                                      std::int64_t period) {
    // The first strike of each key in the following pass, on this pass's timeline. try_emplace
    // keeps the earliest, because the recurring list is sorted.
    std::unordered_map<std::int64_t, std::int64_t> nextAttack;
    for (const PracticeLoopEvent& event : recurring) {
        const MidiAction* action = event.action();
        if (action != nullptr && action->isOn())
            nextAttack.try_emplace(loopKeyId(*action), action->timeMilliseconds() + period);
    }
    std::unordered_map<std::int64_t, std::deque<std::int64_t>> struck;
    for (PracticeLoopEvent& event : events) {
        const MidiAction* action = event.action();
        if (action == nullptr) continue;
        const std::int64_t key = loopKeyId(*action);
        std::deque<std::int64_t>& queue = struck[key];
        if (action->isOn()) {
            queue.push_back(action->timeMilliseconds());
            continue;
        }
        // Releases are matched to strikes in order, as in pairLoopVoices; none is found for a note
        // struck before the pass.
        std::optional<std::int64_t> taken;
        if (!queue.empty()) {
            taken = queue.front();
            queue.pop_front();
        }
        const auto attack = nextAttack.find(key);
        // A key struck at 2000 with a period of 8000 is struck again at 10000, so a release at
        // 10040 moves to 10000, where it sorts ahead of the strike. A release at or before 10000
        // stays.
        if (attack == nextAttack.end() || attack->second >= action->timeMilliseconds()) continue;
        // This note was itself struck at or after that attack, so moving its release there would
        // end it before it began.
        if (taken && *taken >= attack->second) continue;
        event = PracticeLoopEvent(
            MidiAction(attack->second, action->channel(), action->key(), false, 0, 0));
    }
    // Moved releases may now be out of order.
    sortLoopEvents(events);
    return events;
}

void sortLoopEvents(std::vector<PracticeLoopEvent>& events) {
    // Stable, so events of equal time and rank keep the order they were added in.
    std::stable_sort(events.begin(), events.end(), loopEventBefore);
}

}  // namespace detail

PreparedPracticeLoop::PreparedPracticeLoop(const std::vector<MidiAction>& actions,
                                           std::int64_t loopEnd, std::int64_t endGap,
                                           std::int64_t clockOrigin,
                                           const std::vector<MidiPerformanceEvent>& performanceEvents,
                                           std::int64_t restart, std::int64_t loopStart)
    : loopStart_(loopStart),
      loopEnd_(loopEnd),
      restart_(restart),
      endGap_(endGap),
      clockOrigin_(clockOrigin) {
    // The period spaces the passes and divides in window, so it must be positive. The controller's
    // preparePracticeLoop catches this error and lets the take play on without a loop.
    if (period() <= 0) {
        throw StateError("loop period of " + std::to_string(period()) + " ms (restart " +
                         std::to_string(restart) + " ms, end " + std::to_string(loopEnd) +
                         " ms, end gap " + std::to_string(endGap) + " ms)");
    }
    const std::vector<detail::LoopVoice> voices = detail::pairLoopVoices(actions);
    const std::vector<PracticeLoopEvent> firstPass =
        detail::compileLoopPass(voices, performanceEvents, loopStart, loopEnd, false);
    const std::vector<PracticeLoopEvent> repeatedPass =
        detail::compileLoopPass(voices, performanceEvents, restart, loopEnd, true);
    // Both lists are limited against the repeated pass, as that is what follows the first pass as
    // well as every repeat.
    intro_ = frozenLoopEvents(detail::limitRetriggerReleases(firstPass, repeatedPass, period()));
    recurring_ = frozenLoopEvents(detail::limitRetriggerReleases(repeatedPass, repeatedPass, period()));
    if (!recurring_->empty()) {
        // How far events reach before a pass's start and past its end gap; window widens its range
        // of passes by these. Replayed state at 1899 for a restart of 2000 gives an early reach of
        // 101.
        early_ = std::max<std::int64_t>(0, restart_ - recurring_->front().time());
        tail_ = std::max<std::int64_t>(0, recurring_->back().time() - (loopEnd_ + endGap_));
    }
}

std::vector<PracticeLoopEvent> PreparedPracticeLoop::window(std::int64_t from,
                                                            std::int64_t to) const {
    std::vector<PracticeLoopEvent> found;
    if (to < from) return found;
    appendShifted(*intro_, clockOrigin_, from, to, found);
    // The clock time at which repeated pass 0 starts; the first pass and the end gap lie before
    // it.
    const std::int64_t wrap = clockOrigin_ + loopEnd_ + endGap_;
    const std::int64_t length = period();
    // A pass's last event can fall exactly on `from` when its tail reaches a whole number of
    // periods, so the first pass is rounded up before stepping back one.
    const std::int64_t firstPass = std::max<std::int64_t>(0, ceilDivide(from - wrap - tail_, length) - 1);
    // With a wrap of 10000, a period of 8000 and an early reach of 101, a window ending at 17900
    // already takes in pass 1: it starts at 18000, but its state goes out at 17899.
    const std::int64_t lastPass = floorDivide(to + early_ - wrap, length);
    for (std::int64_t pass = firstPass; pass <= lastPass; ++pass)
        appendShifted(*recurring_, wrap + length * pass - restart_, from, to, found);
    // One pass's late releases can overlap the next one's early events, so appending pass by pass
    // does not give time order.
    detail::sortLoopEvents(found);
    return found;
}

PracticeLoopCursor PreparedPracticeLoop::cursor(std::int64_t from) const {
    return PracticeLoopCursor(*this, from);
}

std::vector<PracticeLoopEvent> PracticeLoopCursor::through(std::int64_t to) {
    std::vector<PracticeLoopEvent> found = loop_.window(from_, to);
    // The window includes its end, so the next one starts a millisecond later: through(100) and
    // then through(250) reads 101 to 250. An end before the cursor finds nothing and does not move
    // it back.
    from_ = std::max(from_, to + 1);
    return found;
}

}  // namespace reelvane::playback
