#include "features/library/data/user_abc_import.h"

#include "core/foundation/errors.h"
#include "features/library/domain/tune.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace reelvane::library {
namespace {

TEST(UserAbcImportStoredRecordTest, KeepsEightTextKeysInOrder) {
    Tune::Fields f;
    f.assetPath = "user-abc/0a.abc";
    f.abc = "X:3\nT:T\nK:D\nA|\n";
    f.title = "T";
    f.rhythm = "Reel";
    f.meter = "4/4";
    f.key = "D";
    f.abcHash = "sha256:00";
    f.referenceNumber = "3";
    f.stars = 4;
    const auto record = UserAbcImport::storedRecord(Tune(f));
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) {
        keys.push_back(key);
        EXPECT_TRUE(value.is_string()) << key;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"asset_path", "abc", "title", "rhythm", "meter",
                                              "key", "abc_hash", "reference_number"}));
    EXPECT_EQ(record["abc"], "X:3\nT:T\nK:D\nA|\n");
    EXPECT_EQ(record["reference_number"], "3");
}

TEST(UserAbcImportHeadersBeforeBodyTest, FirstOccurrenceWinsAndReadingStopsAtKey) {
    const auto headers = UserAbcImport::headersBeforeBody(
        "X: 7\r\nT:First\nt:Second\n %comment\nk: Dmix \nT:After\nM:6/8\n");
    EXPECT_EQ(headers.at(u'X'), QString("7"));
    EXPECT_EQ(headers.at(u'T'), QString("First"));
    EXPECT_EQ(headers.at(u'K'), QString("Dmix"));
    EXPECT_EQ(headers.count(u'M'), 0u);
}

TEST(UserAbcImportBodyTest, StartsAfterTheFirstKeyLineOfEitherCase) {
    EXPECT_EQ(UserAbcImport::body("X:1\n k :G\nABc|\r\ndef|\nK:D\n"),
              QString("ABc|\ndef|\nK:D\n"));
    EXPECT_EQ(UserAbcImport::body("X:1\nT:No key\nABc|\n"), QString());
}

TEST(UserAbcImportReplaceHeadersTest, RebuildsTheHeaderBlockAroundKeptLines) {
    const QString source = "X:7\nT:Old\nC:Someone\nR:jig\nK:G\n|:GAB cde:|\n\n";
    EXPECT_EQ(UserAbcImport::replaceHeaders(source, "Ador", "6/8", "Jig", "New"),
              QString("X:7\nT:New\nR:Jig\nM:6/8\nC:Someone\nL:1/8\nK:Ador\n|:GAB cde:|\n"));
}

TEST(UserAbcImportReplaceHeadersTest, MissingReferenceBecomesOneAndOwnUnitLengthIsKept) {
    const QString source = "T:Tune\n  L:1/16\nm:3/4\nk:D\nABcd|\n";
    EXPECT_EQ(UserAbcImport::replaceHeaders(source, "D", "3/4", "Waltz", "Tune"),
              QString("X:1\nT:Tune\nR:Waltz\nM:3/4\n  L:1/16\nK:D\nABcd|\n"));
}

TEST(UserAbcImportReplaceHeadersTest, BlankReferenceBecomesOne) {
    EXPECT_TRUE(UserAbcImport::replaceHeaders("X: \nK:D\nA|", "D", "4/4", "Reel", "T")
                    .startsWith("X:1\n"));
}

struct MeterCase {
    std::string name;
    QString text;
    audio::Meter expected;
};
void PrintTo(const MeterCase& c, std::ostream* os) { *os << c.name; }

class UserAbcImportParseMeterTest : public ::testing::TestWithParam<MeterCase> {};
TEST_P(UserAbcImportParseMeterTest, Reads) {
    EXPECT_EQ(UserAbcImport::parseMeter(GetParam().text), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Meters, UserAbcImportParseMeterTest,
    ::testing::Values(MeterCase{"jig", "6/8", {6, 8}}, MeterCase{"spaced", " 6 / 8 ", {6, 8}},
                      MeterCase{"none_any_case", "NONE", {4, 4}},
                      MeterCase{"common_time", "C", {4, 4}}, MeterCase{"cut_time", "C|", {2, 2}},
                      MeterCase{"whole_denominator", "3/1", {3, 1}},
                      MeterCase{"sixteenths", "7/16", {7, 16}}),
    [](const auto& info) { return info.param.name; });

class UserAbcImportParseMeterErrorTest : public ::testing::TestWithParam<QString> {};
TEST_P(UserAbcImportParseMeterErrorTest, RejectsWithTheMeterMessage) {
    try {
        UserAbcImport::parseMeter(GetParam());
        FAIL() << "accepted " << GetParam().toStdString();
    } catch (const FormatException& e) {
        EXPECT_STREQ(e.what(), "拍号格式应类似 4/4 或 6/8。");
    }
}
INSTANTIATE_TEST_SUITE_P(Meters, UserAbcImportParseMeterErrorTest,
                         ::testing::Values("3/5", "0/4", "4/0", "", "6/8 jig", "c",
                                           "99999999999/4"));

struct LengthCase {
    std::string name;
    QString text;
    double quarters;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class UserAbcImportParseDefaultLengthTest : public ::testing::TestWithParam<LengthCase> {};
TEST_P(UserAbcImportParseDefaultLengthTest, ReadsAndClamps) {
    EXPECT_DOUBLE_EQ(UserAbcImport::parseDefaultLength(GetParam().text), GetParam().quarters);
}
INSTANTIATE_TEST_SUITE_P(
    Lengths, UserAbcImportParseDefaultLengthTest,
    ::testing::Values(LengthCase{"eighth", "1/8", 0.5}, LengthCase{"three_quarters", "3/4", 3},
                      LengthCase{"spaced", " 1 / 16 ", 0.25},
                      LengthCase{"clamped_low", "1/512", 0.03125},
                      LengthCase{"clamped_high", "4/1", 8}, LengthCase{"not_fraction", "x", 0.5},
                      LengthCase{"zero_over_zero", "0/0", 0.5},
                      LengthCase{"zero_denominator", "1/0", 8}),
    [](const auto& info) { return info.param.name; });

TEST(UserAbcImportDefaultLengthQuartersTest, ReadsTheUnitHeader) {
    EXPECT_DOUBLE_EQ(UserAbcImport::defaultLengthQuarters("X:1\nL:1/16\nK:D\nL:1/4\n"), 0.25);
    EXPECT_DOUBLE_EQ(UserAbcImport::defaultLengthQuarters("X:1\nK:D\nA|\n"), 0.5);
}

TEST(UserAbcImportBasisForKeyTest, TakesTheTonicOrG) {
    EXPECT_EQ(UserAbcImport::basisForKey("F#m"), QString("F#"));
    EXPECT_EQ(UserAbcImport::basisForKey("Bb"), QString("Bb"));
    EXPECT_EQ(UserAbcImport::basisForKey("  ador"), QString("A"));
    EXPECT_EQ(UserAbcImport::basisForKey("HP"), QString("G"));
    EXPECT_EQ(UserAbcImport::basisForKey(""), QString("G"));
}

TEST(UserAbcImportKeySignatureTest, GivesTheSignatureOfTheKeyText) {
    using Entry = audio::KeyAccidentals::Entry;
    EXPECT_EQ(UserAbcImport::keySignature("D").entries(),
              (std::vector<Entry>{{'F', 1}, {'C', 1}}));
    EXPECT_EQ(UserAbcImport::keySignature("Gm").entries(),
              (std::vector<Entry>{{'B', -1}, {'E', -1}}));
    EXPECT_TRUE(UserAbcImport::keySignature("Ddor").empty());
    EXPECT_TRUE(UserAbcImport::keySignature("HP").empty());
}

struct BodyCase {
    std::string name;
    QString body;
    QString expected;
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class UserAbcImportPreparePlaybackBodyTest : public ::testing::TestWithParam<BodyCase> {};
TEST_P(UserAbcImportPreparePlaybackBodyTest, KeepsOnlyThePlayedMelody) {
    EXPECT_EQ(UserAbcImport::preparePlaybackBody(GetParam().body), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Bodies, UserAbcImportPreparePlaybackBodyTest,
    ::testing::Values(
        BodyCase{"chord_names_and_comments", "\"D\"ABc \"G/B\"d2 % turn\n", "ABc d2 \n"},
        BodyCase{"escaped_quote_in_annotation", "\"^say \\\"hi\\\"\"A|\n", "A|\n"},
        BodyCase{"graces_and_decorations", "{g}A ~B .c !trill!d +fermata+e uTf|",
                 "A B c d e f|"},
        BodyCase{"inline_fields_kept_others_dropped", "A[K:G]B[r:remark]c[I:x]d[M:3/4]e",
                 "A[K:G]Bcd[M:3/4]e"},
        BodyCase{"field_lines_become_inline", "ABc|\nK: Dmix\nP:B\nQ:1/4=120\nw:la la\ndef|",
                 "ABc|\n[K:Dmix]\n[P:B]\n[Q:1/4=120]\ndef|"},
        BodyCase{"field_line_keeps_its_comment_text", "L:1/16 % finer\nA|", "[L:1/16 % finer]\nA|"},
        BodyCase{"second_voice_dropped",
                 "V:1\nABcd|\nV:2 clef=bass\nA,B,C,D,|\nK:G\nG,4|\nV:1\nefga|",
                 "ABcd|\n[K:G]\nefga|"},
        BodyCase{"inline_voices_split_into_lines", "[V:1] ABc [V:2] DEF [V:1] ga",
                 "\n ABc \n ga"}),
    [](const auto& info) { return info.param.name; });

TEST(UserAbcImportMelodyBodyTest, MeterTextAfterABarLineBecomesAnInlineField) {
    EXPECT_EQ(UserAbcImport::melodyBody("ABc|M:3/4 d2e|f"), QString("ABc|[M:3/4] d2e|f"));
    EXPECT_EQ(UserAbcImport::melodyBody("ABc| M: 6 / 8|d % M:2/4"),
              QString("ABc|[M:6 / 8]|d "));
    EXPECT_EQ(UserAbcImport::melodyBody("AM:3/4"), QString("AM:3/4"));
}

}  // namespace
}  // namespace reelvane::library
