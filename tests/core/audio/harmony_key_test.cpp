/*
 * Tests how the text of an ABC key field becomes a tonic, a mode and a set of accidentals. A field
 * is read as a tonic letter, an optional # or b, and a suffix whose first word selects the mode;
 * written accidentals then alter the signature that follows from these. Played and drawn
 * signatures are checked separately because the pipe keys sound sharps that the staff may not
 * show. Text without a tonic makes fromAbc throw, while accidentalsForAbc answers it with an empty
 * signature.
 */
#include "core/audio/harmony_key.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelvane::audio {
namespace {

using Entry = KeyAccidentals::Entry;

struct FromAbcCase {
    std::string name;
    QString text;
    int tonic;
    HarmonyMode mode;
};

void PrintTo(const FromAbcCase& c, std::ostream* out) { *out << c.name; }

class HarmonyKeyFromAbcTest : public ::testing::TestWithParam<FromAbcCase> {};

TEST_P(HarmonyKeyFromAbcTest, ReadsTonicAndMode) {
    const auto& c = GetParam();
    EXPECT_EQ(HarmonyKey::fromAbc(c.text), HarmonyKey(c.tonic, c.mode));
}

// Tonics wrap around the octave: C flat is 0 - 1, so 11, and B sharp is 11 + 1, so 0. Only one
// accidental sign is taken, which leaves "Gbb" as G flat with an unknown suffix "b", read as
// major. The Unicode sharp likewise ends up in the suffix and C stays 0. A lone "m" in either case
// means minor, but "m7" is a different word and falls back to major. Ideographic and no-break
// spaces count as blanks.
INSTANTIATE_TEST_SUITE_P(
    Keys, HarmonyKeyFromAbcTest,
    ::testing::Values(FromAbcCase{"leading_blanks_lower_case", "  e", 4, HarmonyMode::major},
                      FromAbcCase{"c_flat_wraps_to_b", "Cb", 11, HarmonyMode::major},
                      FromAbcCase{"b_sharp_minor_wraps_to_c", "B#m", 0, HarmonyMode::aeolian},
                      FromAbcCase{"only_first_word_counts", "Dmix ^g", 2, HarmonyMode::mixolydian},
                      FromAbcCase{"f_sharp_minor", "F#m", 6, HarmonyMode::aeolian},
                      FromAbcCase{"a_dorian", "Ador", 9, HarmonyMode::dorian},
                      FromAbcCase{"b_flat_mixolydian_word", "Bb mixolydian", 10,
                                  HarmonyMode::mixolydian},
                      FromAbcCase{"a_minor_word", "A Minor", 9, HarmonyMode::aeolian},
                      FromAbcCase{"upper_case_m_is_minor", "AM", 9, HarmonyMode::aeolian},
                      FromAbcCase{"min_prefix", "Amin", 9, HarmonyMode::aeolian},
                      FromAbcCase{"aeo_prefix", "Aaeo", 9, HarmonyMode::aeolian},
                      FromAbcCase{"maj_is_major", "Amaj", 9, HarmonyMode::major},
                      FromAbcCase{"major_word", "A major", 9, HarmonyMode::major},
                      FromAbcCase{"phrygian", "Ephr", 4, HarmonyMode::phrygian},
                      FromAbcCase{"lydian", "F lydian", 5, HarmonyMode::lydian},
                      FromAbcCase{"locrian", "Bloc", 11, HarmonyMode::locrian},
                      FromAbcCase{"second_flat_falls_into_suffix", "Gbb", 6, HarmonyMode::major},
                      FromAbcCase{"unicode_sharp_is_not_an_accidental",
                                  QString::fromUtf8("C\u266F"), 0, HarmonyMode::major},
                      FromAbcCase{"m7_word_is_major", "Dm7", 2, HarmonyMode::major},
                      FromAbcCase{"ideographic_space_before_tonic",
                                  QString::fromUtf8("\u3000G\u00A0dor"), 7, HarmonyMode::dorian}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyKeyFromAbc, RejectsTextWithoutTonicQuotingIt) {
    // Two of these are near misses of accepted fields: "hp" differs from "Hp" only in case, and
    // "nonesuch" merely begins with "none".
    for (const QString& text :
         {QString("H"), QString(""), QString("hp"), QString("nonesuch"), QString(" 1A")}) {
        // A missing exception is reported by ADD_FAILURE. One of another type passes the handler
        // by and is reported as a failure by GoogleTest.
        try {
            HarmonyKey::fromAbc(text);
            ADD_FAILURE() << "no error for '" << text.toStdString() << "'";
        } catch (const FormatException& error) {
            // The message repeats the field unchanged, including the leading blank of " 1A".
            EXPECT_EQ(std::string(error.what()), "Invalid ABC key: " + text.toStdString());
        }
    }
}

TEST(HarmonyKeyFromAbc, KeysWithoutATonicLetter) {
    EXPECT_EQ(HarmonyKey::fromAbc(u"none"), HarmonyKey(0, HarmonyMode::major));
    // The pipe keys read as A mixolydian, pitch class 9, whose scale has the same F sharp and C
    // sharp as D major.
    EXPECT_EQ(HarmonyKey::fromAbc(u"HP"), HarmonyKey(9, HarmonyMode::mixolydian));
    EXPECT_EQ(HarmonyKey::fromAbc(u" Hp"), HarmonyKey(9, HarmonyMode::mixolydian));
    EXPECT_TRUE(HarmonyKey::accidentalsForAbc(u"none").empty());
    EXPECT_TRUE(HarmonyKey::accidentalsForAbc(u"HP").empty());
    // Capitalization matters here: "Hp" lists its two sharps while "HP" lists none, although both
    // give the same HarmonyKey.
    EXPECT_EQ(HarmonyKey::accidentalsForAbc(u"Hp"), KeyAccidentals({{'F', 1}, {'C', 1}}));
}

// What a key field plays and what the staff draws for it: the pipe keys, accidentals written
// after the key with or without a blank, "exp", and fields that only name a clef.
TEST(HarmonyKeySignatures, PlayedAndDrawnSignaturesOfKeyFields) {
    struct Case {
        const char* text;
        KeyAccidentals played;
        KeyAccidentals drawn;
        bool clefOnly;
    };
    const KeyAccidentals pipes({{'F', 1}, {'C', 1}});
    // Written accidentals add to the signature, replace a letter's entry or cancel it: "D=c" drops
    // the C sharp of D major and leaves F sharp. With "exp" the key's own accidentals are
    // discarded, so "D exp _b" has just B flat. "HP ^g" plays three sharps but draws only the
    // written one. A clef after a key changes nothing, whereas a clef alone has no accidentals and
    // sets clefOnly.
    const Case cases[] = {
        {"HP", pipes, {}, false},
        {"Hp", pipes, pipes, false},
        {"D^g", KeyAccidentals({{'F', 1}, {'C', 1}, {'G', 1}}),
         KeyAccidentals({{'F', 1}, {'C', 1}, {'G', 1}}), false},
        {"D ^g", KeyAccidentals({{'F', 1}, {'C', 1}, {'G', 1}}),
         KeyAccidentals({{'F', 1}, {'C', 1}, {'G', 1}}), false},
        {"C^f^c", KeyAccidentals({{'F', 1}, {'C', 1}}), KeyAccidentals({{'F', 1}, {'C', 1}}), false},
        {"Dphr^F", KeyAccidentals({{'B', -1}, {'E', -1}, {'F', 1}}),
         KeyAccidentals({{'B', -1}, {'E', -1}, {'F', 1}}), false},
        {"D=c", KeyAccidentals({{'F', 1}}), KeyAccidentals({{'F', 1}}), false},
        {"D exp _b", KeyAccidentals({{'B', -1}}), KeyAccidentals({{'B', -1}}), false},
        {"HP ^g", KeyAccidentals({{'F', 1}, {'C', 1}, {'G', 1}}), KeyAccidentals({{'G', 1}}), false},
        {"G clef=bass", KeyAccidentals({{'F', 1}}), KeyAccidentals({{'F', 1}}), false},
        {"Am bass middle=d", {}, {}, false},
        {"bass", {}, {}, true},
        {"alto", {}, {}, true},
        {"tenor", {}, {}, true},
        {"treble", {}, {}, true},
        {"bass3", {}, {}, true},
        {"treble-8", {}, {}, true},
        {"clef=bass", {}, {}, true},
        {" middle=d", {}, {}, true},
    };
    for (const Case& c : cases) {
        // Names the key field in failure messages, since all rows share the same assertions.
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(HarmonyKey::playedAccidentalsForAbc(text), c.played);
        EXPECT_EQ(HarmonyKey::drawnAccidentalsForAbc(text), c.drawn);
        EXPECT_EQ(HarmonyKey::namesOnlyAbcClef(text), c.clefOnly);
        // Holds for clef-only fields too, so this check cannot tell a real key from a clef; that
        // takes namesOnlyAbcClef.
        EXPECT_TRUE(HarmonyKey::readsAsAbcKey(text));
    }
    // A clef is no tonic: where no key is in force it reads as none, C major.
    EXPECT_EQ(HarmonyKey::fromAbc(u"bass"), HarmonyKey(0, HarmonyMode::major));
    EXPECT_EQ(HarmonyKey::fromAbc(u"alto"), HarmonyKey(0, HarmonyMode::major));
    EXPECT_TRUE(HarmonyKey::accidentalsForAbc(u"bass").empty());
    // These two resemble the clef name without being one: "Bb" is a tonic with a flat, and "basso"
    // runs on with another letter. A trailing digit or "-8", as in the table, is accepted.
    EXPECT_FALSE(HarmonyKey::namesOnlyAbcClef(u"Bb"));
    EXPECT_FALSE(HarmonyKey::namesOnlyAbcClef(u"basso"));
}

TEST(HarmonyKey, ReducesTonicToPitchClass) {
    EXPECT_EQ(HarmonyKey(14, HarmonyMode::major).tonic(), 2);
    // The remainder operator in C++ keeps the sign, so -1 % 12 is -1; a negative tonic needs an
    // extra step to land on 11.
    EXPECT_EQ(HarmonyKey(-1, HarmonyMode::major).tonic(), 11);
}

TEST(HarmonyKey, ScaleOfDMajorHasTwoSharps) {
    // The scale is listed from the tonic upward and each step is reduced modulo 12, so the seventh
    // degree, 2 + 11 = 13, comes last as 1. The array is not sorted by pitch class.
    const std::array<int, 7> expected{2, 4, 6, 7, 9, 11, 1};
    EXPECT_EQ(HarmonyKey(2, HarmonyMode::major).scalePitchClasses(), expected);
}

struct SuffixCase {
    std::string name;
    QString text;
    HarmonyMode mode;
};

void PrintTo(const SuffixCase& c, std::ostream* out) { *out << c.name; }

class HarmonyModeSuffixTest : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(HarmonyModeSuffixTest, ReadsFirstWord) {
    EXPECT_EQ(HarmonyMode::fromAbcSuffix(GetParam().text), GetParam().mode);
}

// Case and surrounding blanks are ignored, and only the first word is looked at. In "clef=treble
// dor" that word names no mode, so the result is major even though "dor" follows. "exp" is no mode
// word either.
INSTANTIATE_TEST_SUITE_P(
    Words, HarmonyModeSuffixTest,
    ::testing::Values(SuffixCase{"empty", "", HarmonyMode::major},
                      SuffixCase{"m", "m", HarmonyMode::aeolian},
                      SuffixCase{"m7", "m7", HarmonyMode::major},
                      SuffixCase{"upper_m", " M ", HarmonyMode::aeolian},
                      SuffixCase{"minor_then_more", "minor clef=bass", HarmonyMode::aeolian},
                      SuffixCase{"dorian", "DORIAN", HarmonyMode::dorian},
                      SuffixCase{"mix", "mix", HarmonyMode::mixolydian},
                      SuffixCase{"phr", "phrygian", HarmonyMode::phrygian},
                      SuffixCase{"lyd", "lyd", HarmonyMode::lydian},
                      SuffixCase{"loc", "\tlocrian", HarmonyMode::locrian},
                      SuffixCase{"exp_is_major", "exp _b", HarmonyMode::major},
                      SuffixCase{"second_word_ignored", "clef=treble dor", HarmonyMode::major}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyMode, MinorExactlyWhenThirdIsFlat) {
    // Walks whatever values() returns, so a mode added there is tested as well and has to join the
    // list below if its third is flat.
    for (const HarmonyMode mode : HarmonyMode::values()) {
        const bool expected = mode == HarmonyMode::dorian || mode == HarmonyMode::aeolian ||
                              mode == HarmonyMode::phrygian || mode == HarmonyMode::locrian;
        EXPECT_EQ(mode.minor(), expected) << mode;
    }
}

// Every mode is the major scale started on one of its degrees.
TEST(HarmonyMode, ScalesAreRotationsOfTheMajorScale) {
    const std::array<int, 7> major = HarmonyMode(HarmonyMode::major).scaleSteps();
    // Degrees are zero-based positions in the major scale, so dorian starts on index 1, the second
    // note.
    const std::vector<std::pair<HarmonyMode, int>> degrees{
        {HarmonyMode::dorian, 1},     {HarmonyMode::phrygian, 2}, {HarmonyMode::lydian, 3},
        {HarmonyMode::mixolydian, 4}, {HarmonyMode::aeolian, 5},  {HarmonyMode::locrian, 6}};
    for (const auto& [mode, degree] : degrees) {
        std::array<int, 7> rotated{};
        for (int i = 0; i < 7; ++i) {
            // Steps past the octave would turn negative, hence the + 12. For dorian, i = 6 takes
            // major[0] - major[1] + 12 = 0 - 2 + 12 = 10, and the whole row becomes 0, 2, 3, 5, 7,
            // 9, 10.
            rotated[i] = (major[(degree + i) % 7] - major[degree] + 12) % 12;
        }
        EXPECT_EQ(mode.scaleSteps(), rotated) << mode;
    }
}

struct AccidentalsCase {
    std::string name;
    QString text;
    std::vector<Entry> expected;
};

void PrintTo(const AccidentalsCase& c, std::ostream* out) { *out << c.name; }

class HarmonyKeyAccidentalsTest : public ::testing::TestWithParam<AccidentalsCase> {};

TEST_P(HarmonyKeyAccidentalsTest, WalksTheSignatureInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(HarmonyKey::accidentalsForAbc(c.text), KeyAccidentals(c.expected));
}

// Sharps are expected in the order F C G D A E B and flats in the reverse. Past seven, a second
// round starts at the front: G sharp major needs eight sharps, so F gets 2. F flat locrian needs
// thirteen flats, which doubles six letters and leaves F at -1; B sharp lydian mirrors this with
// thirteen sharps. Text without a tonic gives an empty list here and does not throw.
INSTANTIATE_TEST_SUITE_P(
    Signatures, HarmonyKeyAccidentalsTest,
    ::testing::Values(
        AccidentalsCase{"c_major_empty", "C", {}},
        AccidentalsCase{"d_dorian_like_c_major", "Ddor", {}},
        AccidentalsCase{"d_major", "D", {{'F', 1}, {'C', 1}}},
        AccidentalsCase{"a_dorian", "Ador", {{'F', 1}}},
        AccidentalsCase{"g_minor", "Gm", {{'B', -1}, {'E', -1}}},
        AccidentalsCase{"f_major", "F", {{'B', -1}}},
        AccidentalsCase{"f_sharp_six_sharps",
                        "F#",
                        {{'F', 1}, {'C', 1}, {'G', 1}, {'D', 1}, {'A', 1}, {'E', 1}}},
        AccidentalsCase{"g_flat_six_flats",
                        "Gb",
                        {{'B', -1}, {'E', -1}, {'A', -1}, {'D', -1}, {'G', -1}, {'C', -1}}},
        AccidentalsCase{"c_sharp_all_sharp",
                        "C#",
                        {{'F', 1}, {'C', 1}, {'G', 1}, {'D', 1}, {'A', 1}, {'E', 1}, {'B', 1}}},
        AccidentalsCase{"g_sharp_double_sharp_first",
                        "G#",
                        {{'F', 2}, {'C', 1}, {'G', 1}, {'D', 1}, {'A', 1}, {'E', 1}, {'B', 1}}},
        AccidentalsCase{
            "f_flat_locrian_flattest",
            "Fb loc",
            {{'B', -2}, {'E', -2}, {'A', -2}, {'D', -2}, {'G', -2}, {'C', -2}, {'F', -1}}},
        AccidentalsCase{"b_sharp_lydian_sharpest",
                        "B# lyd",
                        {{'F', 2}, {'C', 2}, {'G', 2}, {'D', 2}, {'A', 2}, {'E', 2}, {'B', 1}}},
        AccidentalsCase{"no_tonic_empty", "H", {}}, AccidentalsCase{"empty_text_empty", "", {}}),
    [](const auto& info) { return info.param.name; });

TEST(KeyAccidentals, LooksUpLettersWithNaturalDefault) {
    const KeyAccidentals signature = HarmonyKey::accidentalsForAbc(u"Bb");
    EXPECT_EQ(signature.forLetter('B'), -1);
    EXPECT_EQ(signature.forLetter('E'), -1);
    // A letter outside the signature reads as 0, a natural, so contains is what tells whether the
    // signature has an entry for it.
    EXPECT_EQ(signature.forLetter('A'), 0);
    EXPECT_FALSE(signature.contains('A'));
}

}  // namespace
}  // namespace reelvane::audio
