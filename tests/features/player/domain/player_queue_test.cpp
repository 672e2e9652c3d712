/*
 * Pins down the stored form and the small behaviours of the player queue's types: the mode names,
 * PlayerQueueBlock and PlayerCursor. Blocks are written to JSON and read back through a set reader
 * that the caller supplies, which here finds tunes in a two-tune catalogue. Reading is lenient
 * about absent or null optional values and strict about values of the wrong kind, which raise
 * TypeError. The table of read cases edits one complete stored block at a time to show where that
 * line runs.
 */
#include "features/player/domain/player_queue.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace reelvane::player {
namespace {

using library::Tune;
using nlohmann::ordered_json;
using set_builder::SetEntry;
using set_builder::TradSet;

// Path, title, rhythm and meter vary; the reference number is fixed because no test here depends
// on it.
Tune catalogueTune(const char* path, const char* title, const char* rhythm, const char* meter) {
    Tune::Fields f;
    f.assetPath = QString::fromUtf8(path);
    f.title = QString::fromUtf8(title);
    f.rhythm = QString::fromUtf8(rhythm);
    f.meter = QString::fromUtf8(meter);
    f.referenceNumber = QStringLiteral("1");
    return Tune(f);
}

const Tune kSpear = catalogueTune("library-db/100/200.abc", "The Silver Spear", "Reel", "4/4");
const Tune kKesh = catalogueTune("library-db/300/400.abc", "The Kesh", "Jig", "6/8");

// The stored-set reader the application passes, finding the two tunes above.
TradSet readSet(const ordered_json& json) {
    // Tunes are found by path alone and the other two arguments are ignored. An unknown path gives
    // no tune.
    return TradSet::fromJson(json, [](const QString& path, int, const QString&) {
        for (const Tune& tune : {kSpear, kKesh}) {
            // Returns a copy, which matters because the loop runs over a temporary list that is
            // gone after the return.
            if (tune.assetPath() == path) return std::optional<Tune>(tune);
        }
        return std::optional<Tune>();
    });
}

// Takes the tunes by value so that each can be moved into its entry.
TradSet setOf(std::vector<Tune> tunes) {
    std::vector<SetEntry> entries;
    for (Tune& tune : tunes) entries.emplace_back(std::move(tune));
    // The current tempo model, which a read keeps without a legacy snapshot.
    return TradSet(TradSet::Fields{
        .legacyQuarterBpm = std::nullopt,
        .storedTempoScale = 1.05,
        .tempoPolicyVersion = QStringLiteral("jig_reference_bpm_v5_80_140"),
        .danceProfileVersion = QStringLiteral("reelvane_dance_bpm_v78_independent_20261023"),
        .entries = std::move(entries)});
}

// Every field is filled, and no two with the same text, so a reader that mixes up two keys fails
// the round trip. The edit cases also start from this block.
PlayerQueueBlock fullBlock() {
    return PlayerQueueBlock({.id = QStringLiteral("q1"),
                             .sourceType = PlayerSourceType::setlist,
                             .title = QStringLiteral("Friday session"),
                             .set = setOf({kSpear, kKesh}),
                             .sourceSetId = QStringLiteral("set-9"),
                             .sourceListId = QStringLiteral("list-2"),
                             .sourceSetName = QStringLiteral("Spear and Kesh"),
                             .sourceListName = QStringLiteral("Fridays"),
                             .importBatchId = QStringLiteral("batch-4"),
                             .entryIds = {QStringLiteral("a"), QStringLiteral("b")}});
}

// Gives only what a block cannot do without, so the remaining fields show their defaults.
PlayerQueueBlock plainBlock() {
    return PlayerQueueBlock({.id = QStringLiteral("q2"), .set = setOf({kSpear})});
}

// ordered_json keeps insertion order, so the list shows the order in which the keys were written.
std::vector<std::string> keysOf(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// ---- enumerations ----

TEST(PlayerEnumsTest, NamesRoundTripInDeclaredOrderAndUnknownNamesGiveNone) {
    // Listed in the order of the enumerators, because the loop casts the index to the enum.
    // Reordering either side breaks the match.
    const std::vector<QString> sources{"single", "favorites", "set", "setlist"};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto value = static_cast<PlayerSourceType>(i);
        EXPECT_EQ(playerSourceTypeName(value), sources[i]);
        EXPECT_EQ(playerSourceTypeFromName(sources[i]), value);
    }
    const std::vector<QString> repeats{"sequential", "repeatTrack", "repeatSet", "repeatQueue"};
    for (std::size_t i = 0; i < repeats.size(); ++i) {
        const auto value = static_cast<PlayerRepeatMode>(i);
        EXPECT_EQ(playerRepeatModeName(value), repeats[i]);
        EXPECT_EQ(playerRepeatModeFromName(repeats[i]), value);
    }
    const std::vector<QString> orders{"normal", "shuffleTracks", "shuffleSets"};
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const auto value = static_cast<PlayerOrderMode>(i);
        EXPECT_EQ(playerOrderModeName(value), orders[i]);
        EXPECT_EQ(playerOrderModeFromName(orders[i]), value);
    }
    // Unknown names give no value and leave the fallback to the caller. Matching is
    // case-sensitive, so "RepeatTrack" is unknown as well.
    EXPECT_EQ(playerSourceTypeFromName(u"playlist"), std::nullopt);
    EXPECT_EQ(playerRepeatModeFromName(u"RepeatTrack"), std::nullopt);
    EXPECT_EQ(playerOrderModeFromName(u""), std::nullopt);
}

// ---- block JSON ----

TEST(PlayerQueueBlockJsonTest, WritesTheTenKeysInOrderWithNulls) {
    const ordered_json written = plainBlock().toJson();
    EXPECT_EQ(keysOf(written),
              (std::vector<std::string>{"id", "source_type", "title", "set", "source_set_id",
                                        "source_list_id", "source_set_name", "source_list_name",
                                        "import_batch_id", "entry_ids"}));
    EXPECT_EQ(written["source_type"], "single");
    // Absent text and absent ids are written differently: the title as an empty string, the source
    // ids as null, and the entry ids as an empty list.
    EXPECT_EQ(written["title"], "");
    EXPECT_TRUE(written["source_set_id"].is_null());
    EXPECT_TRUE(written["import_batch_id"].is_null());
    EXPECT_EQ(written["entry_ids"], ordered_json::array());
    EXPECT_EQ(written["set"], plainBlock().set().toJson());
}

TEST(PlayerQueueBlockJsonTest, RoundTripKeepsEveryField) {
    // One block with every optional field filled and one with none, so both branches of each field
    // are written and read.
    for (const PlayerQueueBlock& block : {fullBlock(), plainBlock()}) {
        const PlayerQueueBlock back = PlayerQueueBlock::fromJson(block.toJson(), readSet);
        EXPECT_EQ(back.id(), block.id());
        EXPECT_EQ(back.sourceType(), block.sourceType());
        EXPECT_EQ(back.title(), block.title());
        // Sets are compared by their JSON text, which covers their entries and tempo fields
        // together.
        EXPECT_EQ(json::dump(back.set().toJson()), json::dump(block.set().toJson()));
        EXPECT_EQ(back.sourceSetId(), block.sourceSetId());
        EXPECT_EQ(back.sourceListId(), block.sourceListId());
        EXPECT_EQ(back.sourceSetName(), block.sourceSetName());
        EXPECT_EQ(back.sourceListName(), block.sourceListName());
        EXPECT_EQ(back.importBatchId(), block.importBatchId());
        EXPECT_EQ(back.entryIds(), block.entryIds());
        // Writing the block again must give the same text, which also catches anything the getters
        // above do not show.
        EXPECT_EQ(json::dump(back.toJson()), json::dump(block.toJson()));
    }
}

enum class Outcome { reads, typeError };

// One row of the table: edit changes a good stored block in place, and check looks at the block
// read from it. Rows that expect a TypeError leave check empty.
struct ReadCase {
    const char* name;
    std::function<void(ordered_json&)> edit;
    Outcome outcome;
    std::function<void(const PlayerQueueBlock&)> check = {};
};

class PlayerQueueBlockReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(PlayerQueueBlockReadTest, ReadsOrRaisesTypeError) {
    const ReadCase& c = GetParam();
    // Built afresh for each row, so one row's edit cannot leak into another.
    ordered_json stored = fullBlock().toJson();
    c.edit(stored);
    if (c.outcome == Outcome::typeError) {
        EXPECT_THROW(PlayerQueueBlock::fromJson(stored, readSet), TypeError);
        // Must return here: check is empty for these rows, and calling an empty std::function
        // throws.
        return;
    }
    c.check(PlayerQueueBlock::fromJson(stored, readSet));
}

// The last argument turns each row's name into the test name. GoogleTest accepts only letters,
// digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerQueueBlockReadTest,
    testing::Values(
        ReadCase{
            "unknown_source_type_is_single", [](ordered_json& j) { j["source_type"] = "playlist"; },
            Outcome::reads,
            [](const PlayerQueueBlock& b) { EXPECT_EQ(b.sourceType(), PlayerSourceType::single); }},
        ReadCase{"missing_optional_keys_read_as_none",
                 [](ordered_json& j) {
                     // Leaves just id and set, the two keys a block cannot be read without; rows
                     // further down remove those and expect a TypeError.
                     for (const char* key :
                          {"source_type", "title", "source_set_id", "source_list_id",
                           "source_set_name", "source_list_name", "import_batch_id", "entry_ids"}) {
                         j.erase(key);
                     }
                 },
                 Outcome::reads,
                 [](const PlayerQueueBlock& b) {
                     EXPECT_EQ(b.sourceType(), PlayerSourceType::single);
                     EXPECT_EQ(b.title(), QString());
                     EXPECT_EQ(b.sourceSetId(), std::nullopt);
                     EXPECT_EQ(b.importBatchId(), std::nullopt);
                     EXPECT_TRUE(b.entryIds().empty());
                 }},
        ReadCase{"null_title_and_ids",
                 [](ordered_json& j) {
                     // A null title or id list reads as if the key were missing.
                     j["title"] = nullptr;
                     j["entry_ids"] = nullptr;
                 },
                 Outcome::reads,
                 [](const PlayerQueueBlock& b) {
                     EXPECT_EQ(b.title(), QString());
                     EXPECT_TRUE(b.entryIds().empty());
                 }},
        ReadCase{"entry_ids_other_kinds_become_text",
                 [](ordered_json& j) {
                     // Elements that are not strings are kept as their JSON text, so 5 becomes "5"
                     // and null becomes "null". Dropping one would shift the later ids onto the
                     // wrong entries.
                     j["entry_ids"] = ordered_json::parse(R"([5, "a", -3, 2.5, true, null])");
                 },
                 Outcome::reads,
                 [](const PlayerQueueBlock& b) {
                     EXPECT_EQ(b.entryIds(),
                               (std::vector<QString>{"5", "a", "-3", "2.5", "true", "null"}));
                 }},
        ReadCase{"missing_id", [](ordered_json& j) { j.erase("id"); }, Outcome::typeError},
        ReadCase{"number_id", [](ordered_json& j) { j["id"] = 7; }, Outcome::typeError},
        ReadCase{"list_set", [](ordered_json& j) { j["set"] = ordered_json::array(); },
                 Outcome::typeError},
        ReadCase{"missing_set", [](ordered_json& j) { j.erase("set"); }, Outcome::typeError},
        ReadCase{"number_title", [](ordered_json& j) { j["title"] = 3; }, Outcome::typeError},
        ReadCase{"text_entry_ids", [](ordered_json& j) { j["entry_ids"] = "x"; },
                 Outcome::typeError},
        ReadCase{"number_source_list_name", [](ordered_json& j) { j["source_list_name"] = 1; },
                 Outcome::typeError},
        ReadCase{"object_batch_id",
                 [](ordered_json& j) { j["import_batch_id"] = ordered_json::object(); },
                 Outcome::typeError},
        ReadCase{"not_an_object", [](ordered_json& j) { j = ordered_json::array({1}); },
                 Outcome::typeError}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(PlayerQueueBlockJsonTest, SetReaderGetsACopyAndItsErrorsPassThrough) {
    const ordered_json stored = fullBlock().toJson();
    bool called = false;
    // The return type is spelled out because the body only throws, and the lambda would otherwise
    // be deduced to return void.
    const auto reader = [&](const ordered_json& set) -> TradSet {
        called = true;
        EXPECT_EQ(set, stored["set"]);
        // Same value at a different address: the reader works on its own copy, not on the caller's
        // JSON.
        EXPECT_NE(&set, &stored["set"]);
        // An error type the block reader has no use for itself, so a TypeError in its place would
        // show that it had been translated.
        throw std::logic_error("reader refused");
    };
    try {
        PlayerQueueBlock::fromJson(stored, reader);
        ADD_FAILURE() << "expected the reader's error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "reader refused");
    }
    // Confirms that the set reader was reached at all.
    EXPECT_TRUE(called);
    // A type error found after the set was read still refuses the whole block.
    ordered_json late = stored;
    late["entry_ids"] = 4;
    EXPECT_THROW(PlayerQueueBlock::fromJson(late, readSet), TypeError);
}

// ---- block behaviour ----

TEST(PlayerQueueBlockTest, EntryIdAtFallsBackToPositionalIds) {
    // Four entries but only two ids, so the last two have to fall back.
    const PlayerQueueBlock block({.id = QStringLiteral("q7"),
                                  .set = setOf({kSpear, kKesh, kSpear, kKesh}),
                                  .entryIds = {QStringLiteral("a"), QStringLiteral("b")}});
    EXPECT_EQ(block.entryIdAt(0), "a");
    EXPECT_EQ(block.entryIdAt(1), "b");
    // The fallback is the block id, ":entry:" and the index. It follows the position, so it
    // changes its meaning when entries move.
    EXPECT_EQ(block.entryIdAt(2), "q7:entry:2");
    EXPECT_EQ(block.entryIdAt(3), "q7:entry:3");
    // A negative index gets a positional id too and does not throw.
    EXPECT_EQ(block.entryIdAt(-1), "q7:entry:-1");
}

TEST(PlayerQueueBlockTest, IsSetFollowsSourceAndEntryCount) {
    const PlayerQueueBlock single({.id = QStringLiteral("q"),
                                   .sourceType = PlayerSourceType::single,
                                   .set = setOf({kSpear}),
                                   .sourceSetId = QString()});
    EXPECT_FALSE(single.isSet());
    // The source type stays single; the second entry alone makes the block a set.
    EXPECT_TRUE(single.withSet(setOf({kSpear, kKesh})).isSet());
    const PlayerQueueBlock favourite({.id = QStringLiteral("q"),
                                      .sourceType = PlayerSourceType::favorites,
                                      .set = setOf({kSpear}),
                                      .sourceListId = QStringLiteral("l")});
    // One entry is enough when the block comes from a favourites list.
    EXPECT_TRUE(favourite.isSet());
    // These two source types count as a set even with one entry and no source ids.
    for (const PlayerSourceType type : {PlayerSourceType::set, PlayerSourceType::setlist}) {
        EXPECT_TRUE(PlayerQueueBlock(
                        {.id = QStringLiteral("q"), .sourceType = type, .set = setOf({kSpear})})
                        .isSet());
    }
}

TEST(PlayerQueueBlockTest, WithSetKeepsIdAndReplacesOnlyWhatIsGiven) {
    const PlayerQueueBlock block = fullBlock();
    // Two entries become one, yet both entry ids stay. A caller who changes the entries has to
    // pass matching ids as well.
    const PlayerQueueBlock kept = block.withSet(setOf({kKesh}));
    EXPECT_EQ(kept.id(), "q1");
    EXPECT_EQ(kept.title(), block.title());
    EXPECT_EQ(kept.entryIds(), block.entryIds());
    EXPECT_EQ(kept.sourceSetName(), block.sourceSetName());
    EXPECT_EQ(kept.set().entries().size(), 1u);
    // An empty id list counts as given and clears the ids, unlike leaving the argument out.
    const PlayerQueueBlock replaced =
        block.withSet(setOf({kKesh}), std::vector<QString>{}, QStringLiteral("Kesh"));
    EXPECT_EQ(replaced.id(), "q1");
    EXPECT_TRUE(replaced.entryIds().empty());
    EXPECT_EQ(replaced.title(), "Kesh");
}

// ---- cursor ----

TEST(PlayerCursorTest, RoundTripsAndReadsNoneForIncompleteValues) {
    const PlayerCursor cursor(QStringLiteral("q7"), QStringLiteral("a"));
    const ordered_json written = cursor.toJson();
    // Fixes the stored text, including the order of the keys.
    EXPECT_EQ(json::dumpCompact(written), R"({"queue_item_id":"q7","entry_id":"a"})");
    EXPECT_EQ(PlayerCursor::fromJson(written), cursor);

    // Not an object, a missing key or a null half: a cursor that points nowhere reads as none and
    // is not an error.
    for (const char* text : {R"(["q7", "a"])", R"({"queue_item_id": "q7"})",
                             R"({"queue_item_id": "q7", "entry_id": null})",
                             R"({"queue_item_id": null, "entry_id": "a"})", R"("q7")"}) {
        EXPECT_EQ(PlayerCursor::fromJson(ordered_json::parse(text)), std::nullopt) << text;
    }
    // Both keys are present, but one has the wrong kind. That is damaged data, so it raises an
    // error and is not passed over as incomplete.
    for (const char* text : {R"({"queue_item_id": "q7", "entry_id": 5})",
                             R"({"queue_item_id": ["q7"], "entry_id": "a"})"}) {
        EXPECT_THROW(PlayerCursor::fromJson(ordered_json::parse(text)), TypeError) << text;
    }
}

}  // namespace
}  // namespace reelvane::player
