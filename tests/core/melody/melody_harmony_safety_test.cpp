/*
 * Checks how harmony companions are chosen under a melody note: intervals are sorted into classes,
 * voicings are accepted or refused, and a selection picks at most the requested number of pitches
 * from a candidate list. The tests build that list with a local helper, then pass it on with the
 * melody, whether the melody is in the chord, whether the position is strong, and the instrument.
 * Fixed examples pin single choices, and a sweep over chords and melodies at the end checks the
 * combined rules for fiddle and concertina.
 */
#include "core/melody/melody_harmony_safety.h"

#include "core/melody/fiddle_fingering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace reelvane::melody {
namespace {

using Interval = HarmonyIntervalClass;

// The candidate lists the part renderer hands over: for the fiddle every pitch of 55..88 in the
// chord or an open-string drone of the tonic or dominant, for the concertina every chord tone
// of 48..84 and the melody's octaves; never the melody itself.
std::vector<HarmonyCandidate> candidatesFor(HarmonyVoiceType voice, int melody,
                                            const std::set<int>& chord, int tonic) {
    const auto open = [](int pitch) {
        return std::ranges::count(FiddleFingering::openStrings, pitch) > 0;
    };
    std::vector<HarmonyCandidate> candidates;
    const bool fiddle = voice == HarmonyVoiceType::fiddle;
    // The fiddle range starts at its lowest open string, 55, and both upper limits are inclusive.
    for (int pitch = fiddle ? 55 : 48; pitch <= (fiddle ? 88 : 84); ++pitch) {
        if (pitch == melody) continue;
        const bool chordTone = chord.contains(pitch % 12);
        if (fiddle) {
            // For tonic 2 the drones are open strings of pitch class 2 or 9, so 62 and 69. The
            // modulo wraps the dominant: tonic 9 gives (9 + 7) % 12 = 4.
            const bool drone =
                open(pitch) && (pitch % 12 == tonic || pitch % 12 == (tonic + 7) % 12);
            if (chordTone || drone) candidates.push_back({pitch, chordTone, open(pitch), drone});
        } else if (chordTone || std::abs(pitch - melody) == 12) {
            // The octave is offered even when it is outside the chord, and then carries a false
            // chord flag. Melody 71 over D major adds 59 and 83 this way.
            candidates.push_back({pitch, chordTone, false, false});
        }
    }
    return candidates;
}

// Chords are sets of pitch classes, here D, F sharp and A, so tests on them take the pitch modulo
// 12.
const std::set<int> dMajor{2, 6, 9};

TEST(MelodyHarmonySafetyTest, IntervalClasses) {
    // Order of the arguments does not matter, and wide intervals fold into one octave: 60 to 74 is
    // 14, treated like 2, and 60 to 81 is 21, treated like 9. The fold has one exception, since a
    // unison is avoided while an octave is preferred.
    for (const auto& [a, b, expected] : {std::tuple{60, 60, Interval::avoid},
                                         {60, 61, Interval::avoid},
                                         {62, 60, Interval::avoid},
                                         {60, 66, Interval::avoid},
                                         {72, 61, Interval::avoid},
                                         {60, 74, Interval::avoid},
                                         {60, 65, Interval::acceptable},
                                         {70, 60, Interval::acceptable},
                                         {60, 63, Interval::preferred},
                                         {60, 67, Interval::preferred},
                                         {60, 72, Interval::preferred},
                                         {60, 81, Interval::preferred}}) {
        EXPECT_EQ(classifyHarmonyInterval(a, b), expected) << a << " " << b;
    }
    EXPECT_EQ(harmonyIntervalClassText(Interval::acceptable),
              QStringLiteral("HarmonyIntervalClass.acceptable"));
    EXPECT_EQ(harmonyVoiceTypeText(HarmonyVoiceType::concertina),
              QStringLiteral("HarmonyVoiceType.concertina"));
}

TEST(MelodyHarmonySafetyTest, Voicings) {
    // The pitches need not be sorted; 69, 62 and 66 lie 7, 3 and 4 apart.
    EXPECT_TRUE(isSafeHarmonyVoicing({69, 62, 66}, false));
    // The doubled 62 is accepted here, although classifyHarmonyInterval puts a unison among the
    // avoided intervals.
    EXPECT_TRUE(isSafeHarmonyVoicing({62, 62, 69}, true));
    EXPECT_TRUE(isSafeHarmonyVoicing({60, 64, 67}, true));
    EXPECT_FALSE(isSafeHarmonyVoicing({60, 64, 74}, false));  // 60 and 74 a ninth apart
    // Both neighbouring steps are minor thirds, but the outer pair, 60 and 66, is a tritone. Every
    // pair counts, not only adjacent ones.
    EXPECT_FALSE(isSafeHarmonyVoicing({60, 63, 66}, true));
    EXPECT_TRUE(isSafeHarmonyVoicing({}, true));
}

TEST(MelodyHarmonySafetyTest, FiddleMelodyOnTheChordTakesTheOpenDrone) {
    const auto candidates = candidatesFor(HarmonyVoiceType::fiddle, 69, dMajor, 2);
    const auto openD = std::ranges::find(candidates, 62, &HarmonyCandidate::pitch);
    // Stops the test before the iterator is dereferenced if 62 is not among the candidates.
    ASSERT_NE(openD, candidates.end());
    EXPECT_EQ(*openD, (HarmonyCandidate{62, true, true, true}));
    EXPECT_EQ(harmonyCandidateScore(*openD, 69), 162);

    EXPECT_EQ(selectSafeHarmonyCompanions(candidates, 1, true, 69, false, HarmonyVoiceType::fiddle),
              std::vector<int>{62});
    // Both below the melody, both chord tones, three pitch classes, the closest pair.
    EXPECT_EQ(selectSafeHarmonyCompanions(candidates, 2, true, 69, false, HarmonyVoiceType::fiddle),
              (std::vector<int>{62, 66}));
    // A count of zero or an empty candidate list gives an empty result, even on a strong position.
    EXPECT_TRUE(selectSafeHarmonyCompanions(candidates, 0, true, 69, true, HarmonyVoiceType::fiddle)
                    .empty());
    EXPECT_TRUE(
        selectSafeHarmonyCompanions({}, 2, true, 69, true, HarmonyVoiceType::fiddle).empty());
}

TEST(MelodyHarmonySafetyTest, FiddleMelodyOutsideTheChordGetsOnlyDrones) {
    // None of these melodies has pitch class 2, 6 or 9, so the flag for a melody in the chord is
    // false for all of them.
    for (const int melody : {59, 64, 71, 73, 76, 79}) {
        const auto candidates = candidatesFor(HarmonyVoiceType::fiddle, melody, dMajor, 2);
        for (const int count : {1, 2}) {
            const auto chosen = selectSafeHarmonyCompanions(candidates, count, false, melody, true,
                                                            HarmonyVoiceType::fiddle);
            // An empty choice also passes this loop; the check after it pins one melody that must
            // get a companion.
            for (const int pitch : chosen) {
                EXPECT_TRUE(pitch == 62 || pitch == 69) << melody << " gets " << pitch;
            }
        }
    }
    // Two are requested but only one comes back: 69 is a whole tone below 71 and avoided, while 62
    // is a major sixth below. Callers must accept fewer pitches than they asked for.
    EXPECT_EQ(selectSafeHarmonyCompanions(candidatesFor(HarmonyVoiceType::fiddle, 71, dMajor, 2), 2,
                                          false, 71, true, HarmonyVoiceType::fiddle),
              std::vector<int>{62});
}

TEST(MelodyHarmonySafetyTest, ConcertinaOctaveOnlyOnStrongPositions) {
    const auto concertina = HarmonyVoiceType::concertina;
    // B over D major: only the octaves, and only where the note is strong.
    const auto outside = candidatesFor(concertina, 71, dMajor, 2);
    EXPECT_TRUE(selectSafeHarmonyCompanions(outside, 2, false, 71, false, concertina).empty());
    // Both 59 and 83 are octaves of 71, and a single choice takes the lower one.
    EXPECT_EQ(selectSafeHarmonyCompanions(outside, 1, false, 71, true, concertina),
              std::vector<int>{59});
    for (const int pitch : selectSafeHarmonyCompanions(outside, 2, false, 71, true, concertina)) {
        EXPECT_EQ(std::abs(pitch - 71), 12);
    }
    // A over D major: the octave below joins the chord tones only on a strong position.
    const auto inside = candidatesFor(concertina, 69, dMajor, 2);
    for (const bool strong : {false, true}) {
        bool octaveSeen = false;
        for (const int count : {1, 2}) {
            for (const int pitch :
                 selectSafeHarmonyCompanions(inside, count, true, 69, strong, concertina)) {
                octaveSeen = octaveSeen || std::abs(pitch - 69) == 12;
                // With the melody in the chord, every companion lies below it, whether or not the
                // position is strong.
                EXPECT_LT(pitch, 69);
            }
        }
        if (!strong) {
            EXPECT_FALSE(octaveSeen);
        }
    }
}

TEST(MelodyHarmonySafetyTest, NoChoiceEverFormsAnAvoidedInterval) {
    // Each chord comes with its tonic. The last one, 0, 4, 7, 10, holds a tritone (4 and 10) and a
    // whole tone (10 and 0), so taking chord tones alone would not avoid clashes.
    const std::vector<std::pair<std::set<int>, int>> chords{
        {dMajor, 2}, {{7, 11, 2}, 7}, {{9, 0, 4}, 9}, {{4, 7, 11}, 4}, {{0, 4, 7, 10}, 0}};
    int pairs = 0;
    for (const auto voice : {HarmonyVoiceType::fiddle, HarmonyVoiceType::concertina}) {
        for (const auto& [chord, tonic] : chords) {
            for (int melody = 55; melody <= 88; ++melody) {
                const auto candidates = candidatesFor(voice, melody, chord, tonic);
                for (const bool strong : {false, true}) {
                    const auto chosen = selectSafeHarmonyCompanions(
                        candidates, 2, chord.contains(melody % 12), melody, strong, voice);
                    // The melody goes in first, so the pair loops compare it with each companion
                    // and the companions with each other.
                    std::vector<int> voicing{melody};
                    voicing.insert(voicing.end(), chosen.begin(), chosen.end());
                    for (std::size_t i = 0; i < voicing.size(); ++i) {
                        for (std::size_t j = i + 1; j < voicing.size(); ++j) {
                            EXPECT_NE(classifyHarmonyInterval(voicing[i], voicing[j]),
                                      Interval::avoid)
                                << voice << " melody " << melody << ": " << voicing[i] << " "
                                << voicing[j];
                        }
                    }
                    // A fiddle must be able to finger melody and companions together, so the whole
                    // voicing is tested. With nothing chosen there is no double stop to check.
                    if (voice == HarmonyVoiceType::fiddle && !chosen.empty()) {
                        EXPECT_TRUE(FiddleFingering::isPlayable(voicing)) << melody;
                    }
                    pairs += chosen.size() == 2 ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(pairs, 50);  // the sweep reaches the pair search, not only single choices
}

}  // namespace
}  // namespace reelvane::melody
