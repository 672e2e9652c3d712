// A random set proposed from this build's catalogue: the rhythm's eligible versions grouped by
// title, then versions compiled on the UI thread until three distinct melodies are found.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/support/state/state_fakes.h"
#include "core/state/collections/random_sets.h"
#include "support/catalogue_tunes.h"

namespace {

using reelvane::library::Tune;
namespace state = reelvane::state;

void BM_CreateRandomReelSet(benchmark::State& bench) {
    static const std::vector<Tune> tunes = reelvane::bench::builtCatalogueTunes();
    if (tunes.empty()) {
        bench.SkipWithError("no built catalogue");
        return;
    }
    reelvane::bench::benchApplication();
    state::testing::StateHarness harness;
    // The built catalogue's stars stay below the bar of four, so the player has rated every
    // reel five: every reel version takes part.
    for (const Tune& tune : tunes) {
        if (reelvane::library::canonicalTuneRhythm(tune.rhythm()) == u"Reel") {
            harness.state->favorites().ratingOverrides.emplace_back(tune.id(), 5);
        }
    }
    harness.state->library().setTunes(tunes);
    harness.state->library().invalidateTuneCatalogCaches();
    state::RandomSets& sets = harness.state->randomSets();
    double compiles = 0;
    double made = 0;
    for (auto _ : bench) {
        const auto set = sets.createRandomSet(u"reel");
        made += set ? 1 : 0;
        compiles += sets.lastCompileCount();
        benchmark::DoNotOptimize(set);
    }
    bench.counters["compiles"] = benchmark::Counter(compiles, benchmark::Counter::kAvgIterations);
    bench.counters["sets"] = benchmark::Counter(made, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CreateRandomReelSet)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
