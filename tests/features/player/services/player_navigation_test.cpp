/*
 * Drives the player's navigation against a fake playback controller and checks which takes it
 * starts, what it stores and what it shows. A typical test puts a queue of small blocks in place,
 * sets modes and cursors directly, calls a player method and waits for its future and the events
 * it queued. It then compares the player's own fields with the starts, seeks and stops that the
 * fake recorded. The fake also plays the other side: tests give it a plan, a position or a pending
 * start, or let it complete a take, which makes the player move on.
 */
#include <gtest/gtest.h>

#include <QPromise>

#include <chrono>
#include <initializer_list>
#include <tuple>
#include <memory>
#include <optional>
#include <vector>

#include "core/config/preference_keys.h"
#include "core/foundation/errors.h"
#include "core/playback/playback_segment.h"
#include "features/player/services/player_state.h"
#include "support/log_capture.h"
#include "support/state/library_tunes.h"
#include "support/state/player_blocks.h"
#include "support/state/state_fakes.h"

namespace reelvane::player {
namespace {

using library::Tune;
using playback::PlaybackStatus;
using state::testing::blankTune;
using state::testing::FakePlayback;
using state::testing::playerBlock;
using state::testing::RecordingPreferenceStore;
using state::testing::StateHarness;
using state::testing::waitFor;

/// An entry of a test block: a playable tune, or `blank` for one that cannot be played.
constexpr int blank = -1;

class PlayerNavigationTest : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in the order they are declared, and the
    // three after it are taken from it. The test framework builds a new fixture for each test, so
    // no queue or recorded call carries over.
    StateHarness harness;
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
    FakePlayback& playback = *harness.playback;
    PlayerState& player = harness.state->player();
    // Six playable tunes, so the entries given to `block` must be 0 to 5 or `blank`; the index is
    // not checked.
    const std::vector<Tune> tunes = state::testing::numberedCatalogue(6);

    // The player has to hold the controller for these tests; in practice mode its now-playing
    // display is cleared, as one of them shows.
    PlayerNavigationTest() { harness.state->practice().mainMode = state::MainMode::player; }

    /// Block `id` of the catalogue tunes at `entries` (`blank` for an unplayable one), with
    /// the entry ids "<id><i>".
    PlayerQueueBlock block(const QString& id, std::initializer_list<int> entries) const {
        std::vector<Tune> chosen;
        std::vector<QString> ids;
        for (int entry : entries) {
            // `blank` is -1, so it has to be sorted out before the cast, which would turn it into
            // a huge index.
            chosen.push_back(entry == blank ? blankTune(QStringLiteral("Blank"))
                                            : tunes[static_cast<std::size_t>(entry)]);
            // The size is read before the id is added, so numbering starts at 0 and follows the
            // place in the block, not the catalogue: block("B", {blank, 1, 2}) has the ids B0, B1
            // and B2.
            ids.push_back(id + QString::number(ids.size()));
        }
        return playerBlock(id, chosen, ids);
    }

    /// Makes `blocks` the queue, the first one current.
    void queue(std::vector<PlayerQueueBlock> blocks) {
        // The queue is a shared pointer to a constant vector, so a change means putting a new
        // vector in place; whoever still holds the old pointer keeps the old queue.
        player.playerQueue = std::make_shared<const std::vector<PlayerQueueBlock>>(std::move(blocks));
        // The id is read from the stored queue because `blocks` has been moved from. An empty
        // queue has no front and leaves the selection as it was.
        if (!player.playerQueue->empty()) player.selectPlayerBlock(player.playerQueue->front().id());
    }

    /// Waits for `future` and the steps it queued.
    void run(const QFuture<void>& future) {
        // A failed ASSERT leaves this helper alone: `settle` is skipped, but the calling test goes
        // on.
        ASSERT_TRUE(waitFor(future));
        settle();
    }
    static void settle() {
        // An event being handled can queue another, so the loop makes several rounds. Their number
        // is fixed, so it cannot hang, but a longer chain of steps would need more of them.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }

    int stateWrites() const {
        // Counts the writes, not the distinct keys: saving the same state twice raises the number
        // by two.
        return static_cast<int>(store->writtenKeys().count(QString::fromLatin1(config::keys::playerState)));
    }
    // Needs at least one recorded start, since `back` on an empty list is undefined; tests that
    // may see none check the count first.
    const FakePlayback::PlayerSetStart& lastStart() const { return playback.playerPlays.back().start; }

    /// A plan of one segment per entry of `count` entries, each 10 s long, and a take of
    /// their length positioned at `positionMs`.
    void planEntries(int count, double positionMs) {
        // With count 3 the segments are 0-10, 10-20 and 20-30 s and the take lasts 30 s, so
        // position 15000 lies in entry 1 at progress 0.5. The music ends with the take, leaving no
        // ending phase. Count 0 gives an empty plan of length 0, a take without a timeline. Tests
        // call this after starting the take, to describe the one that is running.
        playback.plan.clear();
        for (int i = 0; i < count; ++i) {
            playback::PlaybackSegment segment;
            segment.entryIndex = i;
            segment.startMilliseconds = 10000 * i;
            segment.endMilliseconds = 10000 * (i + 1);
            playback.plan.push_back(segment);
        }
        playback.duration = 10000.0 * count;
        playback.musicEnd = playback.duration;
        playback.position = positionMs;
    }
    bool warned() const {
        return harness.state->health().warnings().contains(
            QString::fromUtf16(PlayerState::noPlayableEntry));
    }
};

// ---- Starting a block ----

TEST_F(PlayerNavigationTest, APlayedBlockBecomesCurrentAndStartsAtItsFirstPlayableEntry) {
    queue({block("A", {0}), block("B", {blank, 1, 2})});
    // B stands in the play-next list twice. Starting it must take out both places and leave A.
    player.playerPriorityNextIds = std::make_shared<const std::vector<QString>>(
        std::vector<QString>{"B", "A", "B"});
    // Just the flag is raised, no preview really runs. The start has to clear it and raise the
    // generation by one.
    harness.state->previews().previewing = true;
    const int previewGeneration = harness.state->previews().previewGeneration;

    run(player.playPlayerBlock(1));
    EXPECT_EQ(player.playerQueueItemId, "B");
    EXPECT_EQ(player.playerBlockIndex, 1);
    // Entry 0 of B is blank, so the start moves on to entry 1, and the plan remembers that entry
    // and not the one first tried.
    EXPECT_EQ(player.playerTuneIndex, 1);
    EXPECT_EQ(player.playerPlanStartTuneIndex, 1);
    EXPECT_FALSE(player.playerPlanTuneOnly);
    EXPECT_TRUE(player.playerActive);
    EXPECT_EQ(*player.playerPriorityNextIds, std::vector<QString>{"A"});
    EXPECT_FALSE(harness.state->previews().previewing) << "a running preview is abandoned";
    EXPECT_EQ(harness.state->previews().previewGeneration, previewGeneration + 1);
    ASSERT_EQ(playback.playerPlays.size(), 1u);
    EXPECT_EQ(lastStart().startTuneIndex, 1);
    // No stop entry means that the take runs on to the end of the block.
    EXPECT_EQ(lastStart().stopAfterTuneIndex, std::nullopt);
    ASSERT_FALSE(harness.nowPlaying->published.empty());
    EXPECT_EQ(harness.nowPlaying->published.back().first, tunes[1].title());
    EXPECT_EQ(stateWrites(), 1);

    // A start inside the take lets the progress decide where to begin.
    run(player.playPlayerBlock(1, {.startProgress = 0.4, .startQuarter = 12.0}));
    // Progress 0.4 already fixes the place, so the start entry is left empty; a given entry would
    // be a second, competing answer.
    EXPECT_EQ(lastStart().startTuneIndex, std::nullopt);
    EXPECT_EQ(lastStart().startProgress, 0.4);
    EXPECT_EQ(lastStart().startScoreQuarter, 12.0);
}

TEST_F(PlayerNavigationTest, TheTakePlanFollowsTheStartEntryAndTheRepeatMode) {
    // Each case plays the block {blank, blank, 3}, where entry 2 is the one playable entry. A
    // whole-set start at entry 1 therefore moves on to 2, while a request for entry 1 alone has
    // nowhere to go and ends in the warning.
    const struct {
        const char* name;
        PlayerRepeatMode mode;
        PlayerState::PlayStart start;
        std::optional<int> played;  ///< none: the warning and a stop
        bool oneTune;
    } cases[] = {
        {"whole set from the start entry", PlayerRepeatMode::repeatQueue, {.startTuneIndex = 2}, 2, false},
        {"past an unplayable start entry", PlayerRepeatMode::sequential, {.startTuneIndex = 1}, 2, false},
        {"one tune asked for", PlayerRepeatMode::repeatSet, {.tuneOnly = 2}, 2, true},
        {"one unplayable tune asked for", PlayerRepeatMode::repeatSet, {.tuneOnly = 1}, std::nullopt, true},
        {"repeat track loops the start entry", PlayerRepeatMode::repeatTrack, {.startTuneIndex = 2}, 2, true},
        // Without a start entry a looping take is entry 0 alone, even when it cannot play.
        {"repeat track without a start entry", PlayerRepeatMode::repeatTrack, {}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The queue and the loop entry are set anew for each case, as the fixture is shared by all
        // of them and a loop left by one case would steer the next.
        queue({block("A", {blank, blank, 3})});
        player.playerRepeatMode = c.mode;
        player.playerLoopEntryId.reset();
        // The fake keeps recording across the cases, so each one is measured against the counts
        // taken just before its start.
        const std::size_t plays = playback.playerPlays.size();
        const int stops = playback.stops;
        run(player.playPlayerBlock(0, c.start));
        if (!c.played) {
            EXPECT_EQ(playback.playerPlays.size(), plays);
            EXPECT_EQ(playback.stops, stops + 1);
            EXPECT_FALSE(player.playerActive);
            EXPECT_TRUE(warned());
            continue;
        }
        ASSERT_EQ(playback.playerPlays.size(), plays + 1);
        EXPECT_EQ(lastStart().startTuneIndex, c.played);
        // A one-tune take stops after the entry it starts with; a whole-set take has no stop
        // entry.
        EXPECT_EQ(lastStart().stopAfterTuneIndex, c.oneTune ? c.played : std::nullopt);
        EXPECT_EQ(player.playerPlanTuneOnly, c.oneTune);
        // The loop remembers an entry id and not an index, so it can still be found, or found
        // missing, after the block is edited. "A2" is place 2 of block A.
        EXPECT_EQ(player.playerLoopEntryId,
                  c.mode == PlayerRepeatMode::repeatTrack ? std::optional<QString>("A2")
                                                          : std::nullopt);
    }
}

TEST_F(PlayerNavigationTest, AStartOutsideTheQueueOrTheBlockChangesNothing) {
    queue({block("A", {0, 1})});
    // The pairs are a block before the first, a block after the last, and entry 2 of a block whose
    // entries are 0 and 1. Each is turned away without a start, a notification or a write.
    for (const auto& [index, entry] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, 2}}) {
        const int notifications = harness.notifications;
        run(player.playPlayerBlock(index, {.startTuneIndex = entry}));
        EXPECT_TRUE(playback.playerPlays.empty());
        EXPECT_EQ(harness.notifications, notifications);
        EXPECT_EQ(stateWrites(), 0);
    }
}

TEST_F(PlayerNavigationTest, OnlyTheNewestOfTwoQuickStartsNotifiesAndWrites) {
    queue({block("A", {0}), block("B", {1})});
    QPromise<void> slow;
    slow.start();
    // The first start is kept pending by a promise that the test finishes later.
    playback.onPlay = [&slow] { return slow.future(); };
    const QFuture<void> first = player.playPlayerBlock(0);
    // Taking the hook away gives the second start the fake's usual behaviour. This works because
    // the hook is consulted during the call to `playPlayerBlock`, not afterwards.
    playback.onPlay = nullptr;
    run(player.playPlayerBlock(1));
    const int writes = stateWrites();
    const int notifications = harness.notifications;
    EXPECT_EQ(writes, 1);

    // The first start now ends after the second has taken over. Its remaining steps must notice
    // this: a further write or notification would bring block A back over B.
    slow.finish();
    run(first);
    EXPECT_EQ(stateWrites(), writes);
    EXPECT_EQ(harness.notifications, notifications);
    EXPECT_EQ(player.playerQueueItemId, "B");
    EXPECT_TRUE(player.playerActive);
}

TEST_F(PlayerNavigationTest, ATakeThatDidNotStartLeavesThePlayerInactive) {
    queue({block("A", {0})});
    // The future succeeds but the status does not turn to playing. So the player has to judge by
    // the status whether it is active, not by the end of the future; the state is still saved
    // once.
    playback.onPlay = [] { return QtFuture::makeReadyFuture(); };  // stays idle
    run(player.playPlayerBlock(0));
    EXPECT_FALSE(player.playerActive);
    EXPECT_EQ(stateWrites(), 1);
}

TEST_F(PlayerNavigationTest, ABlockEditedWhileItsTakeLoadedGetsItsNewTempoLive) {
    queue({block("A", {0, 1})});
    QPromise<void> loading;
    loading.start();
    playback.onPlay = [&loading] { return loading.future(); };
    const QFuture<void> started = player.playPlayerBlock(0);
    // The edit changes the name of the set, which makes it visible below which version reached the
    // controller: the edited one, not the one the take was started with.
    const PlayerQueueBlock edited = player.playerQueue->front().withSet(
        player.playerQueue->front().set().copyWith({.name = QStringLiteral("Faster")}));
    player.playerQueue = std::make_shared<const std::vector<PlayerQueueBlock>>(
        std::vector<PlayerQueueBlock>{edited});
    // With its own hook in place the fake does not turn to playing by itself. The status must be
    // set before the promise is finished, or the player would find an idle take, as in the test
    // above.
    playback.playbackStatus = PlaybackStatus::playing;
    loading.finish();
    run(started);
    ASSERT_EQ(playback.liveTempos.size(), 1u);
    EXPECT_EQ(playback.liveTempos.front().name(), "Faster");
}

// ---- Previous and next ----

TEST_F(PlayerNavigationTest, PreviousRestartsAnEntryPastThreeSecondsElseGoesBackOnePlayableEntry) {
    // At 23.5 s entry 2 has run for 3.5 s, so it restarts by a seek to its beginning, 20 s of 30
    // s. At 23.0 s it has run for exactly 3 s, which is not past the limit, so the player goes
    // back, over the blank entry 1, to entry 0.
    const struct {
        double positionMs;  ///< in entry 2, which starts at 20 s
        std::optional<double> seek;
        std::optional<int> played;
    } cases[] = {{23500.0, 20000.0 / 30000.0, std::nullopt}, {23000.0, std::nullopt, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.positionMs);
        queue({block("A", {0, blank, 2})});
        run(player.playPlayerBlock(0, {.startTuneIndex = 2}));
        planEntries(3, c.positionMs);
        playback.seeks.clear();
        const std::size_t plays = playback.playerPlays.size();
        run(player.previousPlayerBlock());
        if (c.seek) {
            ASSERT_EQ(playback.seeks.size(), 1u);
            EXPECT_DOUBLE_EQ(playback.seeks.front(), *c.seek);
            // A restart is a seek within the running take; no new take may be started for it.
            EXPECT_EQ(playback.playerPlays.size(), plays);
        } else {
            ASSERT_EQ(playback.playerPlays.size(), plays + 1);
            EXPECT_EQ(lastStart().startTuneIndex, c.played) << "the blank entry is passed over";
            EXPECT_FALSE(lastStart().startPaused);
        }
    }
}

TEST_F(PlayerNavigationTest, PreviousOnTheFirstPlayableEntryOfTheQueueRestartsIt) {
    for (const bool timeline : {true, false}) {
        SCOPED_TRACE(timeline);
        // Entry 0 of A is blank, so entry 1 is the first playable one of the queue and nothing
        // lies before it.
        queue({block("A", {blank, 1}), block("B", {2})});
        player.playerRepeatMode = PlayerRepeatMode::repeatQueue;
        run(player.playPlayerBlock(0));
        // At 10.5 s entry 1 has run for half a second, which would normally mean going back. With
        // the plan of 20 s the seek goes to 10 / 20 = 0.5; without a plan the start of the entry
        // is unknown and the seek goes to 0.
        planEntries(timeline ? 2 : 0, 10500.0);
        playback.seeks.clear();
        const std::size_t plays = playback.playerPlays.size();
        run(player.previousPlayerBlock());
        EXPECT_EQ(playback.playerPlays.size(), plays) << "no wrap-around to the last block";
        ASSERT_EQ(playback.seeks.size(), 1u);
        EXPECT_DOUBLE_EQ(playback.seeks.front(), timeline ? 0.5 : 0.0);
    }
}

TEST_F(PlayerNavigationTest, PreviousInShuffleOrderWalksBackTheHistoryPastCursorsThatAreGone) {
    queue({block("A", {0, 1}), block("B", {2})});
    player.playerOrderMode = PlayerOrderMode::shuffleSets;
    player.selectPlayerBlock("B");
    // The history is read from its end: block A has no entry "missing", block "gone" is not in the
    // queue, and "A1" is found, which is index 1 of A. Cursors that lead nowhere are dropped with
    // the one used, so the list ends empty.
    player.playerHistory = std::make_shared<const std::vector<PlayerCursor>>(std::vector<PlayerCursor>{
        {"A", "A1"}, {"gone", "x0"}, {"A", "missing"}});
    run(player.previousPlayerBlock());
    EXPECT_TRUE(player.playerHistory->empty());
    EXPECT_EQ(player.playerQueueItemId, "A");
    EXPECT_EQ(lastStart().startTuneIndex, 1);
    EXPECT_TRUE(lastStart().startPaused) << "the player did not own playback";
}

TEST_F(PlayerNavigationTest, NextWhilePausedLoadsPausedAndNextAfterACompletedTakePlays) {
    queue({block("A", {0, 1}), block("B", {2})});
    run(player.playPlayerBlock(0));
    run(player.togglePlayerPlayback());
    ASSERT_EQ(playback.status(), PlaybackStatus::paused);
    run(player.nextPlayerBlock());
    EXPECT_EQ(lastStart().startTuneIndex, 1);
    EXPECT_TRUE(lastStart().startPaused);

    // The relay hands the completed take on: the next block plays.
    playback.settle(PlaybackStatus::playing);
    // The relay reacts to a take that completes by itself, hence the change to playing first. The
    // fake's `settle` sets a status, while the fixture's `settle` below lets queued events run.
    playback.completeTake();
    settle();
    EXPECT_EQ(player.playerQueueItemId, "B");
    EXPECT_FALSE(lastStart().startPaused);
    EXPECT_TRUE(player.playerActive);
    // Two moves, two cursors: one for the entry left by the manual next, and A1, left when its
    // take was completed.
    ASSERT_EQ(player.playerHistory->size(), 2u);
    EXPECT_EQ(player.playerHistory->back(), PlayerCursor("A", "A1"));
}

TEST_F(PlayerNavigationTest, NextTakesThePlayNextBlocksFirstDroppingTheCurrentAndTheGone) {
    queue({block("A", {0}), block("B", {1}), block("C", {2})});
    // A is the current block and "gone" is not in the queue, so both are dropped on the way to C.
    // B stays in the list and is the next upcoming block, index 1.
    player.playerPriorityNextIds = std::make_shared<const std::vector<QString>>(
        std::vector<QString>{"A", "gone", "C", "B"});
    run(player.nextPlayerBlock());
    EXPECT_EQ(player.playerQueueItemId, "C");
    EXPECT_EQ(*player.playerPriorityNextIds, std::vector<QString>{"B"});
    EXPECT_EQ(player.upcomingPlayerBlockIndex(), 1);
}

TEST_F(PlayerNavigationTest, ACompletedLastTakeFinishesTheQueueWithoutStoppingTheController) {
    queue({block("A", {0}), block("B", {1})});
    player.playerRepeatMode = PlayerRepeatMode::sequential;
    run(player.playPlayerBlock(1));
    playback.completeTake();
    settle();
    EXPECT_FALSE(player.playerActive);
    // The take has ended by itself, so there is nothing to stop. A finish by hand, tested further
    // down, does stop the take.
    EXPECT_EQ(playback.stops, 0);
    EXPECT_EQ(player.playerQueueItemId, "B") << "the next play starts the last block again";
    EXPECT_EQ(playback.playerPlays.size(), 1u);
}

TEST_F(PlayerNavigationTest, ANextTakeThatFailsToStartAfterACompletedOneIsLogged) {
    queue({block("A", {0}), block("B", {1})});
    run(player.playPlayerBlock(0));
    // Set after the first start, so it is the start of block B that fails.
    playback.onPlay = [] {
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(StateError("synth gone")));
    };
    // The start follows from a completed take and no caller waits for its result, so its failure
    // has to show in the log. The capture must exist before the take completes.
    reelvane::testing::QtLogCapture log;
    playback.completeTake();
    settle();
    EXPECT_EQ(player.playerQueueItemId, "B");
    EXPECT_FALSE(player.playerActive);
    EXPECT_TRUE(log.contains(QStringLiteral("ReelVane player could not go on: synth gone")));
}

TEST_F(PlayerNavigationTest, TheNowPlayingDisplayHearsOfChangesOnlyUnlessForced) {
    queue({block("A", {0, 1})});
    // A reference, not a copy, so it shows the entries that are added later.
    std::vector<std::pair<std::optional<QString>, std::optional<PlaybackStatus>>>& published =
        harness.nowPlaying->published;
    player.syncPlayerNowPlaying();
    EXPECT_TRUE(published.empty()) << "nothing shown, nothing to clear";
    run(player.playPlayerBlock(0));
    const std::size_t shown = published.size();
    EXPECT_EQ(published.back(), std::pair(std::optional(tunes[0].title()),
                                          std::optional(PlaybackStatus::playing)));
    player.syncPlayerNowPlaying();
    EXPECT_EQ(published.size(), shown);
    // A changed index gives another title, and this difference is what lets the next sync publish;
    // the sync before it had nothing new to tell.
    player.playerTuneIndex = 1;
    player.syncPlayerNowPlaying();
    ASSERT_EQ(published.size(), shown + 1);
    EXPECT_EQ(published.back().first, tunes[1].title());

    // Practice takes the controller: the display is cleared once.
    harness.state->practice().mainMode = state::MainMode::practice;
    player.syncPlayerNowPlaying();
    player.syncPlayerNowPlaying();
    // Two syncs add a single entry, the one without a title that clears the display.
    ASSERT_EQ(published.size(), shown + 2);
    EXPECT_EQ(published.back().first, std::nullopt);
}

TEST_F(PlayerNavigationTest, TheHistoryKeepsTheLastFiftyCursors) {
    std::vector<PlayerQueueBlock> blocks;
    // The catalogue has 6 tunes, so `i % 6` reuses them. The ids run from "0-" to "59-", enough
    // blocks for 55 moves without reaching the end.
    for (int i = 0; i < 60; ++i) blocks.push_back(block(QString::number(i) + "-", {i % 6}));
    queue(std::move(blocks));
    // The moves leave blocks 0 to 54, that is 55 cursors. The limit of 50 drops the oldest five, 0
    // to 4, so the history runs from "5-" to "54-".
    for (int i = 0; i < 55; ++i) run(player.nextPlayerBlock());
    ASSERT_EQ(player.playerHistory->size(), PlayerState::historyLimit);
    EXPECT_EQ(player.playerHistory->front().queueItemId(), "5-");
    EXPECT_EQ(player.playerHistory->back().queueItemId(), "54-");
}

// ---- Repeat modes and order ----

TEST_F(PlayerNavigationTest, NextOnTheLastTuneOfTheQueueFinishesUnderRepeatTrack) {
    queue({block("A", {0}), block("B", {1, 2})});
    player.playerRepeatMode = PlayerRepeatMode::repeatTrack;
    // Entry 1 of B is the last tune of the queue. A next by hand leaves the loop instead of
    // repeating the tune, and it does not wrap around to A either, so the queue is finished.
    run(player.playPlayerBlock(1, {.startTuneIndex = 1}));
    const std::size_t plays = playback.playerPlays.size();
    const int writes = stateWrites();
    run(player.nextPlayerBlock());
    EXPECT_EQ(playback.playerPlays.size(), plays);
    EXPECT_FALSE(player.playerActive);
    EXPECT_EQ(playback.status(), PlaybackStatus::idle) << "a manual finish stops the take";
    EXPECT_GE(playback.prefetchCancels, 1);
    EXPECT_EQ(player.playerQueueItemId, "B");
    // The place stays on the tune that was last played, with the position back at the start and
    // saved, so a later play begins this tune from its beginning.
    EXPECT_EQ(player.playerTuneIndex, 1);
    EXPECT_EQ(player.playerPosition(), 0.0);
    EXPECT_GT(stateWrites(), writes);
}

TEST_F(PlayerNavigationTest, ASingleBlockReplaysAtTheEndOfAShuffledRepeatedQueue) {
    queue({block("A", {0})});
    player.setPlayerOrderMode(PlayerOrderMode::shuffleTracks);
    // Shuffling tracks is not kept as a mode of its own: asking for it sets the shuffling of whole
    // sets.
    EXPECT_EQ(player.playerOrderMode, PlayerOrderMode::shuffleSets);
    EXPECT_EQ(*player.playerShuffleOrder, std::vector<QString>{"A"});
    run(player.playPlayerBlock(0));
    run(player.nextPlayerBlock(true));
    ASSERT_EQ(playback.playerPlays.size(), 2u);
    EXPECT_EQ(player.playerQueueItemId, "A");
    EXPECT_TRUE(player.playerActive);
}

TEST_F(PlayerNavigationTest, AShuffledCycleBeginsWithTheBlockThatWasPrepared) {
    queue({block("A", {0}), block("B", {1}), block("C", {2}), block("D", {3})});
    player.setPlayerOrderMode(PlayerOrderMode::shuffleSets);
    const std::vector<QString> order = *player.playerShuffleOrder;
    // The order is drawn, so the test reads it and goes to its last block, where a new cycle is
    // needed to go on.
    player.selectPlayerBlock(order.back());
    // Asking what comes next draws the next cycle and keeps it, with the current block at its
    // head. The answer has to hold until the advance, because the take prepared ahead is for that
    // block.
    const std::optional<int> upcoming = player.upcomingPlayerBlockIndex();
    ASSERT_TRUE(upcoming);
    ASSERT_TRUE(player.playerNextShuffleCycle);
    EXPECT_EQ(player.playerNextShuffleCycle->front(), order.back());
    harness.time.advanceBy(std::chrono::milliseconds(7));  // a new draw would differ
    run(player.nextPlayerBlock(true));
    EXPECT_EQ(player.playerBlockIndex, *upcoming);
    // The advance uses up the kept cycle: it becomes the current order and the pointer is emptied,
    // so the following cycle is drawn afresh.
    EXPECT_EQ(player.playerNextShuffleCycle, nullptr);
    EXPECT_EQ(player.playerShuffleOrder->front(), order.back());

    // Without repeating the queue the end of the order finishes it.
    player.playerRepeatMode = PlayerRepeatMode::sequential;
    player.selectPlayerBlock(player.playerShuffleOrder->back());
    EXPECT_FALSE(player.canAdvancePlayer());
    EXPECT_EQ(player.upcomingPlayerBlockIndex(), std::nullopt);
}

TEST_F(PlayerNavigationTest, NextStopsAtABlockWithoutPlayableEntries) {
    queue({block("A", {0}), block("B", {blank, blank}), block("C", {2})});
    run(player.playPlayerBlock(0));
    // Blank entries are passed over within a block, but a block without any playable entry is not.
    // B becomes the current block and the player stops there with the warning.
    run(player.nextPlayerBlock());
    EXPECT_EQ(player.playerQueueItemId, "B");
    EXPECT_FALSE(player.playerActive);
    EXPECT_TRUE(warned());
    EXPECT_EQ(playback.playerPlays.size(), 1u) << "C does not play";
}

TEST_F(PlayerNavigationTest, ACompletedLoopWhoseEntryWasRemovedGoesOnUnderRepeatQueue) {
    queue({block("A", {0, 1, 2})});
    player.playerRepeatMode = PlayerRepeatMode::repeatTrack;
    run(player.playPlayerBlock(0, {.startTuneIndex = 1}));
    EXPECT_EQ(player.playerLoopEntryId, "A1");
    // A completed loop plays its entry again.
    run(player.handlePlayerCompletion());
    EXPECT_EQ(lastStart().stopAfterTuneIndex, 1);
    EXPECT_EQ(lastStart().startTuneIndex, 1);

    // Entry A1 leaves the block; the place moves to A0.
    const PlayerQueueBlock old = player.playerQueue->front();
    // Entry 1 is left out of both the entries and the ids. The two lists have to stay the same
    // length and in the same order, as the ids belong to the entries by place.
    const std::vector<set_builder::SetEntry> kept{old.set().entries()[0], old.set().entries()[2]};
    queue({old.withSet(old.set().copyWith({.entries = kept}), std::vector<QString>{"A0", "A2"})});
    player.playerTuneIndex = 0;
    // The loop entry "A1" can no longer be found, so repeating the track has lost its subject. The
    // mode falls back to repeating the queue and the next entry after index 0 is index 1, the
    // former A2, in a take that runs to the block's end.
    run(player.handlePlayerCompletion());
    EXPECT_EQ(player.playerRepeatMode, PlayerRepeatMode::repeatQueue);
    EXPECT_EQ(player.playerLoopEntryId, std::nullopt);
    EXPECT_EQ(lastStart().startTuneIndex, 1);
    EXPECT_EQ(lastStart().stopAfterTuneIndex, std::nullopt);
}

TEST_F(PlayerNavigationTest, RepeatSetPlaysTheBlockAgainFromItsFirstPlayableEntry) {
    queue({block("A", {blank, 1, 2}), block("B", {3})});
    player.playerRepeatMode = PlayerRepeatMode::repeatSet;
    // The take starts at entry 2, but the repeat belongs to the whole set: it begins at entry 1,
    // the first playable one, and block B is not reached.
    run(player.playPlayerBlock(0, {.startTuneIndex = 2}));
    run(player.handlePlayerCompletion());
    EXPECT_EQ(player.playerQueueItemId, "A");
    EXPECT_EQ(lastStart().startTuneIndex, 1);
}

TEST_F(PlayerNavigationTest, SwitchingToRepeatTrackMidTakeRestartsItAtTheSamePlaceEndingAfterTheTune) {
    queue({block("A", {0, 1, 2})});
    run(player.playPlayerBlock(0));
    planEntries(3, 15000.0);
    playback::PlaybackSegment second = playback.plan[1];
    // The segment, the position and the tune index are set separately in the fake and the player,
    // so all three have to name entry 1.
    playback.segment = std::make_shared<const playback::PlaybackSegment>(second);
    player.playerTuneIndex = 1;
    player.setPlayerRepeatMode(PlayerRepeatMode::repeatTrack);
    settle();
    EXPECT_EQ(player.playerLoopEntryId, "A1");
    ASSERT_EQ(playback.playerPlays.size(), 2u);
    // 15 s of 30 s is 0.5. The restart is placed by progress alone, without a start entry, so that
    // the tune goes on where it was; the stop entry is what makes the take end after it.
    EXPECT_DOUBLE_EQ(lastStart().startProgress, 0.5);
    EXPECT_EQ(lastStart().startTuneIndex, std::nullopt);
    EXPECT_EQ(lastStart().stopAfterTuneIndex, 1);
    EXPECT_FALSE(lastStart().startPaused);

    // Leaving the loop mode leaves the one-tune take alone.
    player.setPlayerRepeatMode(PlayerRepeatMode::repeatSet);
    settle();
    EXPECT_EQ(player.playerLoopEntryId, std::nullopt);
    EXPECT_EQ(playback.playerPlays.size(), 2u);
}

TEST_F(PlayerNavigationTest, ThePlayerCanAdvanceEverywhereWhenTheQueueRepeats) {
    EXPECT_FALSE(player.canAdvancePlayer()) << "an empty queue";
    queue({block("A", {0, 1}), block("B", {2})});
    for (const PlayerOrderMode order : {PlayerOrderMode::normal, PlayerOrderMode::shuffleSets}) {
        player.playerOrderMode = order;
        for (const auto& [id, tune] : {std::pair{"A", 0}, std::pair{"A", 1}, std::pair{"B", 0}}) {
            // Selecting the block comes first; the tune index is then set within it.
            player.selectPlayerBlock(id);
            player.playerTuneIndex = tune;
            player.playerRepeatMode = PlayerRepeatMode::repeatQueue;
            EXPECT_TRUE(player.canAdvancePlayer()) << id << tune;
            player.playerRepeatMode = PlayerRepeatMode::sequential;
            if (order == PlayerOrderMode::normal) {
                // A is followed by B, so both of its entries can advance; B is the last block and
                // its one entry cannot. Under shuffling the answer depends on the order, so it is
                // not checked. `id` is a C string, and going through QString compares text instead
                // of pointers.
                EXPECT_EQ(player.canAdvancePlayer(), !(QString(id) == "B")) << id << tune;
            }
        }
    }
    // A play-next block other than the current one is a way on.
    player.playerOrderMode = PlayerOrderMode::normal;
    player.selectPlayerBlock("B");
    // The loops above leave the mode sequential, so from B the play-next list is the one way on.
    // Its first id is the current block and does not count; A does.
    player.playerPriorityNextIds =
        std::make_shared<const std::vector<QString>>(std::vector<QString>{"B", "A"});
    EXPECT_TRUE(player.canAdvancePlayer());
}

// ---- Seeking and the timeline ----

TEST_F(PlayerNavigationTest, SeeksKeepThePositionInsideTheTakeAndMoveAnOwnedTake) {
    queue({block("A", {0})});
    player.previewPlayerSeek(0.3);
    EXPECT_EQ(player.playerPosition(), 0.3);
    player.seekPlayer(1.0);
    // A seek to the very end is held just short of 1, so the place stays inside the take. It is
    // stored even while nothing is playing.
    EXPECT_EQ(player.playerPosition(), 0.999999);
    EXPECT_TRUE(playback.seeks.empty()) << "the player does not own playback";
    EXPECT_TRUE(store->getString(config::keys::playerState)->contains("0.999999"));

    run(player.playPlayerBlock(0));
    const int queueWrites = static_cast<int>(
        store->writtenKeys().count(QString::fromLatin1(config::keys::playerQueue)));
    player.seekPlayer(0.25);
    EXPECT_EQ(playback.seeks, std::vector<double>{0.25});
    EXPECT_EQ(store->writtenKeys().count(QString::fromLatin1(config::keys::playerQueue)), queueWrites)
        << "an unchanged queue is not written again";
}

TEST_F(PlayerNavigationTest, TheTimelineDescribesTheCurrentEntryOfThePlan) {
    queue({block("A", {0, 1})});
    player.playerTuneIndex = 1;
    EXPECT_EQ(player.playerTimeline(), std::nullopt) << "no take";
    // Entry 0 twice, entry 1 twice, then an ending: 40 s of music in a 45 s take.
    playback.plan.clear();
    // Each tuple is entry, pass and start in milliseconds; the segments last 10 s each.
    for (const auto& [entry, pass, start] :
         {std::tuple{0, 1, 0}, std::tuple{0, 2, 10000}, std::tuple{1, 1, 20000}, std::tuple{1, 2, 30000}}) {
        playback::PlaybackSegment segment;
        segment.entryIndex = entry;
        segment.pass = pass;
        segment.repeats = 2;
        segment.startMilliseconds = start;
        segment.endMilliseconds = start + 10000;
        playback.plan.push_back(segment);
    }
    playback.duration = 45000.0;
    playback.musicEnd = 40000.0;
    playback.position = 31000.4;
    playback.segment = std::make_shared<const playback::PlaybackSegment>(playback.plan[3]);
    std::optional<PlayerTimelineSnapshot> timeline = player.playerTimeline();
    ASSERT_TRUE(timeline);
    // 31000.4 ms lies in the fourth segment, pass 2 of entry 1. The entry's bounds cover both of
    // its passes, 20 to 40 s, and the position is given in whole milliseconds.
    EXPECT_EQ(timeline->repeat(), 2);
    EXPECT_EQ(timeline->entryRepeats(), 2);
    EXPECT_EQ(timeline->positionMilliseconds(), 31000);
    EXPECT_EQ(timeline->entryStartMilliseconds(), 20000);
    EXPECT_EQ(timeline->entryEndMilliseconds(), 40000);
    EXPECT_EQ(timeline->totalMilliseconds(), 45000);
    // A mark stands where the entry changes, not where a pass begins, so there is one: 20 s of 45
    // s.
    EXPECT_EQ(timeline->sectionMarks(), std::vector<double>{20000.0 / 45000.0});
    EXPECT_EQ(timeline->phase(), PlayerTimelinePhase::music);

    // A stop time shortens the total; the ending and the completed take have phases of their own.
    playback.stopTime = 40000.0;
    playback.position = 42000.0;
    timeline = player.playerTimeline();
    EXPECT_EQ(timeline->totalMilliseconds(), 40000);
    // The mark is measured against the shortened total: 20 s of 40 s is 0.5. Position 42 s is past
    // the end of the music at 40 s, hence the ending phase.
    EXPECT_EQ(timeline->sectionMarks(), std::vector<double>{0.5});
    EXPECT_EQ(timeline->phase(), PlayerTimelinePhase::ending);
    // The position is unchanged; the end reason takes precedence over it.
    playback.reason = playback::PlaybackEndReason::completed;
    EXPECT_EQ(player.playerTimeline()->phase(), PlayerTimelinePhase::complete);

    player.playerTuneIndex = 2;
    EXPECT_EQ(player.playerTimeline(), std::nullopt) << "an entry outside the block";
}

// ---- Play and pause, the prepared take, previews ----

TEST_F(PlayerNavigationTest, ToggleKeepsThePlaceOnPauseAndStartsWithTheLastTakesPlan) {
    queue({block("A", {0, 1, 2})});
    // Set by hand as if the last take had played entry 2 alone. With no take loaded, the toggle
    // has to start one from these two fields and the kept position.
    player.playerPlanStartTuneIndex = 2;
    player.playerPlanTuneOnly = true;
    player.setPlayerPosition(0.6);
    run(player.togglePlayerPlayback());
    EXPECT_EQ(lastStart().stopAfterTuneIndex, 2);
    EXPECT_EQ(lastStart().startProgress, 0.6);

    // On pause the player takes over the progress of the controller, so the 0.6 it started with
    // must give way to 0.7, in memory and in the store.
    playback.takeProgress = 0.7;
    run(player.togglePlayerPlayback());
    EXPECT_EQ(playback.pauses, 1);
    EXPECT_EQ(player.playerPosition(), 0.7);
    EXPECT_TRUE(store->getString(config::keys::playerState)->contains("0.7"));
    run(player.togglePlayerPlayback());
    EXPECT_EQ(playback.resumes, 1);
    // Pause and resume work on the loaded take, so the first toggle is the one that started
    // anything.
    EXPECT_EQ(playback.playerPlays.size(), 1u);
}

TEST_F(PlayerNavigationTest, TheNextTakeIsPreparedOnceAfterAShortQuietSpell) {
    queue({block("A", {0}), block("B", {1})});
    run(player.playPlayerBlock(0));
    playback.playerPrefetches.clear();
    // The wait is 100 ms and starts again with each request. After 60 ms it is restarted, so 60 ms
    // later just 60 of the 100 have passed, although 120 ms have gone by in all; the last 40
    // complete it.
    harness.time.advanceBy(std::chrono::milliseconds(60));
    player.schedulePlayerLookahead();  // restarts the wait, never a second timer
    harness.time.advanceBy(std::chrono::milliseconds(60));
    EXPECT_TRUE(playback.playerPrefetches.empty());
    harness.time.advanceBy(std::chrono::milliseconds(40));
    ASSERT_EQ(playback.playerPrefetches.size(), 1u);
    EXPECT_EQ(playback.playerPrefetches.front().entries().front().tune().title(), tunes[1].title());
    EXPECT_EQ(harness.time.activeTimerCount(), 0);

    // A change of the global playback settings prepares the next take again, with it.
    const auto swing = harness.state->settings().hornpipeSwing == set_builder::HornpipeSwing::straight
                           ? set_builder::HornpipeSwing::threeQuarters
                           : set_builder::HornpipeSwing::straight;
    // The value chosen above differs from the present one whatever that is, so this is a real
    // change and not a repeated setting.
    harness.state->settings().setHornpipeSwing(swing);
    harness.time.advanceBy(std::chrono::milliseconds(100));
    ASSERT_EQ(playback.playerPrefetches.size(), 2u);
    EXPECT_EQ(playback.playerPrefetches.back().hornpipeSwing(), swing);

    // At the end of a queue played once nothing follows: the prepared take is dropped.
    player.playerRepeatMode = PlayerRepeatMode::sequential;
    player.selectPlayerBlock("B");
    const int cancels = playback.prefetchCancels;
    player.schedulePlayerLookahead();
    harness.time.advanceBy(std::chrono::milliseconds(100));
    EXPECT_EQ(playback.prefetchCancels, cancels + 1);

    // Nothing is prepared while the take is paused.
    playback.settle(PlaybackStatus::paused);
    player.schedulePlayerLookahead();
    // Checked by the timers, without moving the clock: while paused not even a wait may be
    // started.
    EXPECT_EQ(harness.time.activeTimerCount(), 0);
}

TEST_F(PlayerNavigationTest, APreviewGivesAPausedPlayerBackPausedAtItsPlace) {
    queue({block("A", {0, 1, 2})});
    run(player.playPlayerBlock(0, {.startTuneIndex = 1}));
    // The pause that follows stores this progress as the place to come back to.
    playback.takeProgress = 0.4;
    run(player.togglePlayerPlayback());
    state::PreviewState& previews = harness.state->previews();
    // Two previews follow each other without a stop. When the second begins, the controller is
    // busy with the first, so the player's place must not be taken down again.
    run(previews.previewTune(tunes[5]));
    run(previews.previewTune(tunes[4]));
    run(previews.stopPreview());
    EXPECT_FALSE(previews.previewing);
    EXPECT_EQ(player.playerQueueItemId, "A");
    EXPECT_EQ(player.playerTuneIndex, 1);
    EXPECT_TRUE(player.playerActive);
    // The list holds the player's own starts: the first one and the one that gives the player
    // back. The previews do not appear in it.
    ASSERT_EQ(playback.playerPlays.size(), 2u) << "the second preview kept the first one's place";
    EXPECT_TRUE(lastStart().startPaused);
    EXPECT_DOUBLE_EQ(lastStart().startProgress, 0.4);
    EXPECT_EQ(playback.status(), PlaybackStatus::paused);
}

}  // namespace
}  // namespace reelvane::player
