// Couples the whistle's pitch to its breath: a few cents sharp where the lagged breath runs
// high, flat where it runs low, on top of the finger expression's bends.
#pragma once

#include "core/arrangement/midi_performance_event.h"

#include <cstdint>
#include <vector>

namespace reelvane::performance {
enum class EnsembleHumanFeel;
}  // namespace reelvane::performance

namespace reelvane::melody {

/// One sounding whistle note on its channel; times in whole milliseconds.
class WhistleBreathVoice {
public:
    WhistleBreathVoice(std::int64_t startMilliseconds, std::int64_t endMilliseconds, int channel)
        : startMilliseconds_(startMilliseconds),
          endMilliseconds_(endMilliseconds),
          channel_(channel) {}

    std::int64_t startMilliseconds() const { return startMilliseconds_; }
    std::int64_t endMilliseconds() const { return endMilliseconds_; }
    int channel() const { return channel_; }

    bool operator==(const WhistleBreathVoice&) const = default;

private:
    std::int64_t startMilliseconds_;
    std::int64_t endMilliseconds_;
    int channel_;
};

/// The breath of one channel: its CC 11 curve, piecewise linear between points, through a
/// first-order lag of 180 ms.
class BreathEnvelope {
public:
    /// `breath` holds the channel's CC 11 events, at least one.
    explicit BreathEnvelope(const std::vector<arrangement::MidiPerformanceEvent>& breath);

    /// The lagged breath at a time; 110 (neutral) before the first point.
    double valueAt(double milliseconds) const;

private:
    std::vector<double> times_;
    std::vector<double> values_;
    std::vector<double> lagged_;
};

/// The breath-pitch coupling pass.
class WhistleBreathPitch {
public:
    WhistleBreathPitch() = delete;

    /// One event per distinct time, the last given at a time winning, sorted by time.
    static std::vector<arrangement::MidiPerformanceEvent> uniqueTimes(
        const std::vector<arrangement::MidiPerformanceEvent>& events);

    /// The events with the pitch bends of every voice channel that carries breath rebuilt:
    /// over each span of touching voices (each ringing 28 ms past its end), sampled every
    /// 20 ms, at voice starts and at the old bends' times, the old bend plus up to 5 (tight),
    /// 10 (session) or 15 (loose) cents as the lagged breath rises from 110 to 127 or falls to
    /// 86; 8192 1 ms after the span. Sorted by time, event type and channel. Without voices the
    /// events come back as given.
    static std::vector<arrangement::MidiPerformanceEvent> couple(
        const std::vector<arrangement::MidiPerformanceEvent>& events,
        const std::vector<WhistleBreathVoice>& voices, performance::EnsembleHumanFeel feel);
};

}  // namespace reelvane::melody
