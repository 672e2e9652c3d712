// UI-thread work of the practice side while music plays: the playback relay handling a
// controller notification that only moves the position (budget 20 µs).
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/support/state/state_fakes.h"
#include "core/state/practice/playback_relay.h"
#include "support/catalogue_tunes.h"

namespace {

using reelvane::set_builder::SetEntry;
using reelvane::set_builder::TradSet;
namespace state = reelvane::state;

/// A session of `sets` sets of three reels each.
std::vector<TradSet> practiceSets(int sets) {
    std::vector<TradSet> queue;
    for (int i = 0; i < sets; ++i) {
        TradSet::Fields f;
        f.storedName = QStringLiteral("Set %1").arg(i);
        for (int k = 0; k < 3; ++k) f.entries.emplace_back(reelvane::bench::catalogueTune(i * 3 + k));
        queue.emplace_back(f);
    }
    return queue;
}

void BM_RelayPositionOnly(benchmark::State& bench) {
    reelvane::bench::benchApplication();
    state::testing::StateHarness harness;
    state::PracticeSession& practice = harness.state->practice();
    // A checkpoint is pending all along, as while a take plays.
    int scheduled = 0;
    practice.workspaceCheckpoints.schedule = [&scheduled] { ++scheduled; };
    practice.loadPracticeQueue(practiceSets(20), state::PracticeKind::list,
                               QStringLiteral("Session"));
    state::testing::FakePlayback& playback = *harness.playback;
    practice.playCurrentSet();
    playback.enterSegment(0);
    playback.notifyListeners();
    const int notified = harness.notifications;
    double position = 1000.0;
    for (auto _ : bench) {
        position += 50.0;
        playback.position = position;
        playback.takeProgress = position / 600000.0;
        playback.notifyListeners();
    }
    if (harness.notifications != notified) bench.SkipWithError("a position change notified");
    benchmark::DoNotOptimize(practice.practicePositionQuarter);
    harness.state->dispose();
}
BENCHMARK(BM_RelayPositionOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
