/*
 * Tests how measures are recognised by a signature and given beam groups from a table. The
 * signature spells out each event's length and staff steps; a hit writes the table's numbers into
 * a copy of the map as "bg". The fixture packs a small database into a memory bundle, and enrich
 * unpacks it, looks up the asset together with the hash of its ABC text, and applies the bars it
 * finds. Whenever nothing fits, the very same map pointer comes back, which is what the tests
 * compare.
 */
#include "features/score/services/notation_semantics.h"

#include "core/concurrency/background.h"
#include "core/foundation/hashes.h"
#include "features/score/score_test_support.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace reelvane::score {
namespace {

using Json = nlohmann::ordered_json;
using testing::event;

constexpr const char* kAbc = "X:1\nK:D\nD3z E4|ABc2|D2D2|E4|\n";
constexpr const char* kAsset = "library-db/104/2291.abc";

// Four measures; the database below recognises three of them.
Json fourMeasures() {
    // Events with the same measure start form one measure, here 2, 3, 2 and 1 events.
    return {{"source_abc", kAbc},
            {"schema", 3},
            {"events",
             Json::array({event(0, 1.5, {{"D", 4}}), event(0, 0.5), event(2, 1, {{"A", 4}}),
                          event(2, 1, {{"B", 4}}), event(2, 2, {{"C", 5}}), event(6, 2, {{"D", 4}}),
                          event(6, 2, {{"D", 4}}), event(10, 4, {{"E", 4}})})},
            {"runtime", Json::object()}};
}

// Keys are measure signatures and values hold one group per event. The third key does match the
// measure of two D notes, but it lists three groups for two events, so that measure stays
// unrecognised.
const char* kBars = R"({"1500000:1;500000:":[0,-1],
    "1000000:5;1000000:6;2000000:7":[1,1,1],
    "2000000:1;2000000:1":[2,2,2],
    "4000000:2":[3]})";

TEST(MeasureSignatureTest, WritesLengthsAndStaffStepsPerEvent) {
    const Json dottedAndRest = Json::array({event(0, 1.5, {{"D", 4}}), event(0, 0.5)});
    // Lengths are in millionths of a quarter and steps count from C4 as 0, so D4 is 1. The rest
    // keeps its length with nothing after the colon.
    EXPECT_EQ(detail::measureSignature(dottedAndRest, 0, 2), "1500000:1;500000:");
    const Json chord = Json::array({event(0, 1.0 / 3, {{"C", 4}, {"G", 3}, {"B", 5}})});
    // A third of a quarter is cut to 333333. An octave is 7 steps: G3 is 4 - 7 = -3 and B5 is 6 +
    // 7 = 13.
    EXPECT_EQ(detail::measureSignature(chord, 0, 1), "333333:0,-3,13");
    const Json unknownStep = Json::array({event(0, 1, {{"H", 4}})});
    // One unreadable step voids the whole signature.
    EXPECT_EQ(detail::measureSignature(unknownStep, 0, 1), std::nullopt);
}

TEST(NotationApplyTest, BeamsTheRecognisedMeasuresOnly) {
    const auto map = std::make_shared<const Json>(fourMeasures());
    // The map is shared, so apply must work on a copy; the dump proves the input is unchanged.
    const std::string before = map->dump();
    const ScoreSource enriched = NotationSemantics::apply(map, nlohmann::json::parse(kBars));
    EXPECT_EQ(map->dump(), before);
    ASSERT_NE(enriched, map);
    const Json& events = enriched->at("events");
    std::vector<Json> groups;
    // A missing "bg" is recorded as null, which keeps it apart from the -1 that the table gives
    // the rest.
    for (const Json& e : events) groups.push_back(e.contains("bg") ? e.at("bg") : Json());
    EXPECT_EQ(groups, (std::vector<Json>{0, -1, 1, 1, 1, nullptr, nullptr, 3}));
    EXPECT_EQ(enriched->at("schema"), 4);
    EXPECT_EQ(enriched->at("notation"),
              (Json{{"source", "abcjs"}, {"revision", 1}, {"matched_bars", 3}}));
    EXPECT_EQ(enriched->at("runtime"), map->at("runtime"));

    // Nothing recognised: the map itself.
    EXPECT_EQ(NotationSemantics::apply(map, nlohmann::json::parse(R"({"1:1":[0]})")), map);
}

class NotationEnrichTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const QString source = folder.filePath("source.db");
        // The first row carries the hash of kAbc, the second a hash that cannot match it.
        testing::writeNotationDatabase(
            source,
            {{kAsset, hashes::sha256HexOfText(QString::fromUtf8(kAbc)).toStdString(), kBars},
             {"library-db/1/2.abc", std::string(64, 'a'), kBars}});
        // The file has to be complete before its bytes are packed, so this follows the writing.
        bundle.assets.insert(NotationSemantics::assetKey,
                             testing::gzip(testing::fileBytes(source).toStdString()));
    }

    ScoreSource enrich(const QString& asset, const ScoreSource& map) {
        return notation.enrich(asset, map).result();
    }

    QTemporaryDir folder;
    testing::MemoryBundle bundle;
    concurrency::InlineExecutor executor;
    // Declared last because it is built from the three members above, and members are initialised
    // in order of declaration.
    NotationSemantics notation{bundle, executor, folder.filePath("Databases")};
};

TEST_F(NotationEnrichTest, UnpacksOnceAndEnrichesAMatchingCatalogueMap) {
    const auto map = std::make_shared<const Json>(fourMeasures());
    const ScoreSource enriched = enrich(kAsset, map);
    ASSERT_NE(enriched, map);
    EXPECT_EQ(enriched->at("notation").at("matched_bars"), 3);
    EXPECT_TRUE(QFileInfo::exists(NotationSemantics::databasePath(folder.filePath("Databases"))));

    // The opened database is kept: later maps query it without unpacking again.
    Json other = fourMeasures();
    // New ABC text changes the hash, so the stored row no longer applies to this map.
    other["source_abc"] = "X:1\nK:D\nchanged\n";
    const auto stale = std::make_shared<const Json>(other);
    EXPECT_EQ(enrich(kAsset, stale), stale);
    EXPECT_EQ(bundle.loads, 1);
}

TEST_F(NotationEnrichTest, LeavesOtherMapsAsTheyAre) {
    const auto map = std::make_shared<const Json>(fourMeasures());
    EXPECT_EQ(enrich("user-abc/a.abc", map), map);          // not a catalogue path
    EXPECT_EQ(enrich("library-db/1/2.abc", map), map);      // stale source hash
    EXPECT_EQ(enrich("library-db/9/9.abc", map), map);      // no row
    EXPECT_EQ(enrich("library-db/' OR '1'='1", map), map);  // a path is a value, never SQL
    EXPECT_EQ(bundle.loads, 1);
}

TEST_F(NotationEnrichTest, AMissingArchiveEntryLeavesMapsAsCompiledAndIsNotRetried) {
    // Removes the archive that SetUp inserted, before the first request can load it.
    bundle.assets.clear();
    const auto map = std::make_shared<const Json>(fourMeasures());
    EXPECT_EQ(enrich(kAsset, map), map);
    EXPECT_EQ(enrich(kAsset, map), map);
    // The failed load is remembered too, so the second request does not ask the bundle again.
    EXPECT_EQ(bundle.loads, 1);
}

}  // namespace
}  // namespace reelvane::score
