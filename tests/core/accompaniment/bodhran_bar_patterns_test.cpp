/*
 * Checks the drum strokes chosen for one bar of each tune family, and the memory that carries
 * choices from bar to bar. A test adjusts a BodhranBarContext from barOf and passes it to
 * Patterns::of, which calls BodhranBarPatterns::forBar with a schedule and a state that live as
 * long as the Patterns object. Reel plans and the polka event cursor stay in that state, so the
 * order of calls on one object matters. Offsets are quarter notes from the start of the bar, and
 * hit lists are compared in the order they are returned.
 */
#include "core/accompaniment/bodhran_bar_patterns.h"

#include "core/arrangement/seeded_variation.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using json::Json;
using set_builder::PercussionVariation;

// Describes a bar that is neither the opening nor a phrase end. The variation is left at its
// default, under which several families add offbeats, so tests that want the bare pattern set
// stable themselves. The bar end equals the length, which fits a bar starting at quarter 0; tests
// that walk through a tune must set the origin, start and end for each bar.
BodhranBarContext barOf(const char* family, double length = 4.0) {
    BodhranBarContext bar;
    bar.family = family;
    bar.barLength = length;
    bar.barEnd = length;
    bar.barNumber = 2;
    bar.ordinal = 1;
    bar.playedBarCount = 16;
    bar.seed = 7;
    return bar;
}

// Holds the memory shared by successive bars. Tests that walk through a tune reuse one object,
// while ReelPatternTest.FiguresFollowTheBarLength makes a new one per length so that no plan
// carries over.
struct Patterns {
    BodhranTechniqueSchedule schedule{7};
    BodhranPatternState state{0};

    BodhranBarPattern of(const BodhranBarContext& bar) {
        return BodhranBarPatterns::forBar(bar, schedule, state);
    }
};

// Keeps the returned order and does not sort by time. Some families list the beats first and the
// offbeats after them, so expected lists must do the same, as in 0, 1, 2, 3, 0.5, 1.5 for a
// hornpipe.
std::vector<double> offsetsOf(const std::vector<DrumHit>& hits) {
    std::vector<double> offsets;
    for (const DrumHit& hit : hits) offsets.push_back(hit.offset());
    return offsets;
}

std::vector<BodhranStroke> strokesOf(const std::vector<DrumHit>& hits) {
    std::vector<BodhranStroke> strokes;
    for (const DrumHit& hit : hits) strokes.push_back(hit.stroke());
    return strokes;
}

using S = BodhranStroke;

TEST(DrumHitTest, CopyReplacesOnlyTheGivenFields) {
    const DrumHit hit(1.5, S::pressedUp, 12, 0.1, 0.9, std::nullopt, 25);
    // An empty gain means "keep", so 0.9 survives. A delay of 0 is a real value and replaces 25.
    const DrumHit coloured =
        hit.copyWith({.key = 44, .gain = std::nullopt, .delayMilliseconds = 0});
    EXPECT_EQ(coloured, DrumHit(1.5, S::pressedUp, 12, 0.1, 0.9, 44, 0));
    EXPECT_TRUE(isPressed(S::pressedDown));
    EXPECT_FALSE(isPressed(S::up));
    EXPECT_TRUE(isUpish(S::pressedUp));
    EXPECT_FALSE(isUpish(S::down));
}

struct DispatchCase {
    // Becomes part of the generated test name, so it must be unique and hold only letters, digits
    // and underscores.
    std::string name;
    const char* family;
    double length;
    std::vector<double> offsets;
};

class DispatchTest : public testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, PicksTheFamilysPattern) {
    const DispatchCase& c = GetParam();
    Patterns patterns;
    BodhranBarContext bar = barOf(c.family, c.length);
    bar.variation = PercussionVariation::stable;
    // Each family gets the same 3/4 meter, even where it doesn't suit the bar length, so
    // differences between the cases come from family and length alone.
    bar.numerator = 3;
    bar.denominator = 4;
    EXPECT_EQ(offsetsOf(patterns.of(bar).hits), c.offsets);
}

INSTANTIATE_TEST_SUITE_P(
    Families, DispatchTest,
    testing::Values(
        DispatchCase{"jig", "jig", 3, {0, 0.5, 1.0, 1.5, 2.0, 2.5}},
        DispatchCase{"single_jig", "single_jig", 3, {0, 0.5, 1.0, 1.5, 2.0, 2.5}},
        DispatchCase{"compound_duple", "compound_duple", 3, {0, 0.5, 1.0, 1.5, 2.0, 2.5}},
        DispatchCase{"slip_jig", "slip_jig", 4.5, {0, 1.0, 1.5, 2.5, 3.0}},
        DispatchCase{"compound_triple", "compound_triple", 4.5, {0, 1.0, 1.5, 2.5, 3.0}},
        DispatchCase{"slide", "slide", 6, {0, 1.5, 3.0, 4.5}},
        DispatchCase{"compound_quadruple", "compound_quadruple", 6, {0, 1.5, 3.0, 4.5}},
        DispatchCase{"hornpipe", "hornpipe", 4, {0, 1.0, 2.0, 3.0}},
        DispatchCase{"polka", "polka", 2, {0, 1.0}},
        DispatchCase{"simple_duple", "simple_duple", 2, {0, 1.0}},
        DispatchCase{"march", "march", 3, {0, 1.0, 2.0}}, DispatchCase{"air", "air", 4, {}},
        DispatchCase{"strathspey", "strathspey", 4, {0, 1.0, 2.0, 3.0}},
        DispatchCase{"barn_dance", "barn_dance", 4, {0, 1.0, 2.0, 3.0}},
        DispatchCase{"waltz", "waltz", 3, {0, 1.0, 2.0}},
        DispatchCase{"mazurka", "mazurka", 3, {0, 1.0, 2.0}},
        DispatchCase{"triple", "triple", 3, {0, 1.0, 2.0}},
        DispatchCase{"written_groups", "written_groups", 3, {0, 1.0, 2.0}},
        DispatchCase{"unknown", "unknown", 3, {0, 1.0, 2.0}}),
    [](const auto& info) { return info.param.name; });

TEST(JigPatternTest, ChoosesPhraseEndOpeningVariantAndPlainBars) {
    Patterns patterns;
    BodhranBarContext bar = barOf("jig", 3);
    bar.phraseEnd = true;
    EXPECT_EQ(offsetsOf(patterns.of(bar).hits), (std::vector<double>{0, 0.5, 1.0, 1.5}));

    // The opening bar is a seeded choice per entry.
    bar.phraseEnd = false;
    bar.barNumber = 0;
    bar.entryNumber = 1;
    // Searches for an entry whose draw falls below 0.45, where the opening figure is expected,
    // instead of hard-coding an entry number. The salt 107 and the threshold have to match what
    // the jig code uses; if either changes there, this loop may stop at an entry that plays a
    // plain bar.
    while (arrangement::seededVariation(bar.seed, {107, bar.entryNumber}) >= 0.45)
        ++bar.entryNumber;
    const std::vector<DrumHit> opening = patterns.of(bar).hits;
    EXPECT_EQ(offsetsOf(opening), (std::vector<double>{0, 1.5, 2.0, 2.5}));
    EXPECT_EQ(strokesOf(opening), (std::vector<S>{S::down, S::pressedUp, S::down, S::up}));
    // The opening figure belongs to the first pass of the first part. A second repeat or a later
    // part falls back to the full six eighths, even for the entry found above.
    bar.repeatNumber = 2;
    EXPECT_EQ(patterns.of(bar).hits.size(), 6U);
    bar.repeatNumber = 1;
    bar.laterPart = true;
    EXPECT_EQ(patterns.of(bar).hits.size(), 6U);

    BodhranBarTechnique::Fields two;
    two.bar = 3;
    two.variantTwo = true;
    // laterPart is still true, so the opening figure is ruled out and these offsets come from
    // variant two. It also needs variableBar, which is cleared again below.
    bar.technique = BodhranBarTechnique(two);
    bar.variableBar = true;
    EXPECT_EQ(offsetsOf(patterns.of(bar).hits), (std::vector<double>{0, 1.0, 1.5, 2.5}));
    bar.variableBar = false;
    bar.laterPart = false;
    EXPECT_EQ(patterns.of(bar).hits.size(), 4U);  // opening again
}

TEST(SlipJigPatternTest, CodeSetsTheNumberOfStrokes) {
    Patterns patterns;
    BodhranBarContext bar = barOf("slip_jig", 4.5);
    for (const auto& [code, strokes] :
         std::vector<std::pair<int, std::size_t>>{{9, 9}, {8, 8}, {7, 7}, {5, 5}}) {
        // The code is the stroke count itself: 9 fills the bar of 4.5 quarters with nine eighths,
        // and lower codes leave some out.
        bar.slipJigCode = code;
        EXPECT_EQ(patterns.of(bar).hits.size(), strokes) << "code " << code;
    }
    bar.slipJigCode = 9;
    // A stable bar ignores the code: 9 is still set, yet the basic five strokes return.
    bar.variation = PercussionVariation::stable;
    EXPECT_EQ(patterns.of(bar).hits.size(), 5U);
}

TEST(SlidePatternTest, MainHitsAlternateAndVariedBarsFillIn) {
    Patterns patterns;
    BodhranBarContext bar = barOf("slide", 6);
    bar.variation = PercussionVariation::stable;
    const std::vector<DrumHit> plain = patterns.of(bar).hits;
    EXPECT_EQ(offsetsOf(plain), (std::vector<double>{0, 1.5, 3.0, 4.5}));
    EXPECT_EQ(strokesOf(plain), (std::vector<S>{S::down, S::up, S::down, S::pressedUp}));

    // Non-stable: a pressed hit a quarter after every main hit; at a phrase end the half hits too,
    // but the fourth group stays bare.
    bar.variation = PercussionVariation::session;
    EXPECT_EQ(offsetsOf(patterns.of(bar).hits),
              (std::vector<double>{0, 1.0, 1.5, 2.5, 3.0, 4.0, 4.5, 5.5}));
    bar.phraseEnd = true;
    const std::vector<DrumHit> end = patterns.of(bar).hits;
    EXPECT_EQ(offsetsOf(end),
              (std::vector<double>{0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5}));
    // Strokes alternate inside each group of three eighths. The group at 0 starts down, so its
    // half hit is up and its pressed hit down; the group at 1.5 starts up, so the directions are
    // reversed.
    EXPECT_EQ(end[1].stroke(), S::up);
    EXPECT_EQ(end[2].stroke(), S::pressedDown);
    EXPECT_EQ(end[4].stroke(), S::down);
    EXPECT_EQ(end[5].stroke(), S::pressedUp);
}

TEST(ReelPatternTest, FiguresFollowTheBarLength) {
    // A figure fills two quarters and only whole figures count: length 6 gives three, while length
    // 3 gives one and leaves a quarter over.
    for (const auto& [length, figures] :
         std::vector<std::pair<double, std::size_t>>{{4, 2}, {2, 1}, {6, 3}, {3, 1}}) {
        Patterns patterns;
        BodhranBarContext bar = barOf("reel", length);
        bar.variation = PercussionVariation::stable;
        const BodhranBarPattern pattern = patterns.of(bar);
        EXPECT_EQ(pattern.figureCodes.size(), figures) << "length " << length;
        EXPECT_EQ(pattern.hits.front(), DrumHit(0, S::down, 7, 0.14, 1.0, 36));
    }
}

TEST(ReelPatternTest, PlansEachBlockOnceAndRemembersIt) {
    Patterns patterns;
    BodhranBarContext bar = barOf("reel", 4);
    bar.ordinal = 0;
    patterns.of(bar);
    ASSERT_EQ(patterns.state.reelPlans.size(), 1U);
    // A copy, so the comparisons below don't depend on later changes to the stored plans.
    const std::vector<int> plan = patterns.state.reelPlans.begin()->second;
    // One plan covers a block of eight bars with two figures each, 8 x 2 = 16 codes.
    ASSERT_EQ(plan.size(), 16U);
    // The schedule keeps the last six codes of the plan, which is three bars at two figures per
    // bar.
    const std::vector<int> remembered(plan.end() - 6, plan.end());
    EXPECT_EQ(patterns.schedule.reelFigures(), remembered);
    EXPECT_EQ(patterns.schedule.reelFiguresPerBar(), 2);

    // Ordinal 5 lies in the block of bars 0 to 7, so the stored plan is read again and no second
    // one is made. Its first figure is at index 5 x 2 = 10.
    bar.ordinal = 5;
    const BodhranBarPattern fifth = patterns.of(bar);
    EXPECT_EQ(patterns.state.reelPlans.size(), 1U);
    EXPECT_EQ(patterns.schedule.reelFigures(), remembered);
    // Code 3 is a fill, and away from a phrase end it plays as code 1, so the expected value needs
    // the same substitution.
    const int first = plan[10] == 3 ? 1 : plan[10];
    EXPECT_EQ(fifth.figureCodes.at(0.0), first);

    bar.ordinal = 8;
    patterns.of(bar);
    EXPECT_EQ(patterns.state.reelPlans.size(), 2U);
    // The key is the block's first ordinal with the number of figures per bar.
    EXPECT_TRUE(patterns.state.reelPlans.contains({8, 2}));
}

TEST(ReelPatternTest, CodesShapeTheFigures) {
    Patterns patterns;
    BodhranBarContext bar = barOf("reel", 4);
    bar.ordinal = 0;
    // Storing a plan under the block's key beforehand makes forBar use these codes instead of
    // drawing its own. Four codes at two per bar serve ordinals 0 and 1 only, so this test must
    // not ask for a later bar of the block.
    patterns.state.reelPlans[{0, 2}] = {2, 2, 0, 1};
    const BodhranBarPattern blockVariation = patterns.of(bar);
    EXPECT_EQ(blockVariation.hits, (std::vector<DrumHit>{{0, S::down, 7, 0.14, 1.0, 36},
                                                         {1, S::pressedDown, 12, 0.08},
                                                         {2, S::down, 7, 0.14, 1.0, 36},
                                                         {3, S::pressedDown, 12, 0.08}}));

    bar.ordinal = 1;
    // Ordinal 1 reads indexes 2 and 3. Code 0 gives four eighths at 0, 0.5, 1 and 1.5; code 1
    // skips the second eighth and gives 2, 3 and 3.5.
    const BodhranBarPattern plainAndVaried = patterns.of(bar);
    EXPECT_EQ(offsetsOf(plainAndVaried.hits), (std::vector<double>{0, 0.5, 1, 1.5, 2, 3, 3.5}));
    EXPECT_EQ(plainAndVaried.figureCodes, (std::map<double, int>{{0.0, 0}, {2.0, 1}}));

    // A fill sounds only on a phrase end's last figure.
    patterns.state.reelPlans[{0, 2}] = {3, 3};
    bar.ordinal = 0;
    EXPECT_EQ(patterns.of(bar).figureCodes, (std::map<double, int>{{0.0, 1}, {2.0, 1}}));
    // The second figure now keeps code 3 and plays 2, 2.5 and 3, leaving the bar's last eighth
    // silent. The first figure still turns into code 1, although it is in the same bar.
    bar.phraseEnd = true;
    const BodhranBarPattern fill = patterns.of(bar);
    EXPECT_EQ(fill.figureCodes, (std::map<double, int>{{0.0, 1}, {2.0, 3}}));
    EXPECT_EQ(offsetsOf(fill.hits), (std::vector<double>{0, 1, 1.5, 2, 2.5, 3}));
}

TEST(ReelPatternTest, BuiltInFontAddsDelayedColourStrokes) {
    Patterns patterns;
    BodhranBarContext bar = barOf("reel", 4);
    bar.builtInFont = true;
    int coloured = 0;
    for (int ordinal = 0; ordinal < 8; ++ordinal) {
        bar.ordinal = ordinal;
        // Code 2 throughout gives 8 x 2 = 16 figures of one kind, so the bounds after the loop say
        // that some of them gain a colour stroke but not all.
        patterns.state.reelPlans[{0, 2}] = std::vector<int>(16, 2);
        // The loop's range reference extends the life of the whole returned pattern, so its hits
        // stay valid while they are read.
        for (const DrumHit& hit : patterns.of(bar).hits) {
            // Hits without a key also differ from 42 and are skipped here.
            if (hit.key() != 42) continue;
            ++coloured;
            EXPECT_EQ(hit.stroke(), S::up);
            EXPECT_GE(hit.delayMilliseconds(), 20);
            EXPECT_LE(hit.delayMilliseconds(), 30);
        }
    }
    EXPECT_GT(coloured, 0);
    EXPECT_LT(coloured, 16);
}

TEST(ReelPatternTest, VeryLongBarReturnsItsFigures) {
    Patterns patterns;
    BodhranBarContext bar = barOf("reel", 64);
    bar.ordinal = 0;
    bar.variation = PercussionVariation::rich;
    const BodhranBarPattern pattern = patterns.of(bar);
    // 64 quarters hold 32 two-quarter figures, so neither the planner nor the schedule may assume
    // a small number per bar.
    EXPECT_EQ(pattern.figureCodes.size(), 32U);
    EXPECT_EQ(patterns.schedule.reelFiguresPerBar(), 32);
}

TEST(HornpipePatternTest, PhraseEndLeavesTheLastBeatOpen) {
    Patterns patterns;
    BodhranBarContext bar = barOf("hornpipe", 4);
    EXPECT_EQ(offsetsOf(patterns.of(bar).hits),
              (std::vector<double>{0, 1.0, 2.0, 3.0, 0.5, 1.5, 2.5, 3.5}));
    bar.phraseEnd = true;
    // Both 3.0 and its offbeat 3.5 are dropped, so the bar is silent from 3.0 on.
    EXPECT_EQ(offsetsOf(patterns.of(bar).hits), (std::vector<double>{0, 1.0, 2.0, 0.5, 1.5, 2.5}));
}

// Start and duration are in quarters; the start counts from the beginning of the tune, not of the
// bar.
Json polkaNote(double start, double duration) {
    return Json{{"start_quarter", start}, {"duration_quarter", duration}};
}

TEST(PolkaPatternTest, CadenceNeedsEightFullBars) {
    // Every bar ends on a long note.
    std::vector<Json> events;
    for (int b = 0; b < 20; ++b) {
        events.push_back(polkaNote(2.0 * b, 0.5));
        events.push_back(polkaNote(2.0 * b + 0.5, 1.5));
    }
    Patterns patterns;
    std::vector<int> cadences;
    // The bars go in played order through one Patterns object, because the cursor in its state
    // moves along the sorted events as bars are handled.
    for (int b = 0; b < 20; ++b) {
        BodhranBarContext bar = barOf("polka", 2);
        bar.sortedEvents = events;
        bar.ordinal = b;
        bar.playedBarCount = 20;
        bar.barOrigin = bar.barStart = 2.0 * b;
        bar.barEnd = 2.0 * b + 2;
        if (patterns.of(bar).polkaCadence) cadences.push_back(b);
    }
    // Each bar offers an ending, so only the count holds cadences back. Bars 0 to 7 make the first
    // eight and 8 to 15 the next; bars 16 to 19 are just four, so even the final bar gets none.
    EXPECT_EQ(cadences, (std::vector<int>{7, 15}));
    // All 40 events have been passed after the last bar.
    EXPECT_EQ(patterns.state.polkaEventCursor, events.size());
}

TEST(PolkaPatternTest, CadenceNeedsAnEnding) {
    // Running eighths with no gap: only the last played bar closes.
    std::vector<Json> events;
    // 40 eighths last 20 quarters, which fills the ten bars of two quarters exactly and leaves no
    // rest at the end of a bar.
    for (int k = 0; k < 40; ++k) events.push_back(polkaNote(0.5 * k, 0.5));
    Patterns patterns;
    std::vector<int> cadences;
    for (int b = 0; b < 10; ++b) {
        BodhranBarContext bar = barOf("polka", 2);
        bar.sortedEvents = events;
        bar.ordinal = b;
        bar.playedBarCount = 10;
        bar.barOrigin = bar.barStart = 2.0 * b;
        bar.barEnd = 2.0 * b + 2;
        if (patterns.of(bar).polkaCadence) cadences.push_back(b);
    }
    // Bar 7 completes eight bars but has no ending, so the cadence is put off until bar 9, which
    // qualifies as the last one played.
    EXPECT_EQ(cadences, (std::vector<int>{9}));
}

TEST(PolkaPatternTest, StrokesOfPlainAndStableBars) {
    Patterns patterns;
    BodhranBarContext bar = barOf("simple_duple", 4);
    const BodhranBarPattern duple = patterns.of(bar);
    EXPECT_FALSE(duple.polkaCadence);
    // A bar of four quarters holds the two-quarter pattern twice. Each copy lists its beats before
    // its offbeats, so 0, 1, 0.5, 1.5 is followed by the same offsets plus 2.
    EXPECT_EQ(offsetsOf(duple.hits), (std::vector<double>{0, 1, 0.5, 1.5, 2, 3, 2.5, 3.5}));
    EXPECT_EQ(duple.hits[0].velocityOffset(), 8);
    bar.family = "polka";
    // Stable drops the offbeats, leaving one stroke per quarter.
    bar.variation = PercussionVariation::stable;
    const BodhranBarPattern polka = patterns.of(bar);
    EXPECT_EQ(offsetsOf(polka.hits), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(polka.hits[1].velocityOffset(), 7);
}

TEST(MarchPatternTest, StepsFollowTheMeter) {
    Patterns patterns;
    BodhranBarContext bar = barOf("march", 3);
    // In 6/8 the bar splits into two groups of 1.5 quarters, each with a second stroke one quarter
    // after its start: 0 and 1, then 1.5 and 2.5.
    bar.numerator = 6;
    bar.denominator = 8;
    const std::vector<DrumHit> compound = patterns.of(bar).hits;
    EXPECT_EQ(offsetsOf(compound), (std::vector<double>{0, 1, 1.5, 2.5}));
    EXPECT_EQ(strokesOf(compound),
              (std::vector<S>{S::down, S::pressedDown, S::pressedUp, S::pressedUp}));
    // The step follows the written beat. A half-note beat is 4 / 2 = 2 quarters, so a bar of 4 has
    // strokes at 0 and 2.
    bar.numerator = 2;
    bar.denominator = 2;
    bar.barLength = 4;
    EXPECT_EQ(offsetsOf(patterns.of(bar).hits), (std::vector<double>{0, 2}));
}

TEST(TriplePatternTest, WaltzAddsAnOffbeatWhenVaried) {
    Patterns patterns;
    BodhranBarContext bar = barOf("waltz", 3);
    // The extra offbeat at 1.5 is appended after the three beats rather than placed between them.
    EXPECT_EQ(offsetsOf(patterns.of(bar).hits), (std::vector<double>{0, 1, 2, 1.5}));
    bar.family = "mazurka";
    EXPECT_EQ(patterns.of(bar).hits[1], DrumHit(1.0, S::pressedDown, 7, 0.13));
}

TEST(FourBeatPatternTest, FrameworkHitsBecomeKeyedStrokes) {
    Patterns patterns;
    BodhranBarContext bar = barOf("strathspey", 4);
    const std::vector<DrumHit> hits = patterns.of(bar).hits;
    // Here beats and offbeats are interleaved in time, unlike the hornpipe, so index n is the hit
    // at n / 2 quarters.
    ASSERT_EQ(hits.size(), 8U);
    EXPECT_EQ(hits[0], DrumHit(0, S::down, 12, 0.13, 1.0, 36));
    EXPECT_EQ(hits[1], DrumHit(0.5, S::pressedUp, 2, 0.07, 1.0, 40));
    EXPECT_EQ(hits[2], DrumHit(1, S::up, 7, 0.13, 1.0, 38));
    EXPECT_EQ(hits[3], DrumHit(1.5, S::pressedDown, 2, 0.07, 1.0, 40));
    // Pressed strokes take key 40 on a beat as well as off it; beat 3 gets the same light values
    // as the offbeats.
    EXPECT_EQ(hits[6], DrumHit(3, S::pressedUp, 2, 0.07, 1.0, 40));
}

TEST(MeterGroupPatternTest, WrittenGroupsAndDefaults) {
    Patterns patterns;
    BodhranBarContext bar = barOf("written_groups", 2.5);
    // Group sizes count units of the denominator. In 5/8 a unit is 4 / 8 = 0.5 quarters, so the
    // group of two ends and the group of three begins at 1.0.
    const Json groups{{"meter_groups", {2, 3}}};
    // The context holds only a pointer, so the JSON object has to outlive each call that uses it.
    bar.bar = &groups;
    bar.numerator = 5;
    bar.denominator = 8;
    EXPECT_EQ(patterns.of(bar).hits,
              (std::vector<DrumHit>{{0, S::down, 6, 0.1}, {1.0, S::pressedDown, 0, 0.1}}));
    // 7/8 without written groups: seven single eighths, alternating open and pressed.
    bar.bar = nullptr;
    bar.numerator = 7;
    bar.barLength = 3.5;
    const std::vector<DrumHit> seven = patterns.of(bar).hits;
    EXPECT_EQ(offsetsOf(seven), (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3}));
    EXPECT_EQ(strokesOf(seven)[1], S::pressedUp);
    EXPECT_EQ(strokesOf(seven)[2], S::down);
    // 12/8: four groups of three.
    bar.numerator = 12;
    bar.barLength = 6;
    EXPECT_EQ(offsetsOf(patterns.of(bar).hits), (std::vector<double>{0, 1.5, 3, 4.5}));
}

TEST(MeterGroupPatternTest, UnusableDenominatorGivesOneGroup) {
    Patterns patterns;
    BodhranBarContext bar = barOf("written_groups", 4);
    const Json groups{{"meter_groups", {2, 2}}};
    bar.bar = &groups;
    // A unit length can't be derived from a zero or negative denominator, so the written groups
    // are passed over and the bar gets a single stroke at 0. With denominator 4 the groups would
    // start at 0 and 2.
    for (const int denominator : {0, -4}) {
        bar.denominator = denominator;
        EXPECT_EQ(patterns.of(bar).hits, (std::vector<DrumHit>{{0, S::down, 6, 0.1}}));
    }
    const Json broken{{"meter_groups", {2, "x"}}};
    bar.bar = &broken;
    // The loop left -4 behind, which yields one group; a usable denominator is needed for the
    // group sizes to matter.
    bar.denominator = 8;
    // A group size that isn't a number is reported as an error instead of falling back to the
    // default groups.
    EXPECT_THROW(patterns.of(bar), TypeError);
}

}  // namespace
}  // namespace reelvane::accompaniment
