/*
 * Tests which beats of a compiled tune hornpipeSwingBeats chooses to swing, and by how much. The
 * helpers build two JSON inputs: the map with rhythm, duration and events, and the guitar part
 * with its bar grid. A test then alters single notes or bars and compares the returned beats as
 * pairs of start and split. The fourth argument is the quarter in the tune from which beats are
 * made, the fifth is added to the starts returned, and the optional last one asks for the
 * percussion's beats.
 */
#include "core/audio/performance_timing.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace reelvane::audio {
namespace {

using Json = nlohmann::ordered_json;

// Beats are compared with exact equality, so this must be the very double that the twoThirds swing
// yields.
const double twoThirds = 2.0 / 3.0;

Json note(double start, double duration, const std::string& abc = "A") {
    return {{"start_quarter", start},
            {"duration_quarter", duration},
            {"abc_text", abc},
            {"is_tie", false},
            {"is_rest", false}};
}

Json eighths(double from, int count) {
    Json events = Json::array();
    // Event i starts at from + 0.5 * i, so from 0 the events 2k and 2k + 1 form beat k. Tests that
    // edit single events rely on this.
    for (int i = 0; i < count; ++i) events.push_back(note(from + 0.5 * i, 0.5));
    return events;
}

Json bar(double start, double end, double origin, const std::string& meter = "4/4") {
    return {{"start", start}, {"end", end}, {"origin", origin}, {"meter", meter}};
}

// A compiled tune as the swing reads it: rhythm, duration, events and the guitar map.
struct Tune {
    Json map;
    Json guitar;
};

Tune hornpipe(Json events, Json bars, double duration = 4.0,
              const std::string& rhythm = "Hornpipe") {
    Tune tune;
    tune.map = {
        {"duration", duration}, {"events", std::move(events)}, {"runtime", {{"rhythm", rhythm}}}};
    // The origin and length matter when bar_grid is empty: bars are then laid out from them.
    tune.guitar = {{"bar_origin", 0.0},
                   {"bar_grid", std::move(bars)},
                   {"bar_length", 4.0},
                   {"meter_numerator", 4},
                   {"meter_denominator", 4}};
    return tune;
}

Tune plainBar() { return hornpipe(eighths(0, 8), Json::array({bar(0, 4, 0)})); }

// The pair at 1 written as a dotted eighth and a sixteenth.
Tune dottedBar() {
    Tune tune = plainBar();
    // Together the two notes still fill one quarter, 0.75 + 0.25, so the events around them keep
    // their places.
    tune.map["events"][2] = note(1.0, 0.75, "A>");
    tune.map["events"][3] = note(1.75, 0.25, "B");
    return tune;
}

// Reduces beats to plain pairs, which can be written as literals and which GoogleTest prints
// readably on failure.
std::vector<std::pair<double, double>> starts(const std::vector<PerformanceTimingBeat>& beats) {
    std::vector<std::pair<double, double>> result;
    for (const auto& beat : beats) result.emplace_back(beat.startQuarter(), beat.split());
    return result;
}

using Beats = std::vector<std::pair<double, double>>;

TEST(HornpipeSwingBeatsTest, EveryBeatOfPlainEighthsSwings) {
    const Tune tune = plainBar();
    // Beats start at 0 to 3 in the tune; the offset of 32 moves the results to 32 to 35.
    EXPECT_EQ(starts(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 0, 32)),
              (Beats{{32, twoThirds}, {33, twoThirds}, {34, twoThirds}, {35, twoThirds}}));
}

TEST(HornpipeSwingBeatsTest, DottedPairIsLeftAsWritten) {
    const Tune tune = dottedBar();
    EXPECT_EQ(starts(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 0, 32)),
              (Beats{{32, twoThirds}, {34, twoThirds}, {35, twoThirds}}));
}

TEST(HornpipeSwingBeatsTest, PercussionKeepsTheDottedPairsWrittenSplit) {
    const Tune tune = dottedBar();
    EXPECT_EQ(
        starts(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 0, 32, true)),
        (Beats{{32, twoThirds}, {33, 0.75}, {34, twoThirds}, {35, twoThirds}}));
}

TEST(HornpipeSwingBeatsTest, PercussionReadsAReversedPair) {
    Tune tune = plainBar();
    tune.map["events"][2] = note(1.0, 0.25, "A<");
    tune.map["events"][3] = note(1.25, 0.75, "B");
    EXPECT_EQ(
        starts(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::threeQuarters, 1, 0, true)),
        (Beats{{1, 0.25}, {2, 0.75}, {3, 0.75}}));
}

TEST(HornpipeSwingBeatsTest, StraightSwingNeedsBeatsOnlyForThePercussion) {
    const Tune tune = plainBar();
    // A split of 0.5 moves nothing, so the melody needs no beats, while the percussion still gets
    // its list.
    EXPECT_TRUE(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::straight, 0, 0).empty());
    EXPECT_EQ(
        starts(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::straight, 0, 0, true)),
        (Beats{{0, 0.5}, {1, 0.5}, {2, 0.5}, {3, 0.5}}));
}

TEST(HornpipeSwingBeatsTest, BeatsBeforeTheFromQuarterAreNotMade) {
    const Tune tune = plainBar();
    EXPECT_EQ(
        starts(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 2.0005, 0)),
        (Beats{{2, twoThirds}, {3, twoThirds}}));
    EXPECT_EQ(starts(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 2.01, 0)),
              (Beats{{3, twoThirds}}));
}

TEST(HornpipeSwingBeatsTest, PickupBarGetsOnlyTheBeatsWhollyInsideIt) {
    const Tune tune =
        hornpipe(eighths(0, 11), Json::array({bar(0, 1.5, -2.5), bar(1.5, 5.5, 1.5)}), 5.5);
    const auto beats =
        starts(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 0, 0));
    EXPECT_EQ(beats, (Beats{{0.5, twoThirds},
                            {1.5, twoThirds},
                            {2.5, twoThirds},
                            {3.5, twoThirds},
                            {4.5, twoThirds}}));
}

TEST(HornpipeSwingBeatsTest, NotesThatAreNotPlainEighthsStayStraight) {
    // Each beat gets one disqualifying mark, on its first or its second note, so an empty result
    // shows that either note can rule the beat out.
    Tune tune = plainBar();
    tune.map["events"][0]["is_tie"] = true;    // beat 0
    tune.map["events"][3]["tie"] = "start";    // beat 1
    tune.map["events"][4]["abc_text"] = "A>";  // beat 2 (length still even)
    tune.map["events"][7]["is_rest"] = true;   // beat 3
    EXPECT_TRUE(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 0, 0).empty());
}

// The musical context tests have a different struct of the same name in the same namespace; the
// unnamed namespace in both files keeps the two definitions from clashing.
struct FamilyCase {
    std::string name;
    std::string rhythm;
    Json bar;
    std::size_t beats;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }

class HornpipeSwingBarFamilyTest : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(HornpipeSwingBarFamilyTest, OnlyHornpipeBarsSwing) {
    const auto& c = GetParam();
    const Tune tune = hornpipe(eighths(0, 8), Json::array({c.bar}), 4.0, c.rhythm);
    EXPECT_EQ(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 0, 0).size(),
              c.beats);
}

// The bar is taken by value, so the groups go into a copy and the caller's bar is unchanged.
Json grouped(Json bar, Json groups) {
    bar["meter_groups"] = std::move(groups);
    return bar;
}

// Eight eighths make four beats, so a bar yields 4 or 0. A plain 3/2 bar follows the tune's rhythm
// and swings as a hornpipe, but written groups let the bar's own meter decide, and 3/2 does not
// swing. Groups in a 4/4 bar leave the hornpipe in place.
INSTANTIATE_TEST_SUITE_P(
    Families, HornpipeSwingBarFamilyTest,
    ::testing::Values(
        FamilyCase{"hornpipe", "Hornpipe", bar(0, 4, 0), 4},
        FamilyCase{"reel", "Reel", bar(0, 4, 0), 0},
        FamilyCase{"jig", "Jig", bar(0, 4, 0, "6/8"), 0},
        FamilyCase{"three_two", "Three-Two", bar(0, 4, 0, "3/2"), 0},
        FamilyCase{"grouped_3_2_bar", "Hornpipe", grouped(bar(0, 4, 0, "3/2"), {2, 2, 2}), 0},
        FamilyCase{"ungrouped_3_2_bar", "Hornpipe", bar(0, 4, 0, "3/2"), 4},
        FamilyCase{"grouped_4_4_bar", "Hornpipe", grouped(bar(0, 4, 0), {1, 1, 1, 1}), 4}),
    [](const auto& info) { return info.param.name; });

TEST(HornpipeSwingBeatsTest, WithoutABarGridBarsAreLaidFromOriginAndLength) {
    Tune tune = hornpipe(eighths(0, 16), Json::array(), 8.0);
    EXPECT_EQ(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 0, 0).size(), 8u);
    tune.guitar["bar_origin"] = 0.5;  // a pickup of one eighth before the first bar
    EXPECT_EQ(
        starts(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 0, 0)).front(),
        (std::pair<double, double>{0.5, twoThirds}));
}

TEST(HornpipeSwingBeatsTest, NonPositiveBarLengthWithoutGridGivesNoBeats) {
    // Stepping through the tune by 0 or -4 quarters would never reach its end, so such a length
    // must give an empty result and not a loop.
    for (const double length : {0.0, -4.0}) {
        Tune tune = hornpipe(eighths(0, 8), Json::array());
        tune.guitar["bar_length"] = length;
        EXPECT_TRUE(
            hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 0, 0, true).empty())
            << length;
    }
}

TEST(HornpipeSwingBeatsTest, FarNegativeOriginsKeepTheGridAndEnd) {
    Tune laid = hornpipe(eighths(0, 8), Json::array());
    // Walking from here in bars of 4 would take a billion steps. The origin is a multiple of 4, so
    // a bar line still falls on 0 and the four beats are found.
    laid.guitar["bar_origin"] = -4e9;
    EXPECT_EQ(hornpipeSwingBeats(laid.guitar, laid.map, HornpipeSwing::twoThirds, 0, 0).size(), 4u);

    // The half quarter in the origin must survive the large number: beats fall at 0.5, 1.5 and
    // 2.5. The next, from 3.5 to 4.5, would cross the bar's end and is left out.
    const Tune gridded = hornpipe(eighths(0, 8), Json::array({bar(0, 4, -1e9 + 0.5)}));
    EXPECT_EQ(starts(hornpipeSwingBeats(gridded.guitar, gridded.map, HornpipeSwing::twoThirds, 0, 0,
                                        true)),
              (Beats{{0.5, twoThirds}, {1.5, twoThirds}, {2.5, twoThirds}}));
}

TEST(HornpipeSwingBeatsTest, MissingEventsGiveNoBeats) {
    Tune tune = plainBar();
    tune.map.erase("events");
    EXPECT_TRUE(
        hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 0, 0, true).empty());
}

TEST(HornpipeSwingBeatsTest, WrongKindIsATypeError) {
    Tune tune = plainBar();
    // A number given as text is not parsed; it counts as the wrong kind.
    tune.map["duration"] = "4";
    EXPECT_THROW(hornpipeSwingBeats(tune.guitar, tune.map, HornpipeSwing::twoThirds, 0, 0),
                 TypeError);
}

}  // namespace
}  // namespace reelvane::audio
