/*
 * Works out when the clicks before a take's music fall, as offsets from the first click, and how
 * long the count-in lasts. fromTempoMap reduces the map's first span to plain numbers and passes
 * them to fromFirstSpan, which does all the timing; an unusable span makes it fall back on the
 * given pulse count and tempo. Times stay in double microseconds until a result is rounded. The
 * finished plan keeps no link to the tempo map.
 */
#include "core/playback/practice_count_in.h"

#include "core/audio/tempo_map.h"
#include "core/foundation/rounding.h"

#include <algorithm>
#include <cmath>

namespace reelvane::playback {

namespace {

constexpr double microsecondsPerMinute = 60'000'000.0;
constexpr double quarterTolerance = 0.0000001;
constexpr int maxPulsesPerBar = 32;
constexpr std::int64_t minGateMicroseconds = 35'000;
constexpr std::int64_t maxGateMicroseconds = 110'000;

bool finitePositive(double value) { return std::isfinite(value) && value > 0.0; }

// A span the plan can divide by; any other counts as no span, so no infinite or NaN time
// reaches an integer.
bool usable(const CountInSpan& span) {
    return finitePositive(span.quarterBpm) && finitePositive(span.pulseQuarters) &&
           finitePositive(span.barQuarters);
}

// The first bar is an incomplete pickup bar: the span opens the take and is shorter than a bar.
bool isPickup(const CountInSpan& span) {
    const double length = span.endQuarter - span.startQuarter;
    return std::abs(span.startQuarter) <= quarterTolerance && length > quarterTolerance &&
           length < span.barQuarters - quarterTolerance;
}

}  // namespace

PracticeCountInPlan PracticeCountInPlan::fromTempoMap(
    const std::optional<audio::TempoMap>& tempoMap, int bars, int pulsesPerBar, double bpm) {
    std::optional<CountInSpan> first;
    if (tempoMap && !tempoMap->spans().empty()) {
        const audio::TempoSpan& span = tempoMap->spans().front();
        first = CountInSpan{
            .startQuarter = span.startQuarter(),
            .endQuarter = span.endQuarter(),
            .pulseQuarters = span.pulseQuarters(),
            .barQuarters = span.barQuarters(),
            .quarterBpm = tempoMap->quarterBpmAt(span.startQuarter()),
            .startMicroseconds = tempoMap->microsecondsAt(span.startQuarter()),
            .endMicroseconds = tempoMap->microsecondsAt(span.endQuarter()),
        };
    }
    return fromFirstSpan(first, bars, pulsesPerBar, bpm);
}

PracticeCountInPlan PracticeCountInPlan::fromFirstSpan(const std::optional<CountInSpan>& first,
                                                       int bars, int pulsesPerBar, double bpm) {
    const std::optional<CountInSpan> span =
        first && usable(*first) ? first : std::optional<CountInSpan>();
    const double pulseBpm = finitePositive(bpm) ? bpm : 120.0;

    int pulsesInBar = std::clamp(pulsesPerBar, 1, maxPulsesPerBar);
    double interval = microsecondsPerMinute / pulseBpm;
    double barLength = pulsesInBar * interval;
    double pickup = 0.0;
    if (span) {
        // A 6/8 bar of 3 quarters with a 1.5-quarter pulse gives 2 pulses; at 120 quarters a
        // minute they are 750,000 microseconds apart.
        const double perBar = roundHalfAwayFromZero(span->barQuarters / span->pulseQuarters);
        pulsesInBar = static_cast<int>(std::clamp(perBar, 1.0, double{maxPulsesPerBar}));
        interval = span->pulseQuarters * microsecondsPerMinute / span->quarterBpm;
        // Taken from the bar's own quarters, since pulsesInBar is rounded: 3.5 quarters with a
        // 1-quarter pulse count as 4 pulses but last only 3.5.
        barLength = microsecondsPerMinute * span->barQuarters / span->quarterBpm;
        // Measured between the map's own times, so tempo changes inside the pickup count.
        if (isPickup(*span))
            pickup = static_cast<double>(span->endMicroseconds - span->startMicroseconds);
    }

    PracticeCountInPlan plan;
    // Two 4/4 bars at 120 last 4,000,000, and a one-quarter pickup leaves 3,500,000, which is 7
    // clicks. Negative bars count as none, and a total of 0 leaves the plan without clicks.
    plan.totalMicroseconds_ =
        std::max<std::int64_t>(0, roundToInt(std::max(bars, 0) * barLength - pickup));
    for (std::int64_t i = 0;; ++i) {
        // Multiplying the unrounded interval keeps rounding errors from adding up over the clicks.
        const std::int64_t offset = roundToInt(static_cast<double>(i) * interval);
        if (offset >= plan.totalMicroseconds_) break;
        plan.pulses_.push_back({offset, i % pulsesInBar == 0 ? clickDownbeatKey : clickPulseKey});
    }
    plan.pulseIntervalMicroseconds_ = roundToInt(interval);
    return plan;
}

std::int64_t PracticeCountInPlan::gateMicroseconds() const {
    // An interval of 300,000 gives 100,000; one of 500,000 is held at 110,000.
    return std::clamp(pulseIntervalMicroseconds_ / 3, minGateMicroseconds, maxGateMicroseconds);
}

}  // namespace reelvane::playback
