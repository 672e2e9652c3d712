// Beat lookup and the piecewise-linear swing within a beat.
#include "core/audio/performance_timing_map.h"

#include <algorithm>
#include <utility>

namespace reelvane::audio {
namespace {

// Positions this close before a beat's start, or after its end, still belong to it.
constexpr double beatTolerance = 0.001;

}  // namespace

PerformanceTimingMap::PerformanceTimingMap(std::vector<PerformanceTimingBeat> beats)
    : beats_(std::make_shared<const std::vector<PerformanceTimingBeat>>(std::move(beats))) {}

const PerformanceTimingBeat* PerformanceTimingMap::beatAt(double quarter) const {
    const auto& beats = *beats_;
    // The binary search relies on the ascending start order. It finds the first beat starting
    // later than the position plus the tolerance, so with beats at 0 and 1, position 0.9995
    // already belongs to the beat at 1.
    const auto after = std::upper_bound(
        beats.begin(), beats.end(), quarter + beatTolerance,
        [](double x, const PerformanceTimingBeat& beat) { return x < beat.startQuarter(); });
    // Also covers an empty list, and keeps the step back below inside the vector.
    if (after == beats.begin()) return nullptr;
    const PerformanceTimingBeat& beat = *(after - 1);
    if (quarter > (beat.startQuarter() + 1.0) + beatTolerance) return nullptr;
    return &beat;
}

double PerformanceTimingMap::scoreToPerformance(double scoreQuarter) const {
    const PerformanceTimingBeat* beat = beatAt(scoreQuarter);
    if (beat == nullptr) return scoreQuarter;
    const double s = beat->startQuarter();
    const double p = beat->split();
    const double d = scoreQuarter - s;
    // With a beat at 4 and split 0.6, score 4.75 gives 4.6 + 0.25 * 0.4 / 0.5 = 4.8.
    if (d > 0.5) return (s + p) + ((d - 0.5) * (1.0 - p)) / 0.5;
    return s + (d * p) / 0.5;
}

double PerformanceTimingMap::performanceToScore(double performedQuarter) const {
    const PerformanceTimingBeat* beat = beatAt(performedQuarter);
    if (beat == nullptr) return performedQuarter;
    const double s = beat->startQuarter();
    const double p = beat->split();
    const double d = performedQuarter - s;
    // Inverse of scoreToPerformance, branching at the split instead of 0.5: 4.8 returns to 4.5 +
    // 0.2 * 0.5 / 0.4 = 4.75. Neither divisor can be zero because a beat's split lies strictly
    // between 0 and 1.
    if (d > p) return (s + 0.5) + ((d - p) * 0.5) / (1.0 - p);
    return s + (d * 0.5) / p;
}

}  // namespace reelvane::audio
