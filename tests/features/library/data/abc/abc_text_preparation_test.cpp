/*
 * Pins down, by exact expected results, how ABC tune text is split into header and body, how
 * header values are read or rewritten, and how a body is reduced to the melody that gets played.
 * The calls are static and the tests share no state, so they can run in any order. Meters, default
 * lengths and body clean-up are table-driven: a case struct or plain text feeds a TEST_P, and a
 * new row is a new test. Rewritten text is mostly compared whole, so spaces and line breaks are
 * part of the contract.
 */
#include "features/library/data/abc/abc_text_preparation.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace reelvane::library {
namespace {

TEST(AbcTextPreparationHeadersBeforeBodyTest, FirstOccurrenceWinsAndReadingStopsAtKey) {
    // Field letters are folded to upper case, so "t:Second" is a duplicate of T and loses to
    // "First", and "k:" ends the header. Values are trimmed: " Dmix " is stored as "Dmix".
    const auto headers = AbcTextPreparation::headersBeforeBody(
        "X: 7\r\nT:First\nt:Second\n %comment\nk: Dmix \nT:After\nM:6/8\n");
    EXPECT_EQ(headers.at(u'X'), QString("7"));
    EXPECT_EQ(headers.at(u'T'), QString("First"));
    EXPECT_EQ(headers.at(u'K'), QString("Dmix"));
    // M:6/8 stands after the key line, so it belongs to the body and must not appear in the map.
    EXPECT_EQ(headers.count(u'M'), 0u);
}

TEST(AbcTextPreparationBodyTest, StartsAfterTheFirstKeyLineOfEitherCase) {
    // Spaces around the field letter do not hide the key line, CRLF becomes a plain newline, and
    // the later K:D stays because only the first key line splits the text.
    EXPECT_EQ(AbcTextPreparation::body("X:1\n k :G\nABc|\r\ndef|\nK:D\n"),
              QString("ABc|\ndef|\nK:D\n"));
    // Without a key line there is no body. Qt treats null and empty strings as equal here, so this
    // check does not tell them apart.
    EXPECT_EQ(AbcTextPreparation::body("X:1\nT:No key\nABc|\n"), QString());
}

TEST(AbcTextPreparationReplaceHeadersTest, RebuildsTheHeaderBlockAroundKeptLines) {
    const QString source = "X:7\nT:Old\nC:Someone\nR:jig\nK:G\n|:GAB cde:|\n\n";
    // The arguments are key, meter, rhythm and title. X, T, R and M come first, then kept lines
    // such as C, then L, with K last because it closes the header. The source has no L, so L:1/8
    // is added, and the blank line at the end is dropped.
    EXPECT_EQ(AbcTextPreparation::replaceHeaders(source, "Ador", "6/8", "Jig", "New"),
              QString("X:7\nT:New\nR:Jig\nM:6/8\nC:Someone\nL:1/8\nK:Ador\n|:GAB cde:|\n"));
}

TEST(AbcTextPreparationReplaceHeadersTest, MissingReferenceBecomesOneAndOwnUnitLengthIsKept) {
    const QString source = "T:Tune\n  L:1/16\nm:3/4\nk:D\nABcd|\n";
    // The existing L line is copied with its indent and suppresses the 1/8 default, while the
    // replaced m: and k: lines come back with capital letters.
    EXPECT_EQ(AbcTextPreparation::replaceHeaders(source, "D", "3/4", "Waltz", "Tune"),
              QString("X:1\nT:Tune\nR:Waltz\nM:3/4\n  L:1/16\nK:D\nABcd|\n"));
}

TEST(AbcTextPreparationReplaceHeadersTest, KeepsLaterTitlesCommentsAndWhatTheKeyFieldAdds) {
    const QString source =
        "X:2 % second\nT:First % main\nT:Second\nt:Third\nM:3/4 % waltz\nL:1/16 % semis\n"
        "K:Dmix exp ^f clef=bass % pipes\nABcd|\n";
    // Only the first T takes the new title; later ones follow it unchanged, even in lower case.
    // The key passed in has nothing after the mode, so the field's "exp ^f clef=bass" survives, as
    // do the comments on replaced lines.
    EXPECT_EQ(AbcTextPreparation::replaceHeaders(source, "Dmix", "3/4", "Waltz", "New"),
              QString("X:2 % second\nT:New % main\nT:Second\nt:Third\nR:Waltz\nM:3/4 % waltz\n"
                      "L:1/16 % semis\nK:Dmix exp ^f clef=bass % pipes\nABcd|\n"));
    // A key given with what follows it replaces the field's own.
    EXPECT_TRUE(AbcTextPreparation::replaceHeaders(source, "Ador ^g", "3/4", "Waltz", "New")
                    .contains("\nK:Ador ^g % pipes\n"));
}

TEST(AbcTextPreparationHeadersTest, ValuesAreReadWithoutTheirComments) {
    const AbcHeaderMap headers = AbcTextPreparation::headersBeforeBody(
        "X:1\nT:50\\% off % sale\nM:3/4 % waltz\nL:1/16 % semiquavers\nK:Em % dorian\n");
    // An escaped percent sign is text and keeps its backslash; only the bare one starts a comment.
    EXPECT_EQ(headers.at(u'T'), QString("50\\% off"));
    EXPECT_EQ(headers.at(u'M'), QString("3/4"));
    EXPECT_EQ(headers.at(u'K'), QString("Em"));
    // L:1/16 is a sixteenth of a whole note, and a whole note is 4 quarters: 4 / 16 = 0.25.
    EXPECT_DOUBLE_EQ(AbcTextPreparation::defaultLengthQuarters(headers), 0.25);
}

TEST(AbcTextPreparationPlaybackBodyTest, TextBlocksAndCommentsAfterFieldsAreNoMusic) {
    // Dropped lines leave their line breaks behind, so seven input lines give seven output lines.
    // The %%beginps block has no end marker and therefore runs to the end of the text.
    EXPECT_EQ(AbcTextPreparation::preparePlaybackBody(
                  "%%begintext\nA Bad Day\n%%endtext\nK:D % up\nAB|\n%%beginps\n0 0 M\n"),
              QString("\n\n\n[K:D]\nAB|\n\n\n"));
}

TEST(AbcTextPreparationReplaceHeadersTest, BlankReferenceBecomesOne) {
    EXPECT_TRUE(AbcTextPreparation::replaceHeaders("X: \nK:D\nA|", "D", "4/4", "Reel", "T")
                    .startsWith("X:1\n"));
}

struct MeterCase {
    std::string name;
    QString text;
    audio::Meter expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. It makes failures show the case name.
void PrintTo(const MeterCase& c, std::ostream* os) { *os << c.name; }

class AbcTextPreparationParseMeterTest : public ::testing::TestWithParam<MeterCase> {};
TEST_P(AbcTextPreparationParseMeterTest, Reads) {
    EXPECT_EQ(AbcTextPreparation::parseMeter(GetParam().text), GetParam().expected);
}
// Case names become part of the test names, so they must be unique and use only letters, digits
// and underscores. The case 128/8 sits exactly on the limit: 128 * 4 / 8 = 64 quarters.
INSTANTIATE_TEST_SUITE_P(Meters, AbcTextPreparationParseMeterTest,
                         ::testing::Values(MeterCase{"jig", "6/8", {6, 8}},
                                           MeterCase{"spaced", " 6 / 8 ", {6, 8}},
                                           MeterCase{"none_any_case", "NONE", {4, 4}},
                                           MeterCase{"common_time", "C", {4, 4}},
                                           MeterCase{"cut_time", "C|", {2, 2}},
                                           MeterCase{"whole_denominator", "3/1", {3, 1}},
                                           MeterCase{"sixteenths", "7/16", {7, 16}},
                                           MeterCase{"longest_bar", "128/8", {128, 8}}),
                         [](const auto& info) { return info.param.name; });

class AbcTextPreparationParseMeterErrorTest : public ::testing::TestWithParam<QString> {};
TEST_P(AbcTextPreparationParseMeterErrorTest, RejectsWithTheMeterMessage) {
    // A try block is used because the message is checked as well as the type. Any other exception
    // type escapes and fails the test.
    try {
        AbcTextPreparation::parseMeter(GetParam());
        FAIL() << "accepted " << GetParam().toStdString();
    } catch (const FormatException& e) {
        EXPECT_STREQ(e.what(), "拍号格式应类似 4/4 或 6/8。");
    }
}
// The last three rows are just too long: 129/8 is 64.5 quarters, 65/4 is 65 and 17/1 is 68.
// Lower-case "c" is refused although "C" is accepted, and 99999999999 does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Meters, AbcTextPreparationParseMeterErrorTest,
                         ::testing::Values("3/5", "0/4", "4/0", "", "6/8 jig", "c", "99999999999/4",
                                           "23333331/8", "129/8", "65/4", "17/1"));

TEST(AbcTextPreparationMeterLimitTest, BarsBeyondSixtyFourQuartersAreRefused) {
    // The limit is inclusive: 64/4 is exactly 64 quarters.
    EXPECT_NO_THROW(AbcTextPreparation::requirePlayableMeter(64, 4));
    for (const auto& [numerator, denominator] :
         std::vector<std::pair<int, int>>{{23333331, 8}, {65, 4}, {0, 4}, {4, 0}, {-3, 4}}) {
        EXPECT_THROW(AbcTextPreparation::requirePlayableMeter(numerator, denominator),
                     FormatException)
            << numerator << "/" << denominator;
    }
    EXPECT_TRUE(AbcTextPreparation::exceedsBarLimit(u" 23333331/8 % huge"));
    EXPECT_TRUE(AbcTextPreparation::exceedsBarLimit(u"99999999999/4"));
    EXPECT_FALSE(AbcTextPreparation::exceedsBarLimit(u"128/8"));
    EXPECT_FALSE(AbcTextPreparation::exceedsBarLimit(u"C|"));
    // This query is only about length, so a zero denominator answers false here, though
    // requirePlayableMeter refuses it.
    EXPECT_FALSE(AbcTextPreparation::exceedsBarLimit(u"5/0"));
}

struct LengthCase {
    std::string name;
    QString text;
    double quarters;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class AbcTextPreparationParseDefaultLengthTest : public ::testing::TestWithParam<LengthCase> {};
TEST_P(AbcTextPreparationParseDefaultLengthTest, ReadsAndClamps) {
    EXPECT_DOUBLE_EQ(AbcTextPreparation::parseDefaultLength(GetParam().text), GetParam().quarters);
}
// Results are in quarters and held between 0.03125 and 8: 1/512 would be 0.0078125 and 4/1 would
// be 16. Text that is no fraction, and 0/0, fall back to an eighth, 0.5, while 1/0 ends at the
// upper bound.
INSTANTIATE_TEST_SUITE_P(Lengths, AbcTextPreparationParseDefaultLengthTest,
                         ::testing::Values(LengthCase{"eighth", "1/8", 0.5},
                                           LengthCase{"three_quarters", "3/4", 3},
                                           LengthCase{"spaced", " 1 / 16 ", 0.25},
                                           LengthCase{"clamped_low", "1/512", 0.03125},
                                           LengthCase{"clamped_high", "4/1", 8},
                                           LengthCase{"not_fraction", "x", 0.5},
                                           LengthCase{"zero_over_zero", "0/0", 0.5},
                                           LengthCase{"zero_denominator", "1/0", 8}),
                         [](const auto& info) { return info.param.name; });

TEST(AbcTextPreparationDefaultLengthQuartersTest, ReadsTheUnitHeader) {
    // The L:1/4 after the key line is body text and does not affect the result.
    EXPECT_DOUBLE_EQ(AbcTextPreparation::defaultLengthQuarters("X:1\nL:1/16\nK:D\nL:1/4\n"), 0.25);
    EXPECT_DOUBLE_EQ(AbcTextPreparation::defaultLengthQuarters("X:1\nK:D\nA|\n"), 0.5);
}

TEST(AbcTextPreparationBasisForKeyTest, TakesTheTonicOrG) {
    EXPECT_EQ(AbcTextPreparation::basisForKey("F#m"), QString("F#"));
    EXPECT_EQ(AbcTextPreparation::basisForKey("Bb"), QString("Bb"));
    EXPECT_EQ(AbcTextPreparation::basisForKey("  ador"), QString("A"));
    EXPECT_EQ(AbcTextPreparation::basisForKey("HP"), QString("G"));
    EXPECT_EQ(AbcTextPreparation::basisForKey("bass"), QString("G")) << "a clef, not B";
    EXPECT_EQ(AbcTextPreparation::basisForKey(""), QString("G"));
}

TEST(AbcTextPreparationKeySignatureTest, GivesTheSignatureOfTheKeyText) {
    using Entry = audio::KeyAccidentals::Entry;
    // Each entry pairs a note letter with 1 for sharp or -1 for flat. Order matters in the
    // comparison: signature order first, then explicit additions such as the ^g below.
    EXPECT_EQ(AbcTextPreparation::keySignature("D").entries(),
              (std::vector<Entry>{{'F', 1}, {'C', 1}}));
    EXPECT_EQ(AbcTextPreparation::keySignature("Gm").entries(),
              (std::vector<Entry>{{'B', -1}, {'E', -1}}));
    EXPECT_TRUE(AbcTextPreparation::keySignature("Ddor").empty());
    // The pipe scale plays F sharp and C sharp, its signature drawn or not.
    EXPECT_EQ(AbcTextPreparation::keySignature("HP").entries(),
              (std::vector<Entry>{{'F', 1}, {'C', 1}}));
    EXPECT_EQ(AbcTextPreparation::keySignature("D^g").entries(),
              (std::vector<Entry>{{'F', 1}, {'C', 1}, {'G', 1}}));
}

TEST(AbcTextPreparationGraceGroupTest, MarksNumberTheGroupsAndLeaveTiesWithTheirNote) {
    const QString body = "{g}A G2{A}-G {/ef}B>{a}c \"{x}\"d\n";
    // With the second argument true, each grace group becomes a numbered mark that matches its
    // index in graceGroups. In "G2{A}-G" the tie is moved before the mark, so it stays attached to
    // G2. Braces inside quotes are annotation text and use up no number.
    EXPECT_EQ(AbcTextPreparation::preparePlaybackBody(body, true),
              QString("[RVO:0]A G2-[RVO:1]G [RVO:2]B>[RVO:3]c d\n"));
    EXPECT_EQ(AbcTextPreparation::graceGroups(body),
              (std::vector<QString>{"g", "A", "/ef", "a"}));
    // A group inside a chord's brackets goes before them, so the chord stays whole.
    EXPECT_EQ(AbcTextPreparation::preparePlaybackBody("[{g}A2c2] [A{f}c]|[K:G]{a}B [{b}d{c}f]", true),
              QString("[RVO:0][A2c2] [RVO:1][Ac]|[K:G][RVO:2]B [RVO:3][RVO:4][df]"));
}

struct BodyCase {
    std::string name;
    QString body;
    QString expected;
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class AbcTextPreparationPreparePlaybackBodyTest : public ::testing::TestWithParam<BodyCase> {};
TEST_P(AbcTextPreparationPreparePlaybackBodyTest, KeepsOnlyThePlayedMelody) {
    EXPECT_EQ(AbcTextPreparation::preparePlaybackBody(GetParam().body), GetParam().expected);
}
// These cases use the default second argument, so grace groups vanish. K:G under V:2 goes with
// that voice and must not change the key of the first. V: lines disappear whole, whereas an inline
// voice change starts a new line.
INSTANTIATE_TEST_SUITE_P(
    Bodies, AbcTextPreparationPreparePlaybackBodyTest,
    ::testing::Values(
        BodyCase{"chord_names_and_comments", "\"D\"ABc \"G/B\"d2 % turn\n", "ABc d2 \n"},
        BodyCase{"escaped_quote_in_annotation", "\"^say \\\"hi\\\"\"A|\n", "A|\n"},
        BodyCase{"graces_and_decorations", "{g}A ~B .c !trill!d +fermata+e uTf|", "A B c d e f|"},
        BodyCase{"inline_fields_kept_others_dropped", "A[K:G]B[r:remark]c[I:x]d[M:3/4]e",
                 "A[K:G]Bcd[M:3/4]e"},
        BodyCase{"field_lines_become_inline", "ABc|\nK: Dmix\nP:B\nQ:1/4=120\nw:la la\ndef|",
                 "ABc|\n[K:Dmix]\n[P:B]\n[Q:1/4=120]\ndef|"},
        // A comment after a field's value is no part of it ("\\%" is text).
        BodyCase{"field_line_drops_its_comment", "L:1/16 % finer\nP:A\\%B %x\nA|",
                 "[L:1/16]\n[P:A\\%B]\nA|"},
        BodyCase{"second_voice_dropped",
                 "V:1\nABcd|\nV:2 clef=bass\nA,B,C,D,|\nK:G\nG,4|\nV:1\nefga|",
                 "ABcd|\nefga|"},
        BodyCase{"inline_voices_split_into_lines", "[V:1] ABc [V:2] DEF [V:1] ga", "\n ABc \n ga"}),
    [](const auto& info) { return info.param.name; });

TEST(AbcTextPreparationMelodyBodyTest, MeterTextAfterABarLineBecomesAnInlineField) {
    // The field ends with the fraction, so the notes after it stay outside the brackets.
    EXPECT_EQ(AbcTextPreparation::melodyBody("ABc|M:3/4 d2e|f"), QString("ABc|[M:3/4] d2e|f"));
    // Spaces before the field and its value go, those inside "6 / 8" stay, and the M: in the
    // comment is cut away with it.
    EXPECT_EQ(AbcTextPreparation::melodyBody("ABc| M: 6 / 8|d % M:2/4"),
              QString("ABc|[M:6 / 8]|d "));
    // No bar line comes before this M:, so the text is left as it is.
    EXPECT_EQ(AbcTextPreparation::melodyBody("AM:3/4"), QString("AM:3/4"));
}

}  // namespace
}  // namespace reelvane::library
