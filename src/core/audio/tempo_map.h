// Converts between quarters on a take's time line and performed milliseconds.
#pragma once

#include "core/audio/tempo_point.h"
#include "core/audio/tempo_span.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace reelvane::audio {

/// An immutable tempo map. It integrates its spans once into a table of points 1/8 quarter
/// apart, so that every lookup is one binary search and one linear interpolation: the playback
/// transport asks it on every tick. Copies share the table.
class TempoMap {
public:
    /// The shortest pulse a compiled take has, in quarters: a sixteenth note, the shortest
    /// meter unit the ABC compiler accepts. A shorter one would make the clicks and pulse
    /// steps that walk a span endless.
    static constexpr double minPulseQuarters = 0.25;

    /// Integrates the spans, given in time order. Raises FormatException "Invalid tempo
    /// span." for a span that is empty, reversed or not finite or whose pulse is shorter than
    /// `minPulseQuarters`, "Discontinuous tempo spans."
    /// when a span does not start within 1e-7 quarter of the previous one's end, and "Display
    /// BPM must be finite and positive." for an unusable pulse rate.
    TempoMap(std::vector<TempoSpan> spans, std::int64_t grooveSeed);

    const std::vector<TempoSpan>& spans() const { return *spans_; }
    /// The take's seed, kept for callers that rebuild the map; the map does not use it.
    std::int64_t grooveSeed() const { return grooveSeed_; }
    /// True only for a map joined by `retimeAfter`.
    bool liveRetimed() const { return liveRetimed_; }
    /// Ordered by quarter; only a retimed map holds two points at one quarter.
    const std::vector<TempoPoint>& points() const { return *points_; }

    /// Milliseconds at a quarter; the table's end values outside it, 0 without points.
    double millisecondsAt(double quarter) const;
    /// The quarter performed at a time; the table's end values outside it, 0 without points.
    double quarterAtMilliseconds(double milliseconds) const;
    /// Milliseconds from `startQuarter` to `startQuarter + lengthQuarters`.
    double durationAt(double startQuarter, double lengthQuarters) const;
    /// `millisecondsAt` in whole microseconds, halves away from zero.
    std::int64_t microsecondsAt(double quarter) const;
    /// Milliseconds of the last point; 0 without points.
    double durationMilliseconds() const;

    /// The span in force at a quarter: the last one starting at or before it, else the first.
    /// Null without spans. The pointer lives as long as this map or a copy of it.
    const TempoSpan* spanAt(double quarter) const;
    /// Quarter notes per minute at a quarter; 120 without spans.
    double quarterBpmAt(double quarter) const;

    /// Joins this running map and `next`, a map for a new tempo over the same time line, at
    /// `quarter`: before it the result agrees with this map, after it with `next`, shifted so
    /// that no time is lost or repeated. Raises StateError when `next` has no spans.
    TempoMap retimeAfter(const TempoMap& next, double quarter) const;

    friend bool operator==(const TempoMap& a, const TempoMap& b);

private:
    TempoMap(std::shared_ptr<const std::vector<TempoSpan>> spans, std::int64_t grooveSeed,
             bool liveRetimed, std::shared_ptr<const std::vector<TempoPoint>> points);

    std::shared_ptr<const std::vector<TempoSpan>> spans_;
    std::int64_t grooveSeed_;
    bool liveRetimed_;
    std::shared_ptr<const std::vector<TempoPoint>> points_;
};

}  // namespace reelvane::audio
