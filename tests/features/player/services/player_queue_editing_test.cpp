/*
 * Exercises edits to a player's block queue: adding, moving and removing blocks, changing repeats
 * and tempo, and writing the result to the preference store. A case puts a queue straight into the
 * player's fields, runs an edit, waits on its future where it returns one, then compares the
 * queue, the current block and what the playback fake recorded. The table-driven cases each get a
 * new fixture, so no row depends on another. The live cases first place the player in the middle
 * of a take, because there an edit must also reach the playing set. The last test uses a real JSON
 * file, to show what a restart finds after a refused write.
 */
#include "features/player/services/player_state.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/config/json_preference_store.h"
#include "core/config/preference_keys.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "support/state/player_blocks.h"
#include "support/state/practice_harness.h"

namespace reelvane::player::queue_editing_tests {
namespace {

using playback::PlaybackStatus;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;
using state::testing::blankTune;
using state::testing::playerBlock;
using state::testing::waitFor;

// New ids can't be predicted, so the tests check their shape: exactly 32 lowercase hex digits. The
// fixture's own ids, such as "b0" or "e0", never match, which tells a generated id from a supplied
// one.
bool isNewId(const QString& id) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    return hex.match(id).hasMatch();
}

/// A player over the state's fakes, with six catalogue tunes in the library.
struct QueueFixture : state::testing::PracticeHarness {
    // Bound once, at construction, to the player inside the harness state; that state has to stay
    // in place for as long as the fixture is used.
    PlayerState& player = harness.state->player();

    /// Blocks "b0".."b<n-1>" of one tune each, the one at `current` selected.
    void queueOf(int count, int current) {
        std::vector<PlayerQueueBlock> blocks;
        // The six tunes are dealt out in rotation, so block 6 would hold the same tune as block 0.
        // Ids stay distinct at any count.
        for (int i = 0; i < count; ++i)
            blocks.push_back(playerBlock(QStringLiteral("b%1").arg(i), {tunes[static_cast<size_t>(i % 6)]}));
        useQueue(std::move(blocks), QStringLiteral("b%1").arg(current));
    }
    void useQueue(std::vector<PlayerQueueBlock> blocks, const QString& current) {
        // The queue is assigned first because the selection names a block by id, and that id has
        // to be in the list by then. Writing the field directly keeps the setup apart from the
        // editing methods under test.
        player.playerQueue = sharedPlayerList(std::move(blocks));
        player.selectPlayerBlock(current);
    }
    QStringList ids() const {
        QStringList result;
        for (const PlayerQueueBlock& block : *player.playerQueue) result.append(block.id());
        return result;
    }
    // Blocks from the playerBlock helper show their id as title, while added ones show a tune or
    // set name. One list of titles therefore gives both the order and the origin of the blocks.
    QStringList titles() const {
        QStringList result;
        for (const PlayerQueueBlock& block : *player.playerQueue) result.append(block.title());
        return result;
    }
    // Gives one number per entry, in entry order. The index is not checked, so `block` must lie
    // inside the queue.
    std::vector<int> repeatsOf(int block) const {
        std::vector<int> result;
        for (const auto& entry : (*player.playerQueue)[static_cast<size_t>(block)].set().entries())
            result.push_back(entry.repeats());
        return result;
    }
    /// The player owns a playing (or paused) take of the current block.
    void playing(PlaybackStatus status = PlaybackStatus::playing) {
        // Only the state of a take is set here; no play is requested. Whatever a test later finds
        // in playerPlays was thus started by the edit itself.
        practice.mainMode = state::MainMode::player;
        player.playerActive = true;
        playback.playbackStatus = status;
    }
    bool playerRecordsWritten() const {
        // Tells that the queue's key was written at some point, not what was written or how often.
        return store->writtenKeys().contains(QString::fromLatin1(config::keys::playerQueue));
    }
};

// One row of the table. The name also becomes part of the test's name, so it must be unique and
// use only letters, digits and underscores.
struct EditCase {
    const char* name;
    std::function<void(QueueFixture&)> run;
};

class QueueEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(QueueEditing, Behaves) {
    QueueFixture f;
    // A failed ASSERT inside a row returns from that row's function only, so the settling below
    // still runs before the fixture is destroyed.
    GetParam().run(f);
    QueueFixture::settle();
}

const EditCase kEditCases[] = {
    {"PlayNextTunesLineUpAfterTheCurrentBlock",
     [](QueueFixture& f) {
         // The current block is b2, so the three tunes belong between b2 and b3. Each goes behind
         // the ones already waiting: placing each directly after b2 would give Tune 0, Tune 5,
         // Tune 4 instead. The priority ids list the same three blocks in the same order, and the
         // current index stays 2.
         f.queueOf(4, 2);
         for (int tune : {4, 5, 0})
             ASSERT_TRUE(waitFor(f.player.addTuneToPlayer(f.tunes[static_cast<size_t>(tune)], {.playNext = true})));
         EXPECT_EQ(f.titles(), (QStringList{"b0", "b1", "b2", "Tune 4", "Tune 5", "Tune 0", "b3"}));
         const QStringList ids = f.ids();
         EXPECT_EQ(*f.player.playerPriorityNextIds, (std::vector<QString>{ids[3], ids[4], ids[5]}));
         EXPECT_EQ(f.player.playerQueueItemId, "b2");
         EXPECT_EQ(f.player.playerBlockIndex, 2);
     }},
    {"PlayNextIntoAnEmptyQueueIsRecorded",
     [](QueueFixture& f) {
         // With no current block to follow, the tune becomes the sole block and is still listed as
         // a priority id. The edit is expected to notify exactly once.
         ASSERT_TRUE(waitFor(f.player.addTuneToPlayer(f.tunes[1], {.playNext = true})));
         ASSERT_EQ(f.player.playerQueue->size(), 1u);
         const PlayerQueueBlock& block = f.player.playerQueue->front();
         EXPECT_EQ(*f.player.playerPriorityNextIds, std::vector<QString>{block.id()});
         // A single tune: played once, basis "G", named after the tune, new ids throughout.
         EXPECT_EQ(block.sourceType(), PlayerSourceType::single);
         EXPECT_EQ(block.title(), "Tune 1");
         ASSERT_EQ(block.set().entries().size(), 1u);
         EXPECT_EQ(block.set().entries()[0].repeats(), 1);
         EXPECT_EQ(block.set().entries()[0].numberedBasis(), "G");
         EXPECT_FALSE(block.set().profileId());
         EXPECT_TRUE(isNewId(block.id()));
         ASSERT_EQ(block.entryIds().size(), 1u);
         EXPECT_TRUE(isNewId(block.entryIds()[0]));
         EXPECT_TRUE(f.playerRecordsWritten());
         EXPECT_EQ(f.harness.notifications, 1);
     }},
    {"WithAConfirmerTheSceneIsAskedFirstAndARefusalAddsNothing",
     [](QueueFixture& f) {
         bool answer = false;
         // The confirmer reads `answer` through a reference, so the assignment further down
         // changes its reply without installing a second one.
         f.scene.playbackSceneConfirmer = [&answer](state::MainMode) {
             return QtFuture::makeReadyFuture(answer);
         };
         // The scene is asked about while something is already playing in practice mode. After a
         // refusal the mode and the page must be as before, and the future still finishes.
         f.playback.playbackStatus = PlaybackStatus::playing;
         ASSERT_TRUE(waitFor(f.player.addTuneToPlayer(f.tunes[0])));
         EXPECT_TRUE(f.player.playerQueue->empty());
         EXPECT_EQ(f.practice.mainMode, state::MainMode::practice);
         EXPECT_EQ(f.harness.state->settings().page, 0);
         answer = true;
         ASSERT_TRUE(waitFor(f.player.addTuneToPlayer(f.tunes[0])));
         EXPECT_EQ(f.player.playerQueue->size(), 1u);
         EXPECT_EQ(f.practice.mainMode, state::MainMode::player);
         EXPECT_EQ(f.harness.state->settings().page, PlayerState::playbackPage);
     }},
    {"MovingTheFirstOfFourBlocksToFivePutsItLast",
     [](QueueFixture& f) {
         f.queueOf(4, 1);
         // Position 5 lies beyond the last index, 3, and counts as the end. The current block is
         // followed by id: b1 stays current while its index drops from 1 to 0.
         f.player.movePlayerBlock(0, 5);
         EXPECT_EQ(f.ids(), (QStringList{"b1", "b2", "b3", "b0"}));
         EXPECT_EQ(f.player.playerQueueItemId, "b1");
         EXPECT_EQ(f.player.playerBlockIndex, 0);
         EXPECT_TRUE(f.playerRecordsWritten());
     }},
    {"RepeatsAreHeldToOneToFive",
     [](QueueFixture& f) {
         f.useQueue({playerBlock("b0", {f.tunes[0], f.tunes[1]}, {"e0", "e1"})}, "b0");
         // Zero is raised to 1 for both entries of the block. The next call lowers 9 to 5 for
         // entry 1 alone, and the entry ids survive both changes.
         ASSERT_TRUE(waitFor(f.player.setPlayerSetRepeats("b0", 0)));
         EXPECT_EQ(f.repeatsOf(0), (std::vector<int>{1, 1}));
         ASSERT_TRUE(waitFor(f.player.setPlayerTuneRepeats("b0", 1, 9)));
         EXPECT_EQ(f.repeatsOf(0), (std::vector<int>{1, 5}));
         EXPECT_EQ(f.player.playerQueue->front().entryIds(), (std::vector<QString>{"e0", "e1"}));
         // An entry outside the block changes nothing.
         ASSERT_TRUE(waitFor(f.player.setPlayerTuneRepeats("b0", 2, 3)));
         EXPECT_EQ(f.repeatsOf(0), (std::vector<int>{1, 5}));
     }},
    {"AListAddsEachSetWithEntriesAsOneBatch",
     [](QueueFixture& f) {
         // The list names s3, s2, s1, the reverse of the saved order, so the expected titles show
         // that the list decides the order. The set s2 has no entries and yields no block.
         f.harness.state->collections().savedSets = {SavedTradSet("s1", f.setOf({0, 1}, "One")),
                                                      SavedTradSet("s2", TradSet()),
                                                      SavedTradSet("s3", f.setOf({2}, "Three"))};
         f.harness.state->collections().savedLists = {SavedTradList("l1", "Night", {"s3", "s2", "s1"})};
         ASSERT_TRUE(waitFor(f.player.addSavedListToPlayer("l1")));
         ASSERT_EQ(f.titles(), (QStringList{"Three", "One"}));
         const PlayerQueueBlock& three = (*f.player.playerQueue)[0];
         const PlayerQueueBlock& one = (*f.player.playerQueue)[1];
         EXPECT_EQ(one.sourceType(), PlayerSourceType::setlist);
         EXPECT_EQ(one.sourceSetId(), "s1");
         EXPECT_EQ(one.sourceListId(), "l1");
         EXPECT_EQ(one.sourceListName(), "Night");
         EXPECT_EQ(one.sourceSetName(), "One");
         EXPECT_EQ(one.entryIds().size(), 2u);
         // Presence is asserted first, since two missing batch ids would also compare equal. The
         // shared id marks both blocks as coming from one add.
         ASSERT_TRUE(one.importBatchId());
         EXPECT_EQ(one.importBatchId(), three.importBatchId());
         EXPECT_TRUE(f.playback.playerPlays.empty());
     }},
    {"AListWhoseSetsAreAllEmptyAddsNothingAndNotifiesNobody",
     [](QueueFixture& f) {
         f.harness.state->collections().savedSets = {SavedTradSet("s1", TradSet())};
         // The list names one empty set and one id that matches no saved set, so nothing is left
         // to add. A list id that doesn't exist ends the same way: the future finishes, with no
         // notification and no write.
         f.harness.state->collections().savedLists = {SavedTradList("l1", "Empty", {"s1", "gone"})};
         ASSERT_TRUE(waitFor(f.player.addSavedListToPlayer("l1", true)));
         ASSERT_TRUE(waitFor(f.player.addSavedListToPlayer("unknown")));
         EXPECT_TRUE(f.player.playerQueue->empty());
         EXPECT_EQ(f.harness.notifications, 0);
         EXPECT_FALSE(f.playerRecordsWritten());
     }},
    {"ASavedSetPlayedNowBecomesCurrentAndOpensThePage",
     [](QueueFixture& f) {
         f.queueOf(1, 0);
         f.harness.state->collections().savedSets = {SavedTradSet("s1", f.setOf({1, 2}, "Evening"))};
         ASSERT_TRUE(waitFor(f.player.addSavedSetToPlayer("s1", {.openPlayer = true, .playNow = true})));
         // Lets work still pending after the add run before the page and the recorded plays are
         // read.
         QueueFixture::settle();
         ASSERT_EQ(f.titles(), (QStringList{"b0", "Evening"}));
         const PlayerQueueBlock& added = (*f.player.playerQueue)[1];
         EXPECT_EQ(added.sourceType(), PlayerSourceType::set);
         EXPECT_EQ(added.sourceSetId(), "s1");
         EXPECT_EQ(f.player.playerQueueItemId, added.id());
         EXPECT_EQ(f.harness.state->settings().page, PlayerState::playbackPage);
         ASSERT_EQ(f.playback.playerPlays.size(), 1u);
         EXPECT_EQ(f.playback.playerPlays[0].set.storedName(), "Evening");
         EXPECT_EQ(f.playback.playerPlays[0].start.startProgress, 0.0);
     }},
    {"FavouritesJoinAtTheEndInTheirOrderOrShuffledWithoutPlaying",
     [](QueueFixture& f) {
         f.queueOf(1, 0);
         for (int tune : {3, 1, 4}) f.harness.state->favorites().toggleFavorite(f.tunes[static_cast<size_t>(tune)]);
         QStringList inOrder;
         // The expected order is read from the favourites themselves, so the test doesn't assume
         // that it equals the order of toggling, 3, 1, 4.
         for (const library::Tune& tune : *f.harness.state->favorites().favoriteTunes()) inOrder.append(tune.title());
         ASSERT_EQ(inOrder.size(), 3);
         ASSERT_TRUE(waitFor(f.player.addFavoritesToPlayer()));
         EXPECT_EQ(f.titles(), QStringList{"b0"} + inOrder);
         EXPECT_EQ((*f.player.playerQueue)[1].sourceType(), PlayerSourceType::favorites);
         ASSERT_TRUE(waitFor(f.player.addFavoritesToPlayer(true)));
         // The first four titles are b0 and the three favourites added in order, so the shuffled
         // batch starts at index 4. A shuffle has no fixed result, so both lists are sorted and
         // only their members are compared. Sorting inOrder has to wait until the ordered batch
         // has been checked.
         QStringList shuffled = f.titles().mid(4);
         std::sort(shuffled.begin(), shuffled.end());
         std::sort(inOrder.begin(), inOrder.end());
         EXPECT_EQ(shuffled, inOrder);
         EXPECT_EQ(f.player.playerQueueItemId, "b0");
         EXPECT_TRUE(f.playback.playerPlays.empty());
     }},
    {"ABlockOfThreeWithOneUnavailableCountsThreeAndOne",
     [](QueueFixture& f) {
         f.useQueue({playerBlock("b0", {f.tunes[0], blankTune("Blank"), f.tunes[1]})}, "b0");
         // The total includes the blank tune: three entries, one of them unavailable, not two and
         // one.
         EXPECT_EQ(f.player.playerQueueTuneCount(), 3);
         EXPECT_EQ(f.player.playerUnavailableTuneCount(), 1);
     }},
    {"RemovingABlockThatIsNotCurrentKeepsThePlace",
     [](QueueFixture& f) {
         f.useQueue({playerBlock("b0", {f.tunes[0]}), playerBlock("b1", {f.tunes[1]}),
                     playerBlock("b2", {f.tunes[2], f.tunes[3]})},
                    "b2");
         // A tune index and position other than zero make a reset visible. Removing b0 moves b2
         // from index 2 to 1, while the place inside b2 stays at entry 1, position 0.4.
         f.player.playerTuneIndex = 1;
         f.player.setPlayerPosition(0.4);
         ASSERT_TRUE(waitFor(f.player.removePlayerBlock(0)));
         EXPECT_EQ(f.ids(), (QStringList{"b1", "b2"}));
         EXPECT_EQ(f.player.playerQueueItemId, "b2");
         EXPECT_EQ(f.player.playerBlockIndex, 1);
         EXPECT_EQ(f.player.playerTuneIndex, 1);
         EXPECT_EQ(f.player.playerPosition(), 0.4);
     }},
    {"RemovingTheCurrentBlockInShuffleOrderTakesTheNextPlayableBlockOfTheOrder",
     [](QueueFixture& f) {
         f.useQueue({playerBlock("b0", {f.tunes[0]}), playerBlock("b1", {blankTune("Blank")}),
                     playerBlock("b2", {f.tunes[2]}), playerBlock("b3", {f.tunes[3]})},
                    "b0");
         f.player.playerOrderMode = PlayerOrderMode::shuffleSets;
         // In this order b0 is followed by b1, which can't play, and then by b3. Queue order would
         // have led to b2, so landing on b3 shows that the shuffle order was used. The new block
         // starts at position 0, and b0 leaves the order as well.
         f.player.playerShuffleOrder = sharedPlayerList<QString>({"b2", "b0", "b1", "b3"});
         f.player.playerTuneIndex = 0;
         f.player.setPlayerPosition(0.5);
         ASSERT_TRUE(waitFor(f.player.removePlayerBlock(0)));
         EXPECT_EQ(f.player.playerQueueItemId, "b3");
         EXPECT_EQ(f.player.playerPosition(), 0.0);
         EXPECT_EQ(*f.player.playerShuffleOrder, (std::vector<QString>{"b2", "b1", "b3"}));
         // Last in the order: round to the first block of the order that can play.
         ASSERT_TRUE(waitFor(f.player.removePlayerBlock(f.player.playerBlockIndex)));
         EXPECT_EQ(f.player.playerQueueItemId, "b2");
     }},
    {"RemovingThePausedPlayingBlockHandsItsTakeToTheSuccessorPaused",
     [](QueueFixture& f) {
         f.useQueue({playerBlock("b0", {f.tunes[0]}), playerBlock("b1", {blankTune("Blank"), f.tunes[1]})},
                    "b0");
         // The removed block owns a paused take, so the successor must get one that starts paused.
         // Its first entry is blank, hence the start at tune index 1.
         f.playing(PlaybackStatus::paused);
         ASSERT_TRUE(waitFor(f.player.removePlayerBlock(0)));
         QueueFixture::settle();
         EXPECT_EQ(f.player.playerQueueItemId, "b1");
         ASSERT_EQ(f.playback.playerPlays.size(), 1u);
         EXPECT_TRUE(f.playback.playerPlays[0].start.startPaused);
         EXPECT_EQ(f.playback.playerPlays[0].start.startTuneIndex, 1);
         EXPECT_TRUE(f.player.playerActive);
     }},
    {"RemovingThePlayingBlockWithNothingElsePlayableStopsWithAWarning",
     [](QueueFixture& f) {
         f.useQueue({playerBlock("b0", {f.tunes[0]}), playerBlock("b1", {blankTune("Blank")})}, "b0");
         f.playing();
         // The remaining block has only a blank tune. It still becomes the current block, but
         // playback is stopped once, the player gives up its take and a warning is raised.
         ASSERT_TRUE(waitFor(f.player.removePlayerBlock(0)));
         EXPECT_FALSE(f.player.playerActive);
         EXPECT_EQ(f.playback.stops, 1);
         EXPECT_TRUE(f.harness.state->health().warnings().contains(
             QString::fromUtf16(PlayerState::noPlayableEntry)));
         EXPECT_EQ(f.player.playerQueueItemId, "b1");
         EXPECT_TRUE(f.playback.playerPlays.empty());
     }},
    {"ATempoChangeAgainstAReferenceOfOtherTunesIsRefused",
     [](QueueFixture& f) {
         f.useQueue({playerBlock("b0", {f.tunes[0], f.tunes[1]})}, "b0");
         const TradSet before = f.player.playerQueue->front().set();
         // The reference set names tunes 0 and 2 where the block holds 0 and 1, so the change is
         // refused. The second attempt targets entry 0, whose tune does match, but its reference
         // has one entry against two and is refused too.
         const QFuture<bool> refused =
             f.player.setPlayerItemBpm("b0", f.setOf({0, 2}), std::nullopt, 100);
         // Waiting goes through a QFuture<void> made from the result future. Both share one state,
         // so the bool can be read from the original afterwards.
         ASSERT_TRUE(waitFor(QFuture<void>(refused)));
         EXPECT_FALSE(refused.result());
         const QFuture<bool> shorter = f.player.setPlayerItemBpm("b0", f.setOf({0}), 0, 100);
         ASSERT_TRUE(waitFor(QFuture<void>(shorter)));
         EXPECT_FALSE(shorter.result());
         // Compared as JSON against a copy taken beforehand, so a change to any stored value of
         // the set would show, not just one to the tempo.
         EXPECT_EQ(f.player.playerQueue->front().set().toJson(), before.toJson());
         EXPECT_EQ(f.harness.notifications, 0);
     }},
};

// Registers one test per row and uses the row's name in place of an index, so a failure names its
// case.
INSTANTIATE_TEST_SUITE_P(Rows, QueueEditing, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Changes to the playing block ----

class LiveChanges : public ::testing::Test, protected QueueFixture {
protected:
    /// Block "b0" of an imported tune without a compiled score, then two reels of 32 and 24
    /// quarters, each played twice; the player owns its take, `status`, in the second pass of
    /// the third entry, 2 s after that pass began.
    void playingThirdEntry(PlaybackStatus status) {
        // Rebuilding the queue also restores the repeats, so a test may call this again after an
        // edit.
        useQueue({playerBlock("b0", {state::testing::importedTune("Own", "own"), tunes[0], tunes[1]})},
                 "b0");
        scoreMap(tunes[0], 32);
        scoreMap(tunes[1], 24);
        playing(status);
        player.playerTuneIndex = 2;
        // The segment agrees with playerTuneIndex: entry 2, pass 2 of 2. It began at 20000 ms and
        // the position is 22000 ms, which puts the player 2000 ms into the pass.
        playback::PlaybackSegment segment;
        segment.entryIndex = 2;
        segment.pass = 2;
        segment.repeats = 2;
        segment.startMilliseconds = 20000;
        segment.endMilliseconds = 30000;
        playback.segment = std::make_shared<const playback::PlaybackSegment>(segment);
        playback.position = 22000;
    }
    // The duration is the only field given, in quarters. Maps are keyed by asset path; the
    // imported tune gets none here and so adds no length to the arrangement.
    void scoreMap(const library::Tune& tune, double quarters) {
        harness.scoreAssets->scoreMaps[tune.assetPath()] = std::make_shared<const nlohmann::ordered_json>(
            nlohmann::ordered_json{{"duration", quarters}});
    }
    // Runs before the inherited fixture is torn down, so pending work still finds the player
    // alive, even when an ASSERT ended the test early.
    ~LiveChanges() override { settle(); }
};

TEST_F(LiveChanges, NewRepeatsRestartThePlayingBlockAtTheSameMusicalPlace) {
    for (const PlaybackStatus status : {PlaybackStatus::paused, PlaybackStatus::playing}) {
        // Both records are emptied because the loop reuses one fixture; otherwise the second round
        // would also count the first round's play and score requests.
        playback.playerPlays.clear();
        harness.scoreAssets->scoreRequests.clear();
        playingThirdEntry(status);
        // Read before the edit, since the 2 s played so far convert to quarters at the tempo of
        // the interrupted take.
        const int quarterBpm = player.playerQueue->front().set().bpm();
        ASSERT_TRUE(waitFor(player.setPlayerTuneRepeats("b0", 1, 3)));
        settle();
        EXPECT_EQ(repeatsOf(0), (std::vector<int>{2, 3, 2}));
        // Only the entries with a compiled score make the arrangement: three passes of the
        // first reel and one of the second come before the place, 2 s into the pass.
        EXPECT_EQ(harness.scoreAssets->scoreRequests,
                  (QStringList{tunes[0].assetPath(), tunes[1].assetPath()}));
        ASSERT_EQ(playback.playerPlays.size(), 1u);
        ASSERT_TRUE(playback.playerPlays[0].start.startScoreQuarter);
        // The extra pass shifts the place by 32 quarters: 2 * 32 + 24 = 88 quarters before the
        // current pass become 3 * 32 + 24 = 120. At 90 bpm, for example, the 2000 ms add 3
        // quarters, giving 123.
        EXPECT_NEAR(*playback.playerPlays[0].start.startScoreQuarter,
                    3 * 32 + 24 + 2000.0 * quarterBpm / 60000.0, 1e-9);
        EXPECT_EQ(playback.playerPlays[0].start.startPaused, status == PlaybackStatus::paused);
    }
}

TEST_F(LiveChanges, ANewTempoReachesThePlayingTakeWithoutARestart) {
    playingThirdEntry(PlaybackStatus::playing);
    // The reference is the block's own set, so its tunes match and the change is accepted. It is a
    // copy, kept to compare with the set after the edit.
    const TradSet shown = player.playerQueue->front().set();
    const QFuture<bool> applied = player.setPlayerItemBpm("b0", shown, std::nullopt, 100);
    ASSERT_TRUE(waitFor(QFuture<void>(applied)));
    EXPECT_TRUE(applied.result());
    ASSERT_EQ(playback.liveTempos.size(), 1u);
    // The playing take receives exactly the set now stored in the queue. The next check rules out
    // that both are merely the unchanged set.
    EXPECT_EQ(playback.liveTempos[0].toJson(), player.playerQueue->front().set().toJson());
    EXPECT_NE(player.playerQueue->front().set().toJson(), shown.toJson());
    EXPECT_TRUE(playback.playerPlays.empty());
    EXPECT_TRUE(playerRecordsWritten());
}

// ---- Durability ----

TEST(PlayerQueueDurability, AnEditWhoseWriteIsRefusedLeavesThePreviousRecords) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // Declared outside the inner block because the writer holds a reference to it; it must outlive
    // the store that uses the writer.
    bool refuse = false;
    const config::JsonPreferenceStore::FileWriter writer =
        [&refuse, atomic = config::JsonPreferenceStore::atomicFileWriter()](
            const QString& file, const QByteArray& bytes, QString& error) {
            // Until the switch is thrown, writes go through the store's own atomic writer, so the
            // first records really reach the disk.
            if (!refuse) return atomic(file, bytes, error);
            error = QStringLiteral("disk full");
            return false;
        };
    {
        QueueFixture edited;
        // The file store goes in before the queue is built, so that later writes land in the file.
        edited.harness.useStore(std::make_shared<config::JsonPreferenceStore>(path, writer));
        edited.queueOf(3, 1);
        // Saves b0, b1, b2 with b1 current while writes still succeed. This has to finish before
        // `refuse` is set, or there would be no earlier records to fall back on.
        ASSERT_TRUE(waitFor(edited.player.persistPlayerState()));
        refuse = true;
        edited.player.movePlayerBlock(0, 2);
        // The edit stays in memory; nothing retries the write.
        EXPECT_EQ(edited.ids(), (QStringList{"b1", "b2", "b0"}));
        // Gives the refused write time to happen before the inner block ends and the file is read
        // again.
        QueueFixture::settle();
    }
    // Stands for a restart: a new fixture opens the same path with the store's default writer and
    // knows only what is on disk. It finds the order from before the move, b1 at index 1, and
    // raises no warning.
    QueueFixture restarted;
    restarted.harness.useStore(std::make_shared<config::JsonPreferenceStore>(path));
    restarted.player.restorePlayerState();
    EXPECT_EQ(restarted.ids(), (QStringList{"b0", "b1", "b2"}));
    EXPECT_EQ(restarted.player.playerQueueItemId, "b1");
    EXPECT_EQ(restarted.player.playerBlockIndex, 1);
    EXPECT_TRUE(restarted.harness.state->health().warnings().isEmpty());
}

}  // namespace
}  // namespace reelvane::player::queue_editing_tests
