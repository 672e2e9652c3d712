/*
 * Pins the numbers that the per-instrument performance profiles and technique planners derive from
 * a melody context: timing offset, velocity, gate, gap, polyphony chance, companion delay and
 * ornament name. A mutable note with defaults is adjusted and built into a context, which is then
 * handed to the shared profile instances. Where a value depends on a hashed draw, tests check a
 * range or fix the seed; elsewhere they check exact results. The last tests cover the lookup by
 * program number and the band edges of the planners.
 */
#include "core/melody/melody_performance_profiles.h"

#include "core/arrangement/rendered_note.h"
#include "core/melody/wind_attack_profile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace reelvane::melody {
namespace {

// The defaults describe a foreground reel note inside a phrase of 16, neither first nor last.
// Tests often keep changing one object, so earlier settings still hold in later checks, and
// build() must be called again after each change.
struct Note {
    QString rhythm = QStringLiteral("Reel");
    double duration = 0.5;
    double beatWeight = 0.3;
    int noteIndex = 5;
    int position = 3;
    int count = 16;
    int phraseIndex = 0;
    bool foreground = true;
    double barOffset = 0.5;
    std::int64_t seed = 42;
    bool repeatedPitch = false;
    int repeatRun = 0;
    int firstPitch = 69;

    // The last-note flag follows from position and count, so position 15 of 16 makes a phrase end
    // without further settings.
    MelodyPerformanceContext build() const {
        return MelodyPerformanceContext({.rhythm = rhythm,
                                         .duration = duration,
                                         .beatWeight = beatWeight,
                                         .noteIndex = noteIndex,
                                         .phrasePosition = position,
                                         .phraseNoteCount = count,
                                         .phraseIndex = phraseIndex,
                                         .lastInPhrase = position == count - 1,
                                         .foreground = foreground,
                                         .barOffset = barOffset,
                                         .seed = seed,
                                         .repeatedPitch = repeatedPitch,
                                         .repeatRun = repeatRun,
                                         .firstPitch = firstPitch});
    }
};

Note dance(const char* rhythm) {
    Note note;
    note.rhythm = QString::fromLatin1(rhythm);
    return note;
}

// These return references to the shared instances, which lets the lookup test compare addresses.
const auto& whistle() { return WhistlePerformanceProfile::instance(); }
const auto& flute() { return FlutePerformanceProfile::instance(); }
const auto& fiddle() { return FiddlePerformanceProfile::instance(); }
const auto& naturalBow() { return NaturalBowFiddlePerformanceProfile::instance(); }
const auto& concertina() { return ConcertinaPerformanceProfile::instance(); }

TEST(MelodyPerformanceContextTest, DanceAndFamilies) {
    const auto slip = dance("Slip Jig").build();
    // The dance name is normalised: case and space disappear from "Slip Jig". The family checks
    // then group related dances, so a hornpipe counts as a reel and a mazurka as a waltz.
    EXPECT_EQ(slip.dance(), QStringLiteral("slipjig"));
    EXPECT_TRUE(slip.isJig());
    EXPECT_FALSE(slip.isReel());
    EXPECT_TRUE(dance("Hornpipe").build().isReel());
    EXPECT_TRUE(dance("Mazurka").build().isWaltz());
    EXPECT_TRUE(dance("Slide").build().isJig());
    EXPECT_FALSE(dance("Polka").build().isJig());
}

TEST(MelodyPerformanceContextTest, UnitStaysInRangeAndIgnoresHighSeedBits) {
    // Negative and extreme seeds are included because the hash must stay within 0 and 1 for any
    // 64-bit value.
    for (const std::int64_t seed : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-987654321},
                                    std::int64_t{1} << 40, INT64_MIN, INT64_MAX}) {
        Note note;
        note.seed = seed;
        note.phraseIndex = 7;
        for (int tag = 0; tag < 50; ++tag) {
            const double u = note.build().contextUnit(tag);
            EXPECT_GE(u, 0.0);
            EXPECT_LE(u, 1.0);
        }
        Note shifted = note;
        // Adding 2^31 leaves the low 31 bits alone, so the draw must not change. The sum is done
        // unsigned because INT64_MAX plus 2^31 would overflow a signed integer, which is undefined
        // behaviour.
        shifted.seed = static_cast<std::int64_t>(static_cast<std::uint64_t>(seed) + (1ULL << 31));
        EXPECT_DOUBLE_EQ(note.build().contextUnit(311), shifted.build().contextUnit(311));
    }
    // Known value: the hash of note 0, seed 0, phrase 0, tag 0 is 0.
    Note zero;
    // The phrase index is already 0 by default; note index 5 and seed 42 have to be cleared.
    zero.noteIndex = 0;
    zero.seed = 0;
    EXPECT_DOUBLE_EQ(zero.build().contextUnit(0), 0.0);
}

TEST(WindAttackProfileTest, NearestEntryWithLowerPitchOnTies) {
    // The first argument is the program number: 78 whistle, 73 flute, 21 concertina. Far-off
    // pitches such as 10 or 100 are not rejected but take the value of the closest entry.
    EXPECT_EQ(WindAttackProfile::nearestMilliseconds(78, 63), 30);
    EXPECT_EQ(WindAttackProfile::nearestMilliseconds(78, 90), 40);
    EXPECT_EQ(WindAttackProfile::nearestMilliseconds(78, 10), 30);
    EXPECT_EQ(WindAttackProfile::nearestMilliseconds(73, 61), 45);
    EXPECT_EQ(WindAttackProfile::nearestMilliseconds(73, 100), 50);
    EXPECT_EQ(WindAttackProfile::nearestMilliseconds(21, 64), 10);
}

TEST(WindProfilesTest, AttackLeads) {
    Note note;
    note.firstPitch = 63;
    // A negative offset starts the note early to make up for a slow attack. Pitches 63 and 90 have
    // attacks of 30 and 40 ms, yet both lead by 25, so the whistle lead does not simply equal the
    // attack.
    EXPECT_EQ(whistle().timingOffsetMilliseconds(note.build()), -25);
    note.firstPitch = 90;
    EXPECT_EQ(whistle().timingOffsetMilliseconds(note.build()), -25);
    note.firstPitch = 64;
    EXPECT_EQ(whistle().timingOffsetMilliseconds(note.build()), -10);
    note.firstPitch = 61;
    note.position = 0;
    // At pitch 61 the flute attack is 45 ms. The first note of a phrase leads by only 30, while a
    // note inside the phrase leads by the full 45.
    EXPECT_EQ(flute().timingOffsetMilliseconds(note.build()), -30);
    note.position = 4;
    EXPECT_EQ(flute().timingOffsetMilliseconds(note.build()), -45);
}

TEST(WindProfilesTest, Velocities) {
    struct Case {
        int position;
        double beatWeight;
        int whistleBack, whistleFront, fluteBack, fluteFront;
    };
    // Position 0 and 15 are the phrase edges, which decide the velocity despite their low beat
    // weight of 0.3. Inside the phrase the weight decides, and 0.5 against 0.49 shows that the
    // middle level includes 0.5. Foreground usually adds 4, but the weakest whistle note gains
    // only 3, from 65 to 68.
    for (const Case& c :
         {Case{0, 0.3, 84, 88, 82, 86}, Case{15, 0.3, 74, 78, 72, 76}, Case{4, 0.9, 80, 84, 78, 82},
          Case{4, 0.5, 72, 76, 71, 75}, Case{4, 0.49, 65, 68, 64, 68}}) {
        Note note;
        note.position = c.position;
        note.beatWeight = c.beatWeight;
        note.foreground = false;
        EXPECT_EQ(whistle().velocityFor(note.build()), c.whistleBack) << c.position;
        EXPECT_EQ(flute().velocityFor(note.build()), c.fluteBack) << c.position;
        note.foreground = true;
        EXPECT_EQ(whistle().velocityFor(note.build()), c.whistleFront) << c.position;
        EXPECT_EQ(flute().velocityFor(note.build()), c.fluteFront) << c.position;
    }
}

TEST(WindProfilesTest, WhistleGaps) {
    Note reel = dance("Reel");
    reel.barOffset = 0.0;
    reel.position = 4;
    // The bar start gets the widest reel gap. At offset 2.0 the gap depends on the phrase position
    // too: 9 at position 4, but 4 at position 6.
    EXPECT_EQ(whistle().articulationGapMilliseconds(reel.build()), 14);
    reel.barOffset = 2.0;
    EXPECT_EQ(whistle().articulationGapMilliseconds(reel.build()), 9);
    reel.position = 6;
    EXPECT_EQ(whistle().articulationGapMilliseconds(reel.build()), 4);
    Note hornpipe = dance("Hornpipe");
    hornpipe.barOffset = 2.0;
    hornpipe.position = 4;
    // A hornpipe belongs to the reel family but has its own gap: the same offset and position give
    // a reel 9.
    EXPECT_EQ(whistle().articulationGapMilliseconds(hornpipe.build()), 14);
    Note jig = dance("Jig");
    // The bar offset stays at 0.5 here, so only the position within the phrase changes the jig
    // gap.
    for (const auto& [position, gap] : {std::pair{3, 14}, {5, 7}, {4, 0}}) {
        jig.position = position;
        EXPECT_EQ(whistle().articulationGapMilliseconds(jig.build()), gap);
    }
    Note last;
    last.position = last.count - 1;
    // Only the sign is fixed: the last note of a phrase must leave some gap.
    EXPECT_GT(whistle().articulationGapMilliseconds(last.build()), 0);
}

TEST(FiddleProfileTest, Gates) {
    Note end = dance("Reel");
    end.position = end.count - 1;
    // A phrase end is shortened in both dances, though far less in an air: 0.97 after 0.99 inside
    // the phrase.
    EXPECT_DOUBLE_EQ(fiddle().gateFor(end.build()), 0.92);
    Note air = dance("Slow Air");
    EXPECT_DOUBLE_EQ(fiddle().gateFor(air.build()), 0.99);
    air.position = air.count - 1;
    EXPECT_DOUBLE_EQ(fiddle().gateFor(air.build()), 0.97);
    for (int position = 0; position < 16; ++position) {
        Note note;
        note.position = position;
        // The neutral profile leaves every position at full length, phrase end included.
        EXPECT_DOUBLE_EQ(NeutralFiddlePerformanceProfile::instance().gateFor(note.build()), 1.0);
    }
}

TEST(FiddleProfileTest, FirstNoteStartsAGroupAndJigGroupsFollowTheSeed) {
    // Position 0 opens a group in each dance, whatever grouping the seed would select for later
    // notes.
    for (const char* rhythm : {"Reel", "Jig", "Air", "Waltz", "Polka"}) {
        Note note = dance(rhythm);
        note.position = 0;
        EXPECT_TRUE(FiddlePerformanceProfile::groupStart(note.build())) << rhythm;
        EXPECT_TRUE(NaturalBowFiddlePerformanceProfile::bowStart(note.build())) << rhythm;
    }
    Note jig = dance("Jig");
    jig.phraseIndex = 0;
    jig.seed = -2;  // (0 + -2) AND 3 = 2: positions 0 and 2 of every three
    std::vector<bool> starts;
    for (int position = 1; position <= 6; ++position) {
        jig.position = position;
        starts.push_back(FiddlePerformanceProfile::groupStart(jig.build()));
    }
    // By position modulo 3 the notes 1 to 6 give 1, 2, 0, 1, 2, 0, and only remainder 1 continues
    // a group.
    EXPECT_EQ(starts, (std::vector<bool>{false, true, true, false, true, true}));
}

TEST(FiddleProfileTest, VelocityAndPolyphony) {
    Note note = dance("Reel");
    // Seed 0 and phrase 0 select s = 0, where even positions start groups and odd ones do not.
    note.seed = 0;
    note.position = 0;
    EXPECT_EQ(fiddle().velocityDeltaFor(note.build()), 4);
    note.foreground = false;
    // Moving the same note to the background lowers the delta by 6, from 4 to -2.
    EXPECT_EQ(fiddle().velocityDeltaFor(note.build()), -2);
    note.position = 1;  // odd: never a group start for s = 0
    note.foreground = true;
    EXPECT_EQ(fiddle().velocityDeltaFor(note.build()), -4);
    note.position = 10;  // 10/15 lies in 0.55..0.82, group start
    EXPECT_EQ(fiddle().velocityDeltaFor(note.build()), 8);

    note.beatWeight = 0.8;
    // Position 10 and foreground carry over from the steps above. The chance grows with the
    // ornament intensity, and sourceOnly turns added companions off entirely.
    EXPECT_DOUBLE_EQ(fiddle().polyphonyProbability(note.build(), OrnamentIntensity::session), 0.66);
    EXPECT_DOUBLE_EQ(fiddle().polyphonyProbability(note.build(), OrnamentIntensity::rich), 0.84);
    EXPECT_DOUBLE_EQ(fiddle().polyphonyProbability(note.build(), OrnamentIntensity::sourceOnly),
                     0.0);
    note.foreground = false;
    // A background note gets no companions even at the richest intensity.
    EXPECT_DOUBLE_EQ(fiddle().polyphonyProbability(note.build(), OrnamentIntensity::rich), 0.0);
    for (int k = 0; k < 5; ++k) {
        const int delay = fiddle().companionDelayMilliseconds(note.build(), k);
        EXPECT_GE(delay, 0);
        EXPECT_LE(delay, 4);
    }
}

TEST(NaturalBowProfileTest, RepeatedPitchTakesOnlyTheRepeatBranches) {
    // Each note index gives another draw, so 200 of them are checked against ranges rather than
    // exact values, while the repeat run cycles through 0, 1 and 2.
    for (int noteIndex = 0; noteIndex < 200; ++noteIndex) {
        Note note = dance("Reel");
        note.noteIndex = noteIndex;
        note.position = 0;  // a bow start, whose bonus must not apply
        note.repeatedPitch = true;
        note.repeatRun = noteIndex % 3;
        const auto context = note.build();
        const double gate = naturalBow().gateFor(context);
        EXPECT_GE(gate, 0.90);
        EXPECT_LE(gate, 0.98);
        const int delta = naturalBow().velocityDeltaFor(context);
        // Even repeats are level or slightly louder and odd ones level or slightly softer, which
        // keeps a run of one pitch from sounding uniform.
        EXPECT_GE(delta, note.repeatRun % 2 == 0 ? 0 : -1);
        EXPECT_LE(delta, note.repeatRun % 2 == 0 ? 1 : 0);
        EXPECT_LE(std::abs(naturalBow().musicalOffsetRatio(context)), 0.01);
    }
}

TEST(NaturalBowProfileTest, BowGroupsAndGaps) {
    Note reel = dance("Reel");
    reel.seed = 2;  // (0 + 2) AND 3 = 2: groups of four
    EXPECT_EQ(NaturalBowFiddlePerformanceProfile::groupLength(reel.build()), 4);
    reel.seed = 3;
    EXPECT_EQ(NaturalBowFiddlePerformanceProfile::groupLength(reel.build()), 3);
    Note jig = dance("Jig");
    jig.seed = 1;
    EXPECT_EQ(NaturalBowFiddlePerformanceProfile::groupLength(jig.build()), 6);
    jig.position = 6;
    // With groups of six, position 6 is the first note of the second bow.
    EXPECT_TRUE(NaturalBowFiddlePerformanceProfile::bowStart(jig.build()));
    const int gap = naturalBow().articulationGapMilliseconds(jig.build());
    EXPECT_GE(gap, 4);
    EXPECT_LE(gap, 10);
    jig.position = 7;
    // Position 7 continues the bow, so its gap is negative and its gate exceeds 1: the notes
    // overlap instead of separating.
    EXPECT_EQ(naturalBow().articulationGapMilliseconds(jig.build()), -2);
    EXPECT_DOUBLE_EQ(naturalBow().gateFor(jig.build()), 1.01);
    jig.position = 0;
    // The phrase start is a bow start as well, yet it gets the joined value rather than the 4 to
    // 10 ms of a bow start inside the phrase.
    EXPECT_EQ(naturalBow().articulationGapMilliseconds(jig.build()), -2);
}

TEST(ConcertinaProfileTest, GatesVelocitiesAndCompanions) {
    Note end = dance("Reel");
    end.position = end.count - 1;
    // The concertina cuts the last note of a reel phrase shorter than the fiddle does, 0.77
    // against 0.92.
    EXPECT_DOUBLE_EQ(concertina().gateFor(end.build()), 0.77);
    Note jig = dance("Jig");
    jig.position = 5;
    EXPECT_EQ(concertina().velocityDeltaFor(jig.build()), -5);
    jig.position = 3;
    EXPECT_EQ(concertina().velocityDeltaFor(jig.build()), 4);
    jig.foreground = false;
    // In the background the accent of 4 at position 3 disappears.
    EXPECT_EQ(concertina().velocityDeltaFor(jig.build()), 0);
    // The delay is given per companion index; 2 is the third companion.
    EXPECT_EQ(concertina().companionDelayMilliseconds(jig.build(), 2), 21);
    Note first;
    first.position = 0;
    EXPECT_DOUBLE_EQ(concertina().polyphonyProbability(first.build(), OrnamentIntensity::rich),
                     0.9);
}

TEST(MelodyPerformanceProfileTest, LookupAndDefaults) {
    EXPECT_EQ(melodyPerformanceProfileFor(21, FiddleTechniqueStyle::naturalBow), &concertina());
    EXPECT_EQ(melodyPerformanceProfileFor(73, FiddleTechniqueStyle::naturalBow), &flute());
    EXPECT_EQ(melodyPerformanceProfileFor(78, FiddleTechniqueStyle::naturalBow), &whistle());
    // Program 110 with this style gives the natural bow profile. The other instruments are asked
    // with the same style and return their own profile.
    EXPECT_EQ(melodyPerformanceProfileFor(110, FiddleTechniqueStyle::naturalBow), &naturalBow());
    // A program without a profile yields a null pointer, so callers must test the result before
    // using it.
    EXPECT_EQ(melodyPerformanceProfileFor(0, FiddleTechniqueStyle::naturalBow), nullptr);
    const auto context = Note{}.build();
    // The concertina supplies no velocity of its own and works through the delta instead. The
    // whistle does the reverse: it sets a velocity and leaves the delta at 0.
    EXPECT_FALSE(concertina().velocityFor(context));
    EXPECT_EQ(whistle().velocityDeltaFor(context), 0);
    EXPECT_DOUBLE_EQ(whistle().gateFor(context), 1.0);
    EXPECT_EQ(concertina().articulationGapMilliseconds(context), 0);
    EXPECT_EQ(&whistle().planner(), &WhistleTechniquePlanner::instance());
    EXPECT_EQ(&naturalBow().planner(), &FiddleTechniquePlanner::instance());
}

TEST(MelodyTechniquePlannerTest, BandEdges) {
    const auto session = OrnamentIntensity::session;
    Note reel = dance("Reel");
    reel.duration = 1.0;
    const auto whistleReel = reel.build();
    const auto& whistlePlanner = WhistleTechniquePlanner::instance();
    // The bands include their lower edge and exclude their upper one: a draw below 0.42 is a roll,
    // from 0.42 up to 0.60 a tap, and from 0.60 a cut.
    for (const auto& [u, name] :
         {std::pair{0.4199, "roll"}, {0.42, "tap"}, {0.5999, "tap"}, {0.60, "cut"}}) {
        EXPECT_EQ(whistlePlanner.choose(whistleReel, session, u), QString::fromLatin1(name)) << u;
    }
    Note polka = dance("Polka");
    polka.duration = 1.0;
    const auto& flutePlanner = FluteTechniquePlanner::instance();
    // A polka leaves a narrow roll band and a tap band ending near 0.105. That edge is approached
    // from both sides without being hit exactly.
    for (const auto& [u, name] : {std::pair{0.0499, "roll"},
                                  {0.05, "tap"},
                                  {0.1049, "tap"},
                                  {0.1051, "cut"},
                                  {0.9, "cut"}}) {
        EXPECT_EQ(flutePlanner.choose(polka.build(), session, u), QString::fromLatin1(name)) << u;
    }
    Note jig = dance("Jig");
    jig.duration = 0.5;
    Note end = dance("Reel");
    end.position = end.count - 1;
    end.duration = 2.0;
    // Steps of 0.01 from 0 to 1 cover the whole draw range, so these two results hold for every
    // sampled draw.
    for (int step = 0; step <= 100; ++step) {
        const double u = step / 100.0;
        EXPECT_EQ(FiddleTechniquePlanner::instance().choose(jig.build(), session, u),
                  QStringLiteral("cut"));
        EXPECT_NE(ConcertinaTechniquePlanner::instance().choose(end.build(), session, u),
                  QStringLiteral("longRoll"));
    }
    // The same phrase end that never yields a long roll at session intensity can yield one at
    // rich.
    EXPECT_EQ(
        ConcertinaTechniquePlanner::instance().choose(end.build(), OrnamentIntensity::rich, 0.2),
        QStringLiteral("longRoll"));
    Note hornpipe = dance("Hornpipe");
    hornpipe.duration = 0.75;
    EXPECT_EQ(FiddleTechniquePlanner::instance().choose(hornpipe.build(), session, 0.25),
              QStringLiteral("bowedTriplet"));
    // techniqueFor draws with the planner's own tag.
    const std::vector<arrangement::RenderedNote> none;
    // The tag 719 must match the one the whistle planner uses; with another tag contextUnit would
    // give a different draw and the two sides could disagree.
    EXPECT_EQ(whistlePlanner.techniqueFor(whistleReel, session, none),
              whistlePlanner.choose(whistleReel, session, whistleReel.contextUnit(719)));
}

}  // namespace
}  // namespace reelvane::melody
