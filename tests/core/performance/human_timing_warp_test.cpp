/*
 * Checks a timing curve that moves notes by a few milliseconds within a phrase: how far it may
 * swing, two exact values of its hashed shape, and where it must be zero. A helper fixes the
 * phrase start and two other arguments, so a test varies only feel, length, phase and program. The
 * exact values and the empty phrase call the function directly.
 */
#include "core/performance/human_timing_warp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace reelvane::performance::human_timing_warp_tests {
namespace {

// The phase x is a fraction of the phrase, and the phrase end is passed before its start. With
// length 8000 and x 0.3 the time is 3400 in a phrase from 1000 to 9000.
double warp(EnsembleHumanFeel feel, double lengthMs, double x, int program = 110) {
    return HumanTimingWarp::offsetMilliseconds(feel, program, 3, 12345, 1000.0 + x * lengthMs,
                                               1000.0 + lengthMs, 1000.0);
}

TEST(HumanTimingWarp, AmplitudeFollowsThePhraseLengthUpToTheFeelsCap) {
    // The curve's shape depends only on the phase, so the ratio of two phrases at one phase is
    // the ratio of their amplitudes.
    const double loose8 = warp(EnsembleHumanFeel::loose, 8000, 0.3);
    ASSERT_NE(loose8, 0.0);
    EXPECT_DOUBLE_EQ(warp(EnsembleHumanFeel::loose, 20000, 0.3), loose8);  // both capped at 10
    EXPECT_NEAR(warp(EnsembleHumanFeel::loose, 2000, 0.3) / loose8,
                0.015 * 2000 / (3 * std::numbers::pi) / 10,
                1e-12);  // 3.18 ms against 10
    // 100 seconds is far past the point where the cap takes over, so the ratios give the caps: 3
    // ms and 6 ms against 10.
    EXPECT_NEAR(warp(EnsembleHumanFeel::tight, 100000, 0.3) / loose8, 0.3, 1e-12);
    EXPECT_NEAR(warp(EnsembleHumanFeel::session, 100000, 0.3) / loose8, 0.6, 1e-12);
    for (double x = 0.05; x < 1.0; x += 0.05) {
        EXPECT_LE(std::abs(warp(EnsembleHumanFeel::loose, 8000, x)), 10.0) << x;
    }
}

TEST(HumanTimingWarp, ValuesOfTheHashedCurve) {
    EXPECT_NEAR(HumanTimingWarp::offsetMilliseconds(EnsembleHumanFeel::session, 110, 3, 12345, 2500,
                                                    10000, 0),
                1.494245400944865, 1e-12);
    EXPECT_NEAR(HumanTimingWarp::offsetMilliseconds(EnsembleHumanFeel::session, 110, 3,
                                                    -987654321987, 7000, 10000, 0),
                0.11978421871495469, 1e-12);
}

TEST(HumanTimingWarp, ZeroForTheBodhranAndAtOrOutsideThePhrase) {
    EXPECT_EQ(warp(EnsembleHumanFeel::loose, 8000, 0.3, -1), 0.0);
    for (const double x : {-0.1, 0.0, 1.0, 1.2}) {
        EXPECT_EQ(warp(EnsembleHumanFeel::loose, 8000, x), 0.0) << x;
    }
    // An empty phrase, with start and end both 400, has no length to take a phase from.
    EXPECT_EQ(
        HumanTimingWarp::offsetMilliseconds(EnsembleHumanFeel::loose, 110, 0, 1, 500, 400, 400),
        0.0);
    // Only the program differs here, so it must take part in shaping the curve.
    EXPECT_NE(warp(EnsembleHumanFeel::loose, 8000, 0.3, 21),
              warp(EnsembleHumanFeel::loose, 8000, 0.3));
}

}  // namespace
}  // namespace reelvane::performance::human_timing_warp_tests
