/*
 * Tests how one pass of a tune is joined to the pass before it: where the new pass starts and how
 * much silence comes first. tune() builds a map with a bar grid from a TuneShape, and
 * PickupTransition::plan weighs the last bar of the previous map against the pickup of the current
 * one. The case table runs whole plans; the tests after it take the parts singly, such as pickup
 * length, closing gap, meter text and rhythm family. Damaged maps are expected to give neutral
 * values instead of errors.
 */
#include "core/accompaniment/pickup_transition.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace reelvane::accompaniment {
namespace {

using nlohmann::ordered_json;

struct TuneShape {
    std::string rhythm = "reel";
    double pickup = 0.0;   ///< quarters before the first downbeat; 0 for none
    double lastBar = 4.0;  ///< quarters of the last bar
    std::string firstMeter = "4/4";
    std::string lastMeter = "4/4";
    int numerator = 4;
    int denominator = 4;
};

// A tune of a pickup, eight full bars and a last bar, under "strum" as the compiler stores it.
ordered_json tune(const TuneShape& shape) {
    const double barLength = 4.0 * shape.numerator / shape.denominator;
    ordered_json grid = ordered_json::array();
    double at = 0.0;
    // A pickup is stored as the tail of a bar that began before zero. With one quarter in 4/4 its
    // origin is 1 - 4 = -3, and that negative origin is what sets it apart from a short first bar.
    if (shape.pickup > 0) {
        grid.push_back({{"start", 0.0},
                        {"end", shape.pickup},
                        {"origin", shape.pickup - barLength},
                        {"meter", shape.firstMeter}});
        at = shape.pickup;
    } else {
        grid.push_back(
            {{"start", 0.0}, {"end", barLength}, {"origin", 0.0}, {"meter", shape.firstMeter}});
        at = barLength;
    }
    for (int bar = 0; bar < 8; ++bar, at += barLength) {
        grid.push_back({{"start", at}, {"end", at + barLength}, {"origin", at}});
    }
    grid.push_back(
        {{"start", at}, {"end", at + shape.lastBar}, {"origin", at}, {"meter", shape.lastMeter}});
    ordered_json block = {{"bar_length", barLength},
                          {"meter_numerator", shape.numerator},
                          {"meter_denominator", shape.denominator},
                          {"bar_grid", grid}};
    return {{"duration", at + shape.lastBar},
            {"runtime", {{"rhythm", shape.rhythm}, {"guitars", {{"strum", block}}}}}};
}

// startQuarter is where in its own timeline the current pass begins, so a value equal to the
// pickup means the pickup is left out. gapQuarters is the silence before it. An empty previous
// stands for the first pass.
struct PlanCase {
    const char* name;
    std::optional<TuneShape> previous;
    TuneShape current;
    double startQuarter;
    double gapQuarters;
};

class PlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, JoinsThePassToWhatCameBefore) {
    const PlanCase& c = GetParam();
    const ordered_json current = tune(c.current);
    const std::optional<ordered_json> previous =
        c.previous ? std::optional(tune(*c.previous)) : std::nullopt;
    // tune() stores only a strum block, so the same result for arpeggio shows that a style without
    // its own block still finds one.
    for (const char* style : {"strum", "arpeggio"}) {
        const TransitionPlan plan = PickupTransition::plan(current, QString::fromLatin1(style),
                                                           previous ? &*previous : nullptr);
        EXPECT_NEAR(plan.startQuarter(), c.startQuarter, 1e-9) << style;
        EXPECT_NEAR(plan.gapQuarters(), c.gapQuarters, 1e-9) << style;
    }
}

const TuneShape kReelWithPickup{.pickup = 1.0};

// A last bar of 2 and a pickup of 1 leave 4 - 2 - 1 = 1 quarter of silence. A pickup of 1.5 does
// not fit the single quarter missing after a bar of 3, so that quarter stays silent and the pickup
// is skipped. A full last bar leaves no room, and the pickup is skipped as well. This needs
// matching rhythm and meter; otherwise a short bar is completed with silence and the pickup is
// played whole, as when a jig follows a reel.
INSTANTIATE_TEST_SUITE_P(
    Passes, PlanTest,
    testing::Values(PlanCase{"FirstPassOfTheSet", std::nullopt, kReelWithPickup, 0, 0},
                    PlanCase{"LaterPassAfterAFullBar", kReelWithPickup, kReelWithPickup, 1, 0},
                    PlanCase{"PickupCompletesTheLastBar", TuneShape{.pickup = 1, .lastBar = 3},
                             TuneShape{.pickup = 1, .lastBar = 3}, 0, 0},
                    PlanCase{"SilenceThenThePickup", TuneShape{.pickup = 1, .lastBar = 2},
                             TuneShape{.pickup = 1, .lastBar = 2}, 0, 1},
                    PlanCase{"SilenceAndALongPickupLeftOut", TuneShape{.pickup = 1.5, .lastBar = 3},
                             TuneShape{.pickup = 1.5, .lastBar = 3}, 1.5, 1},
                    PlanCase{"JigAfterAFullReelBar", kReelWithPickup,
                             TuneShape{.rhythm = "Jig", .pickup = 1, .firstMeter = "4/4"}, 0, 0},
                    PlanCase{"JigAfterAShortReelBar", TuneShape{.lastBar = 3},
                             TuneShape{.rhythm = "jig", .pickup = 1}, 0, 1},
                    PlanCase{"CommonTimeEqualsFourFour", TuneShape{.lastMeter = "C"},
                             TuneShape{.pickup = 1, .firstMeter = " 4 / 4 "}, 1, 0},
                    PlanCase{"SixEightIsNotTwelveEight",
                             TuneShape{.rhythm = "jig",
                                       .lastBar = 3,
                                       .lastMeter = "6/8",
                                       .numerator = 6,
                                       .denominator = 8},
                             TuneShape{.rhythm = "jig",
                                       .pickup = 0.5,
                                       .firstMeter = "12/8",
                                       .numerator = 6,
                                       .denominator = 8},
                             0, 0},
                    PlanCase{"UnreadableMeterFallsBackToTheBlock", TuneShape{.lastMeter = "3/4/4"},
                             TuneShape{.pickup = 1}, 1, 0},
                    PlanCase{"ATuneWithoutPickupStartsAtZero", TuneShape{}, TuneShape{}, 0, 0}),
    [](const testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

TEST(PickupTransitionTest, AMapWithoutAUsableGridHasNoPickupAndNoGap) {
    const ordered_json shortReel = tune({.pickup = 1, .lastBar = 3});
    // The maps break at ever deeper levels: no runtime, a runtime that is text, no guitars, a
    // block that is a number, a grid that is text, and a grid of numbers instead of bars.
    const ordered_json broken[] = {
        ordered_json::object(),
        {{"runtime", "reel"}},
        {{"runtime", {{"rhythm", "reel"}}}},
        {{"runtime", {{"guitars", {{"strum", 4}}}}}},
        {{"runtime", {{"guitars", {{"strum", {{"bar_length", 4}, {"bar_grid", "none"}}}}}}}},
        {{"runtime", {{"guitars", {{"strum", {{"bar_length", 4}, {"bar_grid", {1, 2}}}}}}}}},
    };
    for (const ordered_json& map : broken) {
        EXPECT_EQ(PickupTransition::leadingQuarter(PickupTransition::guitar(map, u"strum")), 0.0)
            << map.dump();
        EXPECT_EQ(PickupTransition::terminalGap(map, u"strum"), 0.0) << map.dump();
        // Never compatible: the short bar is completed and nothing is left out.
        EXPECT_EQ(PickupTransition::plan(map, u"strum", &shortReel), TransitionPlan(0, 1))
            << map.dump();
        EXPECT_EQ(PickupTransition::plan(shortReel, u"strum", &map), TransitionPlan(0, 0))
            << map.dump();
    }
}

TEST(PickupTransitionTest, TerminalGapCompletesTheLastBar) {
    EXPECT_DOUBLE_EQ(PickupTransition::terminalGap(tune({.lastBar = 3}), u"strum"), 1.0);
    EXPECT_DOUBLE_EQ(PickupTransition::terminalGap(tune({.lastBar = 4}), u"strum"), 0.0);
    // A shortfall of 0.0005 is too small to count, so the bar is taken as full.
    EXPECT_DOUBLE_EQ(PickupTransition::terminalGap(tune({.lastBar = 3.9995}), u"strum"), 0.0);
    // A last bar given its own length.
    ordered_json waltz = tune({.lastBar = 2});
    // The bar's own length wins over bar_length: 3 - 2 = 1, where the block's 4 would give 2. The
    // session style, absent from the map, is served by the strum block.
    waltz["runtime"]["guitars"]["strum"]["bar_grid"].back()["length"] = 3.0;
    EXPECT_DOUBLE_EQ(PickupTransition::terminalGap(waltz, u"session"), 1.0);
}

TEST(PickupTransitionTest, PickupLengthNeedsABarBeforeItsDownbeat) {
    const auto lead = [](ordered_json bar) {
        const ordered_json block = {{"bar_length", 4},
                                    {"bar_grid", ordered_json::array({std::move(bar)})}};
        return PickupTransition::leadingQuarter(&block);
    };
    // The downbeat lies at origin plus bar length, -2.5 + 4 = 1.5, which is where this bar ends.
    EXPECT_DOUBLE_EQ(lead({{"start", 0}, {"end", 1.5}, {"origin", -2.5}}), 1.5);
    EXPECT_DOUBLE_EQ(lead({{"start", 0}, {"end", 4}, {"origin", 0}}), 0.0);
    EXPECT_DOUBLE_EQ(lead({{"start", 0}, {"end", 1}}), 0.0);  // origin defaults to the start
    // A negative origin is not enough: the bar also has to start at 0 and, as the next row shows,
    // to have some length.
    EXPECT_DOUBLE_EQ(lead({{"start", 2}, {"end", 3}, {"origin", -1}}), 0.0);
    EXPECT_DOUBLE_EQ(lead({{"start", 0}, {"end", 0}, {"origin", -4}}), 0.0);
    EXPECT_EQ(PickupTransition::leadingQuarter(nullptr), 0.0);
    EXPECT_EQ(PickupTransition::endingGap(nullptr), 0.0);
}

TEST(PickupTransitionTest, ParsesMeterTexts) {
    // Spaces around and inside the text are ignored, but case counts: C is 4/4 while c is
    // unreadable. Extra parts, a missing denominator and values that are not strings give no
    // meter.
    const struct {
        ordered_json text;
        std::optional<std::pair<int, int>> meter;
    } rows[] = {
        {"C", std::pair(4, 4)},   {" C| ", std::pair(2, 2)}, {"3 / 4", std::pair(3, 4)},
        {"6/8", std::pair(6, 8)}, {"3/4/4", std::nullopt},   {"c", std::nullopt},
        {"4/", std::nullopt},     {"", std::nullopt},        {4, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PickupTransition::parseMeter(row.text), row.meter) << row.text.dump();
    }
}

TEST(PickupTransitionTest, MetricFallsBackToTheBlockMeter) {
    const ordered_json block = {
        {"bar_length", 3},
        {"meter_numerator", 3},
        {"meter_denominator", 4},
        {"bar_grid",
         ordered_json::array({{{"start", 0}, {"end", 3}, {"origin", 0}, {"meter", "3/4/4"}}})}};
    const std::optional<BarMetric> metric = PickupTransition::metric(&block, true);
    ASSERT_TRUE(metric.has_value());
    EXPECT_EQ(metric->length, 3.0);
    EXPECT_EQ(metric->numerator, 3.0);
    EXPECT_EQ(metric->denominator, 4.0);

    // With the bar's own text unreadable the block is the last source, so losing half of its meter
    // leaves no metric. A bar length of zero does the same.
    ordered_json withoutMeter = block;
    withoutMeter.erase("meter_denominator");
    EXPECT_FALSE(PickupTransition::metric(&withoutMeter, false).has_value());
    ordered_json withoutLength = block;
    withoutLength["bar_length"] = 0;
    EXPECT_FALSE(PickupTransition::metric(&withoutLength, false).has_value());
}

TEST(PickupTransitionTest, NamesRhythmFamilies) {
    // Slip Jig also contains the word jig, so the more specific name has to win. A name without a
    // family of its own comes back trimmed and in lower case, as slow air does.
    const struct {
        const char* rhythm;
        const char* family;
    } rows[] = {
        {"Slip Jig", "slip_jig"}, {"slip-jig", "slip_jig"},  {"Single Jig", "jig"},
        {"Slide", "slide"},       {"Barndance", "hornpipe"}, {"Hornpipe", "hornpipe"},
        {"REEL", "reel"},         {"polka", "polka"},        {"Waltz", "waltz"},
        {"Mazurka", "mazurka"},   {"March", "march"},        {" Slow Air ", "slow air"},
    };
    for (const auto& row : rows) {
        const ordered_json map = {{"runtime", {{"rhythm", row.rhythm}}}};
        EXPECT_EQ(PickupTransition::rhythmFamily(map), QString::fromLatin1(row.family))
            << row.rhythm;
    }
    EXPECT_EQ(PickupTransition::rhythmFamily(ordered_json::object()), QString());
}

TEST(PickupTransitionTest, PositiveModuloNeverGoesBelowZero) {
    EXPECT_DOUBLE_EQ(PickupTransition::positiveModulo(7, 4), 3.0);
    // std::fmod keeps the sign of the dividend and would give -1 here; the result has to be 3, and
    // a multiple such as -8 gives 0, not 4.
    EXPECT_DOUBLE_EQ(PickupTransition::positiveModulo(-1, 4), 3.0);
    EXPECT_DOUBLE_EQ(PickupTransition::positiveModulo(-8, 4), 0.0);
}

}  // namespace
}  // namespace reelvane::accompaniment
