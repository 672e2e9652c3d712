/*
 * Pins two deterministic draws, which turn integers into a fraction, and a rounding function that
 * sends halves to the even neighbour. Known draws are compared for exact equality, so any change
 * to the mixing of seeds and tags shows up here. Further tests cover the properties callers can
 * build on: order and sign of the tags, the half-open unit interval, and which bits of a value
 * count. For rounding, the tables cover values near a half and at the limits of the 64-bit range.
 */
#include "core/arrangement/seeded_variation.h"

#include "core/arrangement/texture_plan.h"
#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace reelvane::arrangement {
namespace {

struct VariationCase {
    std::string name;
    std::int64_t seed;
    std::vector<std::int64_t> tags;
    double expected;
};

class SeededVariationTest : public testing::TestWithParam<VariationCase> {};

TEST_P(SeededVariationTest, GivesTheKnownDraw) {
    const VariationCase& c = GetParam();
    // EXPECT_EQ on doubles has no tolerance: the draw must match to the last bit, since a repeated
    // seed has to repeat its result.
    EXPECT_EQ(seededVariation(c.seed, c.tags), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    KnownValues, SeededVariationTest,
    testing::Values(VariationCase{"seed_zero_no_tags", 0, {}, 0.0},
                    VariationCase{"seed_one_tag_one", 1, {1}, 0.9670603119758507},
                    VariationCase{"three_tags", 12345, {10, 3, 7}, 0.8239535587584182},
                    VariationCase{"negative_seed_and_tag", -1, {-5}, 0.3514064503974119}),
    [](const auto& info) { return info.param.name; });

TEST(SeededVariationTest, SignAndOrderOfTagsMatter) {
    EXPECT_NE(seededVariation(7, {5}), seededVariation(7, {-5}));
    EXPECT_NE(seededVariation(7, {1, 2}), seededVariation(7, {2, 1}));
    // The same tags passed as a braced list and as an explicit vector must give the same draw.
    EXPECT_EQ(seededVariation(7, {1, 2}), seededVariation(7, std::vector<std::int64_t>{1, 2}));
}

TEST(SeededVariationTest, DrawsStayInTheUnitInterval) {
    // The seeds include both ends of the 64-bit range, where negating the minimum would overflow.
    for (std::int64_t seed : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-3},
                              std::int64_t{99}, std::numeric_limits<std::int64_t>::max()}) {
        for (std::int64_t tag = 0; tag < 200; ++tag) {
            const double value = seededVariation(seed, {tag, 31});
            // ASSERT stops at the first bad draw instead of reporting up to 800 of them. The upper
            // bound is exclusive because a draw of 1.0 scaled by a list's size would index one
            // past its end.
            ASSERT_GE(value, 0.0);
            ASSERT_LT(value, 1.0);
        }
    }
}

struct TextureVariationCase {
    std::string name;
    std::vector<std::int64_t> values;
    double expected;
};

class TextureVariationTest : public testing::TestWithParam<TextureVariationCase> {};

TEST_P(TextureVariationTest, GivesTheKnownDraw) {
    EXPECT_EQ(TexturePlan::variation(GetParam().values), GetParam().expected);
}

// An empty list is valid input and gives a small nonzero draw, unlike seededVariation, which gives
// exactly 0.0 for seed 0 without tags.
INSTANTIATE_TEST_SUITE_P(KnownValues, TextureVariationTest,
                         testing::Values(TextureVariationCase{"empty", {}, 0.0015972219407558441},
                                         TextureVariationCase{"one", {1}, 0.088770791888237},
                                         TextureVariationCase{"support_choice",
                                                              {12345, 0, 2, 1, 3, 1706},
                                                              0.5905280723236501}),
                         [](const auto& info) { return info.param.name; });

TEST(TextureVariationTest, OnlyTheLow31BitsOfEachValueCount) {
    // Bit 31 is the lowest bit that is ignored, so adding 2^31 to 12345 must change nothing.
    const std::int64_t high = std::int64_t{1} << 31;
    EXPECT_EQ(TexturePlan::variation({12345, 7}), TexturePlan::variation({12345 + high, 7}));
    // -1 has all bits set, so its low 31 bits are 0x7FFFFFFF; the 5 shifted by 40 touches ignored
    // bits alone.
    EXPECT_EQ(TexturePlan::variation({-1, 7}),
              TexturePlan::variation({0x7FFFFFFF + (std::int64_t{5} << 40), 7}));
    EXPECT_NE(TexturePlan::variation({12345, 7}), TexturePlan::variation({12346, 7}));
}

struct RoundCase {
    std::string name;
    double value;
    std::int64_t expected;
};

class PyRoundTest : public testing::TestWithParam<RoundCase> {};

TEST_P(PyRoundTest, RoundsHalvesToEven) {
    EXPECT_EQ(pyRound(GetParam().value), GetParam().expected);
}

// A value within a tiny distance of a half is treated as the half: 2.5000000000001 gives 2,
// although it lies above 2.5, while 2.6 gives 3. The largest row is 2^63 - 1024, the last double
// below 2^63.
INSTANTIATE_TEST_SUITE_P(
    Values, PyRoundTest,
    testing::Values(RoundCase{"two_and_a_half", 2.5, 2}, RoundCase{"three_and_a_half", 3.5, 4},
                    RoundCase{"minus_two_and_a_half", -2.5, -2},
                    RoundCase{"minus_three_and_a_half", -3.5, -4},
                    RoundCase{"just_below_a_half_counts_as_the_half", 2.4999999999999, 2},
                    RoundCase{"just_above_a_half_counts_as_the_half", 2.5000000000001, 2},
                    RoundCase{"above_the_half", 2.6, 3}, RoundCase{"below_the_half", 2.4, 2},
                    RoundCase{"negative_above_the_half", -2.6, -3},
                    RoundCase{"largest_below_the_range", 9223372036854774784.0,
                              std::int64_t{9223372036854774784}},
                    RoundCase{"bottom_of_the_range", -9223372036854775808.0,
                              std::numeric_limits<std::int64_t>::min()}),
    [](const auto& info) { return info.param.name; });

TEST(PyRoundTest, RefusesValuesWithoutAnInteger) {
    // NaN and the infinities raise ArgumentError; finite values outside the 64-bit range raise
    // RangeError.
    EXPECT_THROW(pyRound(std::nan("")), ArgumentError);
    EXPECT_THROW(pyRound(std::numeric_limits<double>::infinity()), ArgumentError);
    EXPECT_THROW(pyRound(-std::numeric_limits<double>::infinity()), ArgumentError);
    // This is 2^63, one more than the largest int64. Converting that maximum to double rounds up
    // to the same value, so the bound has to exclude it.
    EXPECT_THROW(pyRound(9223372036854775808.0), RangeError);
    EXPECT_THROW(pyRound(-1e19), RangeError);
}

}  // namespace
}  // namespace reelvane::arrangement
