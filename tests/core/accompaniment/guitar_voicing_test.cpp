/*
 * Checks how chords turn into guitar pitches and sample trigger keys. A root and a list of pitch
 * classes go straight into free functions, and the returned pitch lists are compared as vectors,
 * so order and repeated pitches count. Two parameterised suites hold the tables for full chord
 * shapes and for the short sets of colour notes. Plain tests pin the octave fold, the modulo-12
 * reduction and the key layout of the sampled guitar. No state is shared, so test order does not
 * matter.
 */
#include "core/accompaniment/guitar_voicing.h"

#include "core/accompaniment/guitar_sample_voicing_metadata.h"
#include "core/audio/pitch_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using set_builder::AccompanimentRichness;

// One row of the chord-shape table. The name becomes part of the generated test name, so it must
// be unique and hold only characters valid in an identifier.
struct VoicingCase {
    std::string name;
    int root;
    std::vector<int> classes;
    std::vector<int> pitches;
};

class FrettedVoicingTest : public testing::TestWithParam<VoicingCase> {};

TEST_P(FrettedVoicingTest, HoldsTheChordAsAGuitaristWould) {
    const VoicingCase& c = GetParam();
    EXPECT_EQ(frettedVoicing(c.root, c.classes), c.pitches);
    // For these rows guitarVoicing must agree with frettedVoicing pitch for pitch, so a change to
    // one that alters a row must be matched in the other.
    EXPECT_EQ(guitarVoicing(c.root, c.classes), c.pitches);
}

INSTANTIATE_TEST_SUITE_P(
    Chords, FrettedVoicingTest,
    testing::Values(
        // Six strings within five frets: the second note (48) goes to keep five.
        VoicingCase{"CMajor", 0, {0, 4, 7}, {40, 52, 55, 60, 64}},
        // The A and D strings both reach D3.
        VoicingCase{"DAlone", 2, {}, {50, 50, 62}},
        VoicingCase{"CSharpAloneNeedsNineFrets", 1, {}, {49, 49, 61, 61, 73}},
        // The root outside the classes still counts, taken modulo 12.
        VoicingCase{"RootBelowZero", -3, {0, 4}, {40, 52, 57, 60, 64}},
        VoicingCase{"GMajor", 7, {7, 11, 2}, {43, 50, 55, 59, 67}}),
    [](const auto& info) { return info.param.name; });

// Whole octaves are added or removed until the pitch lies in 40 to 67, both ends included. 80
// needs two steps: 80 - 12 = 68 is still one too high, so it ends on 56.
TEST(GuitarVoicing, RegisterFoldsByOctavesInto40To67) {
    EXPECT_EQ(guitarRegisterPitch(30), 42);
    EXPECT_EQ(guitarRegisterPitch(80), 56);
    EXPECT_EQ(guitarRegisterPitch(67), 67);
    EXPECT_EQ(guitarRegisterPitch(68), 56);
    EXPECT_EQ(guitarRegisterPitch(40), 40);
}

// The C++ remainder of -3 by 12 is -3, so a negative pitch needs a correction to land on 9.
TEST(GuitarVoicing, PitchClassesAreNonNegative) {
    EXPECT_EQ(audio::pitchClass(-3), 9);
    EXPECT_EQ(audio::pitchClass(21), 9);
    EXPECT_EQ(audio::pitchClass(-12), 0);
}

struct ColourCase {
    std::string name;
    int root;
    std::vector<int> classes;
    AccompanimentRichness richness;
    std::vector<int> pitches;
};

class ColourPitchTest : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourPitchTest, ChoosesThirdSeventhAndAddedTones) {
    const ColourCase& c = GetParam();
    EXPECT_EQ(guitarColourPitches(c.root, c.classes, c.richness), c.pitches);
}

// Each expected pitch is 48 plus a chosen pitch class: for C7 the third gives 48 + 4 = 52 and the
// seventh 48 + 10 = 58. The conservative hand stops at the third. Without a third or seventh the
// list is empty.
INSTANTIATE_TEST_SUITE_P(
    Chords, ColourPitchTest,
    testing::Values(
        ColourCase{"C7Conservative", 0, {0, 4, 7, 10}, AccompanimentRichness::conservative, {52}},
        ColourCase{"C7Session", 0, {0, 4, 7, 10}, AccompanimentRichness::session, {52, 58}},
        ColourCase{"C7Rich", 0, {0, 4, 7, 10}, AccompanimentRichness::rich, {52, 58}},
        ColourCase{"AMinor", 9, {9, 0, 4}, AccompanimentRichness::session, {48}},
        // E (52) lies 2 semitones from F sharp (54).
        ColourCase{"DAddNineRich", 2, {2, 6, 9, 4}, AccompanimentRichness::rich, {54}},
        ColourCase{"DAddNineSession", 2, {2, 6, 9, 4}, AccompanimentRichness::session, {54}},
        ColourCase{"BareFifth", 0, {0, 7}, AccompanimentRichness::rich, {}},
        // A sixth when no seventh is there: G6 in a rich hand.
        ColourCase{"G6Rich", 7, {7, 11, 2, 4}, AccompanimentRichness::rich, {52, 59}}),
    [](const auto& info) { return info.param.name; });

TEST(GuitarVoicing, SamplesPlayChordsWithAPerfectFifthOnly) {
    EXPECT_TRUE(sampleGuitarSupports(0, {0, 4, 7, 9}));
    EXPECT_TRUE(sampleGuitarSupports(0, {0, 7}));
    EXPECT_TRUE(sampleGuitarSupports(9, {9, 0, 4}));
    // A missing fifth is enough to refuse the chord, while {0, 4, 7, 8} below is refused although
    // 7 is present, because 8 is there too.
    EXPECT_FALSE(sampleGuitarSupports(0, {0, 4, 10}));
    EXPECT_FALSE(sampleGuitarSupports(0, {0, 3, 6}));
    EXPECT_FALSE(sampleGuitarSupports(0, {0, 4, 8}));
    EXPECT_FALSE(sampleGuitarSupports(0, {0, 4, 7, 8}));
    EXPECT_FALSE(sampleGuitarSupports(0, {}));
    EXPECT_FALSE(sampleGuitarSupports(5, {5}));
}

// Roots 4 to 11 map to 40 to 47, and roots 0 to 3 wrap above them to 48 to 51.
TEST(GuitarVoicing, TriggerKeysRunFromEToDSharp) {
    const std::vector<int> expected = {48, 49, 50, 51, 40, 41, 42, 43, 44, 45, 46, 47};
    for (int root = 0; root < 12; ++root) {
        EXPECT_EQ(guitarChordTrigger(root), expected[static_cast<std::size_t>(root)]) << root;
    }
    // Roots outside 0 to 11 are reduced first: -3 and 21 both become 9, which gives 45.
    EXPECT_EQ(guitarChordTrigger(-3), 45);
    EXPECT_EQ(guitarChordTrigger(21), 45);
}

TEST(GuitarVoicing, NormalDownKeysAreTheTriggerKeysAnOctaveUp) {
    EXPECT_FALSE(GuitarSampleVoicingMetadata::isNormalDownKey(51));
    EXPECT_TRUE(GuitarSampleVoicingMetadata::isNormalDownKey(52));
    EXPECT_TRUE(GuitarSampleVoicingMetadata::isNormalDownKey(63));
    EXPECT_FALSE(GuitarSampleVoicingMetadata::isNormalDownKey(64));
}

}  // namespace
}  // namespace reelvane::accompaniment
