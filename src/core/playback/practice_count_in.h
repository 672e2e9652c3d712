// The clicks of a count-in before a take's first bar, timed from the take's first tempo span.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace reelvane::audio {
class TempoMap;
}

namespace reelvane::playback {

/// Count-in and metronome click keys on the cue channel.
inline constexpr int clickDownbeatKey = 84;
inline constexpr int clickPulseKey = 72;
/// Count-in velocities of the two keys.
inline constexpr int countInDownbeatVelocity = 96;
inline constexpr int countInPulseVelocity = 82;

/// One click of a count-in: its time from the first click and its key (84 on the first pulse of
/// a bar, 72 on the others).
struct CountInPulse {
    std::int64_t offsetMicroseconds = 0;
    int key = clickPulseKey;

    bool operator==(const CountInPulse&) const = default;
};

/// What a count-in plan reads of a take's first tempo span.
struct CountInSpan {
    double startQuarter = 0.0;
    double endQuarter = 0.0;
    double pulseQuarters = 1.0;
    double barQuarters = 4.0;
    /// Quarter notes per minute at the span's start.
    double quarterBpm = 120.0;
    /// The tempo map's whole microseconds at the span's start and end.
    std::int64_t startMicroseconds = 0;
    std::int64_t endMicroseconds = 0;
};

/// The plan of one count-in: its clicks in time order and the time from the first click to the
/// music's first beat. A pickup bar shortens the count-in by its own length, so the pickup's
/// notes take the place of the last clicks.
class PracticeCountInPlan {
public:
    /// The plan for the take's tempo map (none without one). `bpm` (pulses per minute, 120 when
    /// not finite and positive) and `pulsesPerBar` (clamped to 1..32) apply without a first
    /// span, or when that span's tempo, pulse or bar is not finite and positive.
    static PracticeCountInPlan fromTempoMap(const std::optional<audio::TempoMap>& tempoMap,
                                            int bars, int pulsesPerBar, double bpm);
    /// The same from what the plan reads of the first span.
    static PracticeCountInPlan fromFirstSpan(const std::optional<CountInSpan>& span, int bars,
                                             int pulsesPerBar, double bpm);

    const std::vector<CountInPulse>& pulses() const { return pulses_; }
    std::int64_t totalMicroseconds() const { return totalMicroseconds_; }
    /// The time between two clicks, in whole microseconds.
    std::int64_t pulseIntervalMicroseconds() const { return pulseIntervalMicroseconds_; }
    /// How long each click sounds: a third of the pulse interval, within 35 to 110 ms.
    std::int64_t gateMicroseconds() const;

    bool operator==(const PracticeCountInPlan&) const = default;

private:
    std::vector<CountInPulse> pulses_;
    std::int64_t totalMicroseconds_ = 0;
    std::int64_t pulseIntervalMicroseconds_ = 0;
};

}  // namespace reelvane::playback
