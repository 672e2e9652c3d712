/*
 * Checks the key type that the transposer relies on: parsing a K: value into a label and leftover
 * modifiers, moving a key, and its pitch class. Moves take semitones and letter steps separately,
 * because the letter steps decide the spelling of the new tonic.
 */
#include "features/library/data/abc/abc_transpose_key.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace reelvane::library::detail {
namespace {

struct LabelCase {
    std::string name;
    QString value;
    std::string label;
    std::string modifiers;
};
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class KeyParseTest : public testing::TestWithParam<LabelCase> {};

TEST_P(KeyParseTest, ReadsTonicModeAndClef) {
    const Key key = Key::parse(GetParam().value);
    // The label is the normalised spelling, while the modifiers keep their blanks as written, so a
    // caller can put them back after a new label.
    EXPECT_EQ(key.label().toStdString(), GetParam().label);
    EXPECT_EQ(key.modifiers().toStdString(), GetParam().modifiers);
}

INSTANTIATE_TEST_SUITE_P(
    Values, KeyParseTest,
    testing::Values(
        LabelCase{"Major", "D", "D", ""}, LabelCase{"MixIsNotMinor", "Dmix", "DMix", ""},
        LabelCase{"ShortMinor", "Em", "Em", ""},
        LabelCase{"WordsIgnoreCase", " bb Lydian", "BbLyd", ""},
        LabelCase{"Aeolian", "F#aeo", "F#m", ""}, LabelCase{"IonianIsMajor", "G ionian", "G", ""},
        LabelCase{"Locrian", "B loc", "BLoc", ""}, LabelCase{"Phrygian", "Ephr", "EPhr", ""},
        LabelCase{"Clef", "A dorian clef=bass", "ADor", " clef=bass"},
        LabelCase{"BareClefWithNumber", "C treble2 ", "C", " treble2 "},
        LabelCase{"TrailingBlank", "G ", "G", " "}),
    [](const testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

TEST(KeyTest, ShiftSpellsTheMovedTonic) {
    const Key d = Key::parse(u"D");
    EXPECT_EQ(d.shift(5, 3).label().toStdString(), "G");
    EXPECT_EQ(d.shift(-7, -4).label().toStdString(), "G");
    // Both moves reach pitch class 2 + 1 = 3. One letter step gives E lowered to Eb; none gives D
    // raised to D#.
    EXPECT_EQ(d.shift(1, 1).label().toStdString(), "Eb");
    EXPECT_EQ(d.shift(1, 0).label().toStdString(), "D#");
    EXPECT_THROW(d.shift(2, 0), FormatException);  // D double sharp
}

TEST(KeyTest, PitchClassWrapsAroundC) {
    EXPECT_EQ(Key::parse(u"Cb").pitchClass(), 11);
    // Letters count from C = 0, so 6 with accidental 1 is B sharp: 11 + 1 = 12, which wraps to 0.
    EXPECT_EQ(Key(6, 1, audio::HarmonyMode::major).pitchClass(), 0);
}

}  // namespace
}  // namespace reelvane::library::detail
