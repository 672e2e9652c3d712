/*
 * Fixes the output of the seeded draw functions, which map a seed, a serial and, for some, a salt
 * to a repeatable number. Golden values guard the mixing itself, and a sweep over serials guards
 * the ranges that callers scale from.
 */
#include "core/melody/fiddle_seeded_units.h"

#include <gtest/gtest.h>

#include <string>

namespace reelvane::melody {
namespace {

// Expected draws come from an independent implementation of the 31-bit mixing over unsigned
// 64-bit words (negative seeds and serials enter as their two's complement).
struct UnitCase {
    const char* name;
    std::int64_t seed;
    std::int64_t serial;
    std::uint64_t salt;
    double bow;
    double legato;
};

class FiddleSeededUnitTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(FiddleSeededUnitTest, BowAndLegatoUnitsMatchTheGoldenDraws) {
    const UnitCase& c = GetParam();
    EXPECT_NEAR(bowUnit(c.seed, c.serial, c.salt), c.bow, 1e-15);
    EXPECT_NEAR(legatoUnit(c.seed, c.serial, c.salt), c.legato, 1e-15);
}

// All-zero input mixes to 0 in both functions. The negative and wide rows check that the bits
// above the low 31 are handled as the reference handles them.
INSTANTIATE_TEST_SUITE_P(
    Draws, FiddleSeededUnitTest,
    ::testing::Values(UnitCase{"zero", 0, 0, 0, 0.0, 0.0},
                      UnitCase{"serialOne", 0, 1, 0, 0.10801861600671397, 0.38394494680687785},
                      UnitCase{"saltedSeed", 12345, 7, 0x27D4EB2D, 0.10299839780270084,
                               0.22046212758868933},
                      UnitCase{"negativeSeedWideSalt", -1, 1000, 0x9F53ACB4, 0.27009994659342335,
                               0.20737518602982163},
                      UnitCase{"highSeedNegativeSerial", (std::int64_t{1} << 40) + 9, -5, 682596607,
                               0.42188143739986267, 0.15165472030639648}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FiddleSeededUnitsTest, BetweenAndFastUnitMatchTheGoldenDraws) {
    // The arguments after the seed are the low and high bounds, then the serial; the result is a
    // whole number within the bounds.
    EXPECT_EQ(legatoBetween(0, 10, 25, 1, 2), 20);
    EXPECT_EQ(legatoBetween(12345, 20, 60, 7, 5), 37);
    EXPECT_EQ(legatoBetween(-1, 50, 80, 1000, 2), 73);
    EXPECT_NEAR(fastUnit(0, 0), 0.5183337148088808, 1e-15);
    EXPECT_NEAR(fastUnit(0, 1), 0.7390859845883879, 1e-15);
    EXPECT_NEAR(fastUnit(12345, 7), 0.022125581750209813, 1e-15);
    EXPECT_NEAR(fastUnit(-1, 1000), 0.3701380941481651, 1e-15);
}

TEST(FiddleSeededUnitsTest, DrawsStayInTheirRanges) {
    for (std::int64_t serial = -50; serial < 2000; ++serial) {
        const double legato = legatoUnit(77, serial, 0x777EC187);
        EXPECT_GE(legato, 0.0);
        EXPECT_LT(legato, 1.0);
        const int between = legatoBetween(77, 10, 25, serial, 5);
        EXPECT_GE(between, 10);
        EXPECT_LE(between, 25);
        const double bow = bowUnit(77, serial, 0x16D26E3B);
        EXPECT_GE(bow, 0.0);
        // Closed at 1, where the legato unit is half-open: scaling a count of steps by a unit of 1
        // lands one step past the top.
        EXPECT_LE(bow, 1.0);
    }
    // The 16-bit units may reach exactly 1: seed 63161 with serial 100 and this salt does.
    EXPECT_EQ(bowUnit(63161, 100, 0x9F53ACB4), 1.0);
}

}  // namespace
}  // namespace reelvane::melody
