// Builds the tempo map's point table and answers lookups by bisection and interpolation.
#include "core/audio/tempo_map.h"

#include "core/audio/tempo_policy.h"
#include "core/foundation/errors.h"
#include "core/foundation/rounding.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace reelvane::audio {
namespace {

// Turns a list of constant-rate spans into a table pairing quarters with performed milliseconds,
// and reads that table in either direction. The public constructor runs integrate, which checks
// each span, joins it to the one before and has appendSpanPoints add its steps. Time lookups go
// through interpolate, which clamps to the table's ends and leaves the search to bracket.
// retimeAfter splices two finished tables without integrating again. Spans and points sit behind
// shared pointers to const data, so copies can share them.
constexpr double stepQuarters = 0.125;
constexpr double joinTolerance = 1e-7;
// Keeps a rounding remainder at a span's end from becoming a sliver step. The last point may thus
// lie this far short of the end, which is why quarterBpmAt allows the same margin.
constexpr double endTolerance = 1e-9;
constexpr double defaultQuarterBpm = 120.0;

// Must run before appendSpanPoints, whose loop would not finish on an infinite end. NaN fails the
// comparisons and is rejected too. The pulse rate is left to validateDisplay.
void checkSpan(const TempoSpan& span) {
    const bool usable = span.endQuarter() > span.startQuarter() &&
                        span.pulseQuarters() >= TempoMap::minPulseQuarters &&
                        std::isfinite(span.startQuarter()) && std::isfinite(span.endQuarter()) &&
                        std::isfinite(span.pulseQuarters());
    if (!usable) throw FormatException("Invalid tempo span.");
}

// Appends the span's points after `milliseconds`, integrating each 1/8-quarter step by
// Simpson's rule. The rate is constant over a span, so the rule's three samples are equal;
// the rule and its evaluation order are kept so that every table built from the same spans
// agrees to the last bit.
double appendSpanPoints(const TempoSpan& span, double rate, double milliseconds,
                        std::vector<TempoPoint>& points) {
    const double pulseQuarters = span.pulseQuarters();
    // A rate of 100 with a pulse of 1.5 quarters gives 60000 / 150 = 400 ms per quarter, so a full
    // step lasts 50 ms.
    const double msPerQuarter = 60000.0 / (rate * pulseQuarters);
    points.emplace_back(span.startQuarter(), milliseconds, rate, pulseQuarters);
    double a = span.startQuarter();
    while (a < span.endQuarter() - endTolerance) {
        const double b = std::min(a + stepQuarters, span.endQuarter());
        milliseconds =
            milliseconds + ((b - a) * ((msPerQuarter + msPerQuarter * 4.0) + msPerQuarter)) / 6.0;
        points.emplace_back(b, milliseconds, rate, pulseQuarters);
        a = b;
    }
    return milliseconds;
}

std::vector<TempoPoint> integrate(const std::vector<TempoSpan>& spans) {
    std::vector<TempoPoint> points;
    if (!spans.empty()) {
        // A guess at the table's size, capped so that a wild span cannot reserve the heap.
        const double quarters = spans.back().endQuarter() - spans.front().startQuarter();
        // The spans are still unchecked here, and converting a NaN or negative size to std::size_t
        // would be undefined.
        if (std::isfinite(quarters) && quarters > 0.0) {
            points.reserve(static_cast<std::size_t>(std::min(quarters / stepQuarters, 1e6)) +
                           spans.size() + 1);
        }
    }
    double milliseconds = 0.0;
    for (const auto& span : spans) {
        checkSpan(span);
        if (!points.empty()) {
            if (std::abs(points.back().scoreQuarter() - span.startQuarter()) > joinTolerance) {
                throw FormatException("Discontinuous tempo spans.");
            }
            // The join point carries the new span's rate.
            points.pop_back();
        }
        const double rate = TempoPolicy::validateDisplay(span.pulseBpm());
        milliseconds = appendSpanPoints(span, rate, milliseconds, points);
    }
    return points;
}

// Index pair (lo, hi) with key(lo) <= x < key(hi) for x strictly inside the table; at a
// quarter held by two points the later one wins.
template <typename Key>
std::pair<std::size_t, std::size_t> bracket(const std::vector<TempoPoint>& points, double x,
                                            Key key) {
    std::size_t lo = 0;
    std::size_t hi = points.size() - 1;
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        // Equality moves lo up, which is what makes the later of two equal keys win: for keys 0,
        // 2, 4, 4, 6 and x = 4, lo goes to 2, then 3, giving (3, 4).
        if (x < key(points[mid])) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return {lo, hi};
}

// Reads one column of the table from the other. The early returns keep bracket away from an empty
// table, where its size() - 1 would wrap, and leave it only x strictly between the end keys, so
// the divisor below is not zero.
template <typename Key, typename Answer>
double interpolate(const std::vector<TempoPoint>& points, double x, Key key, Answer answer) {
    if (points.empty()) return 0.0;
    if (x <= key(points.front())) return answer(points.front());
    if (x >= key(points.back())) return answer(points.back());
    const auto [lo, hi] = bracket(points, x, key);
    const double a = answer(points[lo]);
    return a +
           (answer(points[hi]) - a) * (x - key(points[lo])) / (key(points[hi]) - key(points[lo]));
}

const auto byQuarter = [](const TempoPoint& p) { return p.scoreQuarter(); };
const auto byMilliseconds = [](const TempoPoint& p) { return p.performedMs(); };

}  // namespace

TempoMap::TempoMap(std::vector<TempoSpan> spans, std::int64_t grooveSeed)
    : grooveSeed_(grooveSeed), liveRetimed_(false) {
    // The table has to be built before the next line moves the spans away.
    points_ = std::make_shared<const std::vector<TempoPoint>>(integrate(spans));
    spans_ = std::make_shared<const std::vector<TempoSpan>>(std::move(spans));
}

TempoMap::TempoMap(std::shared_ptr<const std::vector<TempoSpan>> spans, std::int64_t grooveSeed,
                   bool liveRetimed, std::shared_ptr<const std::vector<TempoPoint>> points)
    : spans_(std::move(spans)),
      grooveSeed_(grooveSeed),
      liveRetimed_(liveRetimed),
      points_(std::move(points)) {}

double TempoMap::millisecondsAt(double quarter) const {
    return interpolate(*points_, quarter, byQuarter, byMilliseconds);
}

double TempoMap::quarterAtMilliseconds(double milliseconds) const {
    return interpolate(*points_, milliseconds, byMilliseconds, byQuarter);
}

// Both ends are clamped to the table, so a length running past it counts only up to the end: at
// 500 ms per quarter over 0..4, start 3 and length 2 give 2000 - 1500 = 500 ms.
double TempoMap::durationAt(double startQuarter, double lengthQuarters) const {
    return millisecondsAt(startQuarter + lengthQuarters) - millisecondsAt(startQuarter);
}

std::int64_t TempoMap::microsecondsAt(double quarter) const {
    return roundToInt(millisecondsAt(quarter) * 1000.0);
}

double TempoMap::durationMilliseconds() const {
    return points_->empty() ? 0.0 : points_->back().performedMs();
}

const TempoSpan* TempoMap::spanAt(double quarter) const {
    const auto& spans = *spans_;
    if (spans.empty()) return nullptr;
    // Finds the first span starting after the quarter, then steps back one. With starts 0, 4 and
    // 8, quarter 4 gives the second span and quarter 9 the third.
    const auto after =
        std::upper_bound(spans.begin(), spans.end(), quarter,
                         [](double x, const TempoSpan& span) { return x < span.startQuarter(); });
    return after == spans.begin() ? &spans.front() : &*(after - 1);
}

double TempoMap::quarterBpmAt(double quarter) const {
    const TempoSpan* span = spanAt(quarter);
    if (span == nullptr) return defaultQuarterBpm;
    const auto& points = *points_;
    const double pulseQuarters = span->pulseQuarters();
    const double y = std::clamp(quarter, span->startQuarter(), span->endQuarter());
    const auto [lo, hi] = bracket(points, y, byQuarter);
    const TempoPoint& low = points[lo];
    const TempoPoint& high = points[hi];
    // In a retimed map, points before the join can carry another pulse length than the span. Their
    // rates count different pulses, so the span's own rate is used.
    if (low.pulseQuarters() != pulseQuarters) {
        return TempoPolicy::validateDisplay(span->pulseBpm()) * pulseQuarters;
    }
    // The point at a span's end belongs to the next span and carries its rate. Without this
    // choice, a span 0..4 at 120 followed by one at 90 would read 102 at quarter 3.95 instead of
    // 120.
    const double endRate = high.scoreQuarter() >= span->endQuarter() - endTolerance
                               ? span->pulseBpm()
                               : high.effectivePulseBpm();
    if (high.pulseQuarters() == low.pulseQuarters() && high.scoreQuarter() > low.scoreQuarter()) {
        const double r = low.effectivePulseBpm();
        return (r + (endRate - r) * (y - low.scoreQuarter()) /
                        (high.scoreQuarter() - low.scoreQuarter())) *
               pulseQuarters;
    }
    return low.effectivePulseBpm() * pulseQuarters;
}

TempoMap TempoMap::retimeAfter(const TempoMap& next, double quarter) const {
    const TempoSpan* span = next.spanAt(quarter);
    if (span == nullptr) {
        throw StateError("Cannot retime onto a tempo map without spans.");
    }
    const double before = millisecondsAt(quarter);
    // Added to each later time of `next` so the join is seamless. At quarter 4, with 500 ms per
    // quarter here and 400 there, it is 2000 - 1600 = 400, and the point of `next` at quarter 5
    // moves from 2000 to 2400 ms.
    const double shift = before - next.millisecondsAt(quarter);
    const double pulseQuarters = span->pulseQuarters();

    std::vector<TempoPoint> points;
    points.reserve(points_->size() + next.points_->size() + 2);
    for (const auto& point : *points_) {
        if (!(point.scoreQuarter() < quarter)) break;
        points.push_back(point);
    }
    // Two points share the join: the first closes the old rate, the second opens the new one, and
    // bracket picks the second from `quarter` on. Both rates are expressed in the new span's
    // pulse.
    points.emplace_back(quarter, before, quarterBpmAt(quarter) / pulseQuarters, pulseQuarters);
    points.emplace_back(quarter, before, next.quarterBpmAt(quarter) / pulseQuarters, pulseQuarters);
    for (const auto& point : *next.points_) {
        if (point.scoreQuarter() > quarter) {
            points.push_back(point.copyWith({.performedMs = point.performedMs() + shift}));
        }
    }
    return TempoMap(next.spans_, next.grooveSeed_, true,
                    std::make_shared<const std::vector<TempoPoint>>(std::move(points)));
}

bool operator==(const TempoMap& a, const TempoMap& b) {
    return a.grooveSeed_ == b.grooveSeed_ && a.liveRetimed_ == b.liveRetimed_ &&
           *a.spans_ == *b.spans_ && *a.points_ == *b.points_;
}

}  // namespace reelvane::audio
