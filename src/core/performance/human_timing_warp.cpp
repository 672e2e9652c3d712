/*
 * Computes a smooth timing offset from hashed phases, a sine-squared envelope and a feel-dependent
 * amplitude. It keeps no state, so equal arguments give the same offset in whatever order notes
 * are asked for.
 */
#include "core/performance/human_timing_warp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace reelvane::performance {

namespace {

constexpr std::uint32_t kMultiplier = 73244475u;
constexpr std::uint32_t kPhraseMultiplier = 668265261u;
constexpr std::uint32_t kLow31 = 0x7FFFFFFFu;

// Every product is taken on the low 32 bits, and only the low 31 survive the mask, so 32-bit
// unsigned arithmetic gives the same bits as the wider one.
double unitFor(std::uint32_t tagProduct, std::int64_t seed, int phrase) {
    const std::uint32_t h = (tagProduct ^ static_cast<std::uint32_t>(seed) ^
                             static_cast<std::uint32_t>(phrase) * kPhraseMultiplier) &
                            kLow31;
    // The mask leaves 16 bits, so the result runs from 0 to 1, both included.
    return static_cast<double>(((h ^ (h >> 16)) * kMultiplier) & 65535u) / 65535.0;
}

}  // namespace

double HumanTimingWarp::offsetMilliseconds(EnsembleHumanFeel feel, int program, int phrase,
                                           std::int64_t seed, double t, double phraseEndMs,
                                           double phraseStartMs) {
    // Also keeps the division by the phrase length below away from zero.
    if (program == -1 || phraseEndMs <= phraseStartMs || t <= phraseStartMs || t >= phraseEndMs) {
        return 0.0;
    }
    double cap = 6.0;
    double rate = 0.01;
    switch (feel) {
        case EnsembleHumanFeel::tight:
            cap = 3.0;
            rate = 0.005;
            break;
        case EnsembleHumanFeel::session:
            break;
        case EnsembleHumanFeel::loose:
            cap = 10.0;
            rate = 0.015;
            break;
    }
    constexpr double pi = std::numbers::pi;
    const double length = phraseEndMs - phraseStartMs;
    // Envelope and sway together change by at most 3 * pi per phrase length, so this limits the
    // offset's slope to `rate` and keeps shifted times in order. In session feel a 3000 ms phrase
    // gets about 3.18 ms; the cap of 6 takes over near 5655 ms.
    const double amplitude = std::min(cap, rate * length / (3.0 * pi));
    const double x = (t - phraseStartMs) / length;
    const double envelope = std::pow(std::sin(pi * x), 2);
    // `u1` leaves the program out, so all players share this phase within a phrase; `u2` differs
    // by program.
    const double u1 = unitFor(1041u * kMultiplier, seed, phrase);
    const double u2 =
        unitFor((static_cast<std::uint32_t>(program) ^ 1575u) * kMultiplier, seed, phrase);
    // The weights add up to 1, so the sum never exceeds the amplitude.
    return amplitude * envelope *
           (0.25 * std::sin(2.0 * pi * u1 + 2.0 * pi * x) +
            0.75 * std::sin(2.0 * pi * x + 2.0 * pi * u2));
}

}  // namespace reelvane::performance
