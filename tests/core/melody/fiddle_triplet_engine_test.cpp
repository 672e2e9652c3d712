/*
 * Tests how FiddleTripletEngine finds groups of three even notes and gives them gains, gates, gaps
 * and overlaps. The helper run builds evenly spaced notes, and plan returns one optional entry per
 * note, set only for members of a triplet. Recognition rests on timing, marks and phrase, while
 * the seed and the first note's serial choose the expression values. The tests cover which notes
 * are found, then the ranges and golden values for same-pitch and melodic triplets.
 */
#include "core/melody/fiddle_triplet_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelvane::melody {
namespace {

// Back-to-back notes of one length from quarter 4, serials from 100, all in phrase "0:1:0".
std::vector<FiddleTripletNote> run(int count, double duration, std::vector<int> pitches = {}) {
    std::vector<FiddleTripletNote> notes;
    for (int k = 0; k < count; ++k) {
        const auto index = static_cast<std::size_t>(k);
        // Notes without a pitch in the list get 60 + k, so a run made without a list rises by
        // semitones.
        notes.push_back({.start = 4.0 + k * duration,
                         .duration = duration,
                         .pitch = index < pitches.size() ? pitches[index] : 60 + k,
                         .serial = 100 + k,
                         .phraseKey = QStringLiteral("0:1:0")});
    }
    return notes;
}

// Collects the positions of the set entries, so recognition can be compared without regard to the
// drawn values.
std::vector<int> tripletIndexes(const FiddleTripletPlan& plan) {
    std::vector<int> indexes;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        if (plan[k]) indexes.push_back(static_cast<int>(k));
    }
    return indexes;
}

struct RecognitionCase {
    const char* name;
    double duration;
    bool markMiddle;
    bool thirdInNextPhrase;
    double secondNudge;
    bool triplet;
};

class FiddleTripletRecognitionTest : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P(FiddleTripletRecognitionTest, RecognisesOnlyEvenShortRunsFillingWholeQuarters) {
    const RecognitionCase& c = GetParam();
    std::vector<FiddleTripletNote> notes = run(3, c.duration);
    notes[1].marked = c.markMiddle;
    // Moves only the start, so the nudge opens a gap before the middle note and an equal overlap
    // after it.
    notes[1].start += c.secondNudge;
    if (c.thirdInNextPhrase) notes[2].phraseKey = QStringLiteral("0:1:1");
    EXPECT_EQ(FiddleTripletEngine::isTriplet(notes), c.triplet);
    // The plan has to agree with isTriplet: all three notes get an entry or none does.
    EXPECT_EQ(tripletIndexes(FiddleTripletEngine::plan(notes, 7)).size(), c.triplet ? 3U : 0U);
}

// Three notes must add up to whole quarters: 3 * 1/3 = 1 and 3 * 2/3 = 2 pass, 3 * 0.5 = 1.5 and 3
// * 0.75 = 2.25 do not. The limit for uneven starts lies between 0.02 and 0.03 of a quarter.
INSTANTIATE_TEST_SUITE_P(
    Runs, FiddleTripletRecognitionTest,
    ::testing::Values(RecognitionCase{"eighthTriplet", 1.0 / 3.0, false, false, 0.0, true},
                      RecognitionCase{"quarterTriplet", 2.0 / 3.0, false, false, 0.0, true},
                      RecognitionCase{"straightEighths", 0.5, false, false, 0.0, false},
                      RecognitionCase{"dottedEighths", 0.75, false, false, 0.0, false},
                      RecognitionCase{"markedMiddle", 1.0 / 3.0, true, false, 0.0, false},
                      RecognitionCase{"phraseBoundary", 1.0 / 3.0, false, true, 0.0, false},
                      RecognitionCase{"smallGap", 1.0 / 3.0, false, false, 0.02, true},
                      RecognitionCase{"gapTooWide", 1.0 / 3.0, false, false, 0.03, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FiddleTripletEngineTest, IsTripletNeedsExactlyThreeNotes) {
    EXPECT_FALSE(FiddleTripletEngine::isTriplet(run(2, 1.0 / 3.0)));
    EXPECT_FALSE(FiddleTripletEngine::isTriplet(run(4, 1.0 / 3.0)));
    EXPECT_TRUE(FiddleTripletEngine::plan({}, 1).empty());
}

TEST(FiddleTripletEngineTest, SixEvenTripletEighthsGiveTwoTripletsThatNeverOverlap) {
    const FiddleTripletPlan plan = FiddleTripletEngine::plan(run(6, 1.0 / 3.0), 3);
    ASSERT_EQ(tripletIndexes(plan), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int k = 0; k < 6; ++k) {
        // Indexes 0 to 2 form group 0 and 3 to 5 group 1; no run beginning at 1 or 2 may claim
        // notes already taken.
        EXPECT_EQ(plan[static_cast<std::size_t>(k)]->groupNumber, k / 3);
        EXPECT_EQ(plan[static_cast<std::size_t>(k)]->position, k % 3);
    }
    // A leading straight eighth shifts the scan: the triplet starts at index 1, not 0.
    std::vector<FiddleTripletNote> shifted = run(4, 1.0 / 3.0);
    shifted[0].duration = 0.5;
    // Delays the rest by the extra length, 0.5 - 1/3, so the starts become 4, 4.5, 4.83 and 5.17
    // with no gap after the longer first note.
    for (std::size_t k = 1; k < shifted.size(); ++k) shifted[k].start += 0.5 - 1.0 / 3.0;
    EXPECT_EQ(tripletIndexes(FiddleTripletEngine::plan(shifted, 3)), (std::vector<int>{1, 2, 3}));
}

TEST(FiddleTripletEngineTest, SamePitchTripletIsDetachedWithASofterMiddle) {
    for (std::int64_t seed : {0LL, 1LL, 99LL, -7LL, 123456789LL}) {
        const FiddleTripletPlan plan =
            FiddleTripletEngine::plan(run(3, 1.0 / 3.0, {69, 69, 69}), seed);
        for (int k = 0; k < 3; ++k) {
            const FiddleTripletExpression& e = *plan[static_cast<std::size_t>(k)];
            EXPECT_EQ(e.type, FiddleTripletType::samePitch);
            EXPECT_GE(e.gate, 0.82);
            EXPECT_LE(e.gate, 0.90);
            EXPECT_GE(e.gapShare, 4);
            EXPECT_LE(e.gapShare, 10);
            EXPECT_EQ(e.overlapShare, 0);
        }
        // The first note stays at full gain; the other two draw theirs.
        EXPECT_EQ(plan[0]->gain, 1.0);
        EXPECT_GE(plan[1]->gain, 0.88);
        EXPECT_LE(plan[1]->gain, 0.94);
        EXPECT_GE(plan[2]->gain, 0.94);
        EXPECT_LE(plan[2]->gain, 1.0);
        // Every note of one triplet draws from the first note's serial.
        EXPECT_EQ(plan[0]->gapShare, plan[2]->gapShare);
        EXPECT_EQ(plan[0]->gate, plan[1]->gate);
    }
}

TEST(FiddleTripletEngineTest, MelodicTripletRunsTogetherWithOverlapsOnItsFirstTwoNotes) {
    for (std::int64_t seed : {0LL, 1LL, 99LL, -7LL, 123456789LL}) {
        const FiddleTripletPlan plan =
            FiddleTripletEngine::plan(run(3, 1.0 / 3.0, {67, 69, 71}), seed);
        for (int k = 0; k < 3; ++k) {
            const FiddleTripletExpression& e = *plan[static_cast<std::size_t>(k)];
            EXPECT_EQ(e.type, FiddleTripletType::melodic);
            EXPECT_EQ(e.gate, 1.0);
            EXPECT_EQ(e.gapShare, 0);
            // An overlap ties a note to its successor inside the triplet, so the last note has
            // none.
            if (k < 2) {
                EXPECT_GE(e.overlapShare, 10);
                EXPECT_LE(e.overlapShare, 25);
            } else {
                EXPECT_EQ(e.overlapShare, 0);
            }
        }
        EXPECT_GE(plan[1]->gain, 0.98);
        EXPECT_LE(plan[1]->gain, 0.99);
        EXPECT_GE(plan[2]->gain, 0.97);
        EXPECT_LE(plan[2]->gain, 0.99);
    }
}

TEST(FiddleTripletEngineTest, GoldenValuesForOneSeedAndSerial) {
    // Seed 12345, first serial 100: draws worked out with an independent implementation of
    // the 31-bit mixing.
    const FiddleTripletPlan same =
        FiddleTripletEngine::plan(run(3, 1.0 / 3.0, {69, 69, 69}), 12345);
    const FiddleTripletPlan melodic =
        FiddleTripletEngine::plan(run(3, 1.0 / 3.0, {67, 69, 71}), 12345);
    // One draw scaled to two ranges, about 0.000168 of the way up each: 0.88 + 0.06 * 0.000168 =
    // 0.88001 here, and 0.98 + 0.01 * 0.000168 = 0.9800017 for the melodic middle note below.
    EXPECT_NEAR(same[1]->gain, 0.8800100709544518, 1e-12);
    EXPECT_NEAR(same[2]->gain, 0.9563689631494621, 1e-12);
    EXPECT_NEAR(same[0]->gate, 0.8355214770733196, 1e-12);
    EXPECT_EQ(same[0]->gapShare, 6);
    EXPECT_NEAR(melodic[1]->gain, 0.9800016784924086, 1e-12);
    EXPECT_EQ(melodic[0]->overlapShare, 20);
}

TEST(FiddleTripletEngineTest, AUnitOfExactlyOneReachesTheTopOfTheRanges) {
    // Seeds found by search: the 16 low bits of the mixed word are all ones for serial 100.
    const FiddleTripletPlan same =
        FiddleTripletEngine::plan(run(3, 1.0 / 3.0, {69, 69, 69}), 63161);
    // A unit of 1 times the seven values from 4 to 10 gives 4 + 7 = 11, and times the sixteen from
    // 10 to 25 gives 10 + 16 = 26. Both lie one past the limits in the range tests above, which
    // hold for the seeds used there.
    EXPECT_EQ(same[0]->gapShare, 11);
    const FiddleTripletPlan melodic =
        FiddleTripletEngine::plan(run(3, 1.0 / 3.0, {67, 69, 71}), 2241);
    EXPECT_EQ(melodic[0]->overlapShare, 26);
    EXPECT_EQ(melodic[1]->overlapShare, 26);
}

TEST(FiddleTripletEngineTest, TheSeedChangesValuesButNeverWhichNotesAreTriplets) {
    std::vector<FiddleTripletNote> notes = run(9, 1.0 / 3.0, {69, 69, 69, 60, 62, 64, 71, 71, 71});
    notes[4].marked = true;
    const FiddleTripletPlan first = FiddleTripletEngine::plan(notes, 5);
    EXPECT_EQ(FiddleTripletEngine::plan(notes, 5), first);
    const FiddleTripletPlan other = FiddleTripletEngine::plan(notes, 6);
    EXPECT_EQ(tripletIndexes(other), tripletIndexes(first));
    // The marked note at 4 blocks the runs from 3 and 4; the scan finds the next at 5.
    EXPECT_EQ(tripletIndexes(first), (std::vector<int>{0, 1, 2, 5, 6, 7}));
    EXPECT_NE(other, first);
    EXPECT_EQ(fiddleTripletTypeText(FiddleTripletType::melodic), u"FiddleTripletType.melodic");
}

}  // namespace
}  // namespace reelvane::melody
