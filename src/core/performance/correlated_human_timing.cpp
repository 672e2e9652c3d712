/*
 * Derives timing, velocity and pan offsets from seeded noise that moves smoothly. computeNormal
 * hashes seed, stream and position into a deviate, knot smooths successive deviates, motion joins
 * the knots and swell takes differences of motion. Timing and velocity mix an ensemble stream,
 * identical for every program, with streams of the program's own, so players drift together yet
 * not identically. The results pass through tanh, which keeps them inside their limits.
 */
#include "core/performance/correlated_human_timing.h"

#include "core/foundation/rounding.h"

#include <algorithm>
#include <cmath>

namespace reelvane::performance {

namespace {

constexpr std::uint64_t kMask31 = 0x7FFFFFFF;
constexpr std::uint64_t kParkMillerModulus = 2147483647;
constexpr std::uint64_t kParkMillerMultiplier = 48271;
constexpr double kTwoPi = 6.283185307179586;
// Standard deviation of a standard normal truncated to +-2.
constexpr double kTruncatedDeviation = 0.87962566;
constexpr double kKnotDecay = 0.65;
constexpr int kKnotTerms = 16;

}  // namespace

CorrelatedHumanTiming::CorrelatedHumanTiming(std::int64_t seed, EnsembleHumanFeel feel)
    : seed_(seed), feel_(feel) {}

double CorrelatedHumanTiming::computeNormal(std::int64_t stream, std::int64_t index) const {
    // The seed's shift is arithmetic; afterwards only the low 31 bits of each word count.
    std::uint64_t h = static_cast<std::uint64_t>(seed_ ^ (seed_ >> 31)) & kMask31;
    // The cast and mask turn a negative index, such as a knot before position 0, into its low 31
    // bits. Values stay below 2^31, so the products here fit in 64 bits.
    for (const std::int64_t e : {stream, index}) {
        const std::uint64_t x =
            (h + (static_cast<std::uint64_t>(e) & kMask31) + 0x9E3779B) & kMask31;
        const std::uint64_t y = (x * 1025) & kMask31;
        h = y ^ (y >> 6);
    }
    std::uint64_t z = (h * 9) & kMask31;
    z ^= z >> 11;
    z = (z * 32769) & kMask31;
    // Brings the state into 1..2147483646. A zero state would stay zero under multiplication and
    // make the logarithm below infinite.
    std::uint64_t s = z % (kParkMillerModulus - 1) + 1;
    while (true) {
        s = (s * kParkMillerMultiplier) % kParkMillerModulus;
        // A Box-Muller step: two uniform values strictly between 0 and 1 give one normal deviate.
        const double u1 = static_cast<double>(s) / static_cast<double>(kParkMillerModulus);
        const double r = std::sqrt(-2.0 * std::log(u1));
        s = (s * kParkMillerMultiplier) % kParkMillerModulus;
        const double u2 = static_cast<double>(s) / static_cast<double>(kParkMillerModulus);
        const double n = r * std::cos(kTwoPi * u2);
        // A deviate beyond 2 is rejected and the generator runs on from its current state. After
        // rescaling, results reach at most about 2.27 in magnitude.
        if (!std::isnan(n) && std::abs(n) <= 2.0) return n / kTruncatedDeviation;
    }
}

double CorrelatedHumanTiming::normal(std::int64_t stream, std::int64_t index) const {
    return normals_.get(stream, index, [&] { return computeNormal(stream, index); });
}

double CorrelatedHumanTiming::knot(std::int64_t stream, std::int64_t index) const {
    return knots_.get(stream, index, [&] {
        double sum = 0.0;
        double weight = 1.0;
        // Neighbouring knots share 15 of their 16 deviates, which is what makes them move
        // gradually. The squared weights sum to (1 - 0.65^32) / (1 - 0.65^2), and the closing
        // factor inverts that sum.
        for (int i = 0; i < kKnotTerms; ++i) {
            const std::int64_t at = index - i;
            sum += weight * knotNormals_.get(stream, at, [&] { return computeNormal(stream, at); });
            weight *= kKnotDecay;
        }
        // weight is now 0.65^16; the factor gives the sum unit variance.
        return sum * std::sqrt(0.5774999999999999 / (1.0 - weight * weight));
    });
}

double CorrelatedHumanTiming::motion(std::int64_t stream, double x) const {
    // Floor, unlike truncation, keeps t in 0..1 for negative positions: -0.25 gives index -1 and t
    // = 0.75.
    const double k = std::floor(x);
    const double t = x - k;
    const double s = t * t * (3.0 - 2.0 * t);
    const auto index = static_cast<std::int64_t>(k);
    return (1.0 - s) * knot(stream, index) + s * knot(stream, index + 1);
}

double CorrelatedHumanTiming::swell(std::int64_t stream, double x) const {
    // Positive while the motion rises across the two positions around x, negative while it falls.
    return (motion(stream, x + 1.0) - motion(stream, x - 1.0)) * 0.93;
}

double CorrelatedHumanTiming::softLimit(double x) { return std::tanh(x); }

double CorrelatedHumanTiming::offsetMilliseconds(bool accented, std::int64_t tick, int program,
                                                 double windowMilliseconds, double pulse) const {
    // Written as a negation so that a NaN window also returns 0.
    if (!(windowMilliseconds > 0.0)) return 0.0;
    const double d = feelIndex(feel_) + 1;
    if (program == -1) {
        // With d = 1, an accented stroke in a 100 ms window is capped at 1 ms; in a 10 ms window
        // the cap shrinks to 0.55 ms.
        const double cap = std::min((accented ? 1.0 : 2.0) * d, 0.055 * windowMilliseconds);
        return cap * softLimit(0.58 * motion(kBodhranTimingStream, pulse / 1.5) +
                               0.2 * motion(kEnsembleTimingStream, pulse) +
                               0.12 * normal(kBodhranGestureTimingStream, tick));
    }
    double weight = 1.0;
    if (program == 24) {
        weight = 0.6;
    } else if (program == 0) {
        weight = 0.75;
    } else if (program == 21) {
        weight = 0.85;
    }
    // With d = 2, an accented note of program 110 gets 1.5 ms where other accented notes get 8.
    // The window can then tighten either.
    double limit = program == 110 && accented ? 0.5 * d + 0.5 : (accented ? 4.0 : 8.0) * d;
    limit = std::min(limit, 0.08 * windowMilliseconds);
    // The weight scales the player's own terms but not the ensemble term, so a lower weight
    // follows the group more closely.
    const double g = d *
                     (1.3 * motion(kEnsembleTimingStream, pulse) +
                      weight * (2.6 * motion(program, pulse) +
                                0.8 * normal(program + kGestureTimingOffset, tick))) *
                     (accented ? 0.55 : 1.0);
    // Dividing by the limit first leaves small offsets almost untouched: with a limit of 8, g = 1
    // gives about 0.99, while g = 16 gives about 7.7.
    return limit * softLimit(g / limit);
}

int CorrelatedHumanTiming::velocityDelta(std::int64_t tick, int program, double pulse) const {
    const bool bodhran = program == -1;
    const double range = (bodhran ? 2.0 : 3.0) * (feelIndex(feel_) + 1);
    const double s1 = swell(kEnsembleSwellStream, pulse / 4.0);
    const double s2 = swell(program + kPlayerSwellOffset, pulse / 2.0);
    const double n = normal(program + kGestureVelocityOffset, tick);
    // The bodhrán leans on its own swell, while the other programs weigh shared and private swells
    // about equally.
    const double v = bodhran ? 0.2 * s1 + 0.7 * s2 + 0.26 * n : 0.45 * s1 + 0.43 * s2 + 0.12 * n;
    return static_cast<int>(roundHalfAwayFromZero(range * softLimit(v)));
}

double CorrelatedHumanTiming::stageOffset(int program, double density, double seconds) const {
    if (!std::isfinite(seconds) || !std::isfinite(density) || density <= 0.0) return 0.0;
    // The clamp keeps the divisor below between 2.7 and 4.5 seconds, so it cannot reach zero.
    const double k = std::clamp(knot(program + kSwayPeriodOffset, 0), -1.5, 1.5);
    const double t = seconds / (0.6 * k + 3.6);
    const double m =
        motion(program + kSwayMotionOffset, t) - motion(program + kSwayMotionOffset, t - 2.75);
    double weight = 1.0;
    if (program == 0) {
        weight = 0.92;
    } else if (program == 24) {
        weight = 0.96;
    } else if (program == -1) {
        weight = 0.4;
    }
    // Indexed by the feel, so a further feel index would need an entry here.
    static constexpr double kAmplitudes[] = {0.03, 0.05, 0.06};
    const double f = std::clamp(density, 0.0, 1.0);
    // The density term f(2 - f) rises fastest at low density: 0.5 already gives 0.75 of the full
    // sway.
    return kAmplitudes[feelIndex(feel_)] * weight * f * (2.0 - f) * softLimit(1.18 * m);
}

}  // namespace reelvane::performance
