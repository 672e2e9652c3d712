/*
 * Pins down how bar techniques are drawn for the bodhrán and which drum key a stroke then gets.
 * The hash and forBar tests compare fixed inputs with exact results, so a change to the drawing
 * shows at once. The schedule tests call nextBar with rising ordinals, two bars to a phrase,
 * because the schedule carries its last variant, variation and bar count from call to call. The
 * key tests build techniques by hand and need no schedule.
 */
#include "core/accompaniment/bodhran_technique_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using set_builder::PercussionVariation;

// The expected values are whole multiples of 1/65536, for example 0.607025146484375 is
// 39782/65536, so a double holds them exactly and EXPECT_EQ needs no tolerance.
TEST(BodhranUnitHashTest, GivesTheKnownValues) {
    EXPECT_EQ(bodhranUnitHash(0), 0.0);
    EXPECT_EQ(bodhranUnitHash(1), 0.607025146484375);
    EXPECT_EQ(bodhranUnitHash(0x7106), 0.6683349609375);
    EXPECT_EQ(bodhranUnitHash(123456789), 0.479949951171875);
    // Only the low 31 bits count.
    EXPECT_EQ(bodhranUnitHash(0xdeadbeef), 0.9897918701171875);
    EXPECT_EQ(bodhranUnitHash(0xdeadbeef), bodhranUnitHash(0x5eadbeef));
}

TEST(BodhranBarTechniqueTest, ForBarGivesTheKnownTechniques) {
    using C = BodhranCompoundStroke;
    struct Expected {
        C habit;
        std::optional<int> ornamentKey;
        bool phraseEndAccent;
        bool accentColour;
    };
    const std::vector<Expected> expected{{C::alternating, std::nullopt, false, false},
                                         {C::alternating, std::nullopt, false, false},
                                         {C::backSide, 42, false, false},
                                         {C::backSide, std::nullopt, false, false},
                                         {C::alternating, std::nullopt, true, false},
                                         {C::alternating, std::nullopt, true, false},
                                         {C::frontSide, std::nullopt, true, true},
                                         {C::frontSide, std::nullopt, true, false}};
    for (std::int64_t bar = 0; bar < 8; ++bar) {
        const BodhranBarTechnique t =
            BodhranBarTechnique::forBar(20261214, 0, bar, PercussionVariation::rich);
        const Expected& e = expected[static_cast<std::size_t>(bar)];
        EXPECT_EQ(t.compoundStroke(), e.habit) << bar;
        // Pressure position, echo and fill colour are the same in all eight bars, so they have no
        // column in the table.
        EXPECT_EQ(t.pressurePosition(), BodhranPressurePosition::upper) << bar;
        EXPECT_EQ(t.ornamentKey(), e.ornamentKey) << bar;
        EXPECT_FALSE(t.ornamentEcho() || t.fillColour()) << bar;
        EXPECT_EQ(t.phraseEndAccent(), e.phraseEndAccent) << bar;
        EXPECT_EQ(t.accentColour(), e.accentColour) << bar;
        EXPECT_EQ(t.bar(), bar);
    }
}

TEST(BodhranTechniqueScheduleTest, DrawsTheKnownPhraseVariants) {
    BodhranTechniqueSchedule schedule(1);
    std::vector<int> variants;
    for (int ordinal = 0; ordinal < 24; ++ordinal) {
        // Odd bars are requested too, although their variant is not recorded, so the schedule sees
        // an unbroken run of ordinals.
        const BodhranBarTechnique t =
            schedule.nextBar(PercussionVariation::session, ordinal, 987654321);
        // Both bars of a phrase share its variant, so the even bar is enough: 24 ordinals give 12
        // entries. Code 0 means neither variant.
        if (ordinal % 2 == 0) variants.push_back(t.variantOne() ? 1 : t.variantTwo() ? 2 : 0);
    }
    EXPECT_EQ(variants, (std::vector<int>{2, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0}));
}

TEST(BodhranTechniqueScheduleTest, IsSharedByReferenceOnly) {
    // Checked at compile time. A copy would carry its own run state, and two holders would then
    // draw from separate histories.
    static_assert(!std::is_copy_constructible_v<BodhranTechniqueSchedule>);
    static_assert(!std::is_copy_assignable_v<BodhranTechniqueSchedule>);
}

TEST(BodhranTechniqueScheduleTest, StableKeepsPlainHabitsAndNoColours) {
    for (const std::int64_t seed : {std::int64_t{0}, std::int64_t{17}, std::int64_t{-9876543210}}) {
        BodhranTechniqueSchedule schedule(seed);
        for (int ordinal = 0; ordinal < 400; ++ordinal) {
            const BodhranBarTechnique t = schedule.nextBar(PercussionVariation::stable, ordinal, 5);
            // Stable may draw two of the four habits; frontSide and backSide are ruled out.
            ASSERT_TRUE(t.compoundStroke() == BodhranCompoundStroke::alternating ||
                        t.compoundStroke() == BodhranCompoundStroke::repeated);
            ASSERT_FALSE(t.ornamentKey().has_value());
            ASSERT_FALSE(t.ornamentEcho() || t.phraseEndAccent() || t.fillColour() ||
                         t.accentColour());
        }
    }
}

TEST(BodhranTechniqueScheduleTest, RichDrawsEveryHabitAndColour) {
    BodhranTechniqueSchedule schedule(42);
    // One flag per habit, indexed by the numeric value of the enumerator. The values must stay
    // within 0 to 3: a fifth habit would write past the end unless this size and the one in the
    // final check grow with it.
    std::vector<bool> habits(4, false);
    bool ornament = false;
    bool accent = false;
    for (int ordinal = 0; ordinal < 400; ++ordinal) {
        const BodhranBarTechnique t = schedule.nextBar(PercussionVariation::rich, ordinal, 5);
        habits[static_cast<std::size_t>(t.compoundStroke())] = true;
        ornament = ornament || t.ornamentKey().has_value();
        accent = accent || t.accentColour();
        EXPECT_EQ(t.bar(), ordinal);
    }
    EXPECT_EQ(habits, std::vector<bool>(4, true));
    EXPECT_TRUE(ornament);
    EXPECT_TRUE(accent);
}

TEST(BodhranTechniqueScheduleTest, ConsecutivePhrasesNeverRepeatAVariant) {
    for (const auto variation :
         {PercussionVariation::stable, PercussionVariation::session, PercussionVariation::rich}) {
        for (std::int64_t phraseSeed = 0; phraseSeed < 20; ++phraseSeed) {
            BodhranTechniqueSchedule schedule(3);
            int previous = 0;
            int variants = 0;
            // Steps of 2 ask for the first bar of each phrase, so 200 ordinals cover 100 phrases.
            for (int ordinal = 0; ordinal < 200; ordinal += 2) {
                const BodhranBarTechnique t = schedule.nextBar(variation, ordinal, phraseSeed);
                const int variant = t.variantOne() ? 1 : t.variantTwo() ? 2 : 0;
                // Only variants 1 and 2 are barred from following themselves. A 0 after a 0 is
                // allowed, since it means that no variant was drawn.
                ASSERT_FALSE(variant != 0 && variant == previous) << "phrase " << ordinal / 2;
                if (variant != 0) ++variants;
                previous = variant;
            }
            // Without this, a schedule that never drew a variant would pass the check above.
            EXPECT_GT(variants, 0);
        }
    }
}

TEST(BodhranTechniqueScheduleTest, OrdinalZeroStartsANewRunEveryTime) {
    // A phrase seed whose first phrase draws a variant.
    std::int64_t phraseSeed = 0;
    while (true) {
        // The probe is rebuilt for each seed, because a reused schedule would remember the variant
        // of the previous try and could refuse variant 1.
        BodhranTechniqueSchedule probe(1);
        if (probe.nextBar(PercussionVariation::session, 0, phraseSeed).variantOne()) break;
        ++phraseSeed;
    }
    BodhranTechniqueSchedule restarted(1);
    EXPECT_TRUE(restarted.nextBar(PercussionVariation::session, 0, phraseSeed).variantOne());
    // The run restarts, draws phrase 0 again and refuses variant 1 twice in a row.
    const BodhranBarTechnique again =
        restarted.nextBar(PercussionVariation::session, 0, phraseSeed);
    EXPECT_FALSE(again.variantOne());
    // The phrase index goes back to 0 with the ordinal, but the bar count runs on over the
    // restart: two calls give 2.
    EXPECT_EQ(restarted.phraseIndex(), 0);
    EXPECT_EQ(restarted.barCount(), 2);

    BodhranTechniqueSchedule continued(1);
    continued.nextBar(PercussionVariation::session, 0, phraseSeed);
    // Ordinal 1 is the second bar of phrase 0, so it keeps the variant already drawn and does not
    // count as a repeat.
    EXPECT_TRUE(continued.nextBar(PercussionVariation::session, 1, phraseSeed).variantOne());
}

TEST(BodhranTechniqueScheduleTest, AChangedVariationMayRepeatTheVariant) {
    std::int64_t phraseSeed = 0;
    while (true) {
        BodhranTechniqueSchedule probe(1);
        if (probe.nextBar(PercussionVariation::session, 0, phraseSeed).variantOne()) break;
        ++phraseSeed;
    }
    // Rich draws variant 1 at least as often as session: the same draw gives 1 in both.
    BodhranTechniqueSchedule schedule(1);
    EXPECT_TRUE(schedule.nextBar(PercussionVariation::rich, 0, phraseSeed).variantOne());
    // A repeated variant is refused only within one variation. Here the run changes from rich to
    // session, so variant 1 may come again at once; with session both times it would be refused,
    // as the test above shows.
    EXPECT_TRUE(schedule.nextBar(PercussionVariation::session, 0, phraseSeed).variantOne());
    EXPECT_EQ(schedule.lastVariation(), PercussionVariation::session);
}

TEST(BodhranTechniqueScheduleTest, RemembersTheLastThreeBarsOfReelFigures) {
    BodhranTechniqueSchedule schedule(0);
    // The history holds three bars. At 2 figures per bar that is 6 entries, so these 4 and the
    // next 2 just fit.
    schedule.rememberReelFigures({0, 1, 2, 3}, 2);
    schedule.rememberReelFigures({1, 1}, 2);
    EXPECT_EQ(schedule.reelFigures(), (std::vector<int>{0, 1, 2, 3, 1, 1}));
    // Two more figures would make 8, so the oldest two, 0 and 1, drop off the front.
    schedule.rememberReelFigures({0, 0}, 2);
    EXPECT_EQ(schedule.reelFigures(), (std::vector<int>{2, 3, 1, 1, 0, 0}));
    EXPECT_EQ(schedule.reelFiguresPerBar(), 2);
    // A new number of figures per bar clears the history, which would otherwise mix bars of 2 and
    // bars of 3.
    schedule.rememberReelFigures({2, 2, 2}, 3);
    EXPECT_EQ(schedule.reelFigures(), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(schedule.reelFiguresPerBar(), 3);
}

BodhranBarTechnique techniqueWith(BodhranCompoundStroke habit,
                                  BodhranPressurePosition pressure = BodhranPressurePosition::mid) {
    BodhranBarTechnique::Fields fields;
    fields.bar = 4;
    fields.compoundStroke = habit;
    fields.pressurePosition = pressure;
    return BodhranBarTechnique(fields);
}

// One row of the key table: the inputs of articulationFor in call order, then the expected key.
// Offsets and bar lengths count quarters, so a 6/8 bar is 3 long and an eighth is 0.5.
struct ArticulationCase {
    std::string name;
    BodhranBarTechnique technique;
    bool compound;
    bool pressed;
    bool upish;
    double barLength;
    double offset;
    int key;
};

class ArticulationTest : public testing::TestWithParam<ArticulationCase> {};

TEST_P(ArticulationTest, ChoosesTheKey) {
    const ArticulationCase& c = GetParam();
    EXPECT_EQ(c.technique.articulationFor(c.compound, c.pressed, c.upish, c.barLength, c.offset),
              c.key);
}

using H = BodhranCompoundStroke;
INSTANTIATE_TEST_SUITE_P(
    Keys, ArticulationTest,
    testing::Values(
        ArticulationCase{"front_side_edge", techniqueWith(H::frontSide), false, false, false, 4,
                         0.5, 37},
        ArticulationCase{"front_side_beat", techniqueWith(H::frontSide), false, false, false, 4,
                         1.5, 36},
        ArticulationCase{"front_side_beat_up", techniqueWith(H::frontSide), false, false, true, 4,
                         1.5, 38},
        ArticulationCase{"back_side_edge", techniqueWith(H::backSide), false, false, false, 4, 3.5,
                         37},
        ArticulationCase{"back_side_whole_edge", techniqueWith(H::backSide), false, false, false, 5,
                         4.5, 37},
        ArticulationCase{"back_side_integral_edge", techniqueWith(H::backSide), false, false, false,
                         4.5, 4.0, 36},
        ArticulationCase{"nine_eight_back_side_first", techniqueWith(H::backSide), true, false,
                         false, 4.5, 3.0, 36},
        ArticulationCase{"nine_eight_back_side_second", techniqueWith(H::backSide), true, false,
                         false, 4.5, 3.5, 38},
        ArticulationCase{"nine_eight_back_side_third", techniqueWith(H::backSide), true, false,
                         false, 4.5, 4.0, 37},
        ArticulationCase{"nine_eight_back_side_first_group", techniqueWith(H::backSide), true,
                         false, false, 4.5, 1.0, 36},
        ArticulationCase{"six_eight_odd_group", techniqueWith(H::alternating), true, false, false,
                         3, 1.5, 38},
        ArticulationCase{"six_eight_odd_group_repeated", techniqueWith(H::repeated), true, false,
                         false, 3, 1.5, 36},
        ArticulationCase{"compound_off_eighth", techniqueWith(H::alternating), true, false, true, 3,
                         0.75, 38},
        ArticulationCase{"pressed_low", techniqueWith(H::alternating, BodhranPressurePosition::low),
                         false, true, false, 4, 1, 39},
        ArticulationCase{"pressed_upper",
                         techniqueWith(H::frontSide, BodhranPressurePosition::upper), false, true,
                         true, 4, 0.5, 41},
        ArticulationCase{"default_up", BodhranBarTechnique(), true, false, true, 3, 2.0, 38},
        ArticulationCase{"default_down", BodhranBarTechnique(), false, false, false, 4, 0.5, 36}),
    [](const auto& info) { return info.param.name; });

// The third flag turns variant one on. The offset counts quarters in a bar of two groups of three
// eighths, which start at 0 and 1.5.
TEST(JigArticulationTest, FollowsHabitVariantAndPhraseEnd) {
    const BodhranBarTechnique alternating = techniqueWith(H::alternating);
    const BodhranBarTechnique repeated = techniqueWith(H::repeated);
    // Second half of the bar answers the first with swapped keys unless the habit repeats.
    EXPECT_EQ(alternating.jigArticulationFor(false, false, false, 2.0), 36);
    EXPECT_EQ(alternating.jigArticulationFor(false, false, false, 2.5), 38);
    EXPECT_EQ(alternating.jigArticulationFor(false, false, false, 1.5), 38);
    // Offset 2.5 is the third eighth of the second group: 38 when alternating, 36 when repeated.
    EXPECT_EQ(repeated.jigArticulationFor(false, false, false, 2.5), 36);
    EXPECT_EQ(alternating.jigArticulationFor(false, false, false, 0.5), 38);
    // Variant one marks the third eighth of each group.
    EXPECT_EQ(alternating.jigArticulationFor(false, false, true, 1.0), 37);
    // The second flag gives 40 at 1.5 even with variant one on. Adding the first flag lets the
    // variant win there with 37, and the last line shows that the first flag without the variant
    // leaves 40 in place.
    EXPECT_EQ(alternating.jigArticulationFor(false, true, true, 1.5), 40);
    EXPECT_EQ(alternating.jigArticulationFor(true, true, true, 1.5), 37);
    EXPECT_EQ(alternating.jigArticulationFor(true, true, false, 1.5), 40);
}

}  // namespace
}  // namespace reelvane::accompaniment
