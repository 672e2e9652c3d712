// UI-thread work of the practice side while music plays: the playback relay handling a
// controller notification that only moves the position (budget 20 µs), and a checkpoint of a
// session of 20 sets (the record encoded, then written through the preference file, which
// holds 1 MB of other preferences; budget 16 ms), with the encoding alone.
#include <benchmark/benchmark.h>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "../tests/support/state/state_fakes.h"
#include "core/state/practice/playback_relay.h"
#include "support/catalogue_tunes.h"
#include "support/measured_preference_file.h"

namespace {

using reelvane::set_builder::SavedTradSet;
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

// A list practised from 20 saved sets: every third played at another tempo, every fifth with
// its tunes reordered, the rest unchanged.
void practiseTwentySavedSets(state::AppState& s) {
    std::vector<SavedTradSet> saved;
    std::vector<TradSet> queue;
    std::vector<std::optional<QString>> ids;
    for (const TradSet& set : practiceSets(20)) {
        const QString id = QStringLiteral("set%1").arg(saved.size());
        TradSet played = saved.size() % 3 == 0 ? set.withFirstDisplayBpm(100) : set;
        if (saved.size() % 5 == 0) {
            std::vector<SetEntry> entries = played.entries();
            std::reverse(entries.begin(), entries.end());
            played = played.copyWith({.entries = entries});
        }
        saved.emplace_back(id, set);
        queue.push_back(played);
        ids.emplace_back(id);
    }
    s.collections().savedSets = std::move(saved);
    state::PracticeSession& practice = s.practice();
    practice.practiceQueue = std::move(queue);
    practice.practiceSourceIds = std::move(ids);
    practice.practiceSourceListId = QStringLiteral("list0");
    practice.practiceKind = state::PracticeKind::list;
    practice.practiceName = QStringLiteral("Evening");
    practice.practiceIndex = 7;
    practice.practiceSet = practice.practiceQueue[7];
    practice.practicePositionQuarter = 48.5;
}

void BM_WorkspaceCheckpoint(benchmark::State& bench) {
    reelvane::bench::benchApplication();
    reelvane::bench::MeasuredPreferenceFile file;
    file.fillWithOtherPreferences();
    state::testing::StateHarness harness;
    harness.useStore(file.store);
    practiseTwentySavedSets(*harness.state);
    state::PracticeWorkspace& workspace = harness.state->practice().workspace;
    file.resetCounts();
    QElapsedTimer total;
    total.start();
    for (auto _ : bench) {
        // Everything runs on this thread: the queued write runs at the next turn of the loop.
        const QFuture<void> written = workspace.checkpointWorkspace();
        while (!written.isFinished()) QCoreApplication::processEvents();
        if (harness.state->health().saveError) bench.SkipWithError("write failed");
    }
    bench.counters["rewrite_share"] = double(file.rewriteNanoseconds) / double(total.nsecsElapsed());
}
BENCHMARK(BM_WorkspaceCheckpoint)->Unit(benchmark::kMillisecond);

void BM_WorkspaceEncode(benchmark::State& bench) {
    reelvane::bench::benchApplication();
    state::testing::StateHarness harness;
    practiseTwentySavedSets(*harness.state);
    const state::PracticeWorkspace& workspace = harness.state->practice().workspace;
    for (auto _ : bench) benchmark::DoNotOptimize(workspace.encodedWorkspace());
}
BENCHMARK(BM_WorkspaceEncode)->Unit(benchmark::kMicrosecond);

}  // namespace
