// The ABC reader on valid ABC that it once played wrongly (notes twice, lengths doubled, signs
// dropped, good tunes refused), through the user import as a pasted tune goes; and the same
// road over the tune collections beside the checkout.
#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_bar_timeline.h"
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "reelvane_test_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;

// Imports a pasted tune: the input check reads the header, the compile rewrites it and plays.
CompiledUserAbc importPasted(const QString& abc) {
    // The check's own reading of title, rhythm, meter and key goes on to the compile with the text
    // it returns, so a header line that inspect misreads shows up as wrong notes in the tests.
    // autoRepair stays at its default, which keeps the bar repairs out of these results.
    const UserAbcDraft draft = UserAbcImport::inspect(abc);
    return UserAbcImport::compile({.assetPath = "user-abc/t.abc",
                                   .source = draft.abc(),
                                   .title = draft.title(),
                                   .rhythm = draft.rhythm(),
                                   .meter = draft.meter(),
                                   .key = draft.key()});
}

// The four lists run in parallel: index i is the same sounding note in each, with onsets and
// lengths in quarter notes.
struct Played {
    std::vector<double> onsets;
    std::vector<int> pitches;
    std::vector<double> lengths;
    std::vector<std::string> ties;  ///< "" for an untied note
};

Played playedNotes(const Json& map) {
    Played out;
    for (const Json& e : map["events"]) {
        // Rests go first because their pitch list is empty, and reading element 0 of an empty
        // constant JSON array is undefined. A skipped rest still shows as a gap before the next
        // onset.
        if (e["is_rest"].get<bool>()) continue;
        out.onsets.push_back(e["start_quarter"].get<double>());
        out.pitches.push_back(e["midi_pitches"][0].get<int>());
        out.lengths.push_back(e["duration_quarter"].get<double>());
        out.ties.push_back(e.contains("tie") ? e["tie"].get<std::string>() : "");
    }
    return out;
}

// One row of the table below: a tune body and the notes it must play. With "L:1/8" a plain letter
// lasts 0.5 quarters, so in "A-<d" the A shrinks to 0.25 and the d grows to 0.75. In "A2 B2|1
// c4:|2 d4||e2 f2|g4:|" the last end repeat goes back to the double bar, so e, f and g sound again
// from quarter 12 and the first part does not return. Rows fill the fields by position, so one
// that sets the key must also give the header.
struct ReaderCase {
    std::string name;
    QString body;
    std::vector<double> onsets;
    std::vector<int> pitches;
    std::vector<double> lengths;
    QString header = "M:4/4\nL:1/8\n";  ///< the lines between T: and K:
    QString key = "C";
    std::vector<std::string> ties = {};  ///< checked when given
};
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class AbcReaderAgreementTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(AbcReaderAgreementTest, OnsetsPitchesAndLengths) {
    const ReaderCase& c = GetParam();
    const Played played = playedNotes(
        importPasted("X:1\nT:t\n" + c.header + "K:" + c.key + "\n" + c.body + "\n").playback());
    EXPECT_EQ(played.pitches, c.pitches);
    // The loop indexes the lists by the row's onset count. As the played onsets and lengths have
    // equal sizes, the two asserts also prove that the row's own lists match, so nothing is read
    // past an end.
    ASSERT_EQ(played.onsets.size(), c.onsets.size());
    ASSERT_EQ(played.lengths.size(), c.lengths.size());
    for (std::size_t i = 0; i < c.onsets.size(); ++i) {
        EXPECT_NEAR(played.onsets[i], c.onsets[i], 1e-6) << "onset " << i;
        EXPECT_NEAR(played.lengths[i], c.lengths[i], 1e-6) << "length " << i;
    }
    // An empty list means that the row says nothing about ties, not that its notes must be untied.
    if (!c.ties.empty()) {
        EXPECT_EQ(played.ties, c.ties);
    }
}

// Pitches: A 69, B 71, c 72, d 74, e 76, f 77, g 79, b 83.
INSTANTIATE_TEST_SUITE_P(
    Mends, AbcReaderAgreementTest,
    testing::Values(
        ReaderCase{"EndRepeatWithoutStartStaysInItsPart",
                   "A2 B2|1 c4:|2 d4||e2 f2|g4:|",
                   {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14},
                   {69, 71, 72, 69, 71, 74, 76, 77, 79, 76, 77, 79},
                   {1, 1, 2, 1, 1, 2, 1, 1, 2, 1, 1, 2}},
        ReaderCase{"UnitIsASixteenthBelowThreeFour",
                   "A2 B2|c4|",
                   {0, 0.5, 1},
                   {69, 71, 72},
                   {0.5, 0.5, 1},
                   "M:2/4\n"},
        ReaderCase{"UnitStaysAnEighthFromThreeFour",
                   "A2 B2|c2|",
                   {0, 1, 2},
                   {69, 71, 72},
                   {1, 1, 1},
                   "M:3/4\n"},
        ReaderCase{"BrokenRhythmAcrossATieAndASpace",
                   "A-<d B >c",
                   {0, 0.25, 1, 1.75},
                   {69, 74, 71, 72},
                   {0.25, 0.75, 0.75, 0.25}},
        ReaderCase{"HeaderPlayOrder",
                   "P:A\nA8|\nP:B\nc8|",
                   {0, 4, 8},
                   {69, 72, 69},
                   {4, 4, 4},
                   "M:4/4\nL:1/8\nP:ABA\n"},
        ReaderCase{"TiesInsideChordBrackets",
                   "[b4-B4-][b2B2]",
                   {0, 2},
                   {83, 83},
                   {2, 1},
                   "M:4/4\nL:1/8\n",
                   "C",
                   {"start", "stop"}},
        ReaderCase{"BrokenRhythmAfterAChord", "[Ac]>B", {0, 0.75}, {69, 71}, {0.75, 0.25}},
        ReaderCase{"AccidentalInAChordHoldsForTheBar", "[f^c] c2", {0, 0.5}, {77, 73}, {0.5, 1}},
        ReaderCase{"QuotesInFreeTextHeaderFields",
                   "A2 B2|",
                   {0, 1},
                   {69, 71},
                   {1, 1},
                   "M:4/4\nL:1/8\nN:\"Slow\" \"collected by a fiddler\nC:{trad\n"},
        ReaderCase{"TieCarriesItsPitchAcrossTheBarLine",
                   "^F2-|F2",
                   {0, 1},
                   {66, 66},
                   {1, 1},
                   "M:4/4\nL:1/8\n",
                   "C",
                   {"start", "stop"}},
        ReaderCase{"AccidentalWrittenInTheKey",
                   "c2 f2",
                   {0, 1},
                   {72, 78},
                   {1, 1},
                   "M:4/4\nL:1/8\n",
                   "D =c"},
        ReaderCase{"ThirdEnding",
                   "|:A8|[1 B8:|[2 c8:|[3 d8|]",
                   {0, 4, 8, 12, 16, 20},
                   {69, 71, 69, 72, 69, 74},
                   {4, 4, 4, 4, 4, 4}},
        ReaderCase{
            "VoiceOverlayIsLeftOut", "A2 B2 & c2 d2|e4|", {0, 1, 2}, {69, 71, 76}, {1, 1, 2}},
        ReaderCase{"KeyNone", "f2 c2", {0, 1}, {77, 72}, {1, 1}, "M:4/4\nL:1/8\n", "none"},
        // The pipe scale plays F and C sharp; "HP" only leaves the signature undrawn.
        ReaderCase{
            "PipeKeyWithoutSignature", "f2 c2", {0, 1}, {78, 73}, {1, 1}, "M:4/4\nL:1/8\n", "HP"},
        ReaderCase{"PipeKeyWithSignature",
                   "f2 c2 g2",
                   {0, 1, 2},
                   {78, 73, 79},
                   {1, 1, 1},
                   "M:4/4\nL:1/8\n",
                   "Hp"}),
    [](const auto& info) { return info.param.name; });

TEST(AbcReaderAgreementImportTest, DefaultUnitIsWrittenIntoTheStoredHeader) {
    EXPECT_TRUE(importPasted("X:1\nT:t\nM:2/4\nK:G\nA2 B2|\n").tune().abc().contains("\nL:1/16\n"));
    EXPECT_TRUE(importPasted("X:1\nT:t\nM:6/8\nK:G\nA2 B2|\n").tune().abc().contains("\nL:1/8\n"));
}

TEST(AbcReaderAgreementImportTest, QuotesAndBracesInTheBodyAreStillCounted) {
    // Gives the text of the format error, or a marker when the check accepts the tune. An
    // exception of another type leaves the lambda and fails the test.
    const auto messageOf = [](const QString& abc) {
        try {
            UserAbcImport::inspect(abc);
        } catch (const FormatException& error) {
            return std::string(error.what());
        }
        return std::string("(accepted)");
    };
    EXPECT_EQ(messageOf("X:1\nT:t\nM:4/4\nK:C\n\"Am A2 B2|\n"), "和弦引号没有成对闭合。");
    EXPECT_EQ(messageOf("X:1\nT:t\nM:4/4\nK:C\n{g A2 B2|\n"), "装饰音花括号没有成对闭合。");
    EXPECT_EQ(messageOf("X:1\nT:t\nM:4/4\nK:C\nw:\"la\nA2 B2|\n"), "(accepted)");
}

// --- The tune collections, when they are beside the checkout ---------------------------

QString readText(const QString& path) {
    QFile file(path);
    // An unreadable file becomes empty text, not a failure; the loss of many tunes shows in the
    // count floors at the end of the collection test.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

std::vector<Tune> collectionTunes(const QString& folder) {
    std::vector<Tune> tunes;
    // Only the folder itself is searched, not its subfolders. A missing folder gives no files and
    // so an empty result, which the test takes as a reason to skip.
    QDirIterator files(QStringLiteral(REELVANE_TUNE_SOURCES_DIR) + u'/' + folder, {"*.abc"},
                       QDir::Files);
    QStringList paths;
    while (files.hasNext()) paths.append(files.next());
    paths.sort();
    for (const QString& path : paths) {
        for (Tune& tune : AbcParser::parseRecords(readText(path))) tunes.push_back(tune);
    }
    return tunes;
}

// Chord-name quotes and grace-note braces in pairs in the body's music lines.
bool hasBalancedBodyMarks(const QString& abc) {
    // Field lines such as "w:" hold free text, where a lone quote is allowed, so they are left out
    // of the count.
    static const QRegularExpression fieldLine(QStringLiteral("^\\s*[A-Za-z]:"));
    qsizetype quotes = 0;
    qsizetype braces = 0;
    for (const QString& line : AbcTextPreparation::body(abc).split(u'\n')) {
        if (fieldLine.match(line).hasMatch()) continue;
        quotes += line.count(u'"');
        braces += line.count(u'{') - line.count(u'}');
    }
    return quotes % 2 == 0 && braces == 0;
}

// The body with a tag "#<n>#" at the start of the music of each second or later ending that
// stands right after an end repeat (":|2 g3 f2 |"): music a repeat must never play twice. The
// tags change nothing the expansion reads. Answers the number of tags.
int tagLaterEndings(QString& prepared) {
    // After ":|" come optional blanks, an optional "[", "|" or "|[", and a digit from 2 to 9. The
    // captured part starts right behind the digit and must reach a note letter before a bar line,
    // colon or bracket, so an ending with only rests there gets no tag. In ":|2 g3 f2 |" it is "
    // g3 f".
    static const QRegularExpression ending(
        QStringLiteral(":\\|[ \\t]*(?:\\[|\\|\\[?)?[2-9]([^|:\\[\\]]*[A-Ga-g])"));
    std::vector<qsizetype> starts;
    for (auto it = ending.globalMatch(prepared); it.hasNext();) {
        starts.push_back(it.next().capturedStart(1));
    }
    // Working from the last match to the first keeps the earlier offsets valid, since an insertion
    // moves only the text behind it. The test comes before the unsigned index is lowered, so an
    // empty list runs no pass. ":|2 g3" becomes ":|2#0# g3".
    for (std::size_t k = starts.size(); k-- > 0;) {
        prepared.insert(starts[k], QStringLiteral("#%1#").arg(k));
    }
    return static_cast<int>(starts.size());
}

TEST(AbcReaderAgreementCollectionsTest, PrintedCollectionsImportAndPlayEachEndingOnce) {
    const std::vector<Tune> oneills = collectionTunes(QStringLiteral("oneills1850"));
    const std::vector<Tune> ryans = collectionTunes(QStringLiteral("ryans_mammoth"));
    if (oneills.empty() && ryans.empty()) {
        GTEST_SKIP() << "tune collections not found beside the checkout (../shared/data/tunes)";
    }
    int imported = 0;
    int withEndings = 0;
    for (const std::vector<Tune>* collection : {&oneills, &ryans}) {
        for (const Tune& tune : *collection) {
            const QString abc = tune.abc();
            // A missing title and unpaired marks are reasons for the import to refuse a tune.
            // Leaving these tunes out, and those without a meter, lets each format error below
            // count as a failure.
            if (tune.title().trimmed().isEmpty() || tune.meter().trimmed().isEmpty() ||
                !hasBalancedBodyMarks(abc)) {
                continue;
            }
            try {
                importPasted(abc);
                ++imported;
            } catch (const FormatException& error) {
                ADD_FAILURE() << tune.title().toStdString() << ": " << error.what();
            }

            QString prepared =
                AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(abc));
            // The tags go in after the preparation and before the expansion, so each copy the
            // expansion makes of an ending carries its tag along.
            const int endings = tagLaterEndings(prepared);
            if (endings == 0) continue;
            ++withEndings;
            const QString expanded = AbcBarTimeline::expandRepeats(prepared);
            for (int k = 0; k < endings; ++k) {
                // The "#" on both sides keeps tag 1 from being found inside tag 11. More than one
                // hit means that the ending was played again; none is accepted.
                const qsizetype times = expanded.count(QStringLiteral("#%1#").arg(k));
                EXPECT_LE(times, 1) << tune.title().toStdString() << ": ending " << k << " played "
                                    << times << " times";
            }
        }
    }
    std::cout << "imported " << imported << " tunes; " << withEndings
              << " with a later ending after an end repeat\n";
    // These floors keep the test from passing on almost nothing, for example when files cannot be
    // read or the tag pattern no longer matches.
    EXPECT_GT(imported, 2500);
    EXPECT_GT(withEndings, 40);
}

}  // namespace
}  // namespace reelvane::library
