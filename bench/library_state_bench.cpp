// The library lookups the UI thread runs while the player types: building the catalogue index,
// the library rows of a new query, and rows served from the cache; on this build's catalogue
// and on a synthetic library of 50,000 tunes.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFile>

#include <cstdint>
#include <vector>

#include "../tests/support/state/state_fakes.h"
#include "core/state/library/library_state.h"
#include "features/library/data/catalogue/tune_catalog_database.h"
#include "support/catalogue_tunes.h"
#include "support/synthetic_library.h"

namespace {

using reelvane::library::Tune;
namespace state = reelvane::state;

const std::vector<Tune>& library(int which) {
    static const std::vector<Tune> real = reelvane::bench::builtCatalogueTunes();
    static const std::vector<Tune> synthetic = reelvane::bench::syntheticLibrary();
    return which == 0 ? real : synthetic;
}

/// A state holding the library, with every tenth tune rated by the player.
struct Fixture {
    state::testing::StateHarness harness;
    state::LibraryState& lib = harness.state->library();

    explicit Fixture(const std::vector<Tune>& tunes) {
        reelvane::bench::benchApplication();
        lib.setTunes(tunes);
        for (size_t i = 0; i < tunes.size(); i += 10) {
            harness.state->favorites().ratingOverrides.emplace_back(tunes[i].id(),
                                                                    static_cast<int>(i % 6));
        }
        lib.invalidateTuneCatalogCaches();
    }
};

bool skipWithout(benchmark::State& bench, const std::vector<Tune>& tunes) {
    if (!tunes.empty()) return false;
    bench.SkipWithError("no built catalogue");
    return true;
}

void BM_CatalogIndexBuild(benchmark::State& bench) {
    const std::vector<Tune>& tunes = library(static_cast<int>(bench.range(0)));
    if (skipWithout(bench, tunes)) return;
    Fixture fixture(tunes);
    for (auto _ : bench) {
        fixture.lib.invalidateTuneCatalogCaches();
        benchmark::DoNotOptimize(&fixture.lib.catalogIndex());
    }
    bench.counters["tunes"] = static_cast<double>(tunes.size());
}
BENCHMARK(BM_CatalogIndexBuild)
    ->ArgName("synthetic")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

/// The rows of the query "m" after another query; the search index exists, as the library page
/// prepares it when the search opens.
void BM_VisibleGroupsOfANewQuery(benchmark::State& bench) {
    const std::vector<Tune>& tunes = library(static_cast<int>(bench.range(0)));
    if (skipWithout(bench, tunes)) return;
    Fixture fixture(tunes);
    state::LibraryVisibleList& list = fixture.lib.list();
    std::size_t rows = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        list.setQuery(QStringLiteral("ma"));
        fixture.lib.search().searchHits();
        bench.ResumeTiming();
        list.setQuery(QStringLiteral("m"));
        rows = list.visibleGroups()->size();
        benchmark::DoNotOptimize(rows);
    }
    bench.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_VisibleGroupsOfANewQuery)
    ->ArgName("synthetic")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_VisibleGroupsFromTheCache(benchmark::State& bench) {
    const std::vector<Tune>& tunes = library(static_cast<int>(bench.range(0)));
    if (skipWithout(bench, tunes)) return;
    Fixture fixture(tunes);
    state::LibraryVisibleList& list = fixture.lib.list();
    list.setQuery(QStringLiteral("m"));
    list.visibleGroups();
    for (auto _ : bench) benchmark::DoNotOptimize(list.visibleGroups());
}
BENCHMARK(BM_VisibleGroupsFromTheCache)->ArgName("synthetic")->Arg(0)->Arg(1);

}  // namespace
