/*
 * Checks how a shuffled order of block ids is drawn, brought into line with a changed queue and
 * seeded from a clock. The first three tests hand a generator with a fixed seed to the free
 * functions and compare sorted copies or counts wherever the result depends on the draw. The seed
 * test compares two generators instead of an order. The last test goes through the player inside a
 * state harness, where the queue and the current block have to be set before an order is asked
 * for.
 */
#include "features/player/services/player_shuffle_order.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <map>

#include "core/concurrency/fake_time.h"
#include "support/state/player_blocks.h"
#include "support/state/state_fakes.h"

namespace reelvane::player {
namespace {

using Ids = std::vector<QString>;

// Takes the ids by value, so the caller's order stays as it was drawn and only the copy is sorted.
Ids sorted(Ids ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(PlayerShuffleOrderTest, ANewOrderPutsTheCurrentBlockFirstAndHoldsEveryOtherOnce) {
    PlayerShuffleGenerator generator(7);
    // "b" stands here twice, so five blocks give an order of four ids.
    const Ids queue{"a", "b", "c", "d", "b"};
    const Ids order = newPlayerShuffleOrder(queue, QStringLiteral("c"), generator);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order.front(), "c");
    EXPECT_EQ(sorted(order), (Ids{"a", "b", "c", "d"}));

    // A current id that no block has is left out; none at all shuffles every block.
    EXPECT_EQ(sorted(newPlayerShuffleOrder(queue, QStringLiteral("gone"), generator)),
              (Ids{"a", "b", "c", "d"}));
    EXPECT_EQ(sorted(newPlayerShuffleOrder(queue, std::nullopt, generator)),
              (Ids{"a", "b", "c", "d"}));
    EXPECT_EQ(newPlayerShuffleOrder({"a"}, QStringLiteral("a"), generator), (Ids{"a"}));
    EXPECT_TRUE(newPlayerShuffleOrder({}, std::nullopt, generator).empty());
}

TEST(PlayerShuffleOrderTest, EveryPlaceIsEquallyLikelyForEachBlock) {
    // Three blocks after the current one: each lands in each place about a third of the time.
    PlayerShuffleGenerator generator(2024);
    std::map<std::pair<QString, int>, int> placed;
    const int draws = 6000;
    for (int i = 0; i < draws; ++i) {
        const Ids order = newPlayerShuffleOrder({"x", "a", "b", "c"}, QStringLiteral("x"), generator);
        // Place 0 is skipped because it belongs to "x", the current block.
        for (int place = 1; place < 4; ++place) ++placed[{order[static_cast<size_t>(place)], place}];
    }
    for (const auto& [key, count] : placed) {
        // The band is 2000 ± 300. A pair that never came up has no key in the map, but the other
        // two blocks would then share 6000 draws at that place, and one of them would reach at
        // least 3000 and fail.
        EXPECT_NEAR(count, draws / 3, draws / 20) << key.first.toStdString() << " at " << key.second;
    }
}

TEST(PlayerShuffleOrderTest, ReconcilingKeepsTheOrderDropsStrangersAndAppendsNewcomers) {
    PlayerShuffleGenerator generator(11);
    // The second "c" and "gone" fall away, leaving "c", "a". The current block "a" is not moved to
    // the front of an order that already has entries. The three newcomers follow in drawn order,
    // hence the sorted comparison.
    const Ids reconciled =
        reconcilePlayerShuffleOrder({"c", "gone", "a", "c"}, {"a", "b", "c", "d", "e"},
                                    QStringLiteral("a"), generator);
    ASSERT_EQ(reconciled.size(), 5u);
    EXPECT_EQ((Ids{reconciled[0], reconciled[1]}), (Ids{"c", "a"}));
    EXPECT_EQ(sorted({reconciled[2], reconciled[3], reconciled[4]}), (Ids{"b", "d", "e"}));

    // An empty order is drawn anew, the current block first.
    const Ids drawn = reconcilePlayerShuffleOrder({}, {"a", "b", "c"}, QStringLiteral("b"), generator);
    EXPECT_EQ(drawn.front(), "b");
    EXPECT_EQ(sorted(drawn), (Ids{"a", "b", "c"}));
}

TEST(PlayerShuffleOrderTest, TheSeedIsTheClocksTimeInMicroseconds) {
    concurrency::FakeTime time(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC));
    PlayerShuffleGenerator fromClock = playerShuffleGenerator(time);
    // 1'700'000'000'123 ms times 1000; equal seeds must give the same first number.
    PlayerShuffleGenerator expected(1'700'000'000'123'000ULL);
    EXPECT_EQ(fromClock(), expected());
}

TEST(PlayerShuffleOrderTest, ThePlayerDrawsAndReconcilesItsOwnOrderFromTheStateClock) {
    state::testing::StateHarness harness;
    PlayerState& player = harness.state->player();
    const library::Tune tune = state::testing::catalogueVersion("Reel", "t1", "s1");
    std::vector<PlayerQueueBlock> blocks;
    for (const char* id : {"a", "b", "c", "d", "e", "f"}) {
        blocks.push_back(state::testing::playerBlock(QString::fromLatin1(id), {tune}));
    }
    player.playerQueue = std::make_shared<const std::vector<PlayerQueueBlock>>(blocks);
    player.selectPlayerBlock(QStringLiteral("d"));

    // The same time gives the same order.
    const Ids first = player.newPlayerShuffleOrder();
    EXPECT_EQ(first.front(), "d");
    EXPECT_EQ(player.newPlayerShuffleOrder(), first);

    player.reconcilePlayerShuffleOrder();
    EXPECT_EQ(*player.playerShuffleOrder, first) << "an empty order is drawn at the same time";
    player.playerShuffleOrder =
        std::make_shared<const std::vector<QString>>(Ids{"f", "x", "a"});
    // "x" has no block and is dropped, "f" and "a" keep their turn, and the four remaining blocks
    // follow. The current block "d" does not take the front here, unlike in a new order.
    player.reconcilePlayerShuffleOrder();
    EXPECT_EQ(player.playerShuffleOrder->size(), 6u);
    EXPECT_EQ(player.playerShuffleOrder->front(), "f");
    EXPECT_EQ((*player.playerShuffleOrder)[1], "a");
}

}  // namespace
}  // namespace reelvane::player
