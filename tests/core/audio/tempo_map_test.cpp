/*
 * Tests the conversion between written quarters and performed milliseconds. A TempoMap is built
 * from tempo spans that must join end to end; it turns them into a table of points an eighth of a
 * quarter apart and answers queries from that table, holding to its ends outside it. retimeAfter
 * joins the points of a running map to those of a replacement at a given quarter without a jump in
 * time. The tests cover the table, both conversions, the limits on spans, this join and the JSON
 * forms.
 */
#include "core/audio/tempo_map.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace reelvane::audio {
namespace {

// Fills in the arguments most tests do not care about. The rate counts pulses, so with the default
// pulse of one quarter it equals quarters per minute.
TempoSpan span(double start, double end, double bpm, double pulse = 1.0) {
    return TempoSpan(start, end, bpm, pulse, 4.0);
}

std::vector<double> quarters(const TempoMap& map) {
    std::vector<double> result;
    for (const auto& point : map.points()) result.push_back(point.scoreQuarter());
    return result;
}

// One bar of 4 quarters at 120, then one at 60: the domain's "2 quarters a second" and
// "1 quarter a second".
class TempoMapTwoSpansTest : public ::testing::Test {
protected:
    TempoMap oneSpan{{span(0, 4, 120)}, 7};
    TempoMap twoSpans{{span(0, 4, 120), span(4, 8, 60)}, 7};
};

TEST_F(TempoMapTwoSpansTest, OneSpanHasAPointEveryEighthQuarter) {
    // 4 quarters in steps of 0.125 make 32 steps, and the starting point makes 33.
    ASSERT_EQ(oneSpan.points().size(), 33u);
    EXPECT_EQ(oneSpan.points()[1].scoreQuarter(), 0.125);
    EXPECT_EQ(oneSpan.points().back().scoreQuarter(), 4.0);
    EXPECT_FALSE(oneSpan.liveRetimed());
    EXPECT_EQ(oneSpan.grooveSeed(), 7);
}

TEST_F(TempoMapTwoSpansTest, ConvertsBothWaysAndClampsOutsideTheTable) {
    EXPECT_DOUBLE_EQ(oneSpan.millisecondsAt(2), 1000.0);
    EXPECT_DOUBLE_EQ(oneSpan.millisecondsAt(4), 2000.0);
    EXPECT_DOUBLE_EQ(oneSpan.durationMilliseconds(), 2000.0);
    EXPECT_DOUBLE_EQ(oneSpan.quarterAtMilliseconds(500), 1.0);
    EXPECT_DOUBLE_EQ(oneSpan.millisecondsAt(10), 2000.0);
    EXPECT_DOUBLE_EQ(oneSpan.millisecondsAt(-1), 0.0);
    EXPECT_DOUBLE_EQ(oneSpan.quarterAtMilliseconds(-5), 0.0);
    EXPECT_DOUBLE_EQ(oneSpan.quarterAtMilliseconds(1e9), 4.0);
    // Infinity must be clamped before it enters the interpolation, where it could turn the result
    // into NaN.
    EXPECT_DOUBLE_EQ(oneSpan.millisecondsAt(std::numeric_limits<double>::infinity()), 2000.0);
}

TEST_F(TempoMapTwoSpansTest, SpansJoinAtOnePointCarryingTheNewRate) {
    // Two spans of 32 steps share the point at quarter 4, so there are 32 + 32 + 1 points, not 66.
    ASSERT_EQ(twoSpans.points().size(), 65u);
    const auto& join = twoSpans.points()[32];
    EXPECT_EQ(join.scoreQuarter(), 4.0);
    EXPECT_EQ(join.effectivePulseBpm(), 60.0);
    EXPECT_DOUBLE_EQ(twoSpans.millisecondsAt(8), 6000.0);
    EXPECT_DOUBLE_EQ(twoSpans.millisecondsAt(5), 3000.0);
    EXPECT_DOUBLE_EQ(twoSpans.quarterAtMilliseconds(3000), 5.0);
    // The second argument is a length, not an end: quarters 3 to 5 take 500 ms at 120 and 1000 ms
    // at 60.
    EXPECT_DOUBLE_EQ(twoSpans.durationAt(3, 2), 1500.0);
    EXPECT_EQ(twoSpans.microsecondsAt(2.5), 1'250'000);
}

TEST_F(TempoMapTwoSpansTest, QuarterRateFollowsTheSpan) {
    EXPECT_DOUBLE_EQ(twoSpans.quarterBpmAt(3), 120.0);
    EXPECT_DOUBLE_EQ(twoSpans.quarterBpmAt(5), 60.0);
    // The joining quarter already has the new span's rate.
    EXPECT_DOUBLE_EQ(twoSpans.quarterBpmAt(4), 60.0);
    EXPECT_DOUBLE_EQ(twoSpans.quarterBpmAt(-3), 120.0);
    EXPECT_DOUBLE_EQ(twoSpans.quarterBpmAt(100), 60.0);
}

TEST_F(TempoMapTwoSpansTest, SpanAtTakesTheLastSpanStartingAtOrBefore) {
    // A quarter before the first span still gets that span. A null pointer comes back for a map
    // without spans, so callers must allow for it.
    EXPECT_EQ(twoSpans.spanAt(-1)->startQuarter(), 0.0);
    EXPECT_EQ(twoSpans.spanAt(3.99)->startQuarter(), 0.0);
    EXPECT_EQ(twoSpans.spanAt(4)->startQuarter(), 4.0);
    EXPECT_EQ(twoSpans.spanAt(50)->startQuarter(), 4.0);
}

TEST(TempoMapTest, EmptyMapAnswersZeroAndTheDefaultRate) {
    const TempoMap map({}, 0);
    EXPECT_TRUE(map.points().empty());
    EXPECT_EQ(map.millisecondsAt(3), 0.0);
    EXPECT_EQ(map.quarterAtMilliseconds(3), 0.0);
    EXPECT_EQ(map.durationMilliseconds(), 0.0);
    EXPECT_EQ(map.spanAt(1), nullptr);
    EXPECT_EQ(map.quarterBpmAt(1), 120.0);
}

TEST(TempoMapTest, ReelPulseOfTwoQuartersDoublesTheQuarterRate) {
    const TempoMap map({span(0, 8, 90, 2)}, 0);
    // 90 pulses of two quarters make 180 quarters a minute, so one quarter lasts 60000 / 180 ms.
    EXPECT_DOUBLE_EQ(map.quarterBpmAt(3), 180.0);
    EXPECT_NEAR(map.durationAt(1, 1), 1000.0 / 3.0, 1e-9);
}

TEST(TempoMapTest, ShortLastStepEndsOnTheSpanEnd) {
    // Eight full steps reach 1.0 and the last one is cut to 0.05, so the table ends exactly on the
    // span's end.
    const std::vector<double> expected{0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0, 1.05};
    EXPECT_EQ(quarters(TempoMap({span(0, 1.05, 120)}, 0)), expected);
    // A remainder of 5e-10 is too small to earn a point of its own, so the table stops at 1.0.
    EXPECT_EQ(quarters(TempoMap({span(0, 1.0000000005, 120)}, 0)).back(), 1.0);
}

TEST(TempoMapTest, QuartersBeforeTheFirstSpanMapToZero) {
    const TempoMap map({span(2, 4, 60)}, 0);
    // Time starts at the first span's start, not at quarter 0.
    EXPECT_EQ(map.millisecondsAt(2), 0.0);
    EXPECT_DOUBLE_EQ(map.millisecondsAt(3), 1000.0);
}

TEST(TempoMapTest, SmallGapBetweenSpansJoinsAtTheSecondStart) {
    const TempoMap map({span(0, 4, 120), span(4.00000005, 8, 120)}, 0);
    // A gap of 5e-8 passes as rounding, and the shared point moves to the second span's start. The
    // table of invalid spans below refuses a gap of 2e-7.
    EXPECT_EQ(map.points()[32].scoreQuarter(), 4.00000005);
    EXPECT_EQ(map.points().size(), 65u);
}

struct InvalidSpansCase {
    std::string name;
    std::vector<TempoSpan> spans;
    std::string message;
};

void PrintTo(const InvalidSpansCase& c, std::ostream* out) { *out << c.name; }

class TempoMapInvalidSpansTest : public ::testing::TestWithParam<InvalidSpansCase> {};

TEST_P(TempoMapInvalidSpansTest, RaisesFormatError) {
    const auto& c = GetParam();
    // EXPECT_THROW would check just the type; catching the exception lets the message be compared,
    // which tells the three kinds of refusal apart.
    try {
        TempoMap map(c.spans, 0);
        FAIL() << "built a map";
    } catch (const FormatException& error) {
        EXPECT_EQ(std::string(error.what()), c.message);
    }
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Spans, TempoMapInvalidSpansTest,
    ::testing::Values(
        InvalidSpansCase{"gap_of_2e_7",
                         {span(0, 4, 120), span(4.0000002, 8, 120)},
                         "Discontinuous tempo spans."},
        InvalidSpansCase{
            "overlap", {span(0, 4, 120), span(3, 8, 120)}, "Discontinuous tempo spans."},
        InvalidSpansCase{"end_equals_start", {span(2, 2, 120)}, "Invalid tempo span."},
        InvalidSpansCase{"reversed", {span(3, 2, 120)}, "Invalid tempo span."},
        InvalidSpansCase{"zero_pulse_length", {span(0, 2, 120, 0)}, "Invalid tempo span."},
        InvalidSpansCase{"pulse_below_a_sixteenth", {span(0, 2, 120, 0.2499)},
                         "Invalid tempo span."},
        InvalidSpansCase{"tiny_positive_pulse", {span(0, 2, 120, 1e-300)}, "Invalid tempo span."},
        InvalidSpansCase{"infinite_end", {span(0, inf, 120)}, "Invalid tempo span."},
        InvalidSpansCase{"nan_start", {span(nan, 2, 120)}, "Invalid tempo span."},
        InvalidSpansCase{"zero_rate", {span(0, 4, 0)}, "Display BPM must be finite and positive."},
        InvalidSpansCase{"nan_rate", {span(0, 4, nan)}, "Display BPM must be finite and positive."},
        InvalidSpansCase{"bad_second_span",
                         {span(0, 4, 120), span(4, 8, -60)},
                         "Display BPM must be finite and positive."}),
    [](const auto& info) { return info.param.name; });

class TempoMapRetimeTest : public ::testing::Test {
protected:
    TempoMap running{{span(0, 4, 120)}, 1};
    TempoMap slower{{span(0, 8, 60)}, 2};
    // Members are initialized in the order they are declared, so this must stay below the two maps
    // it is built from.
    TempoMap retimed = running.retimeAfter(slower, 4);
};

TEST_F(TempoMapRetimeTest, JoinsAtTheQuarterWithoutLosingTime) {
    const auto& points = retimed.points();
    // 32 old points lie before quarter 4, two at the join and 32 new ones after it.
    ASSERT_EQ(points.size(), 32u + 2u + 32u);
    EXPECT_EQ(points[31].scoreQuarter(), 3.875);
    // The join is stored twice with the same time, once with the old rate and once with the new,
    // so the rate changes at quarter 4 while the clock runs on at 2000 ms.
    EXPECT_EQ(points[32], TempoPoint(4, 2000, 120, 1));
    EXPECT_EQ(points[33], TempoPoint(4, 2000, 60, 1));
    EXPECT_EQ(points[34].scoreQuarter(), 4.125);
    // At 60 a quarter lasts 1000 ms, so an eighth of one adds 125 ms to the 2000 already played.
    EXPECT_DOUBLE_EQ(points[34].performedMs(), 2125.0);
    EXPECT_DOUBLE_EQ(retimed.durationMilliseconds(), 6000.0);
    EXPECT_DOUBLE_EQ(retimed.millisecondsAt(4), 2000.0);
    EXPECT_DOUBLE_EQ(retimed.millisecondsAt(2), 1000.0);
    EXPECT_DOUBLE_EQ(retimed.quarterAtMilliseconds(3000), 5.0);
}

TEST_F(TempoMapRetimeTest, TakesTheNewMapsSpansAndSeed) {
    EXPECT_TRUE(retimed.liveRetimed());
    EXPECT_EQ(retimed.spans(), slower.spans());
    EXPECT_EQ(retimed.grooveSeed(), 2);
    EXPECT_DOUBLE_EQ(retimed.quarterBpmAt(6), 60.0);
    // Before the join the old rate still reads from the points, although the spans are new.
    EXPECT_DOUBLE_EQ(retimed.quarterBpmAt(3.9), 120.0);
}

TEST_F(TempoMapRetimeTest, CanBeRetimedAgain) {
    const TempoMap faster({span(0, 8, 240)}, 3);
    const TempoMap twice = retimed.retimeAfter(faster, 6);
    // The first join is kept: 2000 ms up to quarter 4, then two quarters at 60. The last two
    // quarters at 240 add 500 ms, which gives the 4500 below.
    EXPECT_DOUBLE_EQ(twice.millisecondsAt(6), 4000.0);
    EXPECT_DOUBLE_EQ(twice.durationMilliseconds(), 4500.0);
    EXPECT_DOUBLE_EQ(twice.millisecondsAt(5), 3000.0);
}

TEST_F(TempoMapRetimeTest, ReplacementWithoutSpansIsRefused) {
    EXPECT_THROW(running.retimeAfter(TempoMap({}, 0), 2), StateError);
}

TEST(TempoPointTest, JsonKeepsKeyOrderAndRoundTrips) {
    const TempoPoint point(1.5, 750.25, 90, 2);
    const auto json = point.toJson();
    EXPECT_EQ(json.dump(),
              R"({"score_quarter":1.5,"performed_ms":750.25,"effective_pulse_bpm":90.0,)"
              R"("pulse_quarters":2.0})");
    EXPECT_EQ(TempoPoint::fromJson(json), point);
    EXPECT_THROW(TempoPoint::fromJson(nlohmann::ordered_json{{"score_quarter", "1"}}), TypeError);
}

TEST(TempoSpanTest, JsonRoundTripsWithAndWithoutGroups) {
    const TempoSpan plain(0, 3.5, 120, 1, 3.5);
    const TempoSpan grouped = plain.copyWith({.groupOffsets = std::vector<double>{0, 1, 2}});
    EXPECT_EQ(TempoSpan::fromJson(plain.toJson()), plain);
    EXPECT_EQ(TempoSpan::fromJson(grouped.toJson()), grouped);
    // An empty optional passed explicitly clears the groups, whereas a field left out of copyWith
    // keeps its value; the two must stay distinct.
    EXPECT_EQ(grouped.copyWith({.groupOffsets = std::optional<std::vector<double>>{}}), plain);
}

}  // namespace
}  // namespace reelvane::audio
