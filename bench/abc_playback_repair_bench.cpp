// Cost of the repaired compile against the plain one: the session tunebook tune by tune and a
// typical reel alone.
#include "features/library/data/abc/abc_repaired_compiler.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/domain/tune.h"
#include "support/tune_sources.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace {

using namespace reelvane::library;

using BenchTune = reelvane::bench::MeteredTune;
using reelvane::bench::loadMeteredTunebook;

template <bool repaired>
void compileAll(benchmark::State& state, const std::vector<BenchTune>& tunes) {
    if (tunes.empty()) {
        state.SkipWithError("tunebook collection not found");
        return;
    }
    for (auto _ : state) {
        for (const BenchTune& t : tunes) {
            if constexpr (repaired) {
                benchmark::DoNotOptimize(AbcRepairedCompiler::compileRepairedScore(
                    t.tune, t.meter.numerator, t.meter.denominator));
            } else {
                benchmark::DoNotOptimize(
                    AbcScoreCompiler::compileScore(t.tune, t.meter.numerator, t.meter.denominator));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tunes.size()));
}

// items_per_second is tunes per second.
void BM_RepairedCompileTunebook(benchmark::State& state) {
    static const std::vector<BenchTune> tunes = loadMeteredTunebook();
    compileAll<true>(state, tunes);
}
BENCHMARK(BM_RepairedCompileTunebook)->Unit(benchmark::kMillisecond);

void BM_PlainCompileTunebook(benchmark::State& state) {
    static const std::vector<BenchTune> tunes = loadMeteredTunebook();
    compileAll<false>(state, tunes);
}
BENCHMARK(BM_PlainCompileTunebook)->Unit(benchmark::kMillisecond);

// A typical reel with nothing to repair: the structure-only compile is the added cost.
void BM_RepairedCompileReel(benchmark::State& state) {
    static const std::vector<BenchTune> tunes = loadMeteredTunebook("0101_speed-the-plough.abc");
    compileAll<true>(state, tunes);
}
BENCHMARK(BM_RepairedCompileReel)->Unit(benchmark::kMicrosecond);

}  // namespace
