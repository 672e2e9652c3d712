/*
 * Checks two choices made for a melody note: which ornament technique it gets, and which pitches a
 * second voice may play with it. The technique is read from rows that depend on program, rhythm,
 * length, level and room, with a draw between 0 and 1 picking the row; autoTechnique computes that
 * draw from a seed and hands over to autoTechniqueForDraw, so the table can be tested with chosen
 * draws. The harmony tests compare the full candidate list in ascending pitch, because a pitch too
 * many is as wrong as one missing.
 */
#include "core/performance/auto_technique.h"

#include "core/arrangement/seeded_variation.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::performance {
namespace {

using arrangement::RuntimeNote;

RuntimeNote note(const char* rhythm, double duration) {
    return RuntimeNote({.duration = duration,
                        .pitches = {64},
                        .kind = QStringLiteral("n"),
                        .rhythm = QString::fromLatin1(rhythm)});
}

TEST(AutoTechnique, WalksTheProgramsRowsByTheDraw) {
    struct Case {
        int program;
        const char* rhythm;
        double duration;
        const char* level;
        bool room;
        double v;
        const char* technique;
    };
    // Neighbouring rows often differ in one input, which shows what that input decides. A draw
    // equal to a limit belongs to the row above it: 0.49 gives a cut but 0.5 a roll, and 0.23 a
    // triplet but 0.24 a cut. The rhythm is also given as "Reel", so case must not matter.
    const std::vector<Case> cases = {
        {109, "reel", 1.0, "session", true, 0.3, "staccatoTriplet"},
        {109, "reel", 1.0, "session", true, 0.9, "cut"},
        {109, "reel", 1.0, "full", true, 0.1, "crann"},
        {110, "Reel", 1.0, "session", false, 0.5, "roll"},
        {110, "Reel", 1.0, "session", false, 0.49, "cut"},
        {110, "reel", 0.5, "session", false, 0.23, "triplet"},
        {110, "reel", 0.5, "session", false, 0.24, "cut"},
        {110, "jig", 1.5, "session", true, 0.1, "slide"},
        {110, "jig", 1.5, "session", true, 0.2, "roll"},
        {110, "jig", 0.5, "session", true, 0.2, "cut"},
        {110, "jig", 1.5, "session", false, 0.5, "roll"},
        {110, "march", 1.0, "session", true, 0.1, "roll"},
        {21, "jig", 1.0, "full", true, 0.2, "longRoll"},
        {21, "jig", 1.0, "session", true, 0.2, "triplet"},
        {21, "jig", 1.0, "session", false, 0.6, "roll"},
        {78, "air", 2.0, "light", false, 0.3, "tap"},
        {78, "air", 2.0, "session", false, 0.3, "longRoll"},
        {78, "hornpipe", 0.5, "session", false, 0.2, "triplet"},
        {78, "jig", 0.75, "session", false, 0.7, "roll"},
        {73, "reel", 0.5, "session", false, 0.5, "triplet"},
        {73, "reel", 0.5, "session", false, 0.7, "tap"},
        {73, "reel", 0.5, "session", false, 0.9, "cut"},
        {73, "reel", 1.0, "session", false, 0.4, "longRoll"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(autoTechniqueForDraw(c.program, note(c.rhythm, c.duration),
                                       QString::fromLatin1(c.level), c.v, c.room),
                  QString::fromLatin1(c.technique))
            << c.program << " " << c.rhythm << " d " << c.duration << " v " << c.v;
    }
}

TEST(AutoTechnique, DrawsFromTheSeedByPartAndNote) {
    const RuntimeNote reel = note("reel", 1.0);
    for (int index = 0; index < 20; ++index) {
        // The key is a fixed 31, then part, program and note index. Its order is part of the
        // contract: swapping two entries would change the draws, and with them the ornaments that
        // a given seed produces.
        const double v = arrangement::seededVariation(77, {31, 2, 110, index});
        EXPECT_EQ(autoTechnique(110, reel, u"session", 77, 2, index, false),
                  autoTechniqueForDraw(110, reel, u"session", v, false));
    }
}

using melody::HarmonyCandidate;
using melody::HarmonyVoiceType;

// The chord and the tonic are pitch classes from 0 for C to 11 for B, while the melody note is a
// full MIDI pitch.
RuntimeNote over(int pitch, std::vector<int> chord, std::optional<int> tonic = {}) {
    return RuntimeNote({.pitches = {pitch},
                        .kind = QStringLiteral("n"),
                        .harmonyPitchClasses = std::move(chord),
                        .tonicPitchClass = tonic});
}

std::vector<int> pitchesOf(const std::vector<HarmonyCandidate>& candidates) {
    std::vector<int> out;
    for (const HarmonyCandidate& candidate : candidates) out.push_back(candidate.pitch);
    return out;
}

TEST(MelodyHarmonyCandidates, FiddleTakesChordTonesAndOpenDrones) {
    // E over G major in D: the open A enters as the dominant drone, the open E stays out.
    const auto candidates =
        melodyHarmonyCandidates(over(64, {7, 11, 2}, 2), HarmonyVoiceType::fiddle);
    // The chord tones G, B and D appear in every octave from 55 to 86. 69 is the one pitch from
    // outside the chord, let in as an open string on the dominant of D; the open E at 76 is
    // neither tonic nor dominant.
    EXPECT_EQ(pitchesOf(candidates), (std::vector<int>{55, 59, 62, 67, 69, 71, 74, 79, 83, 86}));
    for (const HarmonyCandidate& candidate : candidates) {
        EXPECT_EQ(candidate.chordTone, candidate.pitch != 69) << candidate.pitch;
    }
    // The three flags differ by string: the open A is a drone outside the chord, the open D is a
    // chord tone and the tonic, and the open G is an open string in the chord but neither tonic
    // nor dominant, so its last flag is false.
    EXPECT_EQ(candidates[4], (HarmonyCandidate{69, false, true, true}));
    EXPECT_EQ(candidates[2], (HarmonyCandidate{62, true, true, true}));
    EXPECT_EQ(candidates[0], (HarmonyCandidate{55, true, true, false}));
    // Without a tonic the key counts as C: the open G is its dominant.
    EXPECT_EQ(pitchesOf(melodyHarmonyCandidates(over(64, {9}), HarmonyVoiceType::fiddle)),
              (std::vector<int>{55, 57, 69, 81}));
}

TEST(MelodyHarmonyCandidates, ConcertinaTakesChordTonesAndTheMelodysOctaves) {
    const auto onC = melodyHarmonyCandidates(over(60, {0, 4, 7}), HarmonyVoiceType::concertina);
    // The melody's own 60 is left out although C is in the chord, while its octaves 48 and 72 stay
    // in.
    EXPECT_EQ(pitchesOf(onC), (std::vector<int>{48, 52, 55, 64, 67, 72, 76, 79, 84}));
    for (const HarmonyCandidate& candidate : onC) {
        EXPECT_EQ(candidate, (HarmonyCandidate{candidate.pitch, true, false, false}));
    }
    const auto onCSharp =
        melodyHarmonyCandidates(over(61, {0, 4, 7}), HarmonyVoiceType::concertina);
    // C sharp is not in the chord, so 49 and 73 enter purely as octaves of the melody and are not
    // marked as chord tones. 60 is now free for the second voice, and 61 is left out as the
    // melody's own pitch.
    EXPECT_EQ(pitchesOf(onCSharp),
              (std::vector<int>{48, 49, 52, 55, 60, 64, 67, 72, 73, 76, 79, 84}));
    EXPECT_FALSE(onCSharp[1].chordTone);
    EXPECT_FALSE(onCSharp[8].chordTone);
    EXPECT_TRUE(onCSharp[4].chordTone);
}

// The chord is given on purpose: even with chord tones to choose from, there is no melody pitch to
// set them against, so the list must be empty.
TEST(MelodyHarmonyCandidates, ANoteWithoutPitchesHasNone) {
    const RuntimeNote rest({.kind = QStringLiteral("n"), .harmonyPitchClasses = {0, 4, 7}});
    EXPECT_TRUE(melodyHarmonyCandidates(rest, HarmonyVoiceType::fiddle).empty());
    EXPECT_TRUE(melodyHarmonyCandidates(rest, HarmonyVoiceType::concertina).empty());
}

}  // namespace
}  // namespace reelvane::performance
