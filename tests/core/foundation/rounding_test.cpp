/*
 * Compares two ways of rounding halves, away from zero and to the even neighbour, and checks
 * rounding to six decimals.
 */
#include "core/foundation/rounding.h"

#include <gtest/gtest.h>

#include <string>

namespace reelvane {
namespace {

// The two rules differ only when the input lies exactly between two integers and the integer
// nearer zero is even: 2.5 gives 3 and 2, while 3.5 gives 4 under both.
struct RoundingCase {
    std::string name;
    double input;
    double awayFromZero;
    double halfEven;
};

class RoundingTest : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(RoundingTest, RoundsHalvesByTheirRule) {
    const auto& c = GetParam();
    EXPECT_EQ(roundHalfAwayFromZero(c.input), c.awayFromZero);
    EXPECT_EQ(roundHalfToEven(c.input), c.halfEven);
}

INSTANTIATE_TEST_SUITE_P(
    Halves, RoundingTest,
    ::testing::Values(RoundingCase{"positive_half_even_floor", 2.5, 3.0, 2.0},
                      RoundingCase{"positive_half_odd_floor", 3.5, 4.0, 4.0},
                      RoundingCase{"negative_half", -2.5, -3.0, -2.0},
                      RoundingCase{"negative_odd_half", -1.5, -2.0, -2.0},
                      RoundingCase{"below_half", 1.49, 1.0, 1.0},
                      RoundingCase{"above_half", 1.51, 2.0, 2.0},
                      RoundingCase{"zero_point_five", 0.5, 1.0, 0.0}),
    [](const auto& info) { return info.param.name; });

TEST(Round6Test, KeepsSixDecimals) {
    EXPECT_DOUBLE_EQ(round6(1.0 / 3.0), 0.333333);
    // 0.6666666... has to round up in the sixth place, so cutting off the digits would fail here.
    EXPECT_DOUBLE_EQ(round6(2.0 / 3.0), 0.666667);
}

}  // namespace
}  // namespace reelvane
