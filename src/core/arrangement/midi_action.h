// Timed note-ons and note-offs of an arranged take, and the one order every action list keeps.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace reelvane::arrangement {

/// One note-on or note-off, due at a whole millisecond from the start of the take. Channels
/// run 0..16 (the synthesizer renders 17 groups). A value: a changed action is a new action
/// built from the old one's fields, and two actions with equal fields are the same action.
class MidiAction {
public:
    /// No validation: the producer keeps keys in 0..127 and velocities in 1..127 on note-ons
    /// and 0 on note-offs.
    MidiAction(std::int64_t timeMilliseconds, int channel, int key, bool isOn, int velocity,
               std::int64_t audioAdvanceMilliseconds = 0)
        : timeMilliseconds_(timeMilliseconds),
          isOn_(isOn),
          key_(key),
          velocity_(velocity),
          channel_(channel),
          audioAdvanceMilliseconds_(audioAdvanceMilliseconds) {}

    std::int64_t timeMilliseconds() const { return timeMilliseconds_; }
    bool isOn() const { return isOn_; }
    int key() const { return key_; }
    int velocity() const { return velocity_; }
    int channel() const { return channel_; }
    /// How far the sampled instrument's audible attack lags its note-on; the onset lookahead
    /// may send the note-on up to this much earlier. A note-off carries 0 or its on's value.
    std::int64_t audioAdvanceMilliseconds() const { return audioAdvanceMilliseconds_; }

    bool operator==(const MidiAction&) const = default;

private:
    std::int64_t timeMilliseconds_;
    bool isOn_;
    int key_;
    int velocity_;
    int channel_;
    std::int64_t audioAdvanceMilliseconds_;
};

/// Sorts by time, and at one millisecond every note-off before every note-on, whatever the
/// channel and key. Stable, so equal inputs always give equal outputs.
void sortActions(std::vector<MidiAction>& actions);

/// True when `a` sorts before `b` in the order of `sortActions`.
bool actionSortsBefore(const MidiAction& a, const MidiAction& b);

std::ostream& operator<<(std::ostream& out, const MidiAction& action);

}  // namespace reelvane::arrangement
