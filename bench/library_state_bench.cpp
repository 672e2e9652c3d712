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

namespace {

using reelvane::library::Tune;
namespace state = reelvane::state;

constexpr int kSyntheticTunes = 50000;

/// About 12,000 names with one to several versions each over eleven rhythms, catalogue ids and
/// stored hashes as the catalogue has them; every twentieth tune is an imported one.
std::vector<Tune> syntheticLibrary() {
    static const char16_t* const words[] = {
        u"Drowsy", u"Maggie",  u"Kesh",     u"Cooley’s", u"Silver",    u"Spear",      u"Morning",
        u"Dew",    u"Banshee", u"Mountain", u"Road",     u"Tarbolton", u"Humours",    u"Bandon",
        u"Rakish", u"Paddy",   u"Sally",    u"Gardens",  u"Ríl",       u"Spéirbhean", u"Ó",
        u"Merry",  u"Lark",    u"Ennis",    u"Sligo",    u"Tulla",     u"Galway",     u"Clare",
    };
    static const char16_t* const rhythms[] = {u"reel",    u"Jig",       u"slip jig",  u"HORNPIPE",
                                              u"polka",   u"Slide",     u"waltz",     u"barndance",
                                              u"mazurka", u"set dance", u"strathspey"};
    constexpr std::uint32_t wordCount = sizeof(words) / sizeof(words[0]);
    constexpr std::uint32_t rhythmCount = sizeof(rhythms) / sizeof(rhythms[0]);
    std::uint32_t seed = 4242;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<Tune> tunes;
    tunes.reserve(kSyntheticTunes);
    for (int i = 0; i < kSyntheticTunes; ++i) {
        const std::uint32_t name = next() % 12000;
        Tune::Fields fields;
        std::uint32_t pick = name;
        for (std::uint32_t w = 0; w < 2 + name % 3; ++w) {
            if (w > 0) fields.title += u' ';
            fields.title += QString::fromUtf16(words[pick % wordCount]);
            pick = pick / wordCount + 7 * w + 1;
        }
        fields.rhythm = QString::fromUtf16(rhythms[name % rhythmCount]);
        fields.key = QStringLiteral("D");
        fields.abcIndex = static_cast<int>(next() % 5);
        fields.referenceNumber = QString::number(i);
        fields.stars = static_cast<int>(next() % 6);
        if (i % 20 == 0) {
            fields.assetPath = QStringLiteral("user-abc/%1.abc").arg(i);
            fields.abcHash = QStringLiteral("sha256:u%1").arg(i);
        } else {
            fields.assetPath = QStringLiteral("library-db/%1/%2.abc").arg(name).arg(i);
            fields.catalogTuneId = QStringLiteral("rv_t_%1").arg(name);
            fields.catalogSettingId = QString::number(i);
            fields.abcHash = QStringLiteral("sha256:%1").arg(i, 64, 16, QChar(u'0'));
        }
        tunes.emplace_back(std::move(fields));
    }
    return tunes;
}

const std::vector<Tune>& library(int which) {
    static const std::vector<Tune> real = reelvane::bench::builtCatalogueTunes();
    static const std::vector<Tune> synthetic = syntheticLibrary();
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
