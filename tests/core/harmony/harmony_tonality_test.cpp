/*
 * Feeds small weighted melodies to tonality and checks which mode it settles on and how sure it
 * is. The builders put nearly all the weight on the tonic and vary only the degree that tells two
 * modes apart: the seventh for major against mixolydian, the sixth for aeolian against dorian. The
 * cases sit close to either side of the limits, so a changed threshold turns one of them over. The
 * key declared on the notes is checked apart from the effective key that the melody leads to.
 */
#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "core/harmony/harmony_engine_detail.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::harmony::detail {
namespace {

using audio::HarmonyKey;
using audio::HarmonyMode;

// A melody note as the tonal analysis sees it: pitch, analysis weight, and whether it is strong.
Note tone(std::optional<int> pitch, double weight, bool strong, const char* key) {
    Note note;
    note.pitch = pitch;
    // The same for all notes, so the cases differ in weight and not in length.
    note.duration = 0.5;
    // A rest gets no weight whatever the caller passes, so it cannot count for a mode.
    note.weight = pitch ? weight : 0.0;
    // Strength is expressed through the metric value: 1.0 for a strong note, 0.3 for a weak one.
    note.metric = strong ? 1.0 : 0.3;
    note.key = QString::fromLatin1(key);
    return note;
}

struct TonalityCase {
    std::string name;
    std::vector<Note> notes;
    HarmonyKey declared;
    HarmonyKey effective;
    double confidence;
};

// Makes a failing case show its name instead of a dump of the struct's bytes.
void PrintTo(const TonalityCase& c, std::ostream* out) { *out << c.name; }

class HarmonyTonalityTest : public ::testing::TestWithParam<TonalityCase> {};

TEST_P(HarmonyTonalityTest, SettlesTheModeTheMelodyLeansOn) {
    const auto& c = GetParam();
    // The bounds 4.0 and 36.0 are not derived from the notes; the checks below expect them back
    // unchanged.
    const TonalRegion region = tonality(c.notes, 4.0, 36.0);
    EXPECT_EQ(region.declaredKey(), c.declared);
    EXPECT_EQ(region.effectiveKey(), c.effective);
    EXPECT_DOUBLE_EQ(region.modeConfidence(), c.confidence);
    EXPECT_DOUBLE_EQ(region.startQuarter(), 4.0);
    EXPECT_DOUBLE_EQ(region.endQuarter(), 36.0);
}

// D major: the flat seventh is C (72), the major seventh C sharp (73), the tonic D (62).
std::vector<Note> dMajorWithSevenths(double flatSeventhEach, int strongFlatSevenths, double majorSeventh) {
    // The tonic takes what the sevenths leave, so the total stays at 10 and shares are easy to
    // read: two flat sevenths of 0.5 make 10 percent, two of 0.35 make 7 percent.
    std::vector<Note> notes{tone(62, 10.0 - 2 * flatSeventhEach - majorSeventh, true, "D")};
    // The flat seventh is split over two notes so that a case can make both, one or neither of
    // them strong without changing the weight.
    for (int i = 0; i < 2; ++i) notes.push_back(tone(72, flatSeventhEach, i < strongFlatSevenths, "D"));
    if (majorSeventh > 0) notes.push_back(tone(73, majorSeventh, false, "D"));
    return notes;
}

std::vector<Note> withKey(std::vector<Note> notes, const char* key) {
    // The parameter is a copy, so the caller's notes keep their own key.
    for (Note& note : notes) note.key = QString::fromLatin1(key);
    return notes;
}

// A aeolian: the minor sixth is F (65), the major sixth F sharp (66), the tonic A (69).
std::vector<Note> aMinor(const char* key, double minorSixth, double majorSixth) {
    // Here the tonic stays at 10 and the sixth is added on top: a sixth of 2.0 is about 17 percent
    // of 12, one of 0.2 about 2 percent of 10.2.
    std::vector<Note> notes{tone(69, 10.0, true, key)};
    // The two notes lie an octave apart, 65 and 77, with half the weight each, so the sixth only
    // adds up if pitches are counted by pitch class.
    if (minorSixth > 0) notes.push_back(tone(65, minorSixth / 2, true, key));
    if (minorSixth > 0) notes.push_back(tone(77, minorSixth / 2, true, key));
    if (majorSixth > 0) notes.push_back(tone(66, majorSixth / 2, true, key));
    if (majorSixth > 0) notes.push_back(tone(78, majorSixth / 2, true, key));
    return notes;
}

// The threefold rule shows in two cases with a flat seventh of 1.0 in all: against a major seventh
// of 0.3 it wins, as 3 x 0.3 = 0.9, and against 0.34 it does not, as 3 x 0.34 = 1.02. Confidence
// falls to 0.3 where the sixth is missing or barely touched, because aeolian and dorian then
// cannot be told apart.
INSTANTIATE_TEST_SUITE_P(
    Regions, HarmonyTonalityTest,
    ::testing::Values(
        TonalityCase{"flat_seventh_makes_mixolydian", dMajorWithSevenths(0.5, 2, 0.3),
                     HarmonyKey(2, HarmonyMode::major), HarmonyKey(2, HarmonyMode::mixolydian), 0.8},
        TonalityCase{"major_seventh_not_outweighed_threefold", dMajorWithSevenths(0.5, 2, 0.34),
                     HarmonyKey(2, HarmonyMode::major), HarmonyKey(2, HarmonyMode::major), 0.8},
        TonalityCase{"flat_seventh_strong_only_once", dMajorWithSevenths(0.5, 1, 0.0),
                     HarmonyKey(2, HarmonyMode::major), HarmonyKey(2, HarmonyMode::major), 0.8},
        TonalityCase{"flat_seventh_below_eight_percent", dMajorWithSevenths(0.35, 2, 0.0),
                     HarmonyKey(2, HarmonyMode::major), HarmonyKey(2, HarmonyMode::major), 0.8},
        TonalityCase{"aeolian_without_sixth_is_undecided", aMinor("Am", 0.0, 0.0),
                     HarmonyKey(9, HarmonyMode::aeolian), HarmonyKey(9, HarmonyMode::aeolian), 0.3},
        TonalityCase{"aeolian_leaning_on_major_sixth_is_dorian", aMinor("Am", 0.0, 2.0),
                     HarmonyKey(9, HarmonyMode::aeolian), HarmonyKey(9, HarmonyMode::dorian), 0.8},
        TonalityCase{"dorian_leaning_on_minor_sixth_is_aeolian", aMinor("Ador", 2.0, 0.0),
                     HarmonyKey(9, HarmonyMode::dorian), HarmonyKey(9, HarmonyMode::aeolian), 0.8},
        TonalityCase{"dorian_touching_sixth_barely_is_undecided", aMinor("Ador", 0.0, 0.2),
                     HarmonyKey(9, HarmonyMode::dorian), HarmonyKey(9, HarmonyMode::dorian), 0.3},
        TonalityCase{"declared_mixolydian_stays", withKey(dMajorWithSevenths(0.5, 2, 0.0), "Dmix"),
                     HarmonyKey(2, HarmonyMode::mixolydian), HarmonyKey(2, HarmonyMode::mixolydian), 0.8},
        TonalityCase{"phrygian_is_never_changed", aMinor("Aphr", 0.0, 4.0),
                     HarmonyKey(9, HarmonyMode::phrygian), HarmonyKey(9, HarmonyMode::phrygian), 0.8},
        TonalityCase{"rests_keep_the_declared_mode",
                     {tone(std::nullopt, 0.0, true, "Em"), tone(std::nullopt, 0.0, false, "Em")},
                     HarmonyKey(4, HarmonyMode::aeolian), HarmonyKey(4, HarmonyMode::aeolian), 0.8}),
    [](const auto& info) { return info.param.name; });

// The second note declares G, so a reading that took the last key would give another tonic.
TEST(HarmonyTonalityKeyTest, ReadsTheKeyOfTheFirstNote) {
    std::vector<Note> notes{tone(62, 1.0, true, "Dmix"), tone(64, 1.0, true, "G")};
    EXPECT_EQ(tonality(notes, 0.0, 1.0).declaredKey(), HarmonyKey(2, HarmonyMode::mixolydian));
}

TEST(HarmonyTonalityKeyTest, AnUnreadableKeyIsAFormatError) {
    // The key text is parsed inside tonality, so a bad key surfaces from this call and not when
    // the note is made.
    EXPECT_THROW(tonality({tone(62, 1.0, true, "H")}, 0.0, 1.0), FormatException);
    EXPECT_THROW(tonality({tone(62, 1.0, true, "")}, 0.0, 1.0), FormatException);
}

}  // namespace
}  // namespace reelvane::harmony::detail
