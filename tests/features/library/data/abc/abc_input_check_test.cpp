/*
 * Checks how pasted ABC text is accepted, refused or split into tunes. AbcInputCheck::inspect
 * turns a single tune into a draft or throws FormatException, checkNotation throws for music that
 * cannot play as written, and zeroLength only reports where a length divides by zero.
 * AbcParser::parseRecords cuts a text into tune records. Refusals are compared as whole messages,
 * so wording, line and column are all fixed by these tables; lines and columns count from 1 in the
 * text as given.
 */
#include "features/library/data/abc/abc_input_check.h"

#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_parser.h"
#include "features/library/domain/tune.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>

namespace reelvane::library {
namespace {

// The name becomes part of the test's name, so it must be unique in its list and use only letters,
// digits or underscores.
struct InspectCase {
    std::string name;
    QString text;
    std::string message;
};
void PrintTo(const InspectCase& c, std::ostream* out) { *out << c.name; }

class AbcInputCheckRefusalTest : public testing::TestWithParam<InspectCase> {};

TEST_P(AbcInputCheckRefusalTest, RefusesWithItsMessage) {
    const InspectCase& c = GetParam();
    try {
        AbcInputCheck::inspect(c.text);
        // FAIL returns from the test instead of throwing FormatException, so the catch below
        // cannot hide an accepted text.
        FAIL() << "accepted";
    } catch (const FormatException& error) {
        EXPECT_EQ(std::string(error.what()), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AbcInputCheckRefusalTest,
    testing::Values(
        InspectCase{"Blank", " \n\t ", "ABC 内容不能为空。"},
        InspectCase{"TwoRecords", "X:1\nT:A\nM:4/4\nK:D\nA|\nX:2\nT:B\nM:4/4\nK:D\nB|",
                    "一次只能导入一首 ABC 曲谱。"},
        InspectCase{"TwoRecordsAnyCaseAndSpacing", "X:1\nT:A\nM:4/4\nK:D\nA|\n  x :2\nB|",
                    "一次只能导入一首 ABC 曲谱。"},
        InspectCase{"OddQuotesBeforeHeader", "\"G", "和弦引号没有成对闭合。"},
        InspectCase{"UnpairedBraces", "X:1\nT:A\nM:4/4\nK:D\n{g}A{a|",
                    "装饰音花括号没有成对闭合。"},
        InspectCase{"EmptyFirstTitle", "X:1\nT:\nT:Second\nM:4/4\nK:D\nA|", "缺少曲名 T:。"},
        InspectCase{"NoMeter", "X:1\nT:A\nK:D\nA|", "缺少拍号 M:。"},
        // The meter is named where it stands, and a bar beyond the limit by the limit.
        InspectCase{"UnreadableMeter", "X:1\nT:A\n M:7/5 % odd\nK:D\nA|",
                    "第 3 行第 2 列的拍号“M:7/5 % odd”无法读取，应写成类似 4/4 或 6/8 的拍号。"},
        InspectCase{"BarBeyondTheLimit", "X:1\nT:a\nM:23333331/8\nK:G\nB",
                    "第 3 行第 1 列的拍号“M:23333331/8”的小节超出了可以播放的长度（最多 64/4）。"},
        InspectCase{"NoKey", "X:1\nT:A\nM:4/4\nA|", "缺少调号 K:。"},
        InspectCase{"OnlyChordSymbols", "X:1\nT:A\nM:4/4\nK:D\n|\"G\" | \"D\" [K:G] |",
                    "K: 后没有可识别的音符或休止符。"},
        // Counted in the text as pasted, the blank lines before it included.
        InspectCase{"RestDividedByZero", "\n\nX:1\nT:A\nM:4/4\nK:D\nABcd|z/0 A3|",
                    "第 7 行第 6 列的时值“z/0”以 0 作除数，无法播放。"}),
    [](const auto& info) { return info.param.name; });

// The draft's text loses the blank line and the space before X:3 and ends in one line break, but
// keeps the blanks inside its lines. Only the separate fields are tidied: the title is trimmed,
// and the rhythm has its blanks collapsed and its words capitalised.
TEST(AbcInputCheckTest, DraftOfTheSingleRecord) {
    const UserAbcDraft draft =
        AbcInputCheck::inspect("\n X:3\nT: The Sloe \nR:  slip  JIG\nM: 9/8 \nK: Ador \nABA|\n\n");
    EXPECT_EQ(draft.abc(), QString("X:3\nT: The Sloe \nR:  slip  JIG\nM: 9/8 \nK: Ador \nABA|\n"));
    EXPECT_EQ(draft.title(), QString("The Sloe"));
    EXPECT_EQ(draft.rhythm(), QString("Slip Jig"));
    EXPECT_EQ(draft.meter(), QString("9/8"));
    EXPECT_EQ(draft.key(), QString("Ador"));
    EXPECT_EQ(UserAbcDraft::fromJson(draft.toJson()), draft);
}

// The last comment holds a lone double quote and an open brace, which the pairing checks would
// refuse if comments were counted.
TEST(AbcInputCheckTest, CommentsAreNoPartOfTheFormOrTheMusic) {
    const UserAbcDraft draft = AbcInputCheck::inspect(
        "X:1 % one\nT:The Sloe % a title\nR:reel % type\nM:3/4 % waltz\nL:1/16 % semis\n"
        "K:Dmix exp ^f clef=bass % pipes\nABA| % it's 6\" long {\n");
    EXPECT_EQ(draft.title(), QString("The Sloe"));
    EXPECT_EQ(draft.rhythm(), QString("Reel"));
    EXPECT_EQ(draft.meter(), QString("3/4"));
    // The form's key is the key; the header rewrite keeps the rest of the field.
    EXPECT_EQ(draft.key(), QString("Dmix"));
}

// No X: line is needed, and a lone rest is enough music for inspect.
TEST(AbcInputCheckTest, TextWithoutReferenceIsOneTune) {
    EXPECT_EQ(AbcInputCheck::inspect("T:A\nM:4/4\nK:D\nz4|").title(), QString("A"));
}

struct ZeroLengthCase {
    std::string name;
    QString body;
    std::optional<AbcInputCheck::ZeroLength> found;
};
void PrintTo(const ZeroLengthCase& c, std::ostream* out) { *out << c.name; }

class AbcZeroLengthTest : public testing::TestWithParam<ZeroLengthCase> {};

TEST_P(AbcZeroLengthTest, FindsTheFirstLengthThatDividesByZeroInTheMusic) {
    const QString text = "X:1\nT:A\nM:4/4\nK:D\n" + GetParam().body;
    EXPECT_EQ(AbcInputCheck::zeroLength(text), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbcZeroLengthTest,
    testing::Values(
        ZeroLengthCase{"Rest", "AB z/0 c|", AbcInputCheck::ZeroLength{5, 4, "z/0"}},
        ZeroLengthCase{"NoteWithNumber", "AB|^c'3/00 d|", AbcInputCheck::ZeroLength{5, 4, "^c'3/00"}},
        ZeroLengthCase{"ChordLength", "AB [Ac]/0|", AbcInputCheck::ZeroLength{5, 4, "[Ac]/0"}},
        ZeroLengthCase{"NoteInAChord", "AB [A/0c]2|", AbcInputCheck::ZeroLength{5, 4, "[A/0c]2"}},
        ZeroLengthCase{"GraceNote", "{g/0}A2 B2|", AbcInputCheck::ZeroLength{5, 2, "g/0"}},
        ZeroLengthCase{"SecondLine", "AB|\nw: a/0\ncd A/0|", AbcInputCheck::ZeroLength{7, 4, "A/0"}},
        // Zero written without a divisor plays as nothing; the compiler leaves it out.
        ZeroLengthCase{"ZeroTimesTheUnit", "AB z0 c|", std::nullopt},
        ZeroLengthCase{"Halves", "A/ B// c/2 d3/4|", std::nullopt},
        ZeroLengthCase{"Comment", "AB c2|% z/0\n", std::nullopt},
        ZeroLengthCase{"ChordSymbolAndAnnotation", "\"A/0\"AB \"^B/0\"c|", std::nullopt},
        ZeroLengthCase{"Decorations", "!D/0!AB +c/0+d|", std::nullopt},
        ZeroLengthCase{"LyricsAndFields", "AB|\nw: z/0\nN: A/0\ncd|", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct NotationCase {
    std::string name;
    QString text;
    /// The refusal, or empty when the text plays as written.
    std::string message;
};
void PrintTo(const NotationCase& c, std::ostream* out) { *out << c.name; }

class AbcNotationCheckTest : public testing::TestWithParam<NotationCase> {};

TEST_P(AbcNotationCheckTest, RefusesWhatCannotPlayAsWrittenWhereItStands) {
    const NotationCase& c = GetParam();
    // Stays empty when nothing is thrown, so the one comparison below covers refused and accepted
    // texts alike.
    std::string refused;
    try {
        AbcInputCheck::checkNotation(c.text);
    } catch (const FormatException& error) {
        refused = error.what();
    }
    EXPECT_EQ(refused, c.message);
}

// Some accepted forms sit right at a limit. In D, C,,,,, is C sharp at 61 - 60 = 1, while one more
// comma gives -11; g'''' is 79 + 48 = 127, the highest pitch. A/16 under L:1/8 lasts exactly the
// shortest 1/128. In "(3:|" the colon belongs to the repeat sign, so the tuplet is quoted as "(3".
// A chord must close on its own line, and a tuplet needs a note before the next bar line. Unlike
// zeroLength, this check also refuses a plain A0.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbcNotationCheckTest,
    testing::Values(
        NotationCase{"UnitOfZero", "X:1\nT:A\nM:4/4\nL:1/0\nK:D\nABcd|",
                     "第 4 行第 1 列的单位音长“L:1/0”无法读取，应写成类似 L:1/8 的分数。"},
        NotationCase{"UnitNotAFraction", "X:1\nT:A\nM:4/4\n L: eighth\nK:D\nABcd|",
                     "第 4 行第 2 列的单位音长“L: eighth”无法读取，应写成类似 L:1/8 的分数。"},
        NotationCase{"UnitLongerThanTwoWholes", "X:1\nT:A\nM:4/4\nL:4/1\nK:D\nABcd|",
                     "第 4 行第 1 列的单位音长“L:4/1”无法读取，应写成类似 L:1/8 的分数。"},
        NotationCase{"UnitLineInTheBody", "X:1\nT:A\nM:4/4\nK:D\nABcd|\nL:0/8\ncd|",
                     "第 6 行第 1 列的单位音长“L:0/8”无法读取，应写成类似 L:1/8 的分数。"},
        NotationCase{"InlineUnitOfZero", "X:1\nT:A\nM:4/4\nK:D\nAB [L:1/0] cd|",
                     "第 5 行第 4 列的单位音长“[L:1/0]”无法读取，应写成类似 L:1/8 的分数。"},
        NotationCase{"OpenChord", "X:1\nT:A\nM:4/4\nK:D\n[DFA B c\n",
                     "第 5 行第 1 列的和弦“[DFA B c”缺少结尾的“]”。"},
        NotationCase{"ChordClosedOnTheNextLineOnly", "X:1\nT:A\nM:4/4\nK:D\nAB [^ce\ng]2|",
                     "第 5 行第 4 列的和弦“[^ce”缺少结尾的“]”。"},
        NotationCase{"TupletOfZero", "\nX:1\nT:A\nM:4/4\nK:D\n(0DEF G|",
                     "第 6 行第 1 列的连音“(0”以 0 计数，无法播放。"},
        NotationCase{"TupletInZeroTime", "X:1\nT:A\nM:4/4\nK:D\nA (3:0:3DEF|",
                     "第 5 行第 3 列的连音“(3:0:3”以 0 计数，无法播放。"},
        NotationCase{"TupletOfNoNotes", "X:1\nT:A\nM:4/4\nK:D\nA (3::0 DEF|",
                     "第 5 行第 3 列的连音“(3::0”以 0 计数，无法播放。"},
        NotationCase{"TupletBeyondReason", "X:1\nT:A\nM:4/4\nK:D\nA (30000DEF|",
                     "第 5 行第 3 列的连音“(30000”超出范围：连音的第一个数应为 2 到 9，其余的数不超过 64。"},
        NotationCase{"TupletOfTooManyNotes", "X:1\nT:A\nM:4/4\nK:D\nA (3:2:65DEF|",
                     "第 5 行第 3 列的连音“(3:2:65”超出范围：连音的第一个数应为 2 到 9，其余的数不超过 64。"},
        NotationCase{"TupletBeforeARepeat", "X:1\nT:A\nM:4/4\nK:D\n|:DEF (3:|ABc|",
                     "第 5 行第 7 列的连音“(3”之后没有音符。"},
        NotationCase{"TupletBeforeABarLine", "X:1\nT:A\nM:4/4\nK:D\nDEF (3:2 | ABc|",
                     "第 5 行第 5 列的连音“(3:2”之后没有音符。"},
        NotationCase{"NoteOfZeroLength", "X:1\nT:A\nM:4/4\nK:D\nAB A0 c|",
                     "第 5 行第 4 列的时值“A0”为 0，无法播放。"},
        NotationCase{"ChordOfZeroLength", "X:1\nT:A\nM:4/4\nK:D\n|:AB [D0F0A0]2 c:|",
                     "第 5 行第 6 列的时值“[D0F0A0]2”为 0，无法播放。"},
        NotationCase{"NoteTooShort", "X:1\nT:A\nM:4/4\nK:D\nAB A/100000 c|",
                     "第 5 行第 4 列的时值“A/100000”短于可以播放的最短时值 1/128。"},
        NotationCase{"UnclosedInlineField", "X:1\nT:A\nM:4/4\nK:D\nAB [K:G\ncd|",
                     "第 5 行第 4 列的字段“[K:G”缺少结尾的“]”。"},
        NotationCase{"PitchBeyondMidi", "X:1\nT:A\nM:4/4\nK:D\nAB c''''''''' d|",
                     "第 5 行第 4 列的音符“c'''''''''”超出了 MIDI 音高范围（0 到 127）。"},
        NotationCase{"PitchBelowMidiInAChord", "X:1\nT:A\nM:4/4\nK:D\nAB [E C,,,,,,]2|",
                     "第 5 行第 4 列的音符“[E C,,,,,,]2”超出了 MIDI 音高范围（0 到 127）。"},
        NotationCase{"StackedAccidentals", "X:1\nT:A\nM:4/4\nK:D\nAB ^^^^A c|",
                     "第 5 行第 4 列的音符“^^^^A”的变音记号无法读取。"},
        NotationCase{"InlineMeterUnreadable", "X:1\nT:A\nM:4/4\nK:D\nAB [M:7/5] c|",
                     "第 5 行第 4 列的拍号“[M:7/5]”无法读取，应写成类似 4/4 或 6/8 的拍号。"},
        NotationCase{"MeterLineInTheBodyBeyondTheLimit",
                     "X:1\nT:A\nM:4/4\nK:D\nABcd|\nM:65/4\ncd|",
                     "第 6 行第 1 列的拍号“M:65/4”的小节超出了可以播放的长度（最多 64/4）。"},
        NotationCase{"EndlessNote", "X:1\nT:A\nM:4/4\nK:D\nAB A999999999|",
                     "第 5 行第 4 列的时值“A999999999”超出了可以播放的长度。"},
        NotationCase{"EndlessBarRest", "X:1\nT:A\nM:4/4\nK:D\nAB|Z99999|",
                     "第 5 行第 4 列的时值“Z99999”超出了可以播放的长度。"},
        // What plays as written passes: bar lines and endings that start with "[", inline
        // fields, tuplets, long but finite notes, and anything in quotes, comments or fields.
        // Forms of the standard that play: tuplets with empty numbers, up to two signs,
        // extreme but playable pitches and lengths, comments after fields, text blocks.
        NotationCase{"StandardFormsPlay",
                     "X:1\nT:A\nM:3/4 % waltz\nL:1/8\nK:D % really\n(3::2 c4d2 G4 (3:2: cde "
                     "(3:: fga|\n^^A __B =C ^c _d|C,,,,, g'''' A/16 [L:1/4] % longer\nA2 "
                     "[M:6/8] % compound\n%%begintext\n[K:G (30000 ^^^^A A0\n%%endtext\nz6|\n",
                     ""},
        NotationCase{"PlaysAsWritten",
                     "X:1\nT:A\nM:6/8\nL:1/8 % eighths\nK:G\n[|:GAB [K:D] [L:1/16] d4 [1(3DEF:|"
                     "[2 [DFA]2 |] \"[G\" A2 % [open\nw: [words\nZ4 | A192 | d2<e (3:2:3ABc|\n",
                     ""}),
    [](const auto& info) { return info.param.name; });

// Lines before the first X: are put in front of each record's own lines. The second tune therefore
// reads R:reel and then R:jig, and the later one wins. It has no T:, so its title falls back to
// "pasted". abcIndex is the place in the list, counted from 0, while referenceNumber is the text
// after X:.
TEST(AbcParserTest, PreambleIsReadInFrontOfEveryRecord) {
    const auto tunes =
        AbcParser::parseRecords("R:reel\n\nX:1\nT:One\nK:D\nA|\nX:2\nR:jig\nK:G\nB|\n");
    ASSERT_EQ(tunes.size(), 2u);
    EXPECT_EQ(tunes[0].rhythm(), QString("Reel"));
    EXPECT_EQ(tunes[1].rhythm(), QString("Jig"));
    EXPECT_EQ(tunes[0].title(), QString("One"));
    EXPECT_EQ(tunes[1].title(), QString("pasted"));
    EXPECT_EQ(tunes[1].abcIndex(), 1);
    EXPECT_EQ(tunes[1].referenceNumber(), QString("2"));
    EXPECT_EQ(tunes[1].assetPath(), QString("pasted.abc"));
    EXPECT_EQ(tunes[1].source(), QString("Starter Session"));
    EXPECT_FALSE(tunes[1].playbackPath().has_value());
    EXPECT_EQ(tunes[1].abc(), QString("R:reel\n\nX:2\nR:jig\nK:G\nB|\n"));
}

// Before K: a later M: overrides an earlier one, so 6/8 replaces 3/4. After K: neither M:2/4 nor
// T:Late is read as a header field, and the title keeps its fallback.
TEST(AbcParserTest, HeaderReadingStopsAtTheKey) {
    const auto tunes = AbcParser::parseRecords("X:1\nM:3/4\nM:6/8\nK:D\nM:2/4\nT:Late\n");
    ASSERT_EQ(tunes.size(), 1u);
    EXPECT_EQ(tunes[0].meter(), QString("6/8"));
    EXPECT_EQ(tunes[0].key(), QString("D"));
    EXPECT_EQ(tunes[0].title(), QString("pasted"));
}

// CRLF line ends become LF, and a missing final line break is added. Blank text gives an empty
// list here, whereas inspect throws for it.
TEST(AbcParserTest, TextWithoutReferenceLinesIsOneRecordAndBlankTextNone) {
    const auto tunes = AbcParser::parseRecords("T:A\r\nK:D\r\nA|");
    ASSERT_EQ(tunes.size(), 1u);
    EXPECT_EQ(tunes[0].abc(), QString("T:A\nK:D\nA|\n"));
    EXPECT_TRUE(AbcParser::parseRecords(" \n ").empty());
}

}  // namespace
}  // namespace reelvane::library
