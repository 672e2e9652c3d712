/*
 * Checks how dance names are reduced to tempo families, which base rate a family gets under each
 * profile, and how rates are shown as text. A name is first matched to a family key, which then
 * selects an entry in the table of the given profile. Legacy behaviour is covered on its own
 * because that table has no entry for unknown and needs the other dances of the set to settle a
 * rate.
 */
#include "core/audio/dance_tempo_profiles.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace reelvane::audio {
namespace {

struct FamilyCase {
    std::string name;
    QString dance;
    QString family;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }

class DanceTempoFamilyTest : public ::testing::TestWithParam<FamilyCase> {};

// Case, blanks, hyphens and underscores are dropped before the whole name is compared. "Jig Reel"
// therefore becomes jigreel, which contains two known names but equals neither, and "Reels" is
// unknown although "Strathspeys" is matched.
TEST_P(DanceTempoFamilyTest, MatchesCompactNameExactly) {
    EXPECT_EQ(DanceTempoProfiles::family(GetParam().dance), GetParam().family);
}

INSTANTIATE_TEST_SUITE_P(Names, DanceTempoFamilyTest,
                         ::testing::Values(FamilyCase{"double_jig", "Double Jig", "jig"},
                                           FamilyCase{"single_jig_is_jig", "single-jig", "jig"},
                                           FamilyCase{"heavy_jig", "Heavy_Jig", "jig"},
                                           FamilyCase{"slip_jig_dashed", "Slip-Jig", "slip_jig"},
                                           FamilyCase{"slip_jig_key", "slip_jig", "slip_jig"},
                                           FamilyCase{"hop_jig", "Hop Jig", "slip_jig"},
                                           FamilyCase{"barndance", "Barndance", "barn_dance"},
                                           FamilyCase{"three_two_hornpipe", "Three-Two Hornpipe",
                                                      "three_two"},
                                           FamilyCase{"strathspeys", "Strathspeys", "strathspey"},
                                           FamilyCase{"reel", " REEL ", "reel"},
                                           FamilyCase{"mazurka", "Mazurka", "mazurka"},
                                           FamilyCase{"reels_not_exact", "Reels", "unknown"},
                                           FamilyCase{"set_dance", "Set Dance", "unknown"},
                                           FamilyCase{"jig_reel", "Jig Reel", "unknown"},
                                           FamilyCase{"empty", "", "unknown"}),
                         [](const auto& info) { return info.param.name; });

// A key has to work wherever a dance name does: slip_jig loses its underscore for the comparison
// and must still come back with it.
TEST(DanceTempoProfiles, EveryFamilyKeyMapsToItself) {
    for (const QStringView key : DanceTempoProfiles::familyKeys) {
        EXPECT_EQ(DanceTempoProfiles::family(key), key.toString()) << key.toString().toStdString();
    }
}

TEST(DanceTempoProfiles, BaseForReadsTheProfileTable) {
    const QString current = DanceTempoProfiles::currentProfile.toString();
    const QString legacy = DanceTempoProfiles::legacyProfile.toString();
    // Hornpipe and slide have different rates in the two tables, so reading the wrong one can't go
    // unnoticed.
    EXPECT_EQ(DanceTempoProfiles::baseFor(u"Hornpipe", {}, current), 75);
    EXPECT_EQ(DanceTempoProfiles::baseFor(u"Hornpipe", {}, legacy), 90);
    EXPECT_EQ(DanceTempoProfiles::baseFor(u"Slide", {}, current), 120);
    EXPECT_EQ(DanceTempoProfiles::baseFor(u"Slide", {}, legacy), 145);
}

// Under legacy the lowest rate among the set's known dances is used: jig 120 and reel 90 give 90,
// jig and polka 135 give 120. With no known dance in the set, or no set at all, the result is 90.
// The current table has its own entry for unknown, so there the set is ignored and the answer is
// 100.
TEST(DanceTempoProfiles, UnknownFamilyUnderLegacyTakesSlowestOfTheSet) {
    const QString legacy = DanceTempoProfiles::legacyProfile.toString();
    EXPECT_EQ(DanceTempoProfiles::baseFor(u"Set Dance", {"Jig", "Reel"}, legacy), 90);
    EXPECT_EQ(DanceTempoProfiles::baseFor(u"Set Dance", {"Jig", "Polka"}, legacy), 120);
    EXPECT_EQ(DanceTempoProfiles::baseFor(u"Set Dance", {"Set Dance"}, legacy), 90);
    EXPECT_EQ(DanceTempoProfiles::baseFor(u"Set Dance", {}, legacy), 90);
    EXPECT_EQ(
        DanceTempoProfiles::baseFor(u"Set Dance", {"Jig"}, DanceTempoProfiles::currentProfile),
        100);
}

// A lookup accepts a profile it doesn't know, whereas restoreVersion throws for one.
TEST(DanceTempoProfiles, UnrecognisedProfileReadsTheLegacyTable) {
    EXPECT_EQ(DanceTempoProfiles::baseFor(u"Jig", {}, u"some_future_profile"), 120);
}

// DanceBpmDefaults derives its limits from these numbers, and its test keeps the same list as
// kProductBases, so a changed rate has to be updated in both.
TEST(DanceTempoProfiles, ProductBasesDepartFromCurrentInSixFamilies) {
    const FamilyBpmMap expected{{"jig", 110},       {"reel", 90},        {"slip_jig", 115},
                                {"slide", 120},     {"polka", 135},      {"hornpipe", 75},
                                {"barn_dance", 90}, {"waltz", 150},      {"mazurka", 150},
                                {"march", 150},     {"strathspey", 140}, {"three_two", 100},
                                {"unknown", 100}};
    EXPECT_EQ(DanceTempoProfiles::productBases(), expected);
}

// A missing version means legacy, but an unknown id must be refused rather than read as legacy.
// The message is compared too, which is why EXPECT_THROW is not enough here.
TEST(DanceTempoProfiles, RestoreVersionKeepsKnownIds) {
    const QString current = DanceTempoProfiles::currentProfile.toString();
    const QString legacy = DanceTempoProfiles::legacyProfile.toString();
    EXPECT_EQ(DanceTempoProfiles::restoreVersion(std::nullopt), legacy);
    EXPECT_EQ(DanceTempoProfiles::restoreVersion(current), current);
    EXPECT_EQ(DanceTempoProfiles::restoreVersion(legacy), legacy);
    try {
        DanceTempoProfiles::restoreVersion(QString("reelvane_dance_bpm_v9"));
        ADD_FAILURE() << "unknown profile accepted";
    } catch (const FormatException& error) {
        EXPECT_STREQ(error.what(), "Unsupported dance tempo profile.");
    }
}

struct FormatCase {
    std::string name;
    double bpm;
    QString text;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class DanceTempoFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DanceTempoFormatTest, OneDecimalOrWhole) {
    EXPECT_EQ(DanceTempoProfiles::format(GetParam().bpm), GetParam().text);
}

// Rounding comes before the choice between one decimal and none: 99.96 becomes 100.0 and loses its
// decimal. 0.25 is exact in binary, so it is a true tie and shows that ties go away from zero, not
// to the even 0.2. -0.04 rounds to negative zero, which must not print a minus sign.
INSTANTIATE_TEST_SUITE_P(Rates, DanceTempoFormatTest,
                         ::testing::Values(FormatCase{"whole", 120, "120"},
                                           FormatCase{"half", 112.5, "112.5"},
                                           FormatCase{"rounds_up_to_whole", 99.96, "100"},
                                           FormatCase{"rounds_down", 87.54, "87.5"},
                                           FormatCase{"repeating", 380.0 / 3.0, "126.7"},
                                           FormatCase{"half_tenth_away_from_zero", 0.25, "0.3"},
                                           FormatCase{"near_zero", 0.04, "0"},
                                           FormatCase{"near_zero_negative", -0.04, "0"}),
                         [](const auto& info) { return info.param.name; });

// Infinity has no decimal form, so format throws instead of returning a text that could end up on
// display.
TEST(DanceTempoProfiles, FormatRefusesInfinity) {
    EXPECT_THROW(DanceTempoProfiles::format(std::numeric_limits<double>::infinity()),
                 ArgumentError);
}

}  // namespace
}  // namespace reelvane::audio
