/*
 * Checks the accompaniment derived from an ABC tune: a bass line of single notes, and a piano part
 * of bass notes and triads. Whole-tune tests go through compileParts, which compiles a short score
 * and returns the parts of its guitar map, with the bass under "24" and the piano under "0". The
 * other tests call AbcHarmonyParts directly with chosen bars, keys and pitches. Offsets and
 * lengths are in quarters, pitches are MIDI numbers.
 */
#include "features/library/data/abc/abc_harmony_parts.h"

#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/data/playback_map.h"
#include "features/library/domain/tune.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;

// L:1/8 is fixed, so a number in the body counts eighths. Key and meter are written into both the
// text and the tune's fields, so the two cannot disagree.
Json compileParts(const QString& meter, const QString& key, const QString& body,
                  const QString& rhythm = "Jig") {
    Tune::Fields f;
    f.abc = "X:1\nT:T\nM:" + meter + "\nL:1/8\nK:" + key + "\n" + body + "\n";
    f.key = key;
    f.meter = meter;
    f.rhythm = rhythm;
    const audio::Meter pair = AbcTextPreparation::parseMeter(meter);
    const Json map = AbcScoreCompiler::compileScore(Tune(f), pair.numerator, pair.denominator);
    return (*PlaybackMap::guitarMap(map))["parts"];
}

// Four bars of six eighth steps give 24 notes, each sounding for 0.39 of a quarter in a step of
// 0.5. Only the first step of a bar has the stronger v and b. The range 40 to 51 spans twelve
// semitones, so each pitch class has one place in it: D is 50, and its fifth A lies below at 45.
TEST(AbcHarmonyPartsTest, SixEightBassHasSixNotesPerBar) {
    const Json parts = compileParts("6/8", "D", "DFA dAF | GBd gdB | AFD EFE | D3 D3 |");
    const Json& bass = parts["24"];
    ASSERT_EQ(bass.size(), 24u);
    for (std::size_t i = 0; i < bass.size(); ++i) {
        EXPECT_DOUBLE_EQ(bass[i]["d"].get<double>(), 0.39) << i;
        EXPECT_EQ(bass[i]["v"], i % 6 == 0 ? 64 : 56) << i;
        EXPECT_DOUBLE_EQ(bass[i]["b"].get<double>(), i % 6 == 0 ? 1.0 : 0.25) << i;
        const int pitch = bass[i]["p"][0].get<int>();
        EXPECT_GE(pitch, 40);
        EXPECT_LE(pitch, 51);
    }
    // Root then fifth: on the D chord of the first bar, D then A.
    EXPECT_EQ(bass[0]["p"], Json::array({50}));
    EXPECT_EQ(bass[1]["p"], Json::array({45}));
}

TEST(AbcHarmonyPartsTest, FourFourBassHasFourNotesOfPointSevenEight) {
    const Json bass = compileParts("4/4", "G", "GABc dedB | G8 |", "Reel")["24"];
    ASSERT_EQ(bass.size(), 8u);
    EXPECT_DOUBLE_EQ(bass[0]["d"].get<double>(), 0.78);
    EXPECT_DOUBLE_EQ(bass[3]["o"].get<double>(), 3.0);
}

TEST(AbcHarmonyPartsTest, PianoPlaysBassAndTriadInTheirRanges) {
    const Json piano = compileParts("6/8", "Ador", "ABA AGE | GED G2 E | ABA AGE | A3 A3 |")["0"];
    ASSERT_FALSE(piano.empty());
    // The loop reads i + 1, and indexing a const Json array past its end is undefined, so an odd
    // count must stop the test here.
    ASSERT_EQ(piano.size() % 2, 0u);
    for (std::size_t i = 0; i < piano.size(); i += 2) {
        const Json& bass = piano[i];
        const Json& triad = piano[i + 1];
        EXPECT_EQ(bass["k"], "n");
        EXPECT_EQ(bass["v"], 53);
        EXPECT_GE(bass["p"][0].get<int>(), 36);
        EXPECT_LE(bass["p"][0].get<int>(), 47);
        EXPECT_EQ(triad["k"], "c");
        EXPECT_EQ(triad["v"], 46);
        ASSERT_EQ(triad["p"].size(), 3u);
        EXPECT_GE(triad["p"][0].get<int>(), 48);
        EXPECT_LE(triad["p"][0].get<int>(), 59);
        EXPECT_EQ(triad["p"][2].get<int>() - triad["p"][0].get<int>(), 7);
        EXPECT_EQ(bass["p"][0].get<int>() % 12, triad["p"][0].get<int>() % 12);
        EXPECT_EQ(bass["o"], triad["o"]);
    }
    // The tune opens on its tonic, A minor.
    EXPECT_EQ(piano[1]["p"], Json::array({57, 60, 64}));
    EXPECT_DOUBLE_EQ(piano[0]["b"].get<double>(), 1.0);
}

// Root and fifth alternate from the bar's origin, not from its first sounding note. D2 lasts one
// quarter, so the origin is at -3, and the odd step 3 gives the fifth without the accent. The next
// note opens the full bar with 64.
TEST(AbcHarmonyPartsTest, PickupBarStartsOnTheFifth) {
    // 4/4 pickup of one quarter: its origin lies three steps before it, so it sounds on step 3.
    const Json bass = compileParts("4/4", "G", "D2 | G8 | G8 |")["24"];
    EXPECT_DOUBLE_EQ(bass[0]["o"].get<double>(), 0.0);
    EXPECT_EQ(bass[0]["v"], 56);
    EXPECT_EQ(bass[0]["p"], Json::array({50}));  // D, the fifth of G
    EXPECT_EQ(bass[1]["v"], 64);
}

// C8 takes 4 quarters, C2 one more and C/10 a tenth of an eighth, so the tune ends at 5.05. The
// step at 5.0 has less room than 0.08 and still gets that length.
TEST(AbcHarmonyPartsTest, LastBassNoteKeepsAMinimumLength) {
    // The tune ends 0.05 quarter after the last bass step.
    const Json bass = compileParts("4/4", "C", "C8 | C2 C/10 |", "Reel")["24"];
    EXPECT_DOUBLE_EQ(bass.back()["o"].get<double>(), 5.0);
    EXPECT_DOUBLE_EQ(bass.back()["d"].get<double>(), 0.08);
}

// With an empty note list the tonic chord of Em holds for all 8 quarters, as one piano pair rather
// than one per bar. The bass still moves in steps, two bars of four, alternating E (40) and B
// (47).
TEST(AbcHarmonyPartsTest, WithoutSoundingNotesTheTonicChordFillsTheTune) {
    const std::vector<AbcGridBar> bars{{{0, 4, 0, 0}, 4, "4/4", std::nullopt},
                                       {{4, 8, 4, 1}, 4, "4/4", std::nullopt}};
    const AbcAccompanimentParts parts =
        AbcHarmonyParts::harmonyParts("Em", "Reel", {}, {4, 4}, bars, 8, 4);
    ASSERT_EQ(parts.piano.size(), 2u);
    EXPECT_EQ(parts.piano[0]["p"], Json::array({40}));
    EXPECT_EQ(parts.piano[1]["p"], Json::array({52, 55, 59}));
    EXPECT_DOUBLE_EQ(parts.piano[1]["d"].get<double>(), 8);
    ASSERT_EQ(parts.guitar.size(), 8u);
    for (std::size_t i = 0; i < parts.guitar.size(); ++i) {
        EXPECT_EQ(parts.guitar[i]["p"], Json::array({i % 2 == 0 ? 40 : 47})) << i;
    }
}

TEST(AbcHarmonyPartsTest, KeyWithoutTonicIsRefused) {
    EXPECT_THROW(AbcHarmonyParts::harmonyParts("H", "Reel", {}, {4, 4}, {}, 4, 4), FormatException);
    EXPECT_THROW(AbcHarmonyParts::diatonicNeighbor(60, QString("nothing"), 1), FormatException);
}

// Comparing the dumped text fixes the order of the keys as well, since ordered_json keeps
// insertion order. Times are rounded to six decimals.
TEST(AbcHarmonyPartsTest, PlainPartFields) {
    const Json note = AbcHarmonyParts::plainPart({40}, 64, 1.23456789, 0.3333333, 1.0);
    EXPECT_EQ(
        note.dump(),
        R"({"o":1.234568,"d":0.333333,"p":[40],"k":"n","b":1.0,"a":0,"v":64,"ov":64,"c2":[],"c3":[]})");
}

struct NeighborCase {
    std::string name;
    int pitch;
    QString key;
    int steps;
    int expected;
};
void PrintTo(const NeighborCase& c, std::ostream* out) { *out << c.name; }

class AbcDiatonicNeighborTest : public testing::TestWithParam<NeighborCase> {};

TEST_P(AbcDiatonicNeighborTest, ScaleStep) {
    const NeighborCase& c = GetParam();
    EXPECT_EQ(AbcHarmonyParts::diatonicNeighbor(c.pitch, c.key, c.steps), c.expected);
}

// Steps count scale notes, not semitones: three down from 69 in Ador passes 67 and 66 and ends on
// 64. At 0 and 127 the pitch stays where it is instead of leaving the MIDI range.
INSTANTIATE_TEST_SUITE_P(Neighbors, AbcDiatonicNeighborTest,
                         testing::Values(NeighborCase{"UpToFSharpInG", 64, "G", 1, 66},
                                         NeighborCase{"DownToDInG", 64, "G", -1, 62},
                                         NeighborCase{"UpToFInF", 64, "F", 1, 65},
                                         NeighborCase{"StaysAtTheBottom", 0, "C", -1, 0},
                                         NeighborCase{"StaysAtTheTop", 127, "C", 2, 127},
                                         NeighborCase{"ThreeStepsDownInDorian", 69, "Ador", -3, 64},
                                         NeighborCase{"FromOutsideTheScale", 61, "C", 1, 62}),
                         [](const auto& info) { return info.param.name; });

// Each range spans twelve semitones, so exactly one pitch fits a class. Class 4 at 40 and class 0
// at 48 show that the lower bound is included.
TEST(AbcPitchClassInRangeTest, OnePitchPerClassInTheOctave) {
    EXPECT_EQ(AbcHarmonyParts::pitchClassInRange(2, 40, 51), 50);
    EXPECT_EQ(AbcHarmonyParts::pitchClassInRange(4, 40, 51), 40);
    EXPECT_EQ(AbcHarmonyParts::pitchClassInRange(9, 36, 47), 45);
    EXPECT_EQ(AbcHarmonyParts::pitchClassInRange(0, 48, 59), 48);
}

}  // namespace
}  // namespace reelvane::library
