// Softens the breath at the whistle's tongued attacks: a brief dip of the expression that
// recovers over a third of the note.
#pragma once

#include "core/arrangement/midi_performance_event.h"

#include <cstdint>
#include <vector>

namespace reelvane::melody {

/// One tongued whistle note on its channel; times in whole milliseconds.
class WhistleTongueAttack {
public:
    /// The longest dip.
    static constexpr std::int64_t longestWindowMilliseconds = 45;

    WhistleTongueAttack(std::int64_t startMilliseconds, std::int64_t lengthMilliseconds,
                        int channel)
        : startMilliseconds_(startMilliseconds),
          lengthMilliseconds_(lengthMilliseconds),
          channel_(channel) {}

    std::int64_t startMilliseconds() const { return startMilliseconds_; }
    std::int64_t lengthMilliseconds() const { return lengthMilliseconds_; }
    int channel() const { return channel_; }

    /// A third of the note (whole milliseconds), at least 1 and at most 45.
    std::int64_t windowMilliseconds() const;
    /// The breath factor at a time: 2/3 for the first two thirds of the window, rising
    /// linearly to 1 at its end; 1 before the attack and from the window's end on.
    double scaleAt(double milliseconds) const;

    bool operator==(const WhistleTongueAttack&) const = default;

private:
    std::int64_t startMilliseconds_;
    std::int64_t lengthMilliseconds_;
    int channel_;
};

/// The events with every CC 11 scaled by the dip of its channel's latest attack at its time,
/// followed by five CC 11 points per attack (at 0, 1/3, 2/3, 5/6 and 1 of its window) that draw
/// the dip over the breath in force (106 on a channel without breath). Values stay in 1..127.
/// Not sorted. Without attacks the events come back as given.
std::vector<arrangement::MidiPerformanceEvent> softenWhistleTongue(
    const std::vector<arrangement::MidiPerformanceEvent>& events,
    const std::vector<WhistleTongueAttack>& attacks);

}  // namespace reelvane::melody
