// A practice loop cut once from a take's timeline: the events of its first pass and of one
// repeated pass, handed out on a continuous clock that keeps counting while the transport
// wraps the take position back at every pass.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"

namespace reelvane::playback {

/// One note action or one controller, bend or sway event of a loop pass.
class PracticeLoopEvent {
public:
    using Value = std::variant<arrangement::MidiAction, arrangement::MidiPerformanceEvent>;

    explicit PracticeLoopEvent(arrangement::MidiAction action) : value_(action) {}
    explicit PracticeLoopEvent(arrangement::MidiPerformanceEvent event) : value_(event) {}

    const Value& value() const { return value_; }
    /// The action, or null for a performance event.
    const arrangement::MidiAction* action() const {
        return std::get_if<arrangement::MidiAction>(&value_);
    }
    /// The performance event, or null for an action.
    const arrangement::MidiPerformanceEvent* performanceEvent() const {
        return std::get_if<arrangement::MidiPerformanceEvent>(&value_);
    }
    std::int64_t time() const;
    /// A copy `offset` ms later, all else kept (a pitch bend carries controller 0).
    PracticeLoopEvent shifted(std::int64_t offset) const;

    bool operator==(const PracticeLoopEvent&) const = default;

private:
    Value value_;
};

/// Events of a loop pass in playing order: by time; at one time performance events, then
/// note-offs, then note-ons. Frozen once built and shared by every reader of the loop.
using PracticeLoopEvents = std::shared_ptr<const std::vector<PracticeLoopEvent>>;

class PracticeLoopCursor;

/// The loop of one take and one loop range; all times are take milliseconds (lead-in
/// included) unless said otherwise. A cheap value: copies share the event lists.
class PreparedPracticeLoop {
public:
    /// Cuts the loop from the take's sorted lists. `loopStart`, `restart` and `loopEnd` are
    /// the audio positions of the range's start, play start and end; `endGap` the silence
    /// before each repeated pass; `clockOrigin` the continuous clock at take time 0.
    /// StateError when the loop period (loop end + end gap - restart) is not positive.
    PreparedPracticeLoop(const std::vector<arrangement::MidiAction>& actions, std::int64_t loopEnd,
                         std::int64_t endGap, std::int64_t clockOrigin,
                         const std::vector<arrangement::MidiPerformanceEvent>& performanceEvents,
                         std::int64_t restart, std::int64_t loopStart);

    std::int64_t loopStart() const { return loopStart_; }
    std::int64_t loopEnd() const { return loopEnd_; }
    std::int64_t restart() const { return restart_; }
    std::int64_t endGap() const { return endGap_; }
    std::int64_t clockOrigin() const { return clockOrigin_; }
    /// Loop end + end gap - restart; always positive.
    std::int64_t period() const { return loopEnd_ + endGap_ - restart_; }
    /// The first pass, from the loop start.
    const std::vector<PracticeLoopEvent>& intro() const { return *intro_; }
    /// One repeated pass, from the restart.
    const std::vector<PracticeLoopEvent>& recurring() const { return *recurring_; }
    /// How far the repeated pass's first event lies before the restart (0 if not before).
    std::int64_t early() const { return early_; }
    /// How far its last event lies after loop end + end gap (0 if not after).
    std::int64_t tail() const { return tail_; }

    /// The events whose continuous time lies in [from, to], shifted onto the continuous clock,
    /// in playing order. Pass i of the repeated part plays its restart at
    /// clock origin + loop end + end gap + period × i.
    std::vector<PracticeLoopEvent> window(std::int64_t from, std::int64_t to) const;
    /// A reader from continuous time `from` on.
    PracticeLoopCursor cursor(std::int64_t from) const;

private:
    std::int64_t loopStart_;
    std::int64_t loopEnd_;
    std::int64_t restart_;
    std::int64_t endGap_;
    std::int64_t clockOrigin_;
    PracticeLoopEvents intro_;
    PracticeLoopEvents recurring_;
    std::int64_t early_ = 0;
    std::int64_t tail_ = 0;
};

/// Reads a prepared loop forward: every event is handed out once.
class PracticeLoopCursor {
public:
    PracticeLoopCursor(PreparedPracticeLoop loop, std::int64_t from)
        : loop_(std::move(loop)), from_(from) {}

    /// The first continuous-clock millisecond not handed out yet.
    std::int64_t from() const { return from_; }
    /// The loop's window from `from` to `to`; afterwards `from` is past `to`.
    std::vector<PracticeLoopEvent> through(std::int64_t to);

private:
    PreparedPracticeLoop loop_;
    std::int64_t from_;
};

namespace detail {

/// A note-on and the note-off that releases it.
struct LoopVoice {
    arrangement::MidiAction on;
    arrangement::MidiAction off;
};

/// Note-ons paired first in, first out with the note-offs of their channel and key, in the
/// order of the note-offs; unpaired actions are left out.
std::vector<LoopVoice> pairLoopVoices(const std::vector<arrangement::MidiAction>& actions);

/// One pass from `from` to `to` (take ms). Notes whose onset (time + audio advance) snaps
/// into [from, to) play whole; a note sounding into the pass keeps its note-off, and on a
/// recurring pass it is struck again at `from` when it lasts more than 100 ms beyond it.
/// Performance events from `from` - 100 play; earlier ones are remembered per channel, kind
/// and controller, and a recurring pass replays the latest of each at `from` - 101.
/// Controllers 120 and 123 are never kept.
std::vector<PracticeLoopEvent> compileLoopPass(
    const std::vector<LoopVoice>& voices,
    const std::vector<arrangement::MidiPerformanceEvent>& performanceEvents, std::int64_t from,
    std::int64_t to, bool recurring);

/// `events` with every note-off that outlasts the next pass's first attack of its key
/// (that attack + `period`) moved onto that attack.
std::vector<PracticeLoopEvent> limitRetriggerReleases(std::vector<PracticeLoopEvent> events,
                                                      const std::vector<PracticeLoopEvent>& recurring,
                                                      std::int64_t period);

/// Sorts into playing order, stably.
void sortLoopEvents(std::vector<PracticeLoopEvent>& events);

}  // namespace detail

}  // namespace reelvane::playback
