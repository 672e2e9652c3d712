/*
 * Tests the compile of ABC text into the JSON playback map: note lengths, pitches, event details,
 * bars, tempo records, map shape and refusals. A TuneText with only the fields that matter becomes
 * a Tune in tuneOf, and the compile helper adds the meter as numbers and returns the map, from
 * which small helpers draw lists to compare. Times are in quarters, so with the usual "L:1/8" a
 * plain letter lasts 0.5. The tests of returns to the start of a part run the repaired compile as
 * well. Input beyond the limits must give a FormatException with a set message, and absurd sizes
 * must do so within 50 milliseconds.
 */
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_repaired_compiler.h"

#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/data/playback_map.h"
#include "features/library/domain/tune.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;

// The defaults give a 4/4 reel in C with eighth units. Tests set the fields by name, which C++
// allows only in the order declared here, so moving a field can break calls. The unit is a whole
// header line without its newline, while the extra header must bring its own.
struct TuneText {
    QString body;
    QString key = "C";
    QString meter = "4/4";
    QString unit = "L:1/8";
    QString rhythm = "Reel";
    QString extraHeader = {};
};

Tune tuneOf(const TuneText& t) {
    Tune::Fields f;
    f.abc = "X:1\nT:Test\nR:" + t.rhythm + "\nM:" + t.meter + "\n" + t.unit + "\n" + t.extraHeader +
            "K:" + t.key + "\n" + t.body + "\n";
    f.key = t.key;
    f.meter = t.meter;
    f.rhythm = t.rhythm;
    return Tune(f);
}

Json compile(const TuneText& t, bool structureOnly = false) {
    const audio::Meter meter = AbcTextPreparation::parseMeter(t.meter);
    // The empty fourth argument means that no prepared body is passed in, so the compile takes the
    // body from the tune's own text.
    return AbcScoreCompiler::compileScore(tuneOf(t), meter.numerator, meter.denominator, {},
                                          structureOnly);
}

std::vector<double> durations(const Json& map) {
    std::vector<double> out;
    for (const Json& e : map["events"]) out.push_back(e["duration_quarter"].get<double>());
    return out;
}

std::vector<int> pitches(const Json& map) {
    std::vector<int> out;
    for (const Json& e : map["events"]) {
        // Takes the first pitch of a chord. Rests have an empty list and are passed over, so this
        // list can be shorter than that of the durations for the same map.
        if (!e["midi_pitches"].empty()) out.push_back(e["midi_pitches"][0].get<int>());
    }
    return out;
}

// Meant for maps that hold a guitar map, since the pointer is followed directly. A test that must
// prove this first asks PlaybackMap itself, as the one for the longest bar does. Keep the map in a
// named variable while the reference is in use.
const Json& guitar(const Json& map) { return *PlaybackMap::guitarMap(map); }

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const FormatException& error) {
        return error.what();
    }
    return "(no error)";
}

// --- Lengths ------------------------------------------------------------------------

struct LengthCase {
    std::string name;
    QString body;
    std::vector<double> expected;
    QString meter = "4/4";
};
void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

class AbcCompilerLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(AbcCompilerLengthTest, EventLengthsInQuarters) {
    const LengthCase& c = GetParam();
    const std::vector<double> actual = durations(compile({.body = c.body, .meter = c.meter}));
    ASSERT_EQ(actual.size(), c.expected.size());
    // The tolerance is finer than the rounding in the map: 1/3 differs from 0.333333 by about
    // 3e-7, so the triplet rows pass only if lengths are stored with six decimals.
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], c.expected[i], 1e-9) << i;
}

// Some rows by number, from 0.5 for a plain letter. "A>>B" cuts B to a quarter of its length,
// 0.125, and gives the rest to A, 0.875. "(3:2:2ABc" squeezes two notes only, to 0.5 × 2/3 each,
// and leaves c at 0.5. "Z2" in 3/4 is two bars of three quarters, 6.0. "A0" makes no event, so
// that list holds B alone.
INSTANTIATE_TEST_SUITE_P(
    Lengths, AbcCompilerLengthTest,
    testing::Values(LengthCase{"Unit", "A", {0.5}}, LengthCase{"Doubled", "A2", {1.0}},
                    LengthCase{"Halved", "A/", {0.25}}, LengthCase{"Quartered", "A//", {0.125}},
                    LengthCase{"ThreeHalves", "A3/2", {0.75}},
                    LengthCase{"DivisorFour", "A/4", {0.125}},
                    LengthCase{"BrokenLongShort", "A>B", {0.75, 0.25}},
                    LengthCase{"BrokenShortLong", "A<B", {0.25, 0.75}},
                    LengthCase{"DoubleBroken", "A>>B", {0.875, 0.125}},
                    LengthCase{"TripletFillsAQuarter", "(3ABc", {0.333333, 0.333333, 0.333333}},
                    LengthCase{"TripletInSixEight", "(3ABc", {0.333333, 0.333333, 0.333333}, "6/8"},
                    LengthCase{"TupletOfTwoNotes", "(3:2:2ABc", {0.333333, 0.333333, 0.5}},
                    LengthCase{"RestInUnits", "z2 A", {1.0, 0.5}},
                    LengthCase{"WholeBarRests", "Z2 A", {6.0, 0.5}, "3/4"},
                    LengthCase{"ChordLengthAfterBracket", "[CEG]2", {1.0}},
                    LengthCase{"ChordLengthOfFirstNote", "[C2E2]", {1.0}},
                    LengthCase{"ZeroLengthMakesNoEvent", "A0 B", {0.5}}),
    [](const auto& info) { return info.param.name; });

// --- Pitches ------------------------------------------------------------------------

struct PitchCase {
    std::string name;
    QString key;
    QString body;
    std::vector<int> expected;
};
void PrintTo(const PitchCase& c, std::ostream* out) { *out << c.name; }

class AbcCompilerPitchTest : public testing::TestWithParam<PitchCase> {};

TEST_P(AbcCompilerPitchTest, SoundingPitches) {
    const PitchCase& c = GetParam();
    EXPECT_EQ(pitches(compile({.body = c.body, .key = c.key})), c.expected);
}

// An accidental lasts until the bar line and in its own octave: "^c C" gives 73 but 60, and "^c |
// c" ends on 72. An inline key wipes it as well, even when the key stays the same. In the repeat
// row the second pass starts with F natural, 65, because the key of the first pass is put back
// before "[K:D]" raises F to 66 again.
INSTANTIATE_TEST_SUITE_P(
    Pitches, AbcCompilerPitchTest,
    testing::Values(
        PitchCase{"MiddleCAndOctaves", "C", "C c C, c'", {60, 72, 48, 84}},
        PitchCase{"AccidentalHeldInBar", "C", "^c c", {73, 73}},
        PitchCase{"AccidentalPerWrittenPitch", "C", "^c C", {73, 60}},
        PitchCase{"BarLineForgetsAccidental", "C", "^c | c", {73, 72}},
        PitchCase{"KeySignature", "D", "F =F", {66, 65}},
        PitchCase{"DoubleAccidentals", "C", "^^C __D", {62, 60}},
        PitchCase{"ChordSoundsFirstNote", "C", "[CEG]2", {60}},
        PitchCase{"InlineKeyChange", "C", "F [K:D] F", {65, 66}},
        PitchCase{"InlineKeyForgetsAccidentals", "C", "^G [K:C] G", {68, 67}},
        PitchCase{"RepeatRestoresKeyOfItsFirstPass", "C", "|: F [K:D] F :|", {65, 66, 65, 66}}),
    [](const auto& info) { return info.param.name; });

// --- Events -------------------------------------------------------------------------

TEST(AbcCompilerEventTest, TripletsAreNumberedOverTheTune) {
    const Json map = compile({.body = "(3ABc (3def | (3:2:2ABc"});
    std::vector<int> numbers;
    // 0 stands for an event without a "triplet" key. The second triplet counts on from the first,
    // and the notes of "(3:2:2" get no number, as its span of two makes it no plain triplet.
    for (const Json& e : map["events"]) numbers.push_back(e.value("triplet", 0));
    EXPECT_EQ(numbers, (std::vector<int>{1, 1, 1, 2, 2, 2, 0, 0, 0}));
}

TEST(AbcCompilerEventTest, OtherTupletsCarryTheirNumbersChordsIncluded) {
    // "(3:2:2" is no plain triplet; a quintuplet holds a chord; one the tune leaves unfinished
    // still marks its notes.
    const Json map = compile({.body = "(3:2:2AB c (5DEF[GB]A | (5ab c"});
    std::vector<Json> marks;
    for (const Json& e : map["events"]) marks.push_back(e.value("tuplet", Json()));
    const Json none;
    // The four values are the tuplet's number in the tune, its count of notes, the time they take
    // and the span of notes covered: "(3:2:2" gives 3, 2, 2, and a bare "(5" in 4/4 gives 5, 2, 5.
    const Json first = Json::array({1, 3, 2.0, 2.0});
    const Json second = Json::array({2, 5, 2.0, 5.0});
    const Json third = Json::array({3, 5, 2.0, 5.0});
    // The chord "[GB]" counts as one of the five notes, and the last group stops after three.
    EXPECT_EQ(marks, (std::vector<Json>{first, first, none, second, second, second, second, second,
                                        third, third, third}));
}

TEST(AbcCompilerEventTest, OverfullBarHalvesTheNoteAfterThreeHalvedOnes) {
    // The written bar is 0.75 + 1.5 = 2.25 quarters against 2 in 2/4. Halving d takes off 0.25, so
    // e starts on 1.0, f on 1.5 and the next bar on 2.0.
    const Json map = compile({.body = "A/B/c/ d e f | A2 |", .meter = "2/4"});
    const Json& events = map["events"];
    EXPECT_EQ(events[3]["abc_text"], "d/");
    EXPECT_DOUBLE_EQ(events[3]["duration_quarter"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(events[4]["start_quarter"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(events[5]["start_quarter"].get<double>(), 1.5);
    EXPECT_DOUBLE_EQ(events[6]["start_quarter"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(guitar(map)["bar_grid"][0]["end"].get<double>(), 2.0);
}

TEST(AbcCompilerEventTest, RestHasEmptyPitchListsAndNoRuntimeNote) {
    const Json map = compile({.body = "z A"});
    const Json& rest = map["events"][0];
    EXPECT_TRUE(rest["is_rest"].get<bool>());
    for (const char* key :
         {"midi_pitches", "pitch_steps", "pitch_octaves", "pitch_alters", "accidental_symbols"}) {
        EXPECT_TRUE(rest[key].empty()) << key;
    }
    // Part 78 has one entry for two events: the rest is left out.
    EXPECT_EQ(guitar(map)["parts"]["78"].size(), 1u);
}

TEST(AbcCompilerEventTest, WrittenPitchAndSpelling) {
    // The event is copied, not bound by reference, because the map is a temporary. b' is 95 and
    // the flat makes it 94, while the spelling stays B in octave 6 with an alteration of -1.
    const Json e = compile({.body = "_b'2"})["events"][0];
    EXPECT_EQ(e["midi_pitches"], Json::array({94}));
    EXPECT_EQ(e["pitch_steps"], Json::array({"B"}));
    EXPECT_EQ(e["pitch_octaves"], Json::array({6}));
    EXPECT_EQ(e["pitch_alters"], Json::array({-1}));
    EXPECT_EQ(e["accidental_symbols"], Json::array({"♭"}));
    EXPECT_EQ(e["abc_text"], "_b'2");
}

TEST(AbcCompilerEventTest, TiesJoinOnlyEqualPitches) {
    const Json map = compile({.body = "A-A-A B-c"});
    std::vector<std::string> ties;
    for (const Json& e : map["events"]) ties.push_back(e.value("tie", ""));
    // Both notes of a tie need the same pitch. "B-c" puts no "tie" on either note, yet B keeps
    // "is_tie", since the dash was written.
    EXPECT_EQ(ties, (std::vector<std::string>{"start", "continue", "stop", "", ""}));
    EXPECT_TRUE(map["events"][3]["is_tie"].get<bool>());
    EXPECT_EQ(guitar(map)["parts"]["78"][0]["t"], "start");
}

TEST(AbcCompilerEventTest, RepeatedTextKeepsItsWrittenIdentity) {
    const Json map = compile({.body = "|: AB :| c"});
    const Json& e = map["events"];
    ASSERT_EQ(e.size(), 5u);
    // The repeat plays A and B as events 0 and 1 and again as 2 and 3. Both passes share their
    // written ids, so a played note can be traced to its place in the text.
    EXPECT_EQ(e[0]["written_id"], e[2]["written_id"]);
    EXPECT_EQ(e[1]["written_id"], e[3]["written_id"]);
    EXPECT_NE(e[0]["written_section"], e[4]["written_section"]);
    EXPECT_EQ(e[0]["part_index"], 0);
    EXPECT_EQ(e[4]["part_index"], 0);  // one note after the repeat is too short for a part
}

TEST(AbcCompilerEventTest, InlinePartLabelsHoldUntilTheSectionChanges) {
    const Json map = compile({.body = "[P:A] A8 | A8 | [P:B] B8 | B8 || c8 |"});
    std::vector<std::string> labels;
    std::vector<int> parts;
    for (const Json& e : map["events"]) {
        labels.push_back(e.value("written_part_label", "-"));
        parts.push_back(e["part_index"].get<int>());
    }
    // The double bar ends the section and with it the label B, so c has none but still opens part
    // 2.
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "A", "B", "B", "-"}));
    EXPECT_EQ(parts, (std::vector<int>{0, 0, 1, 1, 2}));
}

TEST(AbcCompilerEventTest, RepairMarkersCountOnlyInAPassedInBody) {
    Tune::Fields f;
    f.abc = "X:1\nT:T\nM:4/4\nL:1/8\nK:C\nA B\n";
    f.key = "C";
    f.meter = "4/4";
    f.rhythm = "Reel";
    // The passed-in body replaces the tune's own "A B" and gives three events. "[RVR]" flags the
    // one note after it and leaves c alone; in a tune's own text, below, the same mark has no
    // effect.
    const Json map = AbcScoreCompiler::compileScore(Tune(f), 4, 4, QString("[RV:0:0]A [RVR]B c"));
    const Json& e = map["events"];
    EXPECT_FALSE(e[0].contains("abc_repaired"));
    EXPECT_TRUE(e[1]["abc_repaired"].get<bool>());
    EXPECT_FALSE(e[2].contains("abc_repaired"));

    const Json ignored = compile({.body = "[RVR]A B"});
    EXPECT_FALSE(ignored["events"][0].contains("abc_repaired"));
}

// Grace notes ride on the event after them and take no time: the map is the graceless
// tune's map plus the grace keys, ties and broken rhythms across a group included. A group
// inside a chord's brackets leads into the chord; one that ends the tune, with no note after
// it, stays with the last note, after it.
TEST(AbcCompilerEventTest, GraceNotesRideOnTheNextEventAndTakeNoTime) {
    struct Case {
        QString graced;
        QString plain;
        std::vector<std::string> texts;  // per event: the group before it, "+" the one after
    };
    for (const Case& c : std::vector<Case>{
             {"{g}A2 {/ag}B>{a}c G2{A}-G {^f}[Ac] | {e}z A", "A2 B>c G2-G [Ac] | z A",
              {"{g}", "{/ag}", "{a}", "", "{A}", "{^f}", "{e}", ""}},
             {"|: {gef}A B :| {d}c", "|: A B :| c", {"{gef}", "", "{gef}", "", "{d}"}},
             {"[{g}A2c2] B [A{f}c]2 | {e}[Bd] c", "[A2c2] B [Ac]2 | [Bd] c",
              {"{g}", "", "{f}", "{e}", ""}},
             {"A B {a}c2 {ga}|]", "A B c2 |]", {"", "", "{a}+{ga}"}}}) {
        SCOPED_TRACE(c.graced.toStdString());
        Json graced = compile({.body = c.graced, .key = "D"});
        Json plain = compile({.body = c.plain, .key = "D"});
        // The source texts differ by the groups themselves, so they must go before the maps are
        // compared.
        graced.erase("source_abc");
        plain.erase("source_abc");
        std::vector<std::string> texts;
        // Each event's grace text is read and then its grace keys are removed in place; what is
        // left must equal the plain map key for key. The last case gives "{a}+{ga}", as c2 has a
        // group before it and, with no later note, takes the closing one too.
        for (Json& e : graced["events"]) {
            std::string text = e.value("grace_abc_text", "");
            if (e.contains("grace_notes_after"))
                text += "+" + e.value("grace_abc_text_after", "");
            texts.push_back(text);
            for (const char* key :
                 {"grace_notes", "grace_abc_text", "grace_notes_after", "grace_abc_text_after"})
                e.erase(key);
        }
        // Written ids see through the groups' text; everything played is the same.
        EXPECT_EQ(graced, plain);
        EXPECT_EQ(texts, c.texts);
    }

    // In D an f is sharp. "=f" gives the natural, 77, inside the group, and the main F after it is
    // 66, still sharp. Lengths follow the unit: 0.5 for g and 0.25 for "a/".
    const Json map = compile({.body = "{g}A2 {=fa/}F {^f}[Ac]", .key = "D"});
    const Json& single = map["events"][0]["grace_notes"];
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0]["midi_pitch"], 79);
    EXPECT_EQ(single[0]["pitch_step"], "G");
    EXPECT_EQ(single[0]["pitch_octave"], 5);
    EXPECT_EQ(single[0]["duration_quarter"], 0.5);
    // The key's sharp holds in a group; a written accidental holds for its own note only.
    const Json& pair = map["events"][1]["grace_notes"];
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0]["midi_pitch"], 77);
    EXPECT_EQ(pair[0]["accidental_symbol"], "♮");
    EXPECT_EQ(pair[1]["midi_pitch"], 81);
    EXPECT_EQ(pair[1]["duration_quarter"], 0.25);
    EXPECT_EQ(map["events"][2]["grace_notes"][0]["pitch_alter"], 1);
    EXPECT_EQ(map["events"][1]["midi_pitches"][0], 66);  // the natural stays in its group
}

// --- Bars, meters and beats ----------------------------------------------------------

TEST(AbcCompilerBarTest, PickupBarLiesBeforeTheGridOrigin) {
    // The pickup lasts 0.5 quarters of a 2-quarter bar. Its origin is where a full bar would have
    // begun, 0.5 - 2 = -1.5, and it gets number -1 so that the first full bar is 0.
    const Json map = compile({.body = "A | B2 c2 | d4 |", .meter = "2/4"});
    const Json& bar = guitar(map)["bar_grid"][0];
    EXPECT_DOUBLE_EQ(bar["start"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(bar["end"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(bar["origin"].get<double>(), -1.5);
    EXPECT_EQ(bar["number"], -1);
    EXPECT_DOUBLE_EQ(guitar(map)["bar_origin"].get<double>(), 0.5);
    EXPECT_EQ(guitar(map)["bar_grid"][1]["number"], 0);
}

TEST(AbcCompilerBarTest, TuneWithoutPickupStartsAtBarZero) {
    const Json map = compile({.body = "ABcd efga | b8 |"});
    EXPECT_DOUBLE_EQ(guitar(map)["bar_origin"].get<double>(), 0);
    EXPECT_EQ(guitar(map)["bar_grid"][0]["number"], 0);
    // Event 8 is b, the first note of the second bar, after eight eighths or 4 quarters.
    EXPECT_EQ(map["events"][8]["measure_number"], 1);
    EXPECT_DOUBLE_EQ(map["events"][8]["measure_start_quarter"].get<double>(), 4);
}

// A return to the start of a part that no start-repeat sign marks plays the part's pickup
// again only where the bar before the return leaves room for it; after a full bar (a first
// ending with its own lead-in) the play goes straight on to the part's first bar. Each case is
// the played notes (as written) and the played bars' lengths, in both compiles.
struct ReturnCase {
    const char* name;
    const char* body;
    std::vector<std::string> notes;
    std::vector<double> bars;
};

class AbcCompilerReturnTest : public testing::TestWithParam<ReturnCase> {};

TEST_P(AbcCompilerReturnTest, PickupIsPlayedAgainOnlyWhereTheBarBeforeLeavesRoom) {
    const ReturnCase& c = GetParam();
    // "C|" is 2/2, so a full bar lasts 4 quarters in these rows.
    const TuneText text{.body = c.body, .key = "Amix", .meter = "C|"};
    const audio::Meter meter = AbcTextPreparation::parseMeter(text.meter);
    const Json plain = compile(text);
    const Json repaired =
        AbcRepairedCompiler::compileRepairedScore(tuneOf(text), meter.numerator, meter.denominator);
    for (const Json* map : {&plain, &repaired}) {
        SCOPED_TRACE(map == &plain ? "plain compile" : "repaired compile");
        std::vector<std::string> notes;
        for (const Json& e : (*map)["events"]) notes.push_back(e["abc_text"].get<std::string>());
        EXPECT_EQ(notes, c.notes);
        // Taken as end minus start, so that a pickup or a short last bar shows the time it really
        // fills.
        std::vector<double> bars;
        for (const Json& bar : guitar(*map)["bar_grid"])
            bars.push_back(bar["end"].get<double>() - bar["start"].get<double>());
        EXPECT_EQ(bars, c.bars);
    }
}

// In the first row the ending "G4 B2 fg" is 2 + 1 + 1 = 4 quarters, already full, so the return
// skips "gf" and goes on with e4. In the second, "G4 B2" is only 3; the 1 quarter of "gf"
// completes it to 4, and the grid shows one bar for both.
INSTANTIATE_TEST_SUITE_P(
    Returns, AbcCompilerReturnTest,
    testing::Values(
        // The first ending is a full bar with its own lead-in: no bar of the pickup alone.
        ReturnCase{"FullFirstEndingWithItsOwnLeadIn", "gf | e4 A4 |1 G4 B2 fg :|2 G4 A2 |]",
                   {"g", "f", "e4", "A4", "G4", "B2", "f", "g", "e4", "A4", "G4", "A2"},
                   {1, 4, 4, 4, 3}},
        // A short bar before the return: the pickup completes it, one bar with it.
        ReturnCase{"ShortBarBeforeTheReturn", "gf | e4 A4 | G4 B2 :|",
                   {"g", "f", "e4", "A4", "G4", "B2", "g", "f", "e4", "A4", "G4", "B2"},
                   {1, 4, 4, 4, 3}},
        // The pickup before the start repeat is played once, as before.
        ReturnCase{"PickupBeforeTheStartRepeat", "gf |: e4 A4 | G4 B2 fg :|",
                   {"g", "f", "e4", "A4", "G4", "B2", "f", "g", "e4", "A4", "G4", "B2", "f", "g"},
                   {1, 4, 4, 4, 4}},
        // A pickup after the start repeat, the bar before the return full: played once.
        ReturnCase{"PickupAfterTheStartRepeat", "|: gf | e4 A4 | G4 B2 fg :|",
                   {"g", "f", "e4", "A4", "G4", "B2", "f", "g", "e4", "A4", "G4", "B2", "f", "g"},
                   {1, 4, 4, 4, 4}},
        // A later part's own pickup, after a double bar.
        ReturnCase{"SecondPartsPickup", "A8 || ag | e4 A4 | G4 B2 ag :|",
                   {"A8", "a", "g", "e4", "A4", "G4", "B2", "a", "g", "e4", "A4", "G4", "B2", "a", "g"},
                   {4, 1, 4, 4, 4, 4}}),
    [](const testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.name); });

TEST(AbcCompilerBarTest, BeatStrengthsOfThreeFour) {
    const Json map = compile({.body = "A2 B2 c2 |", .meter = "3/4"});
    // The keys are places in the bar in steps of half a quarter: the downbeat has 1.0, the other
    // two beats 0.5 and the places between them 0.125.
    const Json expected = {{"0.0", 1.0},   {"0.5", 0.125}, {"1.0", 0.5},
                           {"1.5", 0.125}, {"2.0", 0.5},   {"2.5", 0.125}};
    EXPECT_EQ(guitar(map)["beat_strengths"], expected);
}

TEST(AbcCompilerBarTest, InlineMeterStartsANewlyNumberedSegment) {
    // Bars 0 to 3 are in 4/4 and bar 4 is the first in 3/4, where the count starts from 0 again.
    // Bar 0 has its groups too, although the change comes later.
    const Json map = compile({.body = "A8 | A8 | A8 | A8 | [M:3/4] A6 | A6 |"});
    const Json& bars = guitar(map)["bar_grid"];
    ASSERT_EQ(bars.size(), 6u);
    EXPECT_DOUBLE_EQ(bars[3]["length"].get<double>(), 4);
    EXPECT_DOUBLE_EQ(bars[4]["length"].get<double>(), 3);
    EXPECT_EQ(bars[4]["number"], 0);
    EXPECT_EQ(bars[5]["meter"], "3/4");
    EXPECT_TRUE(bars[0].contains("meter_groups"));
}

TEST(AbcCompilerBarTest, MeterGroupsOnlyWhenTheMeterChangesInline) {
    // An inline change puts the groups on each bar of the tune, while a tune in a steady 9/8 has
    // none. 12/8 divides into four groups of three eighths.
    const Json changing = compile(
        {.body = "ABc def ABc | [M:12/8] ABc def ABc def | [M:9/8] ABc def gfe |", .meter = "9/8"});
    for (const Json& bar : guitar(changing)["bar_grid"]) {
        EXPECT_TRUE(bar.contains("meter_groups")) << bar.dump();
    }
    EXPECT_EQ(guitar(changing)["bar_grid"][1]["meter_groups"], Json::array({3, 3, 3, 3}));

    const Json steady = compile({.body = "ABc def ABc | ABc def ABc |", .meter = "9/8"});
    for (const Json& bar : guitar(steady)["bar_grid"]) EXPECT_FALSE(bar.contains("meter_groups"));
}

TEST(AbcCompilerBarTest, CommonTimeSymbolIsNormalized) {
    const Json map = compile({.body = "[M:C|] A4 |", .meter = "C"});
    // The tune's own meter stays as written, while events and tempo records give the symbol as
    // numbers: "C|" becomes 2/2 and "C" becomes 4/4.
    EXPECT_EQ(map["meter"], "C");
    EXPECT_EQ(map["events"][0]["meter"], "2/2");
    EXPECT_EQ(map["tempo_events"][0]["meter"], "4/4");
}

// --- Tempo records -------------------------------------------------------------------

TEST(AbcCompilerTempoTest, HeaderTempoIsRecordedBeforeTheFirstToken) {
    const Json map = compile({.body = "A4 | B4 |", .extraHeader = "Q:1/4=120\n"});
    const Json& first = map["tempo_events"][0];
    EXPECT_DOUBLE_EQ(first["start_quarter"].get<double>(), 0);
    EXPECT_EQ(first["meter"], "4/4");
    EXPECT_EQ(first["status"], "EXPLICIT_Q");
    EXPECT_DOUBLE_EQ(first["source_quarter_bpm"].get<double>(), 120);
    // The pulse is a half note here, so 120 quarters a minute make 60 pulses.
    EXPECT_DOUBLE_EQ(first["pulse_quarters"].get<double>(), 2);  // a reel in 4/4
}

TEST(AbcCompilerTempoTest, UnreadableInlineTempoKeepsThePreviousOne) {
    const Json map =
        compile({.body = "A4 | [Q:fast] B4 | [Q:1/4=90] c4 |", .extraHeader = "Q:1/4=120\n"});
    const Json& records = map["tempo_events"];
    const Json* invalid = nullptr;
    const Json* replaced = nullptr;
    for (const Json& r : records) {
        if (r.contains("invalid_q_raw")) invalid = &r;
        if (r.value("source_q_raw", "") == "1/4=90") replaced = &r;
    }
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ((*invalid)["invalid_q_raw"], "fast");
    // "A4" lasts 2 quarters, which is where the unreadable tempo stands. Its record keeps the text
    // that could not be read apart from the tempo still in force, 120.
    EXPECT_DOUBLE_EQ((*invalid)["start_quarter"].get<double>(), 2);
    EXPECT_DOUBLE_EQ((*invalid)["source_quarter_bpm"].get<double>(), 120);
    EXPECT_EQ((*invalid)["source_q_raw"], "1/4=120");
    ASSERT_NE(replaced, nullptr);
    EXPECT_DOUBLE_EQ((*replaced)["source_quarter_bpm"].get<double>(), 90);
}

// --- Map shape ------------------------------------------------------------------------

TEST(AbcCompilerMapTest, TopLevelAndRuntimeKeysInOrder) {
    const Json map = compile({.body = "ABcd efga |", .key = "F#m"});
    std::vector<std::string> keys;
    for (const auto& item : map.items()) keys.push_back(item.key());
    // The order can be tested because this JSON type keeps the order of insertion. The basis is
    // the key without its minor mark: "F#m" gives "F#".
    EXPECT_EQ(keys, (std::vector<std::string>{"source_abc", "key", "meter", "tempo_events",
                                              "schema", "duration", "basis", "events", "runtime"}));
    EXPECT_EQ(map["schema"], 3);
    EXPECT_EQ(map["basis"], "F#");
    EXPECT_DOUBLE_EQ(map["duration"].get<double>(), 4);
    EXPECT_EQ(map["runtime"]["rhythm"], "Reel");
    std::vector<std::string> parts;
    for (const auto& item : guitar(map)["parts"].items()) parts.push_back(item.key());
    EXPECT_EQ(parts, (std::vector<std::string>{"78", "110", "21", "24", "0"}));
    // Compares the pointers: both style names lead to the same map, not to equal copies.
    EXPECT_EQ(PlaybackMap::guitarMap(map, u"arpeggio"), PlaybackMap::guitarMap(map, u"strum"));
}

TEST(AbcCompilerMapTest, MelodyRuntimeNotes) {
    const Json map = compile({.body = "B2 c d |", .key = "G"});
    const Json& note = guitar(map)["parts"]["78"][0];
    EXPECT_EQ(note["p"], Json::array({71}));
    EXPECT_EQ(note["k"], "n");
    EXPECT_DOUBLE_EQ(note["b"].get<double>(), 1.0);
    EXPECT_EQ(note["v"], 90);
    EXPECT_EQ(note["up"], 72);
    EXPECT_EQ(note["down"], 69);
    EXPECT_EQ(note["f1"], 67);
    EXPECT_EQ(note["f0"], 66);
    EXPECT_DOUBLE_EQ(guitar(map)["parts"]["78"][1]["b"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(guitar(map)["parts"]["78"][2]["b"].get<double>(), 0.125);
}

TEST(AbcCompilerMapTest, FiddleAndAccordionMirrorTheWhistleAtVelocity68) {
    const Json map = compile({.body = "|: (3ABc d2 e-e | f4 z4 :|"});
    const Json& parts = guitar(map)["parts"];
    ASSERT_EQ(parts["78"].size(), parts["110"].size());
    ASSERT_EQ(parts["78"].size(), parts["21"].size());
    for (std::size_t i = 0; i < parts["78"].size(); ++i) {
        for (const char* program : {"110", "21"}) {
            // Works on a copy: the two values that differ are checked and then set to those of
            // part 78, so the comparison covers all that remains.
            Json copy = parts[program][i];
            EXPECT_EQ(copy["v"], 68);
            EXPECT_EQ(copy["ov"], 68);
            copy["v"] = 90;
            copy["ov"] = 90;
            EXPECT_EQ(copy, parts["78"][i]) << program << " " << i;
        }
    }
}

TEST(AbcCompilerMapTest, StructureOnlyMapCarriesTokenOffsets) {
    const Json map = compile({.body = "A-A | B"}, true);
    std::vector<std::string> keys;
    for (const auto& item : map.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"duration", "events", "bar_grid"}));
    // Event 2 is B, a single character in written bar 1, so its two offsets are 1 apart. The first
    // A has no "tie" in this mode, although "A-A" writes one.
    const Json& e = map["events"][2];
    EXPECT_FALSE(map["events"][0].contains("tie"));
    EXPECT_EQ(e["_written_bar"], 1);
    EXPECT_EQ(e["_token_end"].get<int>() - e["_token_at"].get<int>(), 1);
}

// --- Refusals -------------------------------------------------------------------------

struct RefusalCase {
    std::string name;
    QString body;
    std::string message;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class AbcCompilerRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(AbcCompilerRefusalTest, FormatErrorMessage) {
    const RefusalCase& c = GetParam();
    EXPECT_EQ(messageOf([&] { compile({.body = c.body}); }), c.message);
}

// The refusal of a tune that plays too long names the limit.
constexpr const char* kTooLongToPlay = "ABC 曲谱过长，无法播放:演奏时长最多 20000 个四分音符。";

// "z40000 A2" is just past the cap: 40000 × 0.5 = 20000 quarters of rest, plus 1 for the note.
// "A/////////" halves 0.5 nine times, to about 0.001, and is refused with the same message as a
// tune without notes.
INSTANTIATE_TEST_SUITE_P(
    Refusals, AbcCompilerRefusalTest,
    testing::Values(RefusalCase{"RestsOnly", "z4 | Z |", "没有可用于播放的 ABC 音符。"},
                    RefusalCase{"NothingPlayed", "| \"G\" |", "没有可用于播放的 ABC 音符。"},
                    RefusalCase{"TooShortForABar", "A/////////", "没有可用于播放的 ABC 音符。"},
                    RefusalCase{"UnreadableInlineMeter", "A [M:7/5] B",
                                "拍号格式应类似 4/4 或 6/8。"},
                    RefusalCase{"AbsurdRest", "Z99999999", kTooLongToPlay},
                    RefusalCase{"JustBeyondTheLengthCap", "z40000 A2", kTooLongToPlay},
                    RefusalCase{"AbsurdNote", "A99999999", kTooLongToPlay},
                    RefusalCase{"EndlessDivisor", "A/0", kTooLongToPlay}),
    [](const auto& info) { return info.param.name; });

TEST(AbcCompilerRefusalTest, AbsurdLengthIsRefusedQuickly) {
    const auto start = std::chrono::steady_clock::now();
    // In 4/4 the rest alone would last about 400 million quarters. The time limit fails if the
    // compile builds bars or events in proportion to such a length before it refuses.
    EXPECT_EQ(messageOf([] { compile({.body = "Z99999999 A99999999"}); }), kTooLongToPlay);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

// Callers pass the meter as numbers (the catalogue compile, the playback repair); a bar beyond
// the limit would size the beat table and the bar grid by it.
TEST(AbcCompilerRefusalTest, MeterBeyondTheBarLimitIsRefusedQuickly) {
    const Tune tune = tuneOf({.body = "B", .meter = "4/4"});
    const auto start = std::chrono::steady_clock::now();
    // One refusal for each compile. A bar of 257/4 is 257 quarters long; 64/4, below, is accepted
    // and gives two beat strengths for each of its 64 quarters, 128 in all.
    EXPECT_EQ(messageOf([&] { AbcScoreCompiler::compileScore(tune, 23333331, 8); }),
              "拍号格式应类似 4/4 或 6/8。");
    EXPECT_EQ(messageOf([&] { AbcRepairedCompiler::compileRepairedScore(tune, 257, 4); }),
              "拍号格式应类似 4/4 或 6/8。");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    const Json longestBar = compile({.body = "B", .meter = "64/4"});
    ASSERT_NE(PlaybackMap::guitarMap(longestBar), nullptr);
    EXPECT_EQ((*PlaybackMap::guitarMap(longestBar))["beat_strengths"].size(), 128u);
}

TEST(AbcCompilerRefusalTest, OverlongBodyIsRefused) {
    const QString body = QString("ABcd ").repeated(12000);
    EXPECT_EQ(messageOf([&] { compile({.body = body}); }), AbcCompileLimits::expandedTooLongMessage);
    // Repeats that expand a body beyond the cap are refused as well.
    const QString repeated = "|:" + QString("ABcd ").repeated(6000) + ":|";
    // The written body has about 30,000 characters; played twice, it reaches the 60,000 refused
    // above, so the cap must apply after the expansion.
    EXPECT_EQ(messageOf([&] { compile({.body = repeated}); }),
              AbcCompileLimits::expandedTooLongMessage);
}

// In 1/16 a bar is 0.25 quarters, so 10,000 bars are reached at 2,500 quarters, far below the
// length cap of 20,000. Neither cap can stand in for the other.
TEST(AbcCompilerRefusalTest, TooManyBarsAreRefused) {
    // 3,000 quarters are within the length cap, but in 1/16 they make 12,000 bars.
    EXPECT_EQ(messageOf([] { compile({.body = "Z12000 A", .meter = "1/16"}); }),
              "ABC 曲谱过长，无法播放:最多 10000 个小节。");
}

}  // namespace
}  // namespace reelvane::library
