/*
 * Checks the playback repairs, which mend wrongly written ABC bars by editing the text, and the
 * helpers they are built from. Most repair tests follow one path: play prepares and expands a
 * short body and compiles its structure, the repair returns a new body and notes a tag, and the
 * result is compared with position markers removed. Cases that must stay unchanged stand beside
 * those that are mended, since a repair has to refuse when the other bars give no proof. Lengths
 * are in quarters, and with the L:1/8 used here one written unit is 0.5.
 */
#include "features/library/data/abc/abc_playback_repair.h"

#include "features/library/data/abc/abc_bar_timeline.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/domain/tune.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;
namespace pr = detail::playback_repair;

// A body as the repairs receive it: prepared, expanded, and its structure-only compile.
struct Played {
    QString body;
    // Compiled from exactly the text in body, so the two must be handed to a repair together;
    // after an edit the structure no longer describes the text.
    Json structure;
    // Filled while the repeats are expanded: each jump, as a pair of positions, with the flag the
    // expansion reported for it. Only the repairs that deal with repeats need it.
    AbcRepeatJumps jumps;
};

// The order matters: the body is taken out of the whole tune and prepared, then its repeats are
// written out, and only then is it compiled. The header carries the same meter that is parsed for
// the compile, so bar lengths agree.
Played play(const QString& body, const QString& meter = "4/4", const QString& unit = "1/8") {
    Tune::Fields f;
    f.abc = "X:1\nT:Test\nR:Reel\nM:" + meter + "\nL:" + unit + "\nK:C\n" + body + "\n";
    f.key = "C";
    f.meter = meter;
    f.rhythm = "Reel";
    const Tune tune(f);
    Played out;
    const QString written =
        AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(tune.abc()));
    // The callback writes into the same result that receives the returned text, so one expansion
    // gives both the body and its jumps.
    out.body = AbcBarTimeline::expandRepeats(written, [&out](int from, int to, bool first) {
        out.jumps[{from, to}] = first;
    });
    const audio::Meter m = AbcTextPreparation::parseMeter(meter);
    out.structure =
        AbcScoreCompiler::compileScore(tune, m.numerator, m.denominator, out.body, true);
    return out;
}

// The body without its written-position markers, as a reader would compare it to the ABC.
std::string withoutMarkers(QString body) {
    // Matches only markers with two numbers. [RVR], which the repairs put before the text they
    // rewrite, stays, so the expected strings also show where an edit was made.
    static const QRegularExpression marker(QStringLiteral("\\[RV:\\d+:\\d+\\]"));
    return body.remove(marker).trimmed().toStdString();
}

std::string str(const QString& text) { return text.toStdString(); }

std::vector<std::string> listOf(const AbcRepairTags& tags) {
    std::vector<std::string> out;
    for (const QString& tag : tags.list()) out.push_back(tag.toStdString());
    return out;
}

// The offsets treat the token as the whole body, so a test has to pass the same token as the body
// text.
pr::Event tokenEvent(const QString& token, double duration) {
    pr::Event e;
    e.duration = duration;
    e.abcText = token;
    e.tokenAt = 0;
    e.tokenEnd = token.size();
    return e;
}

// --- Note lengths ---------------------------------------------------------------------

struct LengthCase {
    std::string name;
    double quarters;
    // Empty text means a length of exactly one unit; nullopt means the length cannot be written.
    std::optional<QString> expected;
};
void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

class RepairLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(RepairLengthTest, SuffixAtAnEighthUnit) {
    // The suffix is the length divided by the unit: 0.75 / 0.5 gives 3/2, and 0.1 / 0.5 gives /5.
    // For 0.004 the ratio is 1/125, whose divisor is above 64, so there is no suffix. Zero is
    // refused as well.
    EXPECT_EQ(pr::length(GetParam().quarters, 0.5), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, RepairLengthTest,
    testing::Values(LengthCase{"ThreeUnits", 1.5, "3"}, LengthCase{"FifthOfAUnit", 0.1, "/5"},
                    LengthCase{"ThreeHalves", 0.75, "3/2"}, LengthCase{"Half", 0.25, "/2"},
                    LengthCase{"OneUnit", 0.5, ""}, LengthCase{"TwoUnits", 1.0, "2"},
                    LengthCase{"NeedsDivisorAbove64", 0.004, std::nullopt},
                    LengthCase{"Nothing", 0.0, std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct ResizeCase {
    std::string name;
    QString token;
    // In quarters, not in units.
    double newLength;
    std::optional<QString> expected;
};
void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

class RepairResizeTest : public testing::TestWithParam<ResizeCase> {};

TEST_P(RepairResizeTest, RewritesTheWholeToken) {
    const ResizeCase& c = GetParam();
    // The old duration is 1.0 for every token, even for c'3, which would last 1.5. The expected
    // text follows from the new length alone.
    const auto edit = pr::resize(tokenEvent(c.token, 1.0), c.token, c.newLength, 0.5);
    if (!c.expected) {
        EXPECT_FALSE(edit.has_value());
        return;
    }
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(edit->start, 0);
    EXPECT_EQ(edit->end, c.token.size());
    EXPECT_EQ(edit->replacement, *c.expected);
}

// A chord is rewritten only when its notes share one length, which then moves behind the bracket:
// 1.5 quarters are 3 units, so [A2c2] becomes [Ac]3. Accidentals and octave marks survive, while a
// broken rhythm sign is dropped because the new length is written out. Bar rests and lengths
// without a suffix give no edit.
INSTANTIATE_TEST_SUITE_P(
    Resizes, RepairResizeTest,
    testing::Values(ResizeCase{"ChordOfEqualNotes", "[A2c2]", 1.5, "[RVR][Ac]3"},
                    ResizeCase{"ChordOfUnequalNotes", "[A2c]", 1.5, std::nullopt},
                    ResizeCase{"SharpHalvedNote", "^f/", 1.0, "[RVR]^f2"},
                    ResizeCase{"BrokenRhythmSignDropped", "A>", 0.5, "[RVR]A"},
                    ResizeCase{"OctaveMarksKept", "c'3", 0.25, "[RVR]c'/2"},
                    ResizeCase{"WholeBarRest", "Z2", 1.0, std::nullopt},
                    ResizeCase{"InvisibleBarRest", "X", 1.0, std::nullopt},
                    ResizeCase{"NoLengthLeft", "A", 0.001, std::nullopt},
                    ResizeCase{"LengthWithoutSuffix", "A", 0.004, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// --- Shared helpers ---------------------------------------------------------------------

TEST(RepairHelperTest, PlainTextIsSimpleNotesBlanksAndMarkers) {
    EXPECT_TRUE(pr::isPlain(u"[RV:2:1] A2 ^c/ z3/2 [RVR]B,, x"));
    // Tuplets, broken rhythm, chords and ties make a note's length or sound depend on its
    // surroundings, so text holding them is not plain.
    EXPECT_FALSE(pr::isPlain(u"A2 (3Bcd"));
    EXPECT_FALSE(pr::isPlain(u"A>B"));
    EXPECT_FALSE(pr::isPlain(u"[Ac]2"));
    EXPECT_FALSE(pr::isPlain(u"A-A"));
    EXPECT_FALSE(pr::isPlain(u"^^^A"));
}

TEST(RepairHelperTest, SafeEndRefusesTiesAndBrokenRhythm) {
    const QString body = "A2 -B c> d e";
    // The check looks forward past blanks. Position 2 is the blank before the dash and 7 is the >
    // sign, so both are refused. Position 9 is the d: the > behind it does not count.
    EXPECT_FALSE(pr::safeEnd(body, 2));
    EXPECT_FALSE(pr::safeEnd(body, 7));
    EXPECT_TRUE(pr::safeEnd(body, 9));
    EXPECT_TRUE(pr::safeEnd(body, body.size()));
}

TEST(RepairHelperTest, EditsApplyAgainstTheUnchangedBody) {
    const QString body = "ABCDEF";
    // Offsets refer to the original text and the edits may come in any order. E becomes x, B
    // becomes yy and a bar line goes in before D, although yy has already made the text longer.
    EXPECT_EQ(str(pr::apply(body, {{4, 5, "x"}, {1, 2, "yy"}, {3, 3, "|"}})), "AyyC|DxF");
}

// Several edits can meet at one position, for example a new bar line and a rewritten note. The
// order in the list then decides the order in the text, so a caller must add them in reading
// order.
TEST(RepairHelperTest, EditsAtOneStartKeepTheOrderInWhichTheyWereMade) {
    const QString body = "ABCD";
    EXPECT_EQ(str(pr::apply(body, {{2, 2, "1"}, {2, 2, "2"}})), "AB12CD");
    EXPECT_EQ(str(pr::apply(body, {{2, 2, "2"}, {2, 2, "1"}})), "AB21CD");
    // A replacement and an insertion at one start: neither swallows the other.
    EXPECT_EQ(str(pr::apply(body, {{2, 3, "x"}, {2, 2, "|"}})), "ABx|D");
    EXPECT_EQ(str(pr::apply(body, {{2, 2, "|"}, {2, 3, "x"}})), "AB|xD");
}

TEST(RepairHelperTest, WrittenBarsGroupEventsByBarLine) {
    // Eight eighths give 4.0 quarters; cBAG F2 has six units and gives 3.0. The second bar starts
    // where the first one ends.
    const Played p = play("|CDEF GABc|cBAG F2|");
    const std::vector<pr::Bar> bars = pr::writtenBars(p.structure);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].events.size(), 8u);
    EXPECT_NEAR(bars[0].length(), 4.0, 1e-9);
    EXPECT_NEAR(bars[1].time(), 4.0, 1e-9);
    EXPECT_NEAR(bars[1].length(), 3.0, 1e-9);
    // The source index grows by two from one bar to the next, so it cannot be used as a position
    // in this vector.
    EXPECT_EQ(bars[1].sourceIndex(), bars[0].sourceIndex() + 2);
}

// --- Text normalisations ---------------------------------------------------------------

struct TextCase {
    std::string name;
    QString input;
    QString expected;
};
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class EndingMarksTest : public testing::TestWithParam<TextCase> {};

TEST_P(EndingMarksTest, JoinsTheNumberToItsBarLine) {
    EXPECT_EQ(str(AbcPlaybackRepair::normalizeEndingMarks(GetParam().input)),
              str(GetParam().expected));
}

// After a repeat sign the number gets a bracket, after a single bar line it loses one. Only 1 and
// 2 count as endings, a double bar line is left alone, and a number with no music after it stays
// as it is.
INSTANTIATE_TEST_SUITE_P(EndingMarks, EndingMarksTest,
                         testing::Values(TextCase{"RepeatThenBracketedSecond", "AB :| [2 c",
                                                  "AB :|[2 c"},
                                         TextCase{"RepeatThenBareSecond", "AB :| 2 c", "AB :|[2 c"},
                                         TextCase{"BarThenBareFirst", "AB | 1 c", "AB |1 c"},
                                         TextCase{"BarThenBracketedFirst", "AB | [1 c", "AB |1 c"},
                                         TextCase{"BeforeAnAccidental", "AB | 1 ^c", "AB |1 ^c"},
                                         TextCase{"DoubleBarLine", "AB || 1 c", "AB || 1 c"},
                                         TextCase{"NumberAtTheEnd", "AB | 1", "AB | 1"},
                                         TextCase{"OtherNumber", "AB | 3 c", "AB | 3 c"},
                                         TextCase{"Untouched", "AB |1 c :|2 d", "AB |1 c :|2 d"}),
                         [](const auto& info) { return info.param.name; });

class TieSpacingTest : public testing::TestWithParam<TextCase> {};

TEST_P(TieSpacingTest, RemovesBlanksBeforeTheDash) {
    EXPECT_EQ(str(AbcPlaybackRepair::normalizeTieSpacing(GetParam().input)),
              str(GetParam().expected));
}

// The dash is joined only when the same letter in the same octave follows; an accidental on either
// note does not matter. Each note whose text changes gets its own [RVR], so the chain has two and
// its last note has none.
INSTANTIATE_TEST_SUITE_P(TieSpacing, TieSpacingTest,
                         testing::Values(TextCase{"SameNote", "A2 -A", "[RVR]A2-A"},
                                         TextCase{"DifferentNotes", "A2 - B", "A2 - B"},
                                         TextCase{"BlanksAfterKept", "^A2 - =A", "[RVR]^A2- =A"},
                                         TextCase{"OtherOctave", "A2 -a", "A2 -a"},
                                         TextCase{"Chain", "A2 -A2 -A", "[RVR]A2-[RVR]A2-A"},
                                         TextCase{"NoBlank", "A2-A", "A2-A"}),
                         [](const auto& info) { return info.param.name; });

// --- Meter check ------------------------------------------------------------------------

QString repeatBar(const QString& bar, int times) {
    QString out = "|";
    for (int i = 0; i < times; ++i) out += bar + "|";
    return out;
}

std::optional<QString> meterOf(const QString& body, const QString& header,
                               const std::optional<QString>& declared) {
    const Played p = play(body, header);
    const audio::Meter m = AbcTextPreparation::parseMeter(header);
    // The last argument is the header's bar length in quarters: 9/8 gives 4.5, 3/4 gives 3.0.
    return AbcPlaybackRepair::correctedMeter(p.body, p.structure, declared,
                                             4.0 * m.numerator / m.denominator);
}

struct MeterCase {
    std::string name;
    QString body;
    QString header;
    // Empty when the tune's source names no meter of its own; the bars alone then have to decide.
    std::optional<QString> declared;
    std::optional<QString> expected;
};
void PrintTo(const MeterCase& c, std::ostream* out) { *out << c.name; }

class CorrectedMeterTest : public testing::TestWithParam<MeterCase> {};

TEST_P(CorrectedMeterTest, MeterTheBarsProve) {
    const MeterCase& c = GetParam();
    EXPECT_EQ(meterOf(c.body, c.header, c.declared), c.expected);
}

// Six eighths fit both 3/4 and 6/8, so the blanks decide: A2 B2 c2 shows three groups, ABc dBA
// two. Without a declared meter eight bars are needed, and one bar of nine eighths supports the
// 9/8 header and stops the change. A declared meter needs 8 fitting bars of 10, while 7 are too
// few. The unreadable 6/7 gives nothing, even though the same bars without it would prove 6/8.
INSTANTIATE_TEST_SUITE_P(
    Meters, CorrectedMeterTest,
    testing::Values(
        MeterCase{"ThreeFourByBlanks", repeatBar("A2 B2 c2", 8), "9/8", {}, "3/4"},
        MeterCase{"SixEightByBlanks", repeatBar("ABc dBA", 8), "9/8", {}, "6/8"},
        MeterCase{"FewerThanEightBars", repeatBar("A2 B2 c2", 7), "9/8", {}, {}},
        MeterCase{
            "OneBarOfTheHeaderLength", repeatBar("A2 B2 c2", 8) + "A2 B2 c2 d2 e|", "9/8", {}, {}},
        MeterCase{
            "GroupingUndecided", repeatBar("A2 B2 c2", 4) + repeatBar("ABc dBA", 4), "9/8", {}, {}},
        MeterCase{"AlreadyThreeQuarters", repeatBar("A2 B2 c2", 8), "3/4", {}, {}},
        MeterCase{"DeclaredFitsEightOfTen", repeatBar("ABc dBA", 8) + repeatBar("A2 B2", 2), "9/8",
                  "6/8", "6/8"},
        MeterCase{"DeclaredFitsSevenOfTen",
                  repeatBar("ABc dBA", 7) + repeatBar("A2 B2", 3),
                  "9/8",
                  "6/8",
                  {}},
        MeterCase{"DeclaredOfTheSameLength", repeatBar("A2B2 c2d2", 8) + repeatBar("A2 B2", 2),
                  "4/4", "2/2", "2/2"},
        MeterCase{"DeclaredUnreadable", repeatBar("ABc dBA", 8), "9/8", "6/7", {}}),
    [](const auto& info) { return info.param.name; });

// --- Bar repair ---------------------------------------------------------------------------

struct BodyCase {
    std::string name;
    QString body;
    std::string expected;           ///< without position markers
    std::vector<std::string> tags;  ///< tags added
    QString meter = "4/4";
};
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class RepairBarsTest : public testing::TestWithParam<BodyCase> {};

TEST_P(RepairBarsTest, MendsOneBarBetweenWholeOnes) {
    const BodyCase& c = GetParam();
    const Played p = play(c.body, c.meter);
    AbcRepairTags tags;
    // 4.0 quarters to a bar and 0.5 to a unit belong to the default 4/4 and L:1/8. A case with
    // another meter would need other values here.
    const QString repaired = AbcPlaybackRepair::repairBars(p.body, p.structure, tags, 4.0, 0.5);
    EXPECT_EQ(withoutMarkers(repaired), c.expected);
    EXPECT_EQ(listOf(tags), c.tags);
}

// Sixteen units are split into two bars, but not when an accidental is present, because a bar line
// ends its reach. In the shifted case 10 and 6 units become 8 and 8 by moving G2. A bar of 7 units
// gets a longer last note, or a rest when that note ends a tie, is itself a rest or shares the bar
// with a tuplet. B6/5 leaves a gap of only 0.8 units, or 0.4 quarters, which is ignored. A long
// note is cut only if the neighbouring bars agree on which one.
INSTANTIATE_TEST_SUITE_P(
    Bars, RepairBarsTest,
    testing::Values(BodyCase{"MissingBarLine",
                             "|CDEF GABc|CDEF GABc cBAG FEDC|CDEF GABc|",
                             "|CDEF GABc|CDEF GABc |[RVR]cBAG FEDC|CDEF GABc|",
                             {"missing_barline"}},
                    BodyCase{"MissingBarLineNotWithAccidentals",
                             "|CDEF GABc|CDEF GABc ^cBAG FEDC|CDEF GABc|",
                             "|CDEF GABc|CDEF GABc ^cBAG FEDC|CDEF GABc|",
                             {}},
                    BodyCase{"ShiftedBarLine",
                             "|C2D2E2F2|C2D2E2F2G2|A2B2c2|C2D2E2F2|",
                             "|C2D2E2F2|C2D2E2F2|[RVR]G2 A2B2c2|C2D2E2F2|",
                             {"shifted_barline"}},
                    BodyCase{"InteriorShortBar",
                             "|CDEF GABc|CDEF GAB|CDEF GABc|",
                             "|CDEF GABc|CDEF GA[RVR]B2|CDEF GABc|",
                             {"interior_short_bar"}},
                    BodyCase{"InteriorShortBarAfterATie",
                             "|CDEF GABc|CDEF GA-A|CDEF GABc|",
                             "|CDEF GABc|CDEF GA-A [RVR]z|CDEF GABc|",
                             {"interior_short_bar"}},
                    BodyCase{"InteriorShortBarEndingInARest",
                             "|CDEF GABc|CDEF GAz|CDEF GABc|",
                             "|CDEF GABc|CDEF GAz [RVR]z|CDEF GABc|",
                             {"interior_short_bar"}},
                    BodyCase{"InteriorShortBarWithATuplet",
                             "|CDEF GABc|(3CDE F GAB|CDEF GABc|",
                             "|CDEF GABc|(3CDE F GAB [RVR]z2|CDEF GABc|",
                             {"interior_short_bar"}},
                    BodyCase{"GapBelowHalfAQuarter",
                             "|CDEF GABc|CDEF GA B6/5|CDEF GABc|",
                             "|CDEF GABc|CDEF GA B6/5|CDEF GABc|",
                             {}},
                    BodyCase{"ProvenLongNote",
                             "|CDEF GABc|CDEF G2ABc|CDEF GABc|",
                             "|CDEF GABc|CDEF [RVR]GABc|CDEF GABc|",
                             {"proven_long_note"}},
                    BodyCase{"WitnessesDisagreeOnTheLongNote",
                             "|CD2E2F2G|C2D2E2F2G|C2DE2F2G|",
                             "|CD2E2F2G|C2D2E2F2G|C2DE2F2G|",
                             {}},
                    BodyCase{"EdgeBarsAreNotVisited",
                             "|CDEF GAB|CDEF GABc|CDEF GA|",
                             "|CDEF GAB|CDEF GABc|CDEF GA|",
                             {}},
                    BodyCase{
                        "FewerThanThreeBars", "|CDEF GABc|CDEF GA|", "|CDEF GABc|CDEF GA|", {}}),
    [](const auto& info) { return info.param.name; });

// --- Pickups and tails -------------------------------------------------------------------

class PickupTailTest : public testing::TestWithParam<BodyCase> {};

// The closing bar and the pickup together should fill one bar, so that the tune can start again
// without a gap or an overlap.
TEST_P(PickupTailTest, ClosingBarCompletesThePickup) {
    const BodyCase& c = GetParam();
    const Played p = play(c.body, c.meter);
    AbcRepairTags tags;
    const QString repaired =
        AbcPlaybackRepair::repairPickupTail(p.body, p.structure, tags, 4.0, 0.5);
    EXPECT_EQ(withoutMarkers(repaired), c.expected);
    EXPECT_EQ(listOf(tags), c.tags);
}

// After a pickup of one unit the last bar may hold 7, so B2 becomes B. After A2 it should hold 6:
// BcdB has 4, so its last B grows to 3. A note under a broken rhythm sign cannot simply be
// stretched, so z2 is added instead. A tie at the end, a missing pickup or too few bars leave the
// text alone.
INSTANTIATE_TEST_SUITE_P(
    PickupTail, PickupTailTest,
    testing::Values(BodyCase{"FullClosingBarShortened",
                             "A|BcdB cdBc|BcdB cdBc|BcdB c2B2|",
                             "A|BcdB cdBc|BcdB cdBc|BcdB c2[RVR]B|",
                             {"pickup_tail"}},
                    BodyCase{"TiedLastNoteLeftAlone",
                             "A|BcdB cdBc|BcdB cdBc|BcdB c2B2-|",
                             "A|BcdB cdBc|BcdB cdBc|BcdB c2B2-|",
                             {}},
                    BodyCase{"ShortClosingBarLengthened",
                             "A2|BcdB cdBc|BcdB cdBc|BcdB|",
                             "A2|BcdB cdBc|BcdB cdBc|Bcd[RVR]B3|",
                             {"pickup_tail"}},
                    BodyCase{"RestAfterABrokenRhythm",
                             "A2|BcdB cdBc|BcdB cdBc|Bc d>B|",
                             "A2|BcdB cdBc|BcdB cdBc|Bc d>B [RVR]z2|",
                             {"pickup_tail"}},
                    BodyCase{
                        "NoPickup", "|BcdB cdBc|BcdB cdBc|BcdB|", "|BcdB cdBc|BcdB cdBc|BcdB|", {}},
                    BodyCase{"TooFewBars", "A|BcdB cdBc|", "A|BcdB cdBc|", {}}),
    [](const auto& info) { return info.param.name; });

class RepeatPickupTest : public testing::TestWithParam<BodyCase> {};

// Only a bar that jumps back to the pickup is cut; the last playing has no pickup after it and
// keeps its full bar.
TEST_P(RepeatPickupTest, BarBeforeTheRepeatCompletesThePickup) {
    const BodyCase& c = GetParam();
    const Played p = play(c.body, c.meter);
    AbcRepairTags tags;
    const QString repaired =
        AbcPlaybackRepair::repairRepeatPickups(p.body, p.structure, p.jumps, tags, 4.0, 0.5);
    EXPECT_EQ(withoutMarkers(repaired), c.expected);
    EXPECT_EQ(listOf(tags), c.tags);
}

// The expected text holds both playings, since the body is already expanded. In the first ending
// the last B is just one unit long and cannot give one up, so c3 before it becomes c2. A rest does
// not count as a pickup, and ABc3 with 5 units is more than half of an 8 unit bar.
INSTANTIATE_TEST_SUITE_P(
    RepeatPickups, RepeatPickupTest,
    testing::Values(BodyCase{"ClosingBarShortened",
                             "|:A|BcdB cdBc|BcdB c2B2:|",
                             "|A|BcdB cdBc|BcdB c2[RVR]B|A|BcdB cdBc|BcdB c2B2|",
                             {"repeat_pickup"}},
                    BodyCase{"FirstEndingShortensTheNoteBefore",
                             "|:A|BcdB cdBc|1 BcdB c3B:|2 BcdB c4|",
                             "|A|BcdB cdBc| BcdB [RVR]c2B|A|BcdB cdBc| BcdB c4|",
                             {"repeat_pickup"}},
                    BodyCase{"RestPickup",
                             "|:z|BcdB cdBc|BcdB c2B2:|",
                             "|z|BcdB cdBc|BcdB c2B2|z|BcdB cdBc|BcdB c2B2|",
                             {}},
                    BodyCase{"PickupLongerThanHalfABar",
                             "|:ABc3|BcdB cdBc|BcdB c2B2:|",
                             "|ABc3|BcdB cdBc|BcdB c2B2|ABc3|BcdB cdBc|BcdB c2B2|",
                             {}}),
    [](const auto& info) { return info.param.name; });

// The first bar ends in the same three notes after the same four and fills its 6 units exactly,
// which proves the second bar's > wrong. The sign changed the lengths of A and B, so both are
// written anew.
TEST(BrokenTailTest, WitnessedClosingGroupLosesItsBrokenRhythm) {
    const Played p = play("|ABcd AB/C/|ABcd A>B/C/|", "6/8");
    AbcRepairTags tags;
    const QString repaired =
        AbcPlaybackRepair::repairBrokenTail(p.body, p.structure, tags, 3.0, 0.5);
    EXPECT_EQ(withoutMarkers(repaired), "|ABcd AB/C/|ABcd [RVR]A[RVR]B/C/|");
    EXPECT_EQ(listOf(tags), std::vector<std::string>{"witnessed_broken_tail"});
}

// The group starts after three notes in the first bar but after four in the second, so it is no
// proof.
TEST(BrokenTailTest, WithoutAWitnessNothingChanges) {
    // The whole bar ends in the same group at another position.
    const Played p = play("|ABc AB/C/ d|ABcd A>B/C/|", "6/8");
    AbcRepairTags tags;
    EXPECT_EQ(str(AbcPlaybackRepair::repairBrokenTail(p.body, p.structure, tags, 3.0, 0.5)),
              str(p.body));
    EXPECT_TRUE(tags.empty());
}

// cBAG F3 has 7 of 8 units. The short bar appears once per playing in the expanded body, and each
// copy needs its own edit, but the tag is listed once.
TEST(RepeatedCadenceTest, EveryPlayingOfTheShortBarIsLengthened) {
    const Played p = play("|:CDEF GABc|cBAG F3:|");
    AbcRepairTags tags;
    const QString repaired =
        AbcPlaybackRepair::repairRepeatedCadences(p.body, p.structure, p.jumps, tags, 4.0, 0.5);
    EXPECT_EQ(withoutMarkers(repaired), "|CDEF GABc|cBAG [RVR]F4|CDEF GABc|cBAG [RVR]F4|");
    EXPECT_EQ(listOf(tags), std::vector<std::string>{"repeated_short_cadence"});
}

// The edits are made for both playings or for neither; otherwise the same written bar would sound
// different the second time.
TEST(RepeatedCadenceTest, OnePlayingThatCannotBeMendedKeepsBoth) {
    // The second playing runs into a bar that is not whole.
    const Played p = play("|:CDEF GABc|cBAG F3:|cBA|");
    AbcRepairTags tags;
    EXPECT_EQ(str(AbcPlaybackRepair::repairRepeatedCadences(p.body, p.structure, p.jumps, tags, 4.0,
                                                            0.5)),
              str(p.body));
    EXPECT_TRUE(tags.empty());
}

// Here F3 is also one unit short, but a tie leaves it, so its length is not changed in either
// playing.
TEST(RepeatedCadenceTest, TiedLastNoteKeepsBoth) {
    const Played p = play("|:CDEF GABc|cBAG F3-:|");
    AbcRepairTags tags;
    EXPECT_EQ(str(AbcPlaybackRepair::repairRepeatedCadences(p.body, p.structure, p.jumps, tags, 4.0,
                                                            0.5)),
              str(p.body));
}

// As a triplet the three half units last one unit, and 2 + 1 + 6 fills the 9 units of the bar.
// Without the sign they last 1.5 and the bar comes to 9.5. The first bar, with the same notes and
// the sign, is the witness.
TEST(MissingTripletTest, WitnessedFigureBecomesATriplet) {
    const Played p = play("|A2 (3B/c/d/ e2 f2 g2|A2 B/c/d/ e2 f2 g2|", "9/8");
    AbcRepairTags tags;
    const QString repaired = AbcPlaybackRepair::repairMissingTriplet(p.body, p.structure, tags);
    EXPECT_EQ(withoutMarkers(repaired),
              "|A2 (3B/c/d/ e2 f2 g2|A2 (3[RVR]B/[RVR]c/[RVR]d/ e2 f2 g2|");
    EXPECT_EQ(listOf(tags), std::vector<std::string>{"missing_short_triplet"});
}

// Both bars are too long by the same half unit, but neither shows the figure written as a triplet,
// so nothing is assumed.
TEST(MissingTripletTest, WithoutAWitnessNothingChanges) {
    const Played p = play("|A2 B/c/d/ e2 f2 g2|A2 B/c/d/ e2 f2 g2|", "9/8");
    AbcRepairTags tags;
    EXPECT_EQ(str(AbcPlaybackRepair::repairMissingTriplet(p.body, p.structure, tags)), str(p.body));
    EXPECT_TRUE(tags.empty());
}

// Adding a tag again neither repeats it nor moves it, so a repair may add its tag for every bar it
// mends.
TEST(RepairTagsTest, KeepsFirstAdditionOrderOnce) {
    AbcRepairTags tags;
    tags.add("b");
    tags.add("a");
    tags.add("b");
    EXPECT_EQ(listOf(tags), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace reelvane::library
