/*
 * Checks a seeded generator of human timing from the bottom up. Random deviates per stream and
 * index are smoothed into knots, and the knots are joined into a continuous motion. Further tests
 * bound the millisecond offsets, the velocity steps and the stage sway. The seed and the feel
 * alone fix an object's results, so the order of calls must not matter.
 */
#include "core/performance/correlated_human_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace reelvane::performance {
namespace {

using C = CorrelatedHumanTiming;

constexpr EnsembleHumanFeel kFeels[] = {EnsembleHumanFeel::tight, EnsembleHumanFeel::session,
                                        EnsembleHumanFeel::loose};

// Pins outputs for two seeds, so a change to the draws or the smoothing shows up even when the
// statistics still look right. The tolerance matches the seven decimals written here.
TEST(CorrelatedTimingDeviates, MatchTheKnownValues) {
    const C one(1, EnsembleHumanFeel::session);
    EXPECT_NEAR(one.normal(0, 0), 0.0450309, 1e-7);
    EXPECT_NEAR(one.normal(0, 18), 0.9994192, 1e-7);
    EXPECT_NEAR(one.knot(-2, 0), 0.5212184, 1e-7);
    EXPECT_NEAR(one.motion(-2, 0.25), 0.5288929, 1e-7);
    EXPECT_NEAR(C(0, EnsembleHumanFeel::loose).normal(0, 0), -2.1152884, 1e-7);
}

// Cutting a unit normal at 2 lowers its standard deviation to about 0.8796. Dividing by that
// restores a variance of 1 and moves the bound to about 2.274.
TEST(CorrelatedTimingDeviates, TruncatedAtTwoAndRescaled) {
    const C timing(-987654321987LL, EnsembleHumanFeel::loose);
    double sumSquares = 0.0;
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        const double n = timing.normal(i % 37 - 18, i);
        ASSERT_LE(std::abs(n), 2.0 / 0.87962566 + 1e-12);
        sumSquares += n * n;
    }
    EXPECT_NEAR(sumSquares / count, 1.0, 0.05);
}

TEST(CorrelatedTimingDeviates, KnotsSmoothTheDeviates) {
    const C timing(1, EnsembleHumanFeel::session);
    double sum = 0.0;
    double weight = 1.0;
    for (int i = 0; i < 16; ++i) {
        sum += weight * timing.normal(-2, -i);
        weight *= 0.65;
    }
    // A knot sums 16 deviates going back in index, with weights 1, 0.65, 0.4225 and so on. The
    // squared weights add up to (1 - 0.65^32) / 0.5775, where 0.5775 is 1 - 0.65 squared, and
    // weight has reached 0.65^16 after the loop. The root therefore brings the knot back to unit
    // variance.
    EXPECT_NEAR(timing.knot(-2, 0), sum * std::sqrt(0.5775 / (1.0 - weight * weight)), 1e-12);
    for (const std::int64_t k : {-40, -1, 0, 3, 1000}) {
        EXPECT_EQ(timing.motion(77, static_cast<double>(k)), timing.knot(77, k));
    }
    // Swell follows the slope of the motion, taken one step to each side: 3.5 and 1.5 around 2.5.
    EXPECT_DOUBLE_EQ(timing.swell(5, 2.5), (timing.motion(5, 3.5) - timing.motion(5, 1.5)) * 0.93);
    EXPECT_EQ(C::softLimit(0.0), 0.0);
    EXPECT_NEAR(C::softLimit(-0.7), std::tanh(-0.7), 1e-15);
}

// The fourth argument is the window. NaN needs its own case because it fails ordinary comparisons:
// a check such as window <= 0 would let it through.
TEST(CorrelatedTimingOffsets, NeedAWindow) {
    const C timing(3, EnsembleHumanFeel::loose);
    for (const int program : {-1, 0, 110}) {
        EXPECT_EQ(timing.offsetMilliseconds(false, 960, program, 0.0, 4.0), 0.0);
        EXPECT_EQ(timing.offsetMilliseconds(true, 960, program, -5.0, 4.0), 0.0);
        EXPECT_EQ(timing.offsetMilliseconds(false, 960, program,
                                            std::numeric_limits<double>::quiet_NaN(), 4.0),
                  0.0);
    }
}

TEST(CorrelatedTimingOffsets, StayWithinTheirLimits) {
    const C loose(42, EnsembleHumanFeel::loose);
    bool sawLargeOffset = false;
    for (int i = 0; i < 4000; ++i) {
        const double pulse = i * 0.37;
        const std::int64_t tick = i * 240;
        for (const int program : {0, 21, 24, 73, 110}) {
            // At 1000 ms the 8 % share of the window would be 80 ms, so the fixed limits are what
            // count here.
            const double offset = loose.offsetMilliseconds(false, tick, program, 1000.0, pulse);
            ASSERT_LT(std::abs(offset), 24.0);
            sawLargeOffset = sawLargeOffset || std::abs(offset) > 12.0;
        }
        ASSERT_LT(std::abs(loose.offsetMilliseconds(false, tick, -1, 1000.0, pulse)), 6.0);
        ASSERT_LT(std::abs(loose.offsetMilliseconds(true, tick, -1, 1000.0, pulse)), 3.0);
        ASSERT_LT(std::abs(loose.offsetMilliseconds(true, tick, 110, 1000.0, pulse)), 2.0);
        ASSERT_LT(std::abs(loose.offsetMilliseconds(true, tick, 78, 1000.0, pulse)), 12.0);
        // A short window caps the offset at 8 % of it (5.5 % for the bodhrán).
        ASSERT_LT(std::abs(loose.offsetMilliseconds(false, tick, 78, 50.0, pulse)), 4.0);
        ASSERT_LT(std::abs(loose.offsetMilliseconds(false, tick, -1, 50.0, pulse)), 2.75);
    }
    EXPECT_TRUE(sawLargeOffset);
}

TEST(CorrelatedTimingVelocity, StaysWithinTheFeelsRange) {
    for (const EnsembleHumanFeel feel : kFeels) {
        const C timing(99, feel);
        // The feel's index sets the range: tight 3, session 6 and loose 9, while the bodhrán gets
        // 2, 4 and 6.
        const int range = 3 * (static_cast<int>(feel) + 1);
        int widest = 0;
        for (int i = 0; i < 3000; ++i) {
            const double pulse = i * 0.5;
            const int other = timing.velocityDelta(i * 480, 110, pulse);
            const int bodhran = timing.velocityDelta(i * 480, -1, pulse);
            ASSERT_LE(std::abs(other), range);
            ASSERT_LE(std::abs(bodhran), 2 * (static_cast<int>(feel) + 1));
            widest = std::max(widest, std::abs(other));
        }
        // The widest step must come within one of the range, which catches steps scaled too small;
        // loose has to reach 8 or 9.
        EXPECT_GE(widest, range - 1);
    }
}

TEST(CorrelatedTimingSway, FollowsDensityAndFeel) {
    const C session(5, EnsembleHumanFeel::session);
    const C loose(5, EnsembleHumanFeel::loose);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The arguments are program, density and seconds. A density of zero, below zero or NaN means
    // no sway, and so does an infinite time.
    EXPECT_EQ(session.stageOffset(110, 0.0, 12.0), 0.0);
    EXPECT_EQ(session.stageOffset(110, -1.0, 12.0), 0.0);
    EXPECT_EQ(session.stageOffset(110, nan, 12.0), 0.0);
    EXPECT_EQ(session.stageOffset(110, 1.0, inf), 0.0);
    bool moved = false;
    for (int i = 0; i < 600; ++i) {
        const double seconds = i * 0.5;
        for (const int program : {-1, 0, 24, 110}) {
            const double offset = session.stageOffset(program, 1.0, seconds);
            // Density above 1 counts as 1.
            ASSERT_EQ(session.stageOffset(program, 3.0, seconds), offset);
            ASSERT_LE(std::abs(offset), 0.05);
            // The feel changes the amplitude, not the motion.
            ASSERT_NEAR(loose.stageOffset(program, 1.0, seconds), offset * 0.06 / 0.05, 1e-12);
            moved = moved || std::abs(offset) > 0.01;
        }
        ASSERT_LE(std::abs(session.stageOffset(-1, 1.0, seconds)), 0.05 * 0.4);
        // Density 0.5 gives three quarters of the full sway.
        ASSERT_NEAR(session.stageOffset(73, 0.5, seconds),
                    0.75 * session.stageOffset(73, 1.0, seconds), 1e-12);
    }
    EXPECT_TRUE(moved);
}

TEST(CorrelatedTimingInstances, AgreeForOneSeedAndFeel) {
    const C a(123456789, EnsembleHumanFeel::loose);
    const C b(123456789, EnsembleHumanFeel::loose);
    const C other(123456790, EnsembleHumanFeel::loose);
    bool differs = false;
    // b is asked in the opposite order, so its caches fill differently.
    for (int i = 299; i >= 0; --i) {
        // A new object for each value has no earlier calls behind it, so b must match whatever it
        // was asked before.
        ASSERT_EQ(b.velocityDelta(i * 120, 24, i * 0.25),
                  C(123456789, EnsembleHumanFeel::loose).velocityDelta(i * 120, 24, i * 0.25));
        ASSERT_EQ(b.offsetMilliseconds(i % 3 == 0, i * 120, 21, 300.0, i * 0.25),
                  a.offsetMilliseconds(i % 3 == 0, i * 120, 21, 300.0, i * 0.25));
    }
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(a.velocityDelta(i * 120, 24, i * 0.25), b.velocityDelta(i * 120, 24, i * 0.25));
        ASSERT_EQ(a.stageOffset(110, 0.8, i * 0.3), b.stageOffset(110, 0.8, i * 0.3));
        differs = differs || a.offsetMilliseconds(false, i * 120, 21, 300.0, i * 0.25) !=
                                 other.offsetMilliseconds(false, i * 120, 21, 300.0, i * 0.25);
    }
    EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace reelvane::performance
