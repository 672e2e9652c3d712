/*
 * Exercises the static rules that turn a dance name, a meter and a bar's JSON into a dance family,
 * beat groups, a tempo pulse and accent positions. Most rules are checked through tables: a case
 * struct holds the input and the expected result, one parameterized test runs the call, and the
 * case name becomes the test's suffix. Lengths and offsets are in quarter notes, so one unit of a
 * meter lasts 4 / denominator. Bad meters and NaN have defined results here, not exceptions.
 */
#include "core/audio/musical_context.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::audio {
namespace {

using nlohmann::ordered_json;

TEST(NormalizeDance, CollapsesDashesUnderscoresAndBlanks) {
    EXPECT_EQ(MusicalContext::normalizeDance(u"Slip-Jig"), "slip jig");
    EXPECT_EQ(MusicalContext::normalizeDance(u"barn_dance"), "barn dance");
    // The run of space, dash, underscore and space inside the name becomes one space, and blanks
    // or dashes at either end are dropped.
    EXPECT_EQ(MusicalContext::normalizeDance(u"  Set -_ Dance\t"), "set dance");
    EXPECT_EQ(MusicalContext::normalizeDance(u"--Reel__"), "reel");
    EXPECT_EQ(MusicalContext::normalizeDance(u""), "");
    // Blanks are judged by Unicode, not ASCII: the no-break space, the em space and the next-line
    // control character all count.
    EXPECT_EQ(MusicalContext::normalizeDance(u"\u00A0Slip\u2003Jig\u0085"), "slip jig");
}

// Field order matters, because the cases below are brace-initialized by position. The name must be
// unique in its suite and hold only letters, digits and underscores, since GoogleTest builds the
// test name from it.
struct FamilyCase {
    std::string name;
    QString dance;
    int numerator;
    int denominator;
    QString family;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so a
// failure shows the case name instead of a dump of the object's bytes.
void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }

class ResolveDanceFamilyTest : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(ResolveDanceFamilyTest, NameFirstThenMeter) {
    const auto& c = GetParam();
    EXPECT_EQ(MusicalContext::resolveDanceFamily(c.dance, c.numerator, c.denominator), c.family);
}

// The telling cases are those where name and meter disagree. "Slip Jig" in 4/4 stays slip_jig, but
// "Reel" in 6/8, 9/8 or 12/8 yields the compound family, so there the meter outranks the reel
// name. Matching also differs by name: "Fair" does not count as an air, while "Reels" still counts
// as a reel. "strathspey reel" resolves to reel although "Strathspeys" alone is a strathspey.
// Without a known name the meter decides, and "Highland" in 4/4 ends as unknown.
INSTANTIATE_TEST_SUITE_P(
    Rules, ResolveDanceFamilyTest,
    ::testing::Values(FamilyCase{"slow_air", "Slow Air", 3, 4, "air"},
                      FamilyCase{"air_alone", "Air", 4, 4, "air"},
                      FamilyCase{"air_inside_word_is_not_air", "Fair", 4, 4, "unknown"},
                      FamilyCase{"slip_jig_name_beats_meter", "Slip Jig", 4, 4, "slip_jig"},
                      FamilyCase{"hop_jig", "hop-jig", 9, 8, "slip_jig"},
                      FamilyCase{"single_jig", "Single_Jig", 6, 8, "single_jig"},
                      FamilyCase{"three_two_dashed", "Three-Two", 3, 2, "three_two"},
                      FamilyCase{"three_two_hornpipe", "three two hornpipe", 3, 2, "three_two"},
                      FamilyCase{"strathspeys_plural", "Strathspeys", 4, 4, "strathspey"},
                      FamilyCase{"strathspey_reel_is_reel", "strathspey reel", 4, 4, "reel"},
                      FamilyCase{"slide", "Slide", 12, 8, "slide"},
                      FamilyCase{"march", "March", 2, 4, "march"},
                      FamilyCase{"hornpipe", "Hornpipe", 4, 4, "hornpipe"},
                      FamilyCase{"barn_dance_spaced", "Barn Dance", 4, 4, "barn_dance"},
                      FamilyCase{"polka", "Polka", 2, 4, "polka"},
                      FamilyCase{"mazurka", "Mazurka", 3, 4, "mazurka"},
                      FamilyCase{"waltz", "Waltz", 3, 4, "waltz"},
                      FamilyCase{"jig", "Jig", 6, 8, "jig"},
                      FamilyCase{"reel_in_six_eight", "Reel", 6, 8, "compound_duple"},
                      FamilyCase{"reel_in_nine_eight", "Reel", 9, 8, "compound_triple"},
                      FamilyCase{"reel_in_twelve_eight", "Reel", 12, 8, "compound_quadruple"},
                      FamilyCase{"reel", "Reel", 4, 4, "reel"},
                      FamilyCase{"reels_contains_reel", "Reels", 2, 2, "reel"},
                      FamilyCase{"meter_nine_eight", "", 9, 8, "compound_triple"},
                      FamilyCase{"meter_twelve_eight", "", 12, 8, "compound_quadruple"},
                      FamilyCase{"meter_six_eight", "Highland", 6, 8, "compound_duple"},
                      FamilyCase{"meter_three_four", "", 3, 4, "triple"},
                      FamilyCase{"meter_two_four", "", 2, 4, "simple_duple"},
                      FamilyCase{"empty_cut_time", "", 2, 2, "cut_time"},
                      FamilyCase{"highland_four_four_unknown", "Highland", 4, 4, "unknown"}),
    [](const auto& info) { return info.param.name; });

struct BarFamilyCase {
    std::string name;
    QString dance;
    int numerator;
    int denominator;
    ordered_json bar;
    QString family;
};

void PrintTo(const BarFamilyCase& c, std::ostream* out) { *out << c.name; }

class BarDanceFamilyTest : public ::testing::TestWithParam<BarFamilyCase> {};

TEST_P(BarDanceFamilyTest, WrittenGroupsNameTheBarByItsMeter) {
    const auto& c = GetParam();
    EXPECT_EQ(MusicalContext::barDanceFamily(c.dance, c.numerator, c.denominator, c.bar), c.family);
}

// Shared by cases in several meters. Its own text says 6/8, yet the 9/8 case expects
// compound_triple, so the numerator and denominator passed as arguments decide, not this text.
const ordered_json kGrouped = {{"meter", "6/8"}, {"meter_groups", {3, 3}}};

// Without groups, or with null ones, the name rule applies and a 6/8 jig stays a jig. Once groups
// are written, the meter names the bar unless the dance is one that keeps its family there: a
// waltz in 3/4 stays waltz, while a jig in 3/4 becomes triple. A slip jig in 9/8 loses its own
// name and becomes compound_triple. Meters with no matching rule, such as 7/8 or a jig in 4/4,
// give written_groups.
INSTANTIATE_TEST_SUITE_P(
    Bars, BarDanceFamilyTest,
    ::testing::Values(
        BarFamilyCase{"jig_without_groups", "Jig", 6, 8, ordered_json::object(), "jig"},
        BarFamilyCase{"null_groups_count_as_absent", "Jig", 6, 8,
                      ordered_json{{"meter_groups", nullptr}}, "jig"},
        BarFamilyCase{"jig_with_groups", "Jig", 6, 8, kGrouped, "compound_duple"},
        BarFamilyCase{"single_jig_keeps_family", "Single Jig", 6, 8, kGrouped, "single_jig"},
        BarFamilyCase{"nine_eight", "Slip Jig", 9, 8, kGrouped, "compound_triple"},
        BarFamilyCase{"twelve_eight", "Slide", 12, 8, kGrouped, "compound_quadruple"},
        BarFamilyCase{"waltz_keeps_family", "Waltz", 3, 4, kGrouped, "waltz"},
        BarFamilyCase{"three_four_otherwise_triple", "Jig", 3, 4, kGrouped, "triple"},
        BarFamilyCase{"polka_keeps_family", "Polka", 2, 4, kGrouped, "polka"},
        BarFamilyCase{"two_four_otherwise", "Reel", 2, 4, kGrouped, "simple_duple"},
        BarFamilyCase{"hornpipe_in_four_four", "Hornpipe", 4, 4, kGrouped, "hornpipe"},
        BarFamilyCase{"barn_dance_cut_time", "Barndance", 2, 2, kGrouped, "barn_dance"},
        BarFamilyCase{"jig_in_four_four", "Jig", 4, 4, kGrouped, "written_groups"},
        BarFamilyCase{"odd_meter", "Reel", 7, 8, kGrouped, "written_groups"}),
    [](const auto& info) { return info.param.name; });

struct MeterCase {
    std::string name;
    ordered_json bar;
    Meter expected;
};

void PrintTo(const MeterCase& c, std::ostream* out) { *out << c.name; }

class MeterFromBarTest : public ::testing::TestWithParam<MeterCase> {};

TEST_P(MeterFromBarTest, ReadsTheMeterTextWithDefaults) {
    // The defaults 5 and 16 occur in none of the meter texts, so a default in the result cannot be
    // mistaken for a parsed number.
    EXPECT_EQ(MusicalContext::meterFromBar(GetParam().bar, 5, 16), GetParam().expected);
}

// Two kinds of failure are kept apart. Text that does not match as a whole, such as "3/x" or
// "6/8/8", drops both numbers and gives 5/16. Text that matches but holds a number too large to
// store replaces that number alone, so "99999999999/8" gives 5/8. A zero is a readable number and
// is kept.
INSTANTIATE_TEST_SUITE_P(
    Bars, MeterFromBarTest,
    ::testing::Values(
        MeterCase{"blanks_around", ordered_json{{"meter", " 9 / 8 "}}, Meter{9, 8}},
        MeterCase{"common_time", ordered_json{{"meter", "C"}}, Meter{4, 4}},
        MeterCase{"cut_time", ordered_json{{"meter", "C|"}}, Meter{2, 2}},
        MeterCase{"zero_kept", ordered_json{{"meter", "0/4"}}, Meter{0, 4}},
        MeterCase{"failed_match_drops_both", ordered_json{{"meter", "3/x"}}, Meter{5, 16}},
        MeterCase{"absent", ordered_json::object(), Meter{5, 16}},
        MeterCase{"null", ordered_json{{"meter", nullptr}}, Meter{5, 16}},
        MeterCase{"too_large_numerator_defaults_alone", ordered_json{{"meter", "99999999999/8"}},
                  Meter{5, 8}},
        MeterCase{"trailing_text_refused", ordered_json{{"meter", "6/8/8"}}, Meter{5, 16}}),
    [](const auto& info) { return info.param.name; });

TEST(GroupOffsets, StartsOfGroupsInQuarters) {
    EXPECT_EQ(MusicalContext::groupOffsets({3, 3}, 8), (std::vector<double>{0, 1.5}));
    // A group starts at the sum of the groups before it times 4 / denominator: 0, then 2 * 0.5 =
    // 1, then 4 * 0.5 = 2. The last group's own length does not show in the result.
    EXPECT_EQ(MusicalContext::groupOffsets({2, 2, 3}, 8), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(MusicalContext::groupOffsets({1, 1, 1}, 2), (std::vector<double>{0, 2, 4}));
    EXPECT_TRUE(MusicalContext::groupOffsets({}, 8).empty());
}

TEST(GroupOffsets, ZeroDenominatorIsOneUndividedGroup) {
    // A unit of 4 / 0 quarters has no finite length, so the result must fall back to the single
    // start at 0.
    EXPECT_EQ(MusicalContext::groupOffsets({3}, 0), (std::vector<double>{0}));
}

struct GroupsCase {
    std::string name;
    int numerator;
    int denominator;
    std::vector<double> offsets;
    double barQuarters;
    std::vector<int> expected;
};

void PrintTo(const GroupsCase& c, std::ostream* out) { *out << c.name; }

class WrittenMeterGroupsTest : public ::testing::TestWithParam<GroupsCase> {};

TEST_P(WrittenMeterGroupsTest, GroupsTheBar) {
    const auto& c = GetParam();
    EXPECT_EQ(
        MusicalContext::writtenMeterGroups(c.numerator, c.denominator, c.offsets, c.barQuarters),
        c.expected);
}

// Comparisons with NaN are false, so a check that merely rejects values above or below a limit
// would let it through. The group and accent tables both use it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// In 7/8 the starts 0, 1, 2 in a bar of 3.5 quarters leave gaps of 1, 1 and 1.5, which are 2, 2
// and 3 eighths. If a group is a lone eighth, or a start is off the eighth grid (1.1 / 0.5 = 2.2),
// the whole bar becomes one group of the numerator. 6/8 and 12/8 split into threes and 4/4 into
// single quarters, whatever the offsets say.
INSTANTIATE_TEST_SUITE_P(
    Bars, WrittenMeterGroupsTest,
    ::testing::Values(GroupsCase{"seven_eight_two_two_three", 7, 8, {0, 1, 2}, 3.5, {2, 2, 3}},
                      GroupsCase{"group_of_one_eighth_refused", 7, 8, {0, 0.5}, 3.5, {7}},
                      GroupsCase{"over_long_bar", 5, 4, {0, 2}, 4.5, {5}},
                      GroupsCase{"five_four_two_three", 5, 4, {0, 2}, 5, {2, 3}},
                      GroupsCase{"off_grid_group", 7, 8, {0, 1.1}, 3.5, {7}},
                      GroupsCase{"six_eight_ignores_offsets", 6, 8, {0, 0.5}, 3, {3, 3}},
                      GroupsCase{"twelve_eight", 12, 8, {}, 6, {3, 3, 3, 3}},
                      GroupsCase{"four_four_in_quarters", 4, 4, {0, 3}, 4, {1, 1, 1, 1}},
                      GroupsCase{"three_two_in_halves", 3, 2, {}, 6, {1, 1, 1}},
                      GroupsCase{"zero_denominator", 3, 0, {0, 1}, 3, {3}},
                      GroupsCase{"nan_length", 7, 8, {0, 1, 2}, kNaN, {7}}),
    [](const auto& info) { return info.param.name; });

TEST(WrittenMeterGroups, RecoversGroupsFromTheirOwnOffsets) {
    // The totals are 7, 7, 5 and 11 eighths, which avoids 6 and 12, where the groups are fixed in
    // threes and the offsets would not be read.
    for (const std::vector<int>& groups :
         {std::vector<int>{2, 2, 3}, {3, 2, 2}, {3, 2}, {2, 3, 2, 2, 2}}) {
        int n = 0;
        for (int g : groups) n += g;
        // 4.0 forces floating-point division: 7 eighths give 3.5 quarters, where integer division
        // would give 3.
        const double length = 4.0 * n / 8;
        EXPECT_EQ(MusicalContext::writtenMeterGroups(n, 8, MusicalContext::groupOffsets(groups, 8),
                                                     length),
                  groups);
    }
}

struct PulseCase {
    std::string name;
    QString dance;
    int numerator;
    int denominator;
    double pulse;
    int countIn;
    double accentSpacing;
};

void PrintTo(const PulseCase& c, std::ostream* out) { *out << c.name; }

class MusicalContextPulseTest : public ::testing::TestWithParam<PulseCase> {};

TEST_P(MusicalContextPulseTest, PulseCountInAndAccents) {
    const auto& c = GetParam();
    // Exact comparison works for these doubles because the expected lengths, such as 1.5 and 0.25,
    // have exact binary forms.
    EXPECT_EQ(MusicalContext::tempoPulseQuarters(c.dance, c.numerator, c.denominator), c.pulse);
    EXPECT_EQ(MusicalContext::countInPulsesPerBar(c.dance, c.numerator, c.denominator), c.countIn);
    EXPECT_EQ(MusicalContext::scoreAccentSpacing(c.dance, c.numerator, c.denominator),
              c.accentSpacing);
}

INSTANTIATE_TEST_SUITE_P(
    Meters, MusicalContextPulseTest,
    ::testing::Values(PulseCase{"reel_four_four", "Reel", 4, 4, 2, 2, 2},
                      PulseCase{"reels_not_reel_like", "Reels", 4, 4, 1, 4, 2},
                      PulseCase{"reel_cut_time", "reel", 2, 2, 2, 2, 2},
                      PulseCase{"hornpipe", "Hornpipe", 4, 4, 2, 2, 2},
                      PulseCase{"barn_dance_spaced", "Barn Dance", 4, 4, 2, 2, 2},
                      PulseCase{"unnamed_four_four", "", 4, 4, 1, 4, 2},
                      PulseCase{"jig", "Jig", 6, 8, 1.5, 2, 1.5},
                      PulseCase{"slip_jig", "Slip Jig", 9, 8, 1.5, 3, 1.5},
                      PulseCase{"slide", "Slide", 12, 8, 1.5, 4, 1.5},
                      PulseCase{"waltz", "Waltz", 3, 4, 1, 3, 3},
                      PulseCase{"polka", "Polka", 2, 4, 1, 2, 2},
                      PulseCase{"three_two", "Three-Two", 3, 2, 2, 3, 2},
                      PulseCase{"reel_spacing_in_two_four", "Reel", 2, 4, 1, 2, 1},
                      PulseCase{"four_two_halves", "", 4, 2, 1, 8, 4},
                      PulseCase{"three_eight", "", 3, 8, 1, 2, 1.5},
                      PulseCase{"one_sixteenth_clamped_up", "", 1, 16, 1, 1, 0.25},
                      PulseCase{"thirty_two_four_clamped", "", 32, 4, 1, 16, 32},
                      PulseCase{"zero_numerator", "Reel", 0, 4, 1, 4, 2},
                      PulseCase{"zero_denominator", "", 4, 0, 1, 4, 2},
                      PulseCase{"three_over_zero", "", 3, 0, 1, 4, 2}),
    [](const auto& info) { return info.param.name; });

struct AccentCase {
    std::string name;
    double offset;
    double barQuarters;
    double spacing;
    // Empty means no accent at this offset. Index 0 is a real accent, the bar line, so the two
    // must not be confused.
    std::optional<int> expected;
};

void PrintTo(const AccentCase& c, std::ostream* out) { *out << c.name; }

class ScoreAccentIndexTest : public ::testing::TestWithParam<AccentCase> {};

TEST_P(ScoreAccentIndexTest, NumbersAccentsWithinTolerance) {
    const auto& c = GetParam();
    EXPECT_EQ(MusicalContext::scoreAccentIndex(c.offset, c.barQuarters, c.spacing), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, ScoreAccentIndexTest,
    ::testing::Values(AccentCase{"bar_line", 0, 3, 1.5, 0},
                      AccentCase{"just_before_second", 1.495, 3, 1.5, 1},
                      AccentCase{"too_far_after_second", 1.52, 3, 1.5, std::nullopt},
                      AccentCase{"bar_end_is_no_accent", 3.0, 3, 1.5, std::nullopt},
                      AccentCase{"slightly_before_bar_line", -0.005, 3, 1.5, 0},
                      AccentCase{"before_bar", -1.5, 3, 1.5, std::nullopt},
                      AccentCase{"zero_spacing", 0, 0, 0, std::nullopt},
                      AccentCase{"nan_offset", kNaN, 3, 1.5, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::audio
