/*
 * Checks the player's state in two parts. The first works on a bare player: its starting values,
 * the limits on the position, the search for playable entries and the cursors that name an entry
 * by block and entry id. The second runs inside a state harness with a recording preference store,
 * where the queue and the place in it are two separate records, and covers restoring, damage,
 * refused writes and the tempo repair. A restart is played by a second harness over the same
 * store, so what it restores can only come from what was written.
 */
#include "features/player/services/player_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/config/preference_keys.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/persistence/repository_restore.h"
#include "core/state/settings/settings_restore.h"
#include "support/log_capture.h"
#include "support/state/player_blocks.h"
#include "support/state/state_fakes.h"

namespace reelvane::player {
namespace {

using library::Tune;
using state::testing::blankTune;
using state::testing::catalogueVersion;
using state::testing::playerBlock;

const Tune kReel = catalogueVersion(QStringLiteral("Reel"), QStringLiteral("t1"), QStringLiteral("s1"));
const Tune kJig = catalogueVersion(QStringLiteral("Jig"), QStringLiteral("t2"), QStringLiteral("s2"));

// Differs from kReel only in the missing flag, so that flag alone has to make the entry
// unplayable.
Tune missingWithText() {
    Tune::Fields fields = kReel.fields();
    fields.isMissing = true;
    return Tune(std::move(fields));
}

// The player holds its lists as shared pointers to const vectors, so a test changes the queue by
// putting a new one in place and never by editing the old one.
PlayerState::Queue queueOf(std::vector<PlayerQueueBlock> blocks) {
    return std::make_shared<const std::vector<PlayerQueueBlock>>(std::move(blocks));
}

TEST(PlayerStateTest, StartsEmptyAtTheFirstPlaceRepeatingTheQueue) {
    const PlayerState player;
    EXPECT_TRUE(player.playerQueue->empty());
    EXPECT_TRUE(player.playerHistory->empty());
    EXPECT_TRUE(player.playerShuffleOrder->empty());
    EXPECT_TRUE(player.playerPriorityNextIds->empty());
    // The next cycle is null until there is one, while the lists above are empty but can be
    // dereferenced from the start.
    EXPECT_EQ(player.playerNextShuffleCycle, nullptr);
    EXPECT_EQ(player.playerBlockIndex, 0);
    EXPECT_EQ(player.playerTuneIndex, 0);
    EXPECT_EQ(player.playerPosition(), 0.0);
    EXPECT_EQ(player.playerRepeatMode, PlayerRepeatMode::repeatQueue);
    EXPECT_EQ(player.playerOrderMode, PlayerOrderMode::normal);
    EXPECT_FALSE(player.playerQueueItemId);
    EXPECT_FALSE(player.playerActive);
    EXPECT_EQ(player.currentPlayerCursor(), std::nullopt);
}

TEST(PlayerStateTest, EveryPositionStaysInsideTheTake) {
    // Values are held between 0 and 0.999999, so a position never reaches the end of the take.
    // Infinity goes to the upper limit. NaN needs a case of its own because it compares false with
    // both limits; it becomes 0.
    const struct {
        double given;
        double held;
    } cases[] = {{-0.5, 0.0}, {0.25, 0.25}, {1.0, 0.999999}, {7.0, 0.999999},
                 {std::numeric_limits<double>::quiet_NaN(), 0.0},
                 {std::numeric_limits<double>::infinity(), 0.999999}};
    PlayerState player;
    for (const auto& c : cases) {
        player.setPlayerPosition(c.given);
        EXPECT_EQ(player.playerPosition(), c.held) << c.given;
    }
}

TEST(PlayerStateTest, PlayableEntriesSkipPlaceholdersAndBlankScores) {
    const PlayerQueueBlock block =
        playerBlock(QStringLiteral("b"), {missingWithText(), blankTune(QStringLiteral("Blank")), kReel, kJig});
    EXPECT_FALSE(PlayerState::isPlayerEntryAvailable(block.set().entries()[0]));
    EXPECT_FALSE(PlayerState::isPlayerEntryAvailable(block.set().entries()[1]));
    // The search starts after the given index, so -1 includes the first entry. It passes over the
    // missing tune at 0 and the blank one at 1 and stops at 2. After the last entry it gives
    // nothing and does not wrap round.
    EXPECT_EQ(PlayerState::nextPlayableTuneIndex(block, -1), 2);
    EXPECT_EQ(PlayerState::nextPlayableTuneIndex(block, 2), 3);
    EXPECT_EQ(PlayerState::nextPlayableTuneIndex(block, 3), std::nullopt);
}

TEST(PlayerStateTest, CursorsNameEntriesByStoredOrDerivedIds) {
    PlayerState player;
    // The first block stores one entry id of two; the second's follow from its id.
    player.playerQueue = queueOf({playerBlock(QStringLiteral("a"), {kReel, kJig}, {QStringLiteral("x")}),
                                  playerBlock(QStringLiteral("b"), {kReel}),
                                  playerBlock(QStringLiteral("empty"), {})});
    const PlayerQueueBlock& first = player.playerQueue->front();
    EXPECT_EQ(PlayerState::entryIndex(first, QStringLiteral("x")), 0);
    EXPECT_EQ(PlayerState::entryIndex(first, QStringLiteral("a:entry:1")), 1);
    // An entry with a stored id answers to that id only, so the derived form for index 0 finds
    // nothing and gives -1.
    EXPECT_EQ(PlayerState::entryIndex(first, QStringLiteral("a:entry:0")), -1);

    player.selectPlayerBlock(QStringLiteral("b"));
    EXPECT_EQ(player.playerBlockIndex, 1);
    EXPECT_EQ(player.playerQueueItemId, QStringLiteral("b"));
    // An id without a block leaves the selection where it was.
    player.selectPlayerBlock(QStringLiteral("gone"));
    EXPECT_EQ(player.playerBlockIndex, 1);

    // The tune index is held to the block's entries.
    player.playerTuneIndex = 5;
    EXPECT_EQ(player.currentPlayerCursor(), PlayerCursor(QStringLiteral("b"), QStringLiteral("b:entry:0")));
    // With no entries there is nothing to hold the index to, so there is no cursor.
    player.selectPlayerBlock(QStringLiteral("empty"));
    EXPECT_EQ(player.currentPlayerCursor(), std::nullopt);
    // One past the last of the three blocks: an index out of range gives no cursor either.
    player.playerBlockIndex = 3;
    EXPECT_EQ(player.currentPlayerCursor(), std::nullopt);

    EXPECT_TRUE(player.cursorExists(PlayerCursor(QStringLiteral("a"), QStringLiteral("x"))));
    // Both the block and the entry have to be in the queue; knowing one of them is not enough.
    EXPECT_FALSE(player.cursorExists(PlayerCursor(QStringLiteral("a"), QStringLiteral("a:entry:5"))));
    EXPECT_FALSE(player.cursorExists(PlayerCursor(QStringLiteral("gone"), QStringLiteral("x"))));
}

// ---- The stored records, through the application state ----

class PlayerRecordsTest : public ::testing::Test {
protected:
    state::testing::StateHarness harness;
    // Declared after the harness because its initialiser calls into it, and members are
    // initialised in the order of declaration.
    std::shared_ptr<state::testing::RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<state::testing::RecordingPreferenceStore>());

    // Puts the tunes used in the stored blocks into the library before a test restores them. The
    // restarted harnesses below have to do the same for themselves.
    void SetUp() override { harness.state->library().setTunes({kReel, kJig}); }

    PlayerState& player() { return harness.state->player(); }
    const QStringList& warnings() { return harness.state->health().warnings(); }

    // Writes to the store directly, without going through the player, so a test can place text
    // there that the player would not write itself.
    void storeText(const char* key, const QString& text) { store->set(QString::fromLatin1(key), text); }
    /// Blocks "a" (two entries), "b" and "c" stored as the queue record.
    void storeThreeBlocks() {
        // The player's queue serves only to produce the JSON and is emptied again at the end, so
        // blocks found later must have come from the store.
        player().playerQueue = queueOf({playerBlock(QStringLiteral("a"), {kReel, kJig}),
                                        playerBlock(QStringLiteral("b"), {kJig}),
                                        playerBlock(QStringLiteral("c"), {kReel})});
        storeText(config::keys::playerQueue,
                  QString::fromStdString(json::dumpCompact(playerQueueJson(*player().playerQueue))));
        player().playerQueue = queueOf({});
    }
};

TEST_F(PlayerRecordsTest, NoRecordsGiveAnEmptyQueueAtTheStart) {
    harness.state->settingsRestore().restorePersistentState();
    EXPECT_TRUE(player().playerQueue->empty());
    EXPECT_EQ(player().stateRecord(), PlayerStateRecord());
    EXPECT_TRUE(warnings().isEmpty());
    // Restoring from an empty store does not write a state record of its own.
    EXPECT_FALSE(store->writtenKeys().contains(QString::fromLatin1(config::keys::playerState)));
}

TEST_F(PlayerRecordsTest, TheSettingsRestoreReadsTheQueueAndThePlaceInIt) {
    storeThreeBlocks();
    storeText(config::keys::playerState,
              QStringLiteral(R"({"queue_item_id":"b","position":1.0,"order_mode":"shuffleTracks"})"));
    harness.state->settingsRestore().restorePersistentState();

    ASSERT_EQ(player().playerQueue->size(), 3U);
    EXPECT_EQ(player().playerQueue->at(0).set().entries()[1].tune().id(), kJig.id());
    EXPECT_EQ(player().playerBlockIndex, 1);
    EXPECT_EQ(player().playerQueueItemId, QStringLiteral("b"));
    // The restored state passes through the same limits and old mode names as the record reader:
    // 1.0 becomes 0.999999 and "shuffleTracks" becomes shuffling by sets.
    EXPECT_EQ(player().playerPosition(), 0.999999);
    EXPECT_EQ(player().playerOrderMode, PlayerOrderMode::shuffleSets);
    EXPECT_FALSE(player().playerActive);
    // The restore fills the player without announcing a change.
    EXPECT_EQ(harness.notifications, 0);
}

TEST_F(PlayerRecordsTest, DamageIsReportedAndWhatReadsIsKept) {
    storeThreeBlocks();
    // The second element's set is not an object; the others load.
    nlohmann::ordered_json queue = json::parse(store->getString(QString::fromLatin1(config::keys::playerQueue)).value());
    // Element 1 is block "b", so "a" and "c" should remain.
    queue[1]["set"] = "broken";
    storeText(config::keys::playerQueue, QString::fromStdString(json::dumpCompact(queue)));
    // The wrong type of the position damages the record, so its valid block and tune index are not
    // used either and the place returns to the first block.
    storeText(config::keys::playerState, QStringLiteral(R"({"block_index":1,"tune_index":1,"position":"x"})"));
    player().restorePlayerState();

    ASSERT_EQ(player().playerQueue->size(), 2U);
    EXPECT_EQ(player().playerQueue->at(1).id(), QStringLiteral("c"));
    EXPECT_EQ(player().playerQueueItemId, QStringLiteral("a"));
    EXPECT_EQ(player().playerBlockIndex, 0);
    EXPECT_EQ(player().playerTuneIndex, 0);
    EXPECT_EQ(player().playerPosition(), 0.0);
    // The order is part of the check: first the skipped element, then the queue that was kept
    // aside, last the damaged state record.
    ASSERT_EQ(warnings().size(), 3);
    EXPECT_TRUE(warnings()[0].startsWith(QStringLiteral("跳过一条损坏的播放器队列项目:")));
    // The stored queue is kept aside before the next write leaves the block out.
    EXPECT_TRUE(warnings()[1].startsWith(QStringLiteral("播放队列中有 1 项无法读取")));
    EXPECT_TRUE(warnings()[2].startsWith(QStringLiteral("播放器状态损坏，已保留队列并从开头恢复:")));

    // A state record stored as another kind of value is damaged too.
    store->set(QString::fromLatin1(config::keys::playerState), std::int64_t{3});
    player().restorePlayerState();
    EXPECT_EQ(player().playerQueueItemId, QStringLiteral("a"));
    // The queue's text is kept aside once, as the file store keeps it: the same place is
    // named again, and the warning that names it is not repeated.
    EXPECT_EQ(warnings().size(), 4) << warnings().join(u'\n').toStdString();
    EXPECT_EQ(store->keptAside().size(), 1U);
}

TEST_F(PlayerRecordsTest, AWriteStoresTheQueueFirstAndRestartsWhereItStopped) {
    storeThreeBlocks();
    player().restorePlayerState();
    player().selectPlayerBlock(QStringLiteral("c"));
    player().setPlayerPosition(0.4);
    player().playerRepeatMode = PlayerRepeatMode::repeatSet;
    player().playerHistory = std::make_shared<const std::vector<PlayerCursor>>(
        std::vector<PlayerCursor>{PlayerCursor(QStringLiteral("a"), QStringLiteral("a:entry:1"))});
    // Clears what storeThreeBlocks() left in the record of writes, so that only the save below is
    // counted.
    store->writes.clear();
    store->commits = 0;
    QFuture<void> written = player().persistPlayerState();
    // The save through this store is already complete when the call returns, so no event loop has
    // to run.
    ASSERT_TRUE(written.isFinished());
    EXPECT_NO_THROW(written.waitForFinished());
    // The queue goes first because the place refers to it. If only the queue gets stored, the
    // older place can still be checked against the newer blocks, as the next test shows.
    EXPECT_EQ(store->writtenKeys(), (QStringList{QString::fromLatin1(config::keys::playerQueue),
                                                 QString::fromLatin1(config::keys::playerState)}));
    EXPECT_EQ(store->commits, 1) << "both records in one rewrite of the file";

    // A fresh application state over the same store acts as the next start of the program.
    state::testing::StateHarness restarted;
    restarted.useStore(store);
    restarted.state->library().setTunes({kReel, kJig});
    restarted.state->player().restorePlayerState();
    // Comparing the whole record covers the block, position, repeat mode and history set above in
    // one step.
    EXPECT_EQ(restarted.state->player().stateRecord(), player().stateRecord());
    EXPECT_EQ(playerQueueJson(*restarted.state->player().playerQueue), playerQueueJson(*player().playerQueue));
}

TEST_F(PlayerRecordsTest, ARefusedStateWriteRestartsWithTheNewQueueAndTheOldPlaceCheckedAgainstIt) {
    storeThreeBlocks();
    player().restorePlayerState();
    player().selectPlayerBlock(QStringLiteral("c"));
    player().playerHistory = std::make_shared<const std::vector<PlayerCursor>>(
        std::vector<PlayerCursor>{PlayerCursor(QStringLiteral("c"), QStringLiteral("c:entry:0"))});
    // This first save has to succeed: it leaves a stored place that names block "c", which the
    // refused write below then fails to replace.
    ASSERT_NO_THROW(player().persistPlayerState().waitForFinished());

    // Block "c" leaves the queue; the queue is stored, the place in it is refused.
    player().playerQueue = queueOf({player().playerQueue->at(0), player().playerQueue->at(1)});
    store->refusedKeys = {QString::fromLatin1(config::keys::playerState)};
    reelvane::testing::QtLogCapture log;
    QFuture<void> written = player().persistPlayerState();
    EXPECT_TRUE(written.isFinished());
    // A refused write ends up in the log and not as an exception in the future, so a caller that
    // only waits for the future does not learn of it.
    EXPECT_NO_THROW(written.waitForFinished());
    EXPECT_TRUE(log.contains(QStringLiteral("ReelVane player state save failed: Could not save player.state.v1.")));

    state::testing::StateHarness restarted;
    restarted.useStore(store);
    restarted.state->library().setTunes({kReel, kJig});
    PlayerState& again = restarted.state->player();
    again.restorePlayerState();
    ASSERT_EQ(again.playerQueue->size(), 2U);
    // The stored place still names "c", which the new queue lacks, so the player starts at the
    // first block, and the history cursor into "c" is dropped.
    EXPECT_EQ(again.playerQueueItemId, QStringLiteral("a"));
    EXPECT_EQ(again.playerBlockIndex, 0);
    EXPECT_TRUE(again.playerHistory->empty());
    // An outdated place is corrected silently; warnings are for records that cannot be read.
    EXPECT_TRUE(restarted.state->health().warnings().isEmpty());
}

TEST_F(PlayerRecordsTest, TheTempoRepairRewritesTheQueueAndThePlaceInIt) {
    player().playerQueue = queueOf({playerBlock(QStringLiteral("a"), {kReel, kJig}),
                                    PlayerQueueBlock({.id = QStringLiteral("t"), .set = state::testing::playerSetOf({kJig})})});
    // Moves the current block away from the first one, so the stored id "t" checked below cannot
    // be the fallback to the queue's head.
    player().selectPlayerBlock(QStringLiteral("t"));
    state::RepositoryRestore& restore = harness.state->repositoryRestore();
    ASSERT_TRUE(state::testing::waitFor(restore.repairLegacySetTemposOnce(true)));
    EXPECT_FALSE(harness.state->health().saveError);
    const nlohmann::ordered_json queue =
        json::parse(store->getString(QString::fromLatin1(config::keys::playerQueue)).value());
    // The repaired queue in memory and the stored one have to agree, otherwise the next restore
    // would bring back other contents.
    EXPECT_EQ(queue, playerQueueJson(*player().playerQueue));
    EXPECT_EQ(json::parse(store->getString(QString::fromLatin1(config::keys::playerState)).value())["queue_item_id"], "t");
    // The set block is read again with its tunes; the other block stays as it was.
    ASSERT_EQ(queue.size(), 2U);
    EXPECT_EQ(queue[1]["id"], "t");
    EXPECT_EQ(player().playerQueue->at(0).set().entries()[1].tune().id(), kJig.id());
    EXPECT_FALSE(player().playerQueue->at(0).set().entries()[1].tune().isMissing());
}

}  // namespace
}  // namespace reelvane::player
