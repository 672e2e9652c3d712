/*
 * Checks how a practice count-in is laid out: when its clicks fall, which key they sound, how long
 * it lasts and how long a note is held. The plan takes its pulse from the first span of a tempo
 * map, or from the given bar size and speed when there is no usable span. Most cases go through
 * fromTempoMap in a parameterized test, and the last test calls fromFirstSpan with spans that have
 * no usable pulse or speed.
 */
#include "core/playback/practice_count_in.h"

#include "core/audio/tempo_map.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::playback::practice_count_in_tests {
namespace {

using audio::TempoMap;
using audio::TempoSpan;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct PlanCase {
    std::string name;
    std::optional<TempoMap> tempoMap;
    int bars;
    // Together with bpm this is the fallback when no usable span exists. A value of 0 is raised to
    // 1, and a bpm of 0 or NaN gives pulses of 500 ms, the same as 120.
    int pulsesPerBar;
    double bpm;
    std::vector<std::int64_t> offsetsMs;
    // 84 marks the first click of a bar and 72 the others.
    std::vector<int> keys;
    std::int64_t totalMicroseconds;
    // The expected values follow a third of the pulse, held between 35000 and 110000: 500 ms is
    // capped at 110000, 250 ms gives 83333, and 50 ms would give 16667 and is raised to 35000.
    std::int64_t gateMicroseconds;
};

// Quarter spans of one tempo from `spans` (start, end, pulse quarters, bar quarters).
TempoMap map(double quarterBpm, std::vector<std::array<double, 4>> spans) {
    std::vector<TempoSpan> list;
    // The span takes its speed in pulses, not quarters: 180 quarters a minute with a pulse of 1.5
    // quarters is 120 pulses, hence the 500 ms clicks of the dotted case.
    for (const auto& [start, end, pulse, bar] : spans)
        list.emplace_back(start, end, quarterBpm / pulse, pulse, bar);
    return TempoMap(std::move(list), 0);
}

class CountInPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(CountInPlanTest, ClicksTotalAndGate) {
    const PlanCase& c = GetParam();
    const PracticeCountInPlan plan =
        PracticeCountInPlan::fromTempoMap(c.tempoMap, c.bars, c.pulsesPerBar, c.bpm);
    std::vector<std::int64_t> offsets;
    std::vector<int> keys;
    for (const CountInPulse& pulse : plan.pulses()) {
        offsets.push_back(pulse.offsetMicroseconds / 1000);
        keys.push_back(pulse.key);
        // The offsets are compared in whole milliseconds, so the remainder is checked too;
        // otherwise the division would hide a fraction.
        EXPECT_EQ(pulse.offsetMicroseconds % 1000, 0);
    }
    EXPECT_EQ(offsets, c.offsetsMs);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(plan.totalMicroseconds(), c.totalMicroseconds);
    EXPECT_EQ(plan.gateMicroseconds(), c.gateMicroseconds);
}

// In the pickup case the first span is 1 quarter of a 4-quarter bar. Two bars would have 8 clicks,
// but the pickup takes the place of the last, so 7 clicks and 3500 ms remain and the music starts
// where the eighth would be.
INSTANTIATE_TEST_SUITE_P(
    PracticeCountInPlan, CountInPlanTest,
    ::testing::Values(
        PlanCase{"WholeFirstBarTwoBars",
                 map(120, {{0, 4, 1, 4}, {4, 8, 1, 4}}),
                 2,
                 4,
                 120,
                 {0, 500, 1000, 1500, 2000, 2500, 3000, 3500},
                 {84, 72, 72, 72, 84, 72, 72, 72},
                 4'000'000,
                 110'000},
        PlanCase{"DottedPulseInThreeQuarters",
                 map(180, {{0, 3, 1.5, 3}}),
                 1,
                 2,
                 120,
                 {0, 500},
                 {84, 72},
                 1'000'000,
                 110'000},
        PlanCase{"PickupQuarterTakesTheLastClick",
                 map(120, {{0, 1, 1, 4}, {1, 5, 1, 4}}),
                 2,
                 4,
                 120,
                 {0, 500, 1000, 1500, 2000, 2500, 3000},
                 {84, 72, 72, 72, 84, 72, 72},
                 3'500'000,
                 110'000},
        PlanCase{"NoTempoMapAtZeroBpm",
                 std::nullopt,
                 1,
                 4,
                 0,
                 {0, 500, 1000, 1500},
                 {84, 72, 72, 72},
                 2'000'000,
                 110'000},
        PlanCase{"NoTempoMapAtNanBpm",
                 std::nullopt,
                 1,
                 3,
                 nan,
                 {0, 500, 1000},
                 {84, 72, 72},
                 1'500'000,
                 110'000},
        PlanCase{
            "NoTempoMapClampsPulsesPerBar", std::nullopt, 1, 0, 240, {0}, {84}, 250'000, 83'333},
        PlanCase{
            "FastPulseGateFloor", std::nullopt, 1, 2, 1200, {0, 50}, {84, 72}, 100'000, 35'000},
        PlanCase{"UnusableBarIsNoSpan",
                 map(120, {{0, 4, 1, nan}}),
                 1,
                 2,
                 60,
                 {0, 1000},
                 {84, 72},
                 2'000'000,
                 110'000},
        PlanCase{"NoBarsNoClicks", map(120, {{0, 4, 1, 4}}), 0, 4, 120, {}, {}, 0, 110'000}),
    [](const auto& info) { return info.param.name; });

TEST(PracticeCountInPlan, ASpanWithoutAPulseIsNoSpan) {
    // The tempo map refuses such a span; what the plan reads of it must still not divide by
    // zero or run away.
    const CountInSpan zeroPulse{.startQuarter = 0,
                                .endQuarter = 4,
                                .pulseQuarters = 0,
                                .barQuarters = 4,
                                .quarterBpm = 120,
                                .startMicroseconds = 0,
                                .endMicroseconds = 2'000'000};
    const PracticeCountInPlan noSpan = PracticeCountInPlan::fromFirstSpan(std::nullopt, 1, 3, 90);
    EXPECT_EQ(PracticeCountInPlan::fromFirstSpan(zeroPulse, 1, 3, 90), noSpan);
    EXPECT_EQ(PracticeCountInPlan::fromFirstSpan(
                  CountInSpan{.pulseQuarters = 1, .barQuarters = 4, .quarterBpm = 0}, 1, 3, 90),
              noSpan);
    // At 90 a minute a pulse is 666666.67 microseconds. The third click is at 1333333, not twice
    // the rounded 666667, so offsets and total come from the exact pulse and rounding errors don't
    // add up.
    EXPECT_EQ(noSpan.pulses(),
              (std::vector<CountInPulse>{{0, 84}, {666'667, 72}, {1'333'333, 72}}));
    EXPECT_EQ(noSpan.totalMicroseconds(), 2'000'000);
    EXPECT_EQ(noSpan.pulseIntervalMicroseconds(), 666'667);
}

}  // namespace
}  // namespace reelvane::playback::practice_count_in_tests
