/*
 * Tests the compile that mends faulty ABC before it makes the playback map. The tests build a tune
 * or load a fixture, compile it and read two traces of a repair: the tags in "abc_repairs" and the
 * "abc_repaired" flag on the touched notes. Where nothing may be repaired, the map must equal that
 * of the plain compile for the same tune and meter. Some tests go through the import instead, for
 * pasted tunes and for the catalogue, where the repairs run only when autoRepair is set and known
 * catalogue paths get a text correction of their own.
 */
#include "features/library/data/abc/abc_repaired_compiler.h"

#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/playback_map.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "reelvane_test_paths.h"

#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;

QString fixture(const QString& name) {
    QFile file(QStringLiteral(REELVANE_TEST_DATA_DIR) + "/library/" + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

Tune tuneOf(const QString& body, const QString& meter = "4/4", const QString& rhythm = "Reel",
            const QString& extraHeader = {}) {
    // Meter and rhythm go into both the header and the fields, so the two agree. The extra header
    // stands before "K:", which ends an ABC header, and must bring its own newline.
    Tune::Fields f;
    f.abc = "X:1\nT:Test\nR:" + rhythm + "\nM:" + meter + "\nL:1/8\n" + extraHeader + "K:C\n" +
            body + "\n";
    f.key = "C";
    f.meter = meter;
    f.rhythm = rhythm;
    return Tune(f);
}

Json repaired(const Tune& tune) {
    const audio::Meter m = AbcTextPreparation::parseMeter(tune.meter());
    return AbcRepairedCompiler::compileRepairedScore(tune, m.numerator, m.denominator);
}

Json plain(const Tune& tune) {
    const audio::Meter m = AbcTextPreparation::parseMeter(tune.meter());
    return AbcScoreCompiler::compileScore(tune, m.numerator, m.denominator);
}

std::vector<std::string> repairsOf(const Json& map) {
    std::vector<std::string> out;
    if (!map.contains("abc_repairs")) return out;
    for (const Json& tag : map["abc_repairs"]) out.push_back(tag.get<std::string>());
    return out;
}

CompiledUserAbc importFixture(const QString& name) {
    // The request states 9/8 and Slip Jig whatever the bars hold, so a map with another meter
    // shows that the compile went by the bars.
    return UserAbcImport::compile({.assetPath = "user-abc/fixture.abc",
                                   .source = fixture(name),
                                   .title = "Fixture",
                                   .rhythm = "Slip Jig",
                                   .meter = "9/8",
                                   .key = "G",
                                   .autoRepair = true});
}

TEST(RepairedCompileTest, NothingToRepairGivesThePlainMap) {
    const Tune tune = tuneOf("|:CDEF GABc|cBAG FEDC:|\n|1 CDEF GABc|2 c8|]");
    const Json map = repaired(tune);
    EXPECT_FALSE(map.contains("abc_repairs"));
    // Comparing the dumps checks the order of the keys too, as this JSON type keeps the order of
    // insertion.
    EXPECT_EQ(map.dump(), plain(tune).dump());
}

TEST(RepairedCompileTest, TieSpacingFlagsTheTiedNote) {
    const Json map = repaired(tuneOf("|CDEF GABc|A4 -A4|CDEF GABc|"));
    EXPECT_EQ(repairsOf(map), std::vector<std::string>{"tie_spacing"});
    // The first bar holds events 0 to 7, so the two notes around the detached tie are 8 and 9.
    // Only the first is flagged, and "source_abc" keeps the text as written, not as repaired.
    const Json& tied = map["events"][8];
    EXPECT_EQ(tied["abc_text"], "A4");
    EXPECT_TRUE(tied.value("abc_repaired", false));
    EXPECT_EQ(tied["tie"], "start");
    EXPECT_FALSE(map["events"][9].value("abc_repaired", false));
    EXPECT_EQ(map["source_abc"], tuneOf("|CDEF GABc|A4 -A4|CDEF GABc|").abc().toStdString());
}

TEST(RepairedCompileTest, TagsKeepTheOrderOfTheRepairs) {
    // The ending mark is joined first; the short bar is filled later.
    const Json map = repaired(tuneOf("|:CDEF GABc|CDEF GAB|CDEF GABc| 1 cBAG FEDC:| 2 c8|]"));
    // Tags follow the order in which the repairs ran, not their place in the tune: the second bar,
    // seven eighths long where eight are due, stands before the ending mark but is reported after
    // it.
    EXPECT_EQ(repairsOf(map), (std::vector<std::string>{"ending_spacing", "interior_short_bar"}));
    EXPECT_EQ(map.items().begin().key(), "source_abc");
    EXPECT_EQ((--map.end()).key(), "abc_repairs");
}

TEST(RepairedCompileTest, SlipJigInBarsOfSixEight) {
    const CompiledUserAbc result = importFixture("slip_jig_bars_in_six_eight.abc");
    const Json& map = result.playback();
    ASSERT_FALSE(repairsOf(map).empty());
    EXPECT_EQ(repairsOf(map).front(), "meter_signature");
    EXPECT_EQ(map["meter"], "6/8");
    EXPECT_EQ(map["runtime"]["rhythm"], "Jig");
    // Six eighths are 3.0 quarters; the declared 9/8 would give 4.5. Only the map takes the new
    // meter and rhythm, while the stored tune keeps what was declared.
    EXPECT_EQ(PlaybackMap::guitarMap(map)->at("bar_length").get<double>(), 3.0);
    EXPECT_EQ(result.tune().meter(), "9/8");
    EXPECT_EQ(result.tune().rhythm(), "Slip Jig");
}

TEST(RepairedCompileTest, SlipJigInBarsOfThreeFour) {
    const CompiledUserAbc result = importFixture("slip_jig_bars_in_three_four.abc");
    const Json& map = result.playback();
    ASSERT_FALSE(repairsOf(map).empty());
    EXPECT_EQ(repairsOf(map).front(), "meter_signature");
    EXPECT_EQ(map["meter"], "3/4");
    EXPECT_EQ(map["runtime"]["rhythm"], "Other");
    EXPECT_EQ(result.tune().meter(), "9/8");
}

TEST(RepairedCompileTest, SlipJigGetsTheWitnessedTriplet) {
    const Json map = importFixture("slip_jig_missing_triplet.abc").playback();
    EXPECT_EQ(repairsOf(map), std::vector<std::string>{"missing_short_triplet"});
    const Json& events = map["events"];
    // Second bar: A2, then the three notes that become a triplet.
    for (int i : {8, 9, 10}) {
        EXPECT_TRUE(events[i].value("abc_repaired", false)) << i;
        EXPECT_TRUE(events[i].contains("triplet")) << i;
    }
    EXPECT_FALSE(events[7].value("abc_repaired", false));
    // Two full bars of 9/8 are 2 × 4.5 quarters, so the third starts on 9.0 only if the triplet
    // made the second bar fit.
    EXPECT_DOUBLE_EQ(events[14]["start_quarter"].get<double>(), 9.0);  // the third bar
}

TEST(RepairedCompileTest, SlipJigWithoutAWitnessStaysPlain) {
    // The first two bars are too long: 1 + 3 × 0.25 + 3 = 4.75 quarters against 4.5, and a triplet
    // on B, c and d would take 0.5 and fit. No bar of the tune writes such a triplet, so the map
    // must stay plain.
    const Tune tune =
        tuneOf("|A2 B/c/d/ e2 f2 g2|A2 B/c/d/ e2 f2 g2|f2 e2 d2 B2 A|", "9/8", "Slip Jig");
    EXPECT_EQ(repaired(tune).dump(), plain(tune).dump());
}

TEST(RepairedCompileTest, DeclaredInlineMeterWinsAndStopsBarRepairs) {
    QString body = "[M:6/8]\n";
    for (const char* bar :
         {"GAB dBG", "ABc edc", "BcB AGE", "DEG GAB", "dcB AGA", "Bcd edB", "GAB AGE", "DGG G3"}) {
        body += QStringLiteral("|") + bar;
    }
    body += "|GA B2|DGG G3|";  // a short bar the bar repair would fill
    const Json map = repaired(tuneOf(body, "9/8", "Slip Jig"));
    // The bar "GA B2" has four eighths of six and is left alone: the meter is the one repair
    // reported.
    EXPECT_EQ(repairsOf(map), std::vector<std::string>{"meter_signature"});
    EXPECT_EQ(map["meter"], "6/8");
    EXPECT_EQ(map["runtime"]["rhythm"], "Jig");
}

TEST(RepairedCompileTest, VoiceLineStopsMeterCheckAndBarRepairs) {
    const Tune tune = tuneOf("V:1\n|CDEF GABc|CDEF GAB|CDEF GABc|", "4/4", "Reel");
    EXPECT_EQ(repaired(tune).dump(), plain(tune).dump());
    // The section call drops the fixture's text up to and including its "K:G" line and leaves the
    // music, the same that gets a "meter_signature" repair when no voice line stands before it.
    const Tune slip = tuneOf(
        "V:1\n" + fixture("slip_jig_bars_in_six_eight.abc").section("K:G\n", 1), "9/8", "Slip Jig");
    EXPECT_FALSE(repaired(slip).contains("abc_repairs"));
}

TEST(RepairedCompileTest, InlineVoiceStopsOnlyTheMeterCheck) {
    const Json bars = repaired(tuneOf("[V:1] |CDEF GABc|CDEF GAB|CDEF GABc|"));
    // With the voice mark inside the music line the short bar is still filled; after a "V:" line
    // of its own, in the test above, it is not.
    EXPECT_EQ(repairsOf(bars), std::vector<std::string>{"interior_short_bar"});
    const Tune slip =
        tuneOf("[V:1] " + fixture("slip_jig_bars_in_six_eight.abc").section("K:G\n", 1), "9/8",
               "Slip Jig");
    EXPECT_FALSE(repaired(slip).contains("abc_repairs"));
}

TEST(RepairedCompileTest, CompilerFailurePassesThrough) {
    try {
        repaired(tuneOf("|z4 z4| z8|"));
        FAIL() << "no error";
    } catch (const FormatException& error) {
        EXPECT_STREQ(error.what(), "没有可用于播放的 ABC 音符。");
    }
}

TEST(RepairedCompileTest, AutoRepairOffKeepsThePlainCompile) {
    const QString source = "X:1\nT:Short\nM:4/4\nL:1/8\nK:C\n|CDEF GABc|CDEF GAB|CDEF GABc|\n";
    UserAbcCompileRequest request{.assetPath = "user-abc/a.abc",
                                  .source = source,
                                  .title = "Short",
                                  .rhythm = "Reel",
                                  .meter = "4/4",
                                  .key = "C"};
    EXPECT_FALSE(UserAbcImport::compile(request).playback().contains("abc_repairs"));
    request.autoRepair = true;
    EXPECT_EQ(repairsOf(UserAbcImport::compile(request).playback()),
              std::vector<std::string>{"interior_short_bar"});
}

// --- Catalogue compile ------------------------------------------------------------------

UserAbcCompileRequest catalogueRequest(const QString& path, const QString& body) {
    return {.assetPath = path,
            .source = "X:3\nT:Catalogue\nR:reel\nM:4/4\nL:1/8\nK:D\n" + body + "\n",
            .title = "Catalogue",
            .rhythm = "reel",
            .meter = "4/4",
            .key = "D"};
}

TEST(CatalogueCompileTest, KnownTranscriptionIsCorrected) {
    const CompiledUserAbc result = UserAbcImport::compileBundledDatabase(
        catalogueRequest("library-db/5298/12460.abc", "|dcBA cB (3BcB A|FGAB cB (3BcB A|]"));
    // As written the bar has 4 + 2 + 2 + 1 = 9 eighths, the triplet taking two of them; halving c
    // and B brings it to the eight of 4/4.
    EXPECT_TRUE(result.tune().abc().contains("|dcBA c/B/ (3BcB A|FGAB c/B/ (3BcB A|]"));
    EXPECT_FALSE(result.tune().abc().contains("cB (3BcB A|"));
}

TEST(CatalogueCompileTest, HeldNoteIsLengthenedBeforeBarLines) {
    const CompiledUserAbc result = UserAbcImport::compileBundledDatabase(
        catalogueRequest("library-db/7121/16828.abc", "|dc d3 g :|dc  d3 g|dc d3 gA|"));
    // In the first two bars 2 + 3 + 1 = 6 eighths stand where eight are due, and d3 grows to d5 to
    // fill them. In "dc d3 gA" the g is not followed by the bar line, so the text stays. The
    // double space in the second bar does not prevent the match.
    EXPECT_TRUE(result.tune().abc().contains("|dc d5 g :|dc d5 g|dc d3 gA|"));
}

TEST(CatalogueCompileTest, OtherPathsAreNotCorrected) {
    // The file number differs by one from a corrected path while the text has the same fault, so
    // this shows that the path decides.
    const CompiledUserAbc result = UserAbcImport::compileBundledDatabase(
        catalogueRequest("library-db/5298/12461.abc", "|dcBA cB (3BcB A|"));
    EXPECT_TRUE(result.tune().abc().contains("cB (3BcB A|"));
}

TEST(CatalogueCompileTest, SkipsTheInputCheckAndHonoursAutoRepair) {
    UserAbcCompileRequest request =
        catalogueRequest("library-db/1/2.abc", "|CDEF GABc|CDEF GAB|CDEF GABc|");
    // Without its title the text is refused by the pasted-tune road, so the same request passing
    // below proves that the catalogue road leaves that check out.
    request.source.remove(QStringLiteral("T:Catalogue\n"));
    EXPECT_THROW(UserAbcImport::compile(request), FormatException);  // the input check wants T:
    EXPECT_FALSE(UserAbcImport::compileBundledDatabase(request).playback().contains("abc_repairs"));
    request.autoRepair = true;
    EXPECT_EQ(repairsOf(UserAbcImport::compileBundledDatabase(request).playback()),
              std::vector<std::string>{"interior_short_bar"});
}

}  // namespace
}  // namespace reelvane::library
