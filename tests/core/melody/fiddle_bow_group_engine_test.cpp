/*
 * Checks how FiddleBowGroupEngine decides which neighbouring notes share one bow and how the notes
 * of such a group are shaped. family turns a rhythm name into a BowFamily, joins judges one pair
 * of notes under that family, and plan returns an optional entry per note. The helper line builds
 * the input, and groups turns a plan back into lists of note indexes. Plans depend on a seed, so
 * fixed rules are tested over many seeds, random choices are measured as shares, and one seed pins
 * exact numbers.
 */
#include "core/melody/fiddle_bow_group_engine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace reelvane::melody {
namespace {

// Back-to-back notes of the dance from quarter 8, rising pitches, serials from 100, one phrase.
std::vector<FiddleBowGroupNote> line(const char* rhythm, std::vector<double> durations) {
    // Each start is the sum of the durations before it, so there are no rests: {0.5, 0.5, 1.5}
    // gives starts 8.0, 8.5 and 9.0. The pitches must differ because a repeated pitch breaks a
    // join, and the golden test below relies on the serials 100 to 102.
    std::vector<FiddleBowGroupNote> notes;
    double start = 8.0;
    for (std::size_t k = 0; k < durations.size(); ++k) {
        notes.push_back({.start = start,
                         .duration = durations[k],
                         .pitch = 60 + static_cast<int>(k),
                         .serial = 100 + static_cast<std::int64_t>(k),
                         .phraseKey = QStringLiteral("0:1:0"),
                         .rhythm = QString::fromLatin1(rhythm)});
        start += durations[k];
    }
    return notes;
}

std::vector<double> repeated(int count, double duration) {
    // Parentheses pick the constructor for count and value; braces would select the list
    // constructor instead.
    return std::vector<double>(static_cast<std::size_t>(count), duration);
}

// The groups of a plan as lists of note indexes, by group id.
std::map<int, std::vector<int>> groups(const FiddleBowGroupPlan& plan) {
    std::map<int, std::vector<int>> byId;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        // A note without an entry is in no group and leaves no trace here, so an empty map means
        // separate bows throughout.
        if (plan[k]) byId[plan[k]->groupId].push_back(static_cast<int>(k));
    }
    return byId;
}

// One pair of notes. The flags and the gap, in quarters, change the second note only. The name
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct JoinCase {
    const char* name;
    const char* rhythm;
    double duration;
    bool markRight;
    bool samePitch;
    bool otherPhrase;
    bool structuralAttack;
    double gap;
    bool joins;
};

class FiddleBowJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(FiddleBowJoinTest, JoinsOnlyFreeShortBackToBackStepsOfOnePhrase) {
    const JoinCase& c = GetParam();
    std::vector<FiddleBowGroupNote> notes = line(c.rhythm, repeated(2, c.duration));
    notes[1].marked = c.markRight;
    if (c.samePitch) notes[1].pitch = notes[0].pitch;
    if (c.otherPhrase) notes[1].phraseKey = QStringLiteral("0:1:1");
    notes[1].structuralAttack = c.structuralAttack;
    // Moving the start while the first note keeps its length opens a rest: a gap of 0.04 still
    // counts as back to back, 0.05 does not.
    notes[1].start += c.gap;
    const BowFamily family = FiddleBowGroupEngine::family(notes[0].rhythm);
    EXPECT_EQ(FiddleBowGroupEngine::joins(notes[0], notes[1], family), c.joins);
}

// The reel rows with a flag or a gap change one property of a joining pair, so a failure points at
// one rule. The length limit depends on the family: 0.6 is too long in a reel, 0.75 still joins in
// a hornpipe, and an air takes 1.5 but not 1.6.
INSTANTIATE_TEST_SUITE_P(
    Pairs, FiddleBowJoinTest,
    ::testing::Values(
        JoinCase{"reelEighths", "Reel", 0.5, false, false, false, false, 0.0, true},
        JoinCase{"marked", "Reel", 0.5, true, false, false, false, 0.0, false},
        JoinCase{"repeatedPitch", "Reel", 0.5, false, true, false, false, 0.0, false},
        JoinCase{"otherPhrase", "Reel", 0.5, false, false, true, false, 0.0, false},
        JoinCase{"structuralAttack", "Reel", 0.5, false, false, false, true, 0.0, false},
        JoinCase{"smallGap", "Reel", 0.5, false, false, false, false, 0.04, true},
        JoinCase{"rest", "Reel", 0.5, false, false, false, false, 0.05, false},
        JoinCase{"reelTooLong", "Reel", 0.6, false, false, false, false, 0.0, false},
        JoinCase{"hornpipeDotted", "Hornpipe", 0.75, false, false, false, false, 0.0, true},
        JoinCase{"airQuarters", "Slow Air", 1.5, false, false, false, false, 0.0, true},
        JoinCase{"airTooLong", "Slow Air", 1.6, false, false, false, false, 0.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct FamilyCase {
    const char* name;
    const char* rhythm;
    BowFamily family;
};

class FiddleBowFamilyTest : public ::testing::TestWithParam<FamilyCase> {};

// Case and punctuation do not matter, so Slip-Jig and SLIDE both land in the jig family. Polka
// reel contains two dance names and yields polka, so the order in which names are tried counts.
// Unmatched or empty text falls to other.
TEST_P(FiddleBowFamilyTest, FirstMatchOfTheLettersOnly) {
    EXPECT_EQ(FiddleBowGroupEngine::family(QString::fromLatin1(GetParam().rhythm)),
              GetParam().family);
}

INSTANTIATE_TEST_SUITE_P(Dances, FiddleBowFamilyTest,
                         ::testing::Values(FamilyCase{"reel", "Reel", BowFamily::reel},
                                           FamilyCase{"slipJig", "Slip-Jig", BowFamily::jig},
                                           FamilyCase{"slide", "SLIDE", BowFamily::jig},
                                           FamilyCase{"polkaBeforeReel", "Polka reel",
                                                      BowFamily::polka},
                                           FamilyCase{"hornpipe", "Hornpipe", BowFamily::hornpipe},
                                           FamilyCase{"waltz", "Waltz", BowFamily::air},
                                           FamilyCase{"mazurka", "Mazurka", BowFamily::air},
                                           FamilyCase{"air", "Slow air", BowFamily::air},
                                           FamilyCase{"barnDance", "Barn dance", BowFamily::other},
                                           FamilyCase{"empty", "", BowFamily::other}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FiddleBowGroupEngineTest, StyleOffPlansNoGroups) {
    const auto notes = line("Jig", repeated(6, 0.5));
    const FiddleBowGroupPlan plan = FiddleBowGroupEngine::plan(notes, 1, FiddleLegatoStyle::off);
    // The plan keeps one entry per note even with the style off, so it can still be indexed by
    // note. The light style does group the same notes, which shows that the empty result comes
    // from the style.
    EXPECT_EQ(plan.size(), notes.size());
    EXPECT_TRUE(groups(plan).empty());
    EXPECT_FALSE(groups(FiddleBowGroupEngine::plan(notes, 1, FiddleLegatoStyle::light)).empty());
    EXPECT_TRUE(FiddleBowGroupEngine::plan({}, 1, FiddleLegatoStyle::session).empty());
}

TEST(FiddleBowGroupEngineTest, JigsSlurThreeNotesOrNone) {
    // A jig run of three is always slurred; a run of two never is.
    for (std::int64_t seed = 0; seed < 50; ++seed) {
        // The closing 1.5 is too long to join, so it fixes the run at three notes here and at two
        // below. If it joined in the second input, that would be a run of three and would be
        // slurred.
        const auto three = FiddleBowGroupEngine::plan(line("Jig", {0.5, 0.5, 0.5, 1.5}), seed,
                                                      FiddleLegatoStyle::session);
        EXPECT_EQ(groups(three), (std::map<int, std::vector<int>>{{1000000, {0, 1, 2}}}));
        const auto two = FiddleBowGroupEngine::plan(line("Jig", {0.5, 0.5, 1.5}), seed,
                                                    FiddleLegatoStyle::session);
        EXPECT_TRUE(groups(two).empty());
    }
}

TEST(FiddleBowGroupEngineTest, GroupIdsCountFromTheBaseInOrder) {
    const auto plan =
        FiddleBowGroupEngine::plan(line("Jig", repeated(9, 0.5)), 4, FiddleLegatoStyle::session);
    EXPECT_EQ(groups(plan), (std::map<int, std::vector<int>>{
                                {1000000, {0, 1, 2}}, {1000001, {3, 4, 5}}, {1000002, {6, 7, 8}}}));
    EXPECT_EQ(plan[4]->position, 1);
    EXPECT_EQ(plan[4]->size, 3);
}

TEST(FiddleBowGroupEngineTest, AStructuralAttackStartsANewGroup) {
    auto notes = line("Jig", repeated(6, 0.5));
    notes[2].structuralAttack = true;
    const auto plan = FiddleBowGroupEngine::plan(notes, 9, FiddleLegatoStyle::session);
    // Notes 0 and 1 make too short a jig run; the attack opens the group at 2.
    EXPECT_EQ(groups(plan), (std::map<int, std::vector<int>>{{1000000, {2, 3, 4}}}));
}

TEST(FiddleBowGroupEngineTest, HornpipeSlursAtMostTwoNotes) {
    int grouped = 0;
    for (std::int64_t seed = 0; seed < 100; ++seed) {
        const auto plan = FiddleBowGroupEngine::plan(line("Hornpipe", repeated(8, 0.5)), seed,
                                                     FiddleLegatoStyle::session);
        for (const auto& [id, members] : groups(plan)) {
            EXPECT_EQ(members.size(), 2U);
            ++grouped;
        }
    }
    // Without this check the loop would also pass if no seed made a group.
    EXPECT_GT(grouped, 0);
}

TEST(FiddleBowGroupEngineTest, AirSlursReachEightNotesWithinTwoQuarters) {
    // Eight notes of 0.25 last exactly 2 quarters, so the limits on count and on length are
    // reached together. The input of 0.3 quarters below lets the length limit act alone.
    const auto sixteenths =
        FiddleBowGroupEngine::plan(line("Air", repeated(16, 0.25)), 3, FiddleLegatoStyle::light);
    EXPECT_EQ(groups(sixteenths),
              (std::map<int, std::vector<int>>{{1000000, {0, 1, 2, 3, 4, 5, 6, 7}},
                                               {1000001, {8, 9, 10, 11, 12, 13, 14, 15}}}));
    // Notes of 0.3 quarters: a seventh would end 2.1 quarters after the first note starts.
    const auto notes = line("Air", repeated(10, 0.3));
    const auto plan = FiddleBowGroupEngine::plan(notes, 3, FiddleLegatoStyle::light);
    const auto byId = groups(plan);
    ASSERT_FALSE(byId.empty());
    for (const auto& [id, members] : byId) {
        const auto& first = notes[static_cast<std::size_t>(members.front())];
        const auto& last = notes[static_cast<std::size_t>(members.back())];
        // The extra 0.001 absorbs rounding from adding up 0.3. Six notes span 1.8 quarters, which
        // is why the first group holds 6 and not 8.
        EXPECT_LE(last.start + last.duration - first.start, 2.001);
        EXPECT_LE(members.size(), 8U);
    }
    EXPECT_EQ(byId.begin()->second.size(), 6U);
}

TEST(FiddleBowGroupEngineTest, ReelRunsOfFourSplitByTheSeededPattern) {
    // Shares over many seeds: two pairs 65 %, single + three 15 %, three + single 15 %, four
    // separate bows 5 %.
    std::map<std::vector<int>, int> counts;
    const int seeds = 4000;
    for (std::int64_t seed = 0; seed < seeds; ++seed) {
        const auto plan = FiddleBowGroupEngine::plan(line("Reel", {0.5, 0.5, 0.5, 0.5, 2.0}), seed,
                                                     FiddleLegatoStyle::session);
        std::vector<int> sizes;
        for (const auto& [id, members] : groups(plan))
            sizes.push_back(static_cast<int>(members.size()));
        // Sizes alone cannot tell single + three from three + single, as both leave one group of
        // 3. If note 0 has no entry, the single came first and the list becomes {1, 3}; otherwise
        // it stays {3}. Four separate bows give the empty list.
        if (sizes.size() == 1 && !plan[0]) sizes.insert(sizes.begin(), 1);
        ++counts[sizes];
    }
    const auto share = [&](std::vector<int> sizes) {
        return static_cast<double>(counts[sizes]) / seeds;
    };
    EXPECT_NEAR(share({2, 2}), 0.65, 0.03);
    EXPECT_NEAR(share({1, 3}), 0.15, 0.03);
    EXPECT_NEAR(share({3}), 0.15, 0.03);
    EXPECT_NEAR(share({}), 0.05, 0.02);
}

TEST(FiddleBowGroupEngineTest, CompactReelRunsAlwaysSlurLooseOnesOnlySometimes) {
    int pairs = 0;
    for (std::int64_t seed = 0; seed < 400; ++seed) {
        const auto three = FiddleBowGroupEngine::plan(line("Reel", {0.5, 0.5, 0.5, 2.0}), seed,
                                                      FiddleLegatoStyle::session);
        EXPECT_EQ(groups(three), (std::map<int, std::vector<int>>{{1000000, {0, 1, 2}}}));
        const auto two = FiddleBowGroupEngine::plan(line("Reel", {0.5, 0.5, 2.0}), seed,
                                                    FiddleLegatoStyle::session);
        pairs += groups(two).empty() ? 0 : 1;
    }
    // The seeds are fixed, so the count is repeatable; the tolerance admits 252 to 308 slurred
    // pairs out of 400.
    EXPECT_NEAR(pairs / 400.0, 0.70, 0.07);
}

TEST(FiddleBowGroupEngineTest, StylesShapeTheSlurredNotes) {
    for (std::int64_t seed = 0; seed < 40; ++seed) {
        const auto notes = line("Jig", repeated(3, 0.5));
        for (const auto& e : FiddleBowGroupEngine::plan(notes, seed, FiddleLegatoStyle::light)) {
            ASSERT_TRUE(e);
            EXPECT_EQ(e->gain, 1.0);
            EXPECT_EQ(e->gate, 1.0);
            EXPECT_EQ(e->timingNudge, 0);
            EXPECT_EQ(e->slideCents, 0.0);
        }
        const auto session = FiddleBowGroupEngine::plan(notes, seed, FiddleLegatoStyle::session);
        // The outer notes have a fixed gate of 0.95 and only the middle one is drawn, from 0.85 to
        // 0.92. Gain falls across the slur: the first note is at least 1.0, the last at most 0.99.
        // The middle note gets no nudge or slide until the expressive style.
        EXPECT_EQ(session[0]->gate, 0.95);
        EXPECT_GE(session[1]->gate, 0.85);
        EXPECT_LE(session[1]->gate, 0.92);
        EXPECT_EQ(session[2]->gate, 0.95);
        EXPECT_GE(session[0]->gain, 1.0);
        EXPECT_LE(session[0]->gain, 1.01);
        EXPECT_GE(session[2]->gain, 0.97);
        EXPECT_LE(session[2]->gain, 0.99);
        EXPECT_EQ(session[1]->timingNudge, 0);
        EXPECT_EQ(session[1]->slideCents, 0.0);

        const auto expressive =
            FiddleBowGroupEngine::plan(notes, seed, FiddleLegatoStyle::expressive);
        EXPECT_EQ(expressive[0]->slideCents, 0.0);
        EXPECT_GE(std::abs(expressive[2]->slideCents), 1.5);
        EXPECT_LE(std::abs(expressive[2]->slideCents), 3.0);
        EXPECT_GE(expressive[1]->timingNudge, -3);
        EXPECT_LE(expressive[1]->timingNudge, 4);
        EXPECT_GE(expressive[2]->timingNudge, -8);
        EXPECT_LE(expressive[2]->timingNudge, 1);
    }
}

TEST(FiddleBowGroupEngineTest, GoldenExpressiveJigGroup) {
    // Seed 12345, serials 100..102: draws from an independent implementation of the mixing.
    const auto plan = FiddleBowGroupEngine::plan(line("Jig", repeated(3, 0.5)), 12345,
                                                 FiddleLegatoStyle::expressive);
    // The columns are group id, position, size, gain, gate, timing nudge and slide in cents. A
    // change to the seed mixing shows up here even where the values still fit the ranges tested
    // above.
    const std::vector<FiddleBowGroupExpression> expected{
        {1000000, 0, 3, 1.0027281605249103, 0.95, 1, 0.0},
        {1000000, 1, 3, 0.984480201419089, 0.9063204394598307, -2, 2.092835889219501},
        {1000000, 2, 3, 0.9804359502555886, 0.95, -3, -2.5822156099794}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_TRUE(plan[k]);
        EXPECT_EQ(plan[k]->groupId, expected[k].groupId);
        EXPECT_EQ(plan[k]->position, expected[k].position);
        EXPECT_EQ(plan[k]->size, expected[k].size);
        EXPECT_NEAR(plan[k]->gain, expected[k].gain, 1e-12);
        EXPECT_NEAR(plan[k]->gate, expected[k].gate, 1e-12);
        EXPECT_EQ(plan[k]->timingNudge, expected[k].timingNudge);
        EXPECT_NEAR(plan[k]->slideCents, expected[k].slideCents, 1e-12);
    }
    // Compared without the 1e-12 margin: the same notes, seed and style must give an equal plan on
    // a second call.
    EXPECT_EQ(plan, FiddleBowGroupEngine::plan(line("Jig", repeated(3, 0.5)), 12345,
                                               FiddleLegatoStyle::expressive));
    EXPECT_EQ(bowFamilyText(BowFamily::hornpipe), u"_BowFamily.hornpipe");
}

}  // namespace
}  // namespace reelvane::melody
