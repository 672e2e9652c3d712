// UI-thread work of the player page on a queue of 100 blocks of three reels, each including
// the player's two records written straight through the preference file (budget 16 ms):
// a seek of the progress slider and a move of a block, each also over a file that holds 1 MB
// of other preferences.
#include <benchmark/benchmark.h>
#include <QElapsedTimer>

#include <memory>
#include <vector>

#include "../tests/support/state/state_fakes.h"
#include "features/player/services/player_state.h"
#include "support/catalogue_tunes.h"
#include "support/measured_preference_file.h"

namespace {

using reelvane::player::PlayerQueueBlock;
using reelvane::set_builder::TradSet;
namespace state = reelvane::state;

/// `count` blocks of three playable reels each, the first one current.
void queueBlocks(reelvane::player::PlayerState& player, int count) {
    std::vector<PlayerQueueBlock> blocks;
    for (int i = 0; i < count; ++i) {
        TradSet::Fields f;
        f.storedName = QStringLiteral("Set %1").arg(i);
        for (int k = 0; k < 3; ++k) {
            reelvane::library::Tune::Fields tune = reelvane::bench::catalogueTune(i * 3 + k).fields();
            tune.abc = QStringLiteral("X:1\nT:%1\nK:D\nABcd efge|\n").arg(tune.title);
            f.entries.emplace_back(reelvane::library::Tune(tune));
        }
        blocks.emplace_back(PlayerQueueBlock::Fields{
            .id = QStringLiteral("block%1").arg(i),
            .sourceType = reelvane::player::PlayerSourceType::set,
            .title = f.storedName,
            .set = TradSet(f),
        });
    }
    player.playerQueue = std::make_shared<const std::vector<PlayerQueueBlock>>(std::move(blocks));
    player.selectPlayerBlock(QStringLiteral("block0"));
}

void BM_SeekPlayer(benchmark::State& bench) {
    reelvane::bench::benchApplication();
    reelvane::bench::MeasuredPreferenceFile file;
    if (bench.range(0) != 0) file.fillWithOtherPreferences();
    state::testing::StateHarness harness;
    harness.useStore(file.store);
    harness.state->practice().mainMode = state::MainMode::player;
    reelvane::player::PlayerState& player = harness.state->player();
    queueBlocks(player, 100);
    // The player owns a playing take, so each seek also moves the controller.
    const QFuture<void> started = player.playPlayerBlock(0);
    while (!started.isFinished()) QCoreApplication::processEvents();
    if (!player.playerActive) bench.SkipWithError("the player did not start");
    file.resetCounts();
    QElapsedTimer total;
    total.start();
    double fraction = 0.0;
    for (auto _ : bench) {
        fraction = fraction >= 0.9 ? 0.0 : fraction + 0.01;
        player.seekPlayer(fraction);
    }
    bench.counters["rewrite_share"] = double(file.rewriteNanoseconds) / double(total.nsecsElapsed());
    bench.counters["rewrites_per_seek"] =
        benchmark::Counter(double(file.rewrites), benchmark::Counter::kAvgIterations);
    harness.state->dispose();
}
// Argument 1: the file holds 1 MB of other preferences; 0: only the player's records.
BENCHMARK(BM_SeekPlayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MovePlayerBlock(benchmark::State& bench) {
    reelvane::bench::benchApplication();
    reelvane::bench::MeasuredPreferenceFile file;
    if (bench.range(0) != 0) file.fillWithOtherPreferences();
    state::testing::StateHarness harness;
    harness.useStore(file.store);
    reelvane::player::PlayerState& player = harness.state->player();
    queueBlocks(player, 100);
    player.selectPlayerBlock(QStringLiteral("block50"));
    file.resetCounts();
    QElapsedTimer total;
    total.start();
    for (auto _ : bench) player.movePlayerBlock(0, 99);
    bench.counters["rewrite_share"] = double(file.rewriteNanoseconds) / double(total.nsecsElapsed());
    bench.counters["rewrites_per_move"] =
        benchmark::Counter(double(file.rewrites), benchmark::Counter::kAvgIterations);
    harness.state->dispose();
}
// Argument 1: the file holds 1 MB of other preferences; 0: only the player's records.
BENCHMARK(BM_MovePlayerBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
