#include "features/player/services/player_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../../support/state/player_blocks.h"

namespace reelvane::player {
namespace {

using library::Tune;
using state::testing::blankTune;
using state::testing::catalogueVersion;
using state::testing::playerBlock;

const Tune kReel = catalogueVersion(QStringLiteral("Reel"), QStringLiteral("t1"), QStringLiteral("s1"));
const Tune kJig = catalogueVersion(QStringLiteral("Jig"), QStringLiteral("t2"), QStringLiteral("s2"));

Tune missingWithText() {
    Tune::Fields fields = kReel.fields();
    fields.isMissing = true;
    return Tune(std::move(fields));
}

PlayerState::Queue queueOf(std::vector<PlayerQueueBlock> blocks) {
    return std::make_shared<const std::vector<PlayerQueueBlock>>(std::move(blocks));
}

TEST(PlayerStateTest, StartsEmptyAtTheFirstPlaceRepeatingTheQueue) {
    const PlayerState player;
    EXPECT_TRUE(player.playerQueue->empty());
    EXPECT_TRUE(player.playerHistory->empty());
    EXPECT_TRUE(player.playerShuffleOrder->empty());
    EXPECT_TRUE(player.playerPriorityNextIds->empty());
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
    EXPECT_EQ(PlayerState::entryIndex(first, QStringLiteral("a:entry:0")), -1);

    player.selectPlayerBlock(QStringLiteral("b"));
    EXPECT_EQ(player.playerBlockIndex, 1);
    EXPECT_EQ(player.playerQueueItemId, QStringLiteral("b"));
    player.selectPlayerBlock(QStringLiteral("gone"));
    EXPECT_EQ(player.playerBlockIndex, 1);

    // The tune index is held to the block's entries.
    player.playerTuneIndex = 5;
    EXPECT_EQ(player.currentPlayerCursor(), PlayerCursor(QStringLiteral("b"), QStringLiteral("b:entry:0")));
    player.selectPlayerBlock(QStringLiteral("empty"));
    EXPECT_EQ(player.currentPlayerCursor(), std::nullopt);
    player.playerBlockIndex = 3;
    EXPECT_EQ(player.currentPlayerCursor(), std::nullopt);

    EXPECT_TRUE(player.cursorExists(PlayerCursor(QStringLiteral("a"), QStringLiteral("x"))));
    EXPECT_FALSE(player.cursorExists(PlayerCursor(QStringLiteral("a"), QStringLiteral("a:entry:5"))));
    EXPECT_FALSE(player.cursorExists(PlayerCursor(QStringLiteral("gone"), QStringLiteral("x"))));
}

}  // namespace
}  // namespace reelvane::player
