// Cost of the repaired compile against the plain one: the session tunebook tune by tune and a
// typical reel alone.
#include "features/library/data/abc_parser.h"
#include "features/library/data/abc_repaired_compiler.h"
#include "features/library/data/abc_score_compiler.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace {

using namespace reelvane::library;

struct BenchTune {
    Tune tune;
    reelvane::audio::Meter meter;
};

std::vector<BenchTune> loadTunebook(const QString& only = {}) {
    std::vector<BenchTune> tunes;
    const QDir root(QStringLiteral(REELVANE_TUNE_SOURCES_DIR) + "/tunebook");
    for (const char* folder : {"abc", "abc2"}) {
        const QDir dir(root.filePath(folder));
        for (const QString& name : dir.entryList({"[0-9]*.abc"}, QDir::Files, QDir::Name)) {
            if (!only.isEmpty() && name != only) continue;
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            const std::vector<Tune> records =
                AbcParser::parseRecords(QString::fromUtf8(file.readAll()));
            if (records.empty()) continue;
            tunes.push_back({records.front(), UserAbcImport::parseMeter(records.front().meter())});
        }
    }
    return tunes;
}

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
    static const std::vector<BenchTune> tunes = loadTunebook();
    compileAll<true>(state, tunes);
}
BENCHMARK(BM_RepairedCompileTunebook)->Unit(benchmark::kMillisecond);

void BM_PlainCompileTunebook(benchmark::State& state) {
    static const std::vector<BenchTune> tunes = loadTunebook();
    compileAll<false>(state, tunes);
}
BENCHMARK(BM_PlainCompileTunebook)->Unit(benchmark::kMillisecond);

// A typical reel with nothing to repair: the structure-only compile is the added cost.
void BM_RepairedCompileReel(benchmark::State& state) {
    static const std::vector<BenchTune> tunes = loadTunebook("0101_speed-the-plough.abc");
    compileAll<true>(state, tunes);
}
BENCHMARK(BM_RepairedCompileReel)->Unit(benchmark::kMicrosecond);

}  // namespace
