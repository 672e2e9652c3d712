/*
 * Computes a pan offset directly from the time, without state, so moments can be asked for in any
 * order with the same result. Seed and program form one key, and four tagged hashes of it set the
 * periods and phases of two sines.
 */
#include "core/performance/stage_sway_pan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace reelvane::performance {

namespace {

constexpr std::uint32_t kMask31 = 0x7FFFFFFF;
constexpr std::uint32_t kMultiplier = 73244475;

// A unit value from the player's 32-bit key and a tag.
double unit(std::uint32_t key, std::uint32_t tag) {
    std::uint32_t x = (key ^ tag) & kMask31;
    x ^= x >> 16;
    x = (x * kMultiplier) & kMask31;
    x ^= x >> 16;
    return static_cast<double>(x & 0xFFFF) / 65535.0;
}

}  // namespace

double StageSwayPan::offset(EnsembleHumanFeel feel, int program, std::int64_t seed,
                            double intensity, double seconds) {
    if (!std::isfinite(seconds) || !std::isfinite(intensity)) return 0.0;
    static constexpr double kAmplitudes[] = {0.02, 0.04, 0.06};
    const double amplitude = kAmplitudes[feelIndex(feel)];
    // Only the low 32 bits of the seed count, and the unsigned product wraps.
    const std::uint32_t key =
        static_cast<std::uint32_t>(seed) ^ (static_cast<std::uint32_t>(program) * kMultiplier);
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // The first period lies between 8 and 20 seconds, the second between 19.2 and 80. The weights
    // 0.8 and 0.2 add up to 1, which keeps the sum within the amplitude.
    const double period1 = 8.0 + 12.0 * unit(key, 789);
    const double phase1 = kTwoPi * unit(key, 1573);
    const double period2 = (2.4 + 1.6 * unit(key, 1817)) * period1;
    const double phase2 = kTwoPi * unit(key, 2449);
    return amplitude * std::clamp(intensity, 0.0, 1.0) *
           (0.8 * std::sin(kTwoPi * seconds / period1 + phase1) +
            0.2 * std::sin(kTwoPi * seconds / period2 + phase2));
}

}  // namespace reelvane::performance
