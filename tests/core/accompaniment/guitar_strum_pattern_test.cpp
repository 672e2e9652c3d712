/*
 * Checks the strum that guitarPattern returns for a dance family, bar index, richness, seed and
 * bar length in quarters, and the rounding done by round4. A table of named cases pins complete
 * patterns stroke by stroke. The remaining tests deal with choices that depend on seed and bar, so
 * they check stroke counts, offsets and how neighbouring bars relate. Two small builders, down and
 * up, keep the expected strokes readable.
 */
#include "core/accompaniment/guitar_strum_pattern.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using set_builder::AccompanimentRichness;
using enum GuitarStringSet;

// Offsets are quarters from the bar start. The accent is relative and may be negative, so it
// shifts a base loudness and is not a velocity by itself.
GuitarStroke down(double offset, GuitarStringSet set, int accent) {
    return {offset, false, set, accent};
}
GuitarStroke up(double offset, GuitarStringSet set, int accent) {
    return {offset, true, set, accent};
}

// Drops direction, strings and accent for tests that care only about where the strokes fall.
std::vector<double> offsetsOf(const std::vector<GuitarStroke>& strokes) {
    std::vector<double> offsets;
    for (const GuitarStroke& stroke : strokes) offsets.push_back(stroke.offset);
    return offsets;
}

struct PatternCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores, as GoogleTest requires.
    std::string name;
    QString family;
    AccompanimentRichness richness;
    // Given in quarters, so a 9/8 slip jig bar is 4.5 and a 6/8 jig bar is 3.
    double barLength;
    std::vector<GuitarStroke> strokes;
};

class GuitarPatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(GuitarPatternTest, GivesTheFamilysStrum) {
    const PatternCase& c = GetParam();
    // Bar 3 and seed 99 are shared by all rows, so a row pins its strum at that one bar and seed
    // only.
    EXPECT_EQ(guitarPattern(c.family, 3, c.richness, 99, c.barLength), c.strokes);
}

// Several rows differ in one input to show its effect. The march repeats its middle stroke on each
// further beat when the bar grows from 2 to 4 quarters, the reel in a bar of 2 keeps just the
// strokes before offset 2, and the conservative setting removes the up-stroke from the triple
// pattern.
INSTANTIATE_TEST_SUITE_P(
    Families, GuitarPatternTest,
    testing::Values(
        PatternCase{"SlipJig",
                    "slip_jig",
                    AccompanimentRichness::session,
                    4.5,
                    {down(0, full, 7), up(1, top, -3), down(1.5, full, 3), up(2.5, top, -3),
                     down(3, full, 3), up(4, top, -3)}},
        PatternCase{"Polka",
                    "polka",
                    AccompanimentRichness::session,
                    2,
                    {down(0, full, 7), up(0.5, top, -4), down(1, full, 4), up(1.5, top, -4)}},
        PatternCase{"Waltz",
                    "waltz",
                    AccompanimentRichness::session,
                    3,
                    {down(0, bass, 6), down(1, middle, -1), up(2, top, -2)}},
        PatternCase{"Mazurka",
                    "mazurka",
                    AccompanimentRichness::session,
                    3,
                    {down(0, bass, 6), down(1, middle, 4), up(2, top, 2)}},
        PatternCase{"ConservativeWaltzKeepsItsDowns",
                    "triple",
                    AccompanimentRichness::conservative,
                    3,
                    {down(0, bass, 6), down(1, middle, -1)}},
        PatternCase{"Air", "air", AccompanimentRichness::session, 4, {down(0, full, 0)}},
        PatternCase{"TwoFourMarch",
                    "march",
                    AccompanimentRichness::session,
                    2,
                    {down(0, full, 7), down(1, middle, 1)}},
        PatternCase{"FourFourMarch",
                    "march",
                    AccompanimentRichness::session,
                    4,
                    {down(0, full, 7), down(1, middle, 1), down(2, middle, 1), down(3, middle, 1)}},
        PatternCase{"Reel",
                    "reel",
                    AccompanimentRichness::session,
                    4,
                    {down(0, full, 7), down(1, middle, -1), up(1.5, top, -3), down(2, full, 5),
                     down(3, middle, -1), up(3.5, top, -3)}},
        PatternCase{"HalfReelBar",
                    "reel",
                    AccompanimentRichness::session,
                    2,
                    {down(0, full, 7), down(1, middle, -1), up(1.5, top, -3)}},
        PatternCase{"ConservativeJig",
                    "jig",
                    AccompanimentRichness::conservative,
                    3,
                    {down(0, full, 7), down(1.5, full, 5)}}),
    [](const auto& info) { return info.param.name; });

TEST(GuitarPattern, SlideBarHasEightStrokesEndingUpAtFiveAndAHalf) {
    // A 12/8 bar is 6 quarters long, so the up-stroke at 5.5 falls on its last eighth.
    const std::vector<GuitarStroke> strokes =
        guitarPattern(u"slide", 0, AccompanimentRichness::session, 5, 6);
    ASSERT_EQ(strokes.size(), 8U);
    EXPECT_EQ(strokes.back(), up(5.5, top, -3));
}

// Finds a seed whose first jig variant is the one asked for.
std::int64_t seedWithJigVariant(std::size_t strokeCount, AccompanimentRichness richness) {
    // Variants are told apart by their stroke count in bar 0, so a count shared by two variants
    // would not identify one. The search is bounded; if no seed fits, it records a failure and
    // returns 0 so the caller can still finish.
    for (std::int64_t seed = 0; seed < 1000; ++seed) {
        if (guitarPattern(u"jig", 0, richness, seed, 3).size() == strokeCount) return seed;
    }
    ADD_FAILURE() << "no seed gives " << strokeCount << " strokes";
    return 0;
}

TEST(GuitarPattern, RichVariantOneJigStrikesEveryEighthWithoutFillIn) {
    const std::int64_t seed = seedWithJigVariant(6, AccompanimentRichness::rich);
    // The seed was found at bar 0 but is used at bar 1, which works because both bars of a pair
    // share their variant. Six strokes at half-quarter steps fill the 3-quarter bar.
    EXPECT_EQ(offsetsOf(guitarPattern(u"jig", 1, AccompanimentRichness::rich, seed, 3)),
              (std::vector<double>{0, 0.5, 1.0, 1.5, 2.0, 2.5}));
}

TEST(GuitarPattern, JigVariantsChangeOnlyAtEvenBars) {
    for (std::int64_t seed = 0; seed < 40; ++seed) {
        // Compares bars 0 and 1, then 2 and 3, up to 10 and 11.
        for (int bar = 0; bar < 12; bar += 2) {
            EXPECT_EQ(guitarPattern(u"jig", bar, AccompanimentRichness::session, seed, 3),
                      guitarPattern(u"jig", bar + 1, AccompanimentRichness::session, seed, 3));
        }
        // Bars 1 and 2 lie on either side of a pair boundary, and the pattern has to change there
        // for every seed tried.
        EXPECT_NE(guitarPattern(u"compound_duple", 1, AccompanimentRichness::session, seed, 3),
                  guitarPattern(u"compound_duple", 2, AccompanimentRichness::session, seed, 3));
    }
}

TEST(GuitarPattern, RichReelBarsFillTheOffBeatsOrStayPlain) {
    int filled = 0;
    for (int bar = 0; bar < 40; ++bar) {
        const std::vector<GuitarStroke> strokes =
            guitarPattern(u"reel", bar, AccompanimentRichness::rich, 7, 4);
        // Six strokes are the plain reel; any other count must be the full eight, with strokes
        // added at 0.5 and 2.5.
        if (strokes.size() == 6) continue;
        ++filled;
        EXPECT_EQ(offsetsOf(strokes), (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}));
        EXPECT_EQ(strokes[1], up(0.5, top, -5));
    }
    // The limits are wide on purpose: they require both kinds of bar to occur under one seed
    // without pinning the exact share.
    EXPECT_GT(filled, 10);
    EXPECT_LT(filled, 35);
}

TEST(GuitarPattern, RefusesABarLengthThatIsNotFinite) {
    // Infinity and NaN are tested separately because they behave differently in comparisons: every
    // finite offset is below infinity, while no offset compares as below NaN.
    EXPECT_THROW(guitarPattern(u"slip_jig", 0, AccompanimentRichness::session, 1,
                               std::numeric_limits<double>::infinity()),
                 FormatException);
    EXPECT_THROW(guitarPattern(u"reel", 0, AccompanimentRichness::session, 1,
                               std::numeric_limits<double>::quiet_NaN()),
                 FormatException);
}

TEST(GuitarPattern, Round4RoundsHalvesAwayFromZero) {
    // Scaled by 10000 the value is 1234.5, which goes to 1235. Rounding halves to even would give
    // 1234, and the negative case shows that the direction follows the sign.
    EXPECT_DOUBLE_EQ(round4(0.12345), 0.1235);
    EXPECT_DOUBLE_EQ(round4(-0.12345), -0.1235);
    EXPECT_DOUBLE_EQ(round4(2.5), 2.5);
}

}  // namespace
}  // namespace reelvane::accompaniment
