/*
 * Checks the conversion between the stored player record and its JSON, and the reading of a stored
 * queue. Text is read against a queue of three known blocks, because indexes and ids in it only
 * mean something relative to the blocks present. The tests separate two outcomes: values that no
 * longer fit the queue are corrected or dropped without a fault, while text of the wrong shape
 * returns a fault and puts the place back at the head of the queue. Queue elements are read one by
 * one through a reader passed in by the caller, so one bad element does not cost the others.
 */
#include "features/player/services/player_state_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "support/state/player_blocks.h"

namespace reelvane::player {
namespace {

using state::testing::catalogueVersion;
using state::testing::playerBlock;

const library::Tune kReel =
    catalogueVersion(QStringLiteral("Reel"), QStringLiteral("t1"), QStringLiteral("s1"));

// Three blocks: "a" with two entries whose ids are stored, "b" and "c" with one entry each.
std::vector<PlayerQueueBlock> threeBlocks() {
    return {playerBlock(QStringLiteral("a"), {kReel, kReel}, {QStringLiteral("a1"), QStringLiteral("a2")}),
            playerBlock(QStringLiteral("b"), {kReel}), playerBlock(QStringLiteral("c"), {kReel})};
}

// Reads the text over a default record against threeBlocks(). The reader's answer is passed on
// through `fault` when the caller wants it; nullopt there means that the text was read without a
// fault.
PlayerStateRecord readRecord(const char* text, std::optional<QString>* fault = nullptr) {
    PlayerStateRecord record;
    const std::optional<QString> answer =
        readPlayerStateRecord(QString::fromUtf8(text), threeBlocks(), record);
    if (fault != nullptr) *fault = answer;
    return record;
}

TEST(PlayerStateRecordTest, WritesItsTwelveKeysInOrderAndReadsThemBack) {
    // The places named here exist in threeBlocks(): tune index 1 is the second entry of "a", and
    // the history names the only entry of "b" by its derived id. Places outside the queue would be
    // corrected on reading and the round trip would not compare equal.
    const PlayerStateRecord record{.blockIndex = 0,
                                   .queueItemId = QStringLiteral("a"),
                                   .tuneIndex = 1,
                                   .position = 0.25,
                                   .repeatMode = PlayerRepeatMode::repeatTrack,
                                   .orderMode = PlayerOrderMode::shuffleSets,
                                   .history = {PlayerCursor(QStringLiteral("b"), QStringLiteral("b:entry:0"))},
                                   .shuffleOrder = {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")},
                                   .loopEntryId = QStringLiteral("a2"),
                                   .priorityNextIds = {QStringLiteral("b")},
                                   .planStartTuneIndex = 1,
                                   .planTuneOnly = true};
    // ordered_json keeps the keys in the order they were inserted, which is what lets the test
    // check that order; the plain json type would sort them by name.
    const nlohmann::ordered_json written = playerStateRecordJson(record);
    std::vector<std::string> keys;
    for (const auto& item : written.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"block_index", "queue_item_id", "tune_index", "position",
                                              "repeat_mode", "order_mode", "history_v2",
                                              "shuffle_order_v2", "loop_entry_id", "priority_next_ids",
                                              "plan_start_tune_index", "plan_tune_only"}));
    EXPECT_EQ(written["repeat_mode"], "repeatTrack");
    EXPECT_EQ(written["history_v2"][0]["entry_id"], "b:entry:0");

    PlayerStateRecord read;
    const QString text = QString::fromStdString(json::dumpCompact(written));
    EXPECT_EQ(readPlayerStateRecord(text, threeBlocks(), read), std::nullopt);
    EXPECT_EQ(read, record);
}

TEST(PlayerStateRecordTest, ValidatesWhatItReadsAgainstTheQueue) {
    // Each case pairs a text with a check of the record read from it. The loop below also expects
    // no fault, so everything listed here is a silent correction and not damage.
    const struct {
        const char* text;
        std::function<void(const PlayerStateRecord&)> check;
    } cases[] = {
        {"{}",
         [](const PlayerStateRecord& r) {
             // Only the current id differs from a default record: it is filled in from the first
             // block.
             EXPECT_EQ(r, (PlayerStateRecord{.queueItemId = QStringLiteral("a")}));
         }},
        // A stale id lands on the first block even where the index points elsewhere.
        {R"({"queue_item_id":"gone","block_index":2})",
         [](const PlayerStateRecord& r) {
             EXPECT_EQ(r.blockIndex, 0);
             EXPECT_EQ(r.queueItemId, QStringLiteral("a"));
         }},
        {R"({"block_index":9.7,"tune_index":4,"plan_start_tune_index":-2})",
         [](const PlayerStateRecord& r) {
             // 9.7 lies past the last block, so it is held to index 2. Block "c" has a single
             // entry, which brings tune index 4 down to 0, and the negative plan start is raised
             // to 0.
             EXPECT_EQ(r.blockIndex, 2);
             EXPECT_EQ(r.queueItemId, QStringLiteral("c"));
             EXPECT_EQ(r.tuneIndex, 0);
             EXPECT_EQ(r.planStartTuneIndex, 0);
         }},
        {R"({"queue_item_id":"a","tune_index":-3,"position":1.0})",
         [](const PlayerStateRecord& r) {
             EXPECT_EQ(r.tuneIndex, 0);
             // A position stays below 1, so a stored 1.0 becomes the highest value held.
             EXPECT_EQ(r.position, 0.999999);
         }},
        // Without a stored plan the take begins at the restored entry.
        {R"({"tune_index":1})", [](const PlayerStateRecord& r) { EXPECT_EQ(r.planStartTuneIndex, 1); }},
        {R"({"order_mode":"shuffleTracks","repeat_mode":"forever"})",
         [](const PlayerStateRecord& r) {
             // The stored name "shuffleTracks" is still understood and means shuffling by sets. An
             // unknown repeat mode falls back to repeating the queue.
             EXPECT_EQ(r.orderMode, PlayerOrderMode::shuffleSets);
             EXPECT_EQ(r.repeatMode, PlayerRepeatMode::repeatQueue);
         }},
        {R"({"history":[2,7,-1,"x"]})",
         [](const PlayerStateRecord& r) {
             // Only 2 is an index of the three blocks; 7, -1 and the string are dropped one at a
             // time and the rest of the list survives.
             EXPECT_EQ(r.history, (std::vector<PlayerCursor>{
                                      PlayerCursor(QStringLiteral("c"), QStringLiteral("c:entry:0"))}));
         }},
        // A legacy index names the first stored entry id of its block.
        {R"({"history":[0],"shuffle_order":[2,0,5,1.0]})",
         [](const PlayerStateRecord& r) {
             EXPECT_EQ(r.history, (std::vector<PlayerCursor>{
                                      PlayerCursor(QStringLiteral("a"), QStringLiteral("a1"))}));
             // Index 5 is out of range and dropped, while 1.0 counts as index 1 and gives "b".
             EXPECT_EQ(r.shuffleOrder, (std::vector<QString>{QStringLiteral("c"), QStringLiteral("a"),
                                                             QStringLiteral("b")}));
         }},
        // The legacy lists count only while the current ones are absent or null.
        {R"({"history_v2":[],"history":[1],"shuffle_order_v2":null,"shuffle_order":[1]})",
         [](const PlayerStateRecord& r) {
             // An empty current list is present, so it wins over the legacy [1]. The null shuffle
             // list does not, so the legacy one is used.
             EXPECT_TRUE(r.history.empty());
             EXPECT_EQ(r.shuffleOrder, (std::vector<QString>{QStringLiteral("b")}));
         }},
        // Cursors whose entry left their block, and malformed ones, are dropped.
        {R"({"history_v2":[{"queue_item_id":"a","entry_id":"a2"},{"queue_item_id":"a","entry_id":"a:entry:1"},
             {"queue_item_id":"b","entry_id":3},"b",{"queue_item_id":"gone","entry_id":"x"}]})",
         [](const PlayerStateRecord& r) {
             // Block "a" stores the ids "a1" and "a2", so the derived form "a:entry:1" names
             // nothing in it. The number as an entry id and the bare "b" are malformed, and "gone"
             // has no block.
             EXPECT_EQ(r.history, (std::vector<PlayerCursor>{
                                      PlayerCursor(QStringLiteral("a"), QStringLiteral("a2"))}));
         }},
        {R"({"shuffle_order_v2":["b","gone","c"],"priority_next_ids":["c",7,"x"],"loop_entry_id":"kept as stored"})",
         [](const PlayerStateRecord& r) {
             EXPECT_EQ(r.shuffleOrder, (std::vector<QString>{QStringLiteral("b"), QStringLiteral("c")}));
             // 7 is not a string and "x" has no block, so only "c" stays.
             EXPECT_EQ(r.priorityNextIds, (std::vector<QString>{QStringLiteral("c")}));
             // The loop entry is not checked against the queue, unlike the ids in the lists.
             EXPECT_EQ(r.loopEntryId, QStringLiteral("kept as stored"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<QString> fault;
        const PlayerStateRecord record = readRecord(c.text, &fault);
        EXPECT_EQ(fault, std::nullopt);
        c.check(record);
    }
}

TEST(PlayerStateRecordTest, ADamagedRecordKeepsWhatWasReadAndStartsAtTheQueueHead) {
    // Each text is either no JSON, no object, or has a field of the wrong type. A wrong type for a
    // whole field is a fault, whereas a wrong element inside a list, as in the cases above, is
    // only dropped.
    for (const char* text : {"not json", "[1]", R"({"position":"x"})", R"({"block_index":"2"})",
                             R"({"queue_item_id":5})", R"({"history_v2":"b"})",
                             R"({"plan_tune_only":1})"}) {
        SCOPED_TRACE(text);
        std::optional<QString> fault;
        const PlayerStateRecord record = readRecord(text, &fault);
        EXPECT_TRUE(fault.has_value());
        EXPECT_EQ(record, (PlayerStateRecord{.queueItemId = QStringLiteral("a")}));
    }

    // The modes were read before the fault in the loop entry; the lists after it keep theirs.
    PlayerStateRecord record;
    // Set beforehand to show that a field after the fault is left alone: neither cleared nor
    // filled from the text.
    record.priorityNextIds = {QStringLiteral("before")};
    std::optional<QString> fault = readPlayerStateRecord(
        QStringLiteral(R"({"block_index":2,"tune_index":1,"position":0.5,"repeat_mode":"repeatSet",)"
                       R"("shuffle_order_v2":["b"],"loop_entry_id":7,"priority_next_ids":["c"]})"),
        threeBlocks(), record);
    ASSERT_TRUE(fault.has_value());
    EXPECT_TRUE(fault->contains(QStringLiteral("loop_entry_id")));
    EXPECT_EQ(record.repeatMode, PlayerRepeatMode::repeatSet);
    EXPECT_EQ(record.shuffleOrder, (std::vector<QString>{QStringLiteral("b")}));
    EXPECT_EQ(record.priorityNextIds, (std::vector<QString>{QStringLiteral("before")}));
    // The place is reset as a whole although block_index 2 and position 0.5 were well formed and
    // came before the fault.
    EXPECT_EQ(record.blockIndex, 0);
    EXPECT_EQ(record.tuneIndex, 0);
    EXPECT_EQ(record.position, 0.0);
    EXPECT_EQ(record.queueItemId, QStringLiteral("a"));

    // An empty queue has no current block.
    PlayerStateRecord empty;
    EXPECT_TRUE(readPlayerStateRecord(QStringLiteral("x"), {}, empty).has_value());
    // The fallback id comes from the first block, and here there is none.
    EXPECT_EQ(empty.queueItemId, std::nullopt);
}

TEST(PlayerStateRecordTest, QueueElementsThatDoNotReadAreSkipped) {
    // Stands in for the real set reader: a set with the key "broken" throws, any other gives a set
    // of one reel.
    const auto reader = [](const nlohmann::ordered_json& set) -> set_builder::TradSet {
        if (set.contains("broken")) throw TypeError("Set is broken.");
        return state::testing::playerSetOf({kReel});
    };
    // Of the five elements two can be read. The number 5 is no object, the set of "b" makes the
    // reader throw, and 7 is no string id. Each of the three adds one error.
    const nlohmann::ordered_json list = nlohmann::ordered_json::parse(
        R"([{"id":"a","set":{}}, 5, {"id":"b","set":{"broken":true}}, {"id":7,"set":{}}, {"id":"c","set":{}}])");
    const PlayerQueueRead read = readPlayerQueue(list, reader);
    ASSERT_EQ(read.blocks.size(), 2U);
    EXPECT_EQ(read.blocks[0].id(), QStringLiteral("a"));
    EXPECT_EQ(read.blocks[1].id(), QStringLiteral("c"));
    EXPECT_EQ(read.errors.size(), 3U);
    // The message of the exception thrown by the reader is passed on unchanged.
    EXPECT_NE(std::find(read.errors.begin(), read.errors.end(), QStringLiteral("Set is broken.")),
              read.errors.end());
    // A value that is no list gives an empty queue and does not throw.
    EXPECT_TRUE(readPlayerQueue(nlohmann::ordered_json::object(), reader).blocks.empty());
}

}  // namespace
}  // namespace reelvane::player
