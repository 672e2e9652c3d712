#include <gtest/gtest.h>

#include <QPromise>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "core/playback/playback_segment.h"
#include "core/state/preference_keys.h"
#include "features/player/services/player_state.h"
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
    StateHarness harness;
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
    FakePlayback& playback = *harness.playback;
    PlayerState& player = harness.state->player();
    const std::vector<Tune> tunes = state::testing::numberedCatalogue(6);

    PlayerNavigationTest() { harness.state->practice().mainMode = state::MainMode::player; }

    /// Block `id` of the catalogue tunes at `entries` (`blank` for an unplayable one), with
    /// the entry ids "<id><i>".
    PlayerQueueBlock block(const QString& id, std::initializer_list<int> entries) const {
        std::vector<Tune> chosen;
        std::vector<QString> ids;
        for (int entry : entries) {
            chosen.push_back(entry == blank ? blankTune(QStringLiteral("Blank"))
                                            : tunes[static_cast<std::size_t>(entry)]);
            ids.push_back(id + QString::number(ids.size()));
        }
        return playerBlock(id, chosen, ids);
    }

    /// Makes `blocks` the queue, the first one current.
    void queue(std::vector<PlayerQueueBlock> blocks) {
        player.playerQueue = std::make_shared<const std::vector<PlayerQueueBlock>>(std::move(blocks));
        if (!player.playerQueue->empty()) player.selectPlayerBlock(player.playerQueue->front().id());
    }

    /// Waits for `future` and the steps it queued.
    void run(const QFuture<void>& future) {
        ASSERT_TRUE(waitFor(future));
        settle();
    }
    static void settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }

    int stateWrites() const {
        return static_cast<int>(store->writtenKeys().count(QString::fromLatin1(state::keys::playerState)));
    }
    const FakePlayback::PlayerSetStart& lastStart() const { return playback.playerPlays.back().start; }

    /// A plan of one segment per entry of `count` entries, each 10 s long, and a take of
    /// their length positioned at `positionMs`.
    void planEntries(int count, double positionMs) {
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
    player.playerPriorityNextIds = std::make_shared<const std::vector<QString>>(
        std::vector<QString>{"B", "A", "B"});
    harness.state->previews().previewing = true;
    const int previewGeneration = harness.state->previews().previewGeneration;

    run(player.playPlayerBlock(1));
    EXPECT_EQ(player.playerQueueItemId, "B");
    EXPECT_EQ(player.playerBlockIndex, 1);
    EXPECT_EQ(player.playerTuneIndex, 1);
    EXPECT_EQ(player.playerPlanStartTuneIndex, 1);
    EXPECT_FALSE(player.playerPlanTuneOnly);
    EXPECT_TRUE(player.playerActive);
    EXPECT_EQ(*player.playerPriorityNextIds, std::vector<QString>{"A"});
    EXPECT_FALSE(harness.state->previews().previewing) << "a running preview is abandoned";
    EXPECT_EQ(harness.state->previews().previewGeneration, previewGeneration + 1);
    ASSERT_EQ(playback.playerPlays.size(), 1u);
    EXPECT_EQ(lastStart().startTuneIndex, 1);
    EXPECT_EQ(lastStart().stopAfterTuneIndex, std::nullopt);
    ASSERT_FALSE(harness.nowPlaying->published.empty());
    EXPECT_EQ(harness.nowPlaying->published.back().first, tunes[1].title());
    EXPECT_EQ(stateWrites(), 1);

    // A start inside the take lets the progress decide where to begin.
    run(player.playPlayerBlock(1, {.startProgress = 0.4, .startQuarter = 12.0}));
    EXPECT_EQ(lastStart().startTuneIndex, std::nullopt);
    EXPECT_EQ(lastStart().startProgress, 0.4);
    EXPECT_EQ(lastStart().startScoreQuarter, 12.0);
}

TEST_F(PlayerNavigationTest, TheTakePlanFollowsTheStartEntryAndTheRepeatMode) {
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
        queue({block("A", {blank, blank, 3})});
        player.playerRepeatMode = c.mode;
        player.playerLoopEntryId.reset();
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
        EXPECT_EQ(lastStart().stopAfterTuneIndex, c.oneTune ? c.played : std::nullopt);
        EXPECT_EQ(player.playerPlanTuneOnly, c.oneTune);
        EXPECT_EQ(player.playerLoopEntryId,
                  c.mode == PlayerRepeatMode::repeatTrack ? std::optional<QString>("A2")
                                                          : std::nullopt);
    }
}

TEST_F(PlayerNavigationTest, AStartOutsideTheQueueOrTheBlockChangesNothing) {
    queue({block("A", {0, 1})});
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
    playback.onPlay = [&slow] { return slow.future(); };
    const QFuture<void> first = player.playPlayerBlock(0);
    playback.onPlay = nullptr;
    run(player.playPlayerBlock(1));
    const int writes = stateWrites();
    const int notifications = harness.notifications;
    EXPECT_EQ(writes, 1);

    slow.finish();
    run(first);
    EXPECT_EQ(stateWrites(), writes);
    EXPECT_EQ(harness.notifications, notifications);
    EXPECT_EQ(player.playerQueueItemId, "B");
    EXPECT_TRUE(player.playerActive);
}

TEST_F(PlayerNavigationTest, ATakeThatDidNotStartLeavesThePlayerInactive) {
    queue({block("A", {0})});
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
    const PlayerQueueBlock edited = player.playerQueue->front().withSet(
        player.playerQueue->front().set().copyWith({.name = QStringLiteral("Faster")}));
    player.playerQueue = std::make_shared<const std::vector<PlayerQueueBlock>>(
        std::vector<PlayerQueueBlock>{edited});
    playback.playbackStatus = PlaybackStatus::playing;
    loading.finish();
    run(started);
    ASSERT_EQ(playback.liveTempos.size(), 1u);
    EXPECT_EQ(playback.liveTempos.front().name(), "Faster");
}

}  // namespace
}  // namespace reelvane::player
