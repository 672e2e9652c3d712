// Cost of compiling ABC tunes into playback maps: the session tunebook tune by tune, a typical
// reel alone, and the import entry with its input check.
#include "features/library/data/abc/abc_bar_timeline.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/library/data/abc/abc_score_reader.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "support/tune_sources.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace {

using namespace reelvane::library;

using BenchTune = reelvane::bench::MeteredTune;
using reelvane::bench::loadMeteredTunebook;

void compileAll(benchmark::State& state, const std::vector<BenchTune>& tunes) {
    if (tunes.empty()) {
        state.SkipWithError("tunebook collection not found");
        return;
    }
    for (auto _ : state) {
        for (const BenchTune& t : tunes) {
            benchmark::DoNotOptimize(
                AbcScoreCompiler::compileScore(t.tune, t.meter.numerator, t.meter.denominator));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tunes.size()));
}

// A typical reel: 16 bars in 4/4, both parts repeated (128 quavers played); null after marking
// the run skipped when the collection is absent.
const BenchTune* typicalReel(benchmark::State& state) {
    static const std::vector<BenchTune> tunes = loadMeteredTunebook("0101_speed-the-plough.abc");
    if (tunes.empty()) {
        state.SkipWithError("tunebook collection not found");
        return nullptr;
    }
    return &tunes.front();
}

// items_per_second is tunes per second.
void BM_CompileTunebook(benchmark::State& state) {
    static const std::vector<BenchTune> tunes = loadMeteredTunebook();
    compileAll(state, tunes);
}
BENCHMARK(BM_CompileTunebook)->Unit(benchmark::kMillisecond);

// The typical reel compiled, its map freed at once.
void BM_CompileReel(benchmark::State& state) {
    static const std::vector<BenchTune> tunes = loadMeteredTunebook("0101_speed-the-plough.abc");
    compileAll(state, tunes);
}
BENCHMARK(BM_CompileReel)->Unit(benchmark::kMicrosecond);

// How long a player waits for the reel's map: the compile alone. The map is freed outside the
// timed region, as the application keeps a compiled map while the tune is open and frees it
// later; BM_CompileReel counts both.
void BM_CompileReelUntilMapReady(benchmark::State& state) {
    const BenchTune* reel = typicalReel(state);
    if (reel == nullptr) {
        return;
    }
    const BenchTune& t = *reel;
    for (auto _ : state) {
        nlohmann::ordered_json map =
            AbcScoreCompiler::compileScore(t.tune, t.meter.numerator, t.meter.denominator);
        benchmark::DoNotOptimize(map);
        state.PauseTiming();
        { const nlohmann::ordered_json freed = std::move(map); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CompileReelUntilMapReady)->Unit(benchmark::kMicrosecond);

// The floor under BM_CompileReel: copying and freeing the finished map of the same reel, that
// is, building and freeing its JSON tree (some 17,000 values in 10,000 allocations) without
// compiling anything.
void BM_CopyReelMap(benchmark::State& state) {
    const BenchTune* reel = typicalReel(state);
    if (reel == nullptr) {
        return;
    }
    const BenchTune& t = *reel;
    const nlohmann::ordered_json map =
        AbcScoreCompiler::compileScore(t.tune, t.meter.numerator, t.meter.denominator);
    for (auto _ : state) {
        nlohmann::ordered_json copy = map;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyReelMap)->Unit(benchmark::kMicrosecond);

void BM_CompileStructureOnlyReel(benchmark::State& state) {
    const BenchTune* reel = typicalReel(state);
    if (reel == nullptr) {
        return;
    }
    const BenchTune& t = *reel;
    for (auto _ : state) {
        benchmark::DoNotOptimize(AbcScoreCompiler::compileScore(
            t.tune, t.meter.numerator, t.meter.denominator, std::nullopt, true));
    }
}
BENCHMARK(BM_CompileStructureOnlyReel)->Unit(benchmark::kMicrosecond);

// The stages before the map assembly: body preparation and repeat expansion, then the token
// pass.
void BM_PrepareAndExpandReel(benchmark::State& state) {
    const BenchTune* reel = typicalReel(state);
    if (reel == nullptr) {
        return;
    }
    const QString abc = reel->tune.abc();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AbcBarTimeline::expandRepeats(
            AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(abc))));
    }
}
BENCHMARK(BM_PrepareAndExpandReel)->Unit(benchmark::kMicrosecond);

void BM_TokenizeAndReadReel(benchmark::State& state) {
    const BenchTune* reel = typicalReel(state);
    if (reel == nullptr) {
        return;
    }
    const BenchTune& t = *reel;
    const QString body = AbcBarTimeline::expandRepeats(
        AbcTextPreparation::preparePlaybackBody(AbcTextPreparation::body(t.tune.abc())));
    AbcScoreSource source;
    source.key = t.tune.key();
    source.meterText = t.tune.meter();
    source.meter = t.meter;
    source.rhythm = t.tune.rhythm();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AbcScoreReader::read(body, source));
    }
}
BENCHMARK(BM_TokenizeAndReadReel)->Unit(benchmark::kMicrosecond);

// The user road: input check, header rewrite and compilation.
void BM_ImportReel(benchmark::State& state) {
    const BenchTune* reel = typicalReel(state);
    if (reel == nullptr) {
        return;
    }
    const Tune& t = reel->tune;
    for (auto _ : state) {
        benchmark::DoNotOptimize(UserAbcImport::compile({.assetPath = "user-abc/bench.abc",
                                                         .source = t.abc(),
                                                         .title = t.title(),
                                                         .rhythm = t.rhythm(),
                                                         .meter = t.meter(),
                                                         .key = t.key()}));
    }
}
BENCHMARK(BM_ImportReel)->Unit(benchmark::kMicrosecond);

}  // namespace
