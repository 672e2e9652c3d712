// Tune search over a synthetic library of 50,000 titles and their aliases: index build and
// queries as typed, literal and with typos.
#include "features/library/domain/tune_search.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using reelvane::library::TuneSearchEntry;
using reelvane::library::TuneSearchIndex;

// Builds one reproducible list of names and measures two things on it: constructing the search
// index, and running single queries against a finished index. The list and the index are
// function-local statics, made on first use and shared by the benchmarks that follow. The build
// benchmark takes only the list and constructs its own index in each iteration; the query
// benchmarks share the one index and fetch it before their loop, so its construction is not in
// their time.
constexpr int kTunes = 50000;

/// Titles made of dance-tune words, some Irish with marks, some with a leading or trailing
/// article, some with curly apostrophes; every third tune also has an alias.
std::vector<TuneSearchEntry> syntheticEntries() {
    static const char16_t* const words[] = {
        u"Drowsy",       u"Maggie",     u"Kesh",
        u"Cooley’s",     u"Silver",     u"Spear",
        u"Morning",      u"Dew",        u"Banshee",
        u"Mountain",     u"Road",       u"Tarbolton",
        u"Humours",      u"Bandon",     u"Rakish",
        u"Paddy",        u"Sally",      u"Gardens",
        u"Ríl",          u"Spéirbhean", u"Ó",
        u"Súilleabháin", u"Fhliuch",    u"Phis",
        u"Connaught",    u"Man’s",      u"Wheel",
        u"Merry",        u"Blacksmith", u"Lark",
        u"Flogging",     u"Reel",       u"Jig",
        u"Hornpipe",     u"Polka",      u"Slide",
        u"Kilfenora",    u"Ennis",      u"Sligo",
        u"Tulla",        u"Galway",     u"Clare",
        u"Boys",         u"Girls",      u"Fair",
        u"Green",        u"Old",        u"New",
        u"Wind",         u"Shakes",     u"Barley",
        u"Star",         u"Munster",    u"Glen",
        u"Boyle",        u"Maids",      u"Mitchelstown",
        u"Tar",          u"Bucks",      u"Famous",
        u"Ballyvourney", u"Coleraine",  u"Farewell",
        u"Erin",         u"Lady",       u"Anne",
        u"Ærø",          u"Bird",       u"Bush",
        u"Lilting",      u"Fisherman",  u"Catharsis",
    };
    constexpr std::uint32_t wordCount = sizeof(words) / sizeof(words[0]);
    // A fixed seed gives the same names on every run, which keeps results comparable. An added,
    // removed or reordered call of next() changes the names after it.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        // Unsigned overflow wraps, so the state runs modulo 2^32. The lowest bit of such a state
        // merely alternates, so the low eight bits are dropped before callers take small
        // remainders. The first call returns 342300, and 342300 % 3 is 0, so the first title has
        // two words.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<TuneSearchEntry> entries;
    entries.reserve(kTunes + kTunes / 3);
    for (int tune = 0; tune < kTunes; ++tune) {
        QString title;
        const std::uint32_t length = 2 + next() % 3;
        for (std::uint32_t w = 0; w < length; ++w) {
            if (w > 0) title += u' ';
            title += QString::fromUtf16(words[next() % wordCount]);
        }
        // Two of the six outcomes add an article, so about a third of the titles carry one, in
        // front or at the end.
        switch (next() % 6) {
            case 0:
                title = QStringLiteral("The ") + title;
                break;
            case 1:
                title += QStringLiteral(", The");
                break;
            default:
                break;
        }
        const QString key = QString::number(tune);
        entries.emplace_back(false, title, key);
        // Tunes 0, 3, … 49998 get an alias under the same key as their title: 16667 aliases, 66667
        // names in all.
        if (tune % 3 == 0) {
            entries.emplace_back(true,
                                 QString::fromUtf16(words[next() % wordCount]) +
                                     QStringLiteral(" Reel No. ") + QString::number(tune),
                                 key);
        }
    }
    return entries;
}

const std::vector<TuneSearchEntry>& entries() {
    static const std::vector<TuneSearchEntry> built = syntheticEntries();
    return built;
}

const TuneSearchIndex& index() {
    static const TuneSearchIndex built(entries());
    return built;
}

void BM_BuildIndex(benchmark::State& state) {
    const std::vector<TuneSearchEntry>& input = entries();
    for (auto _ : state) {
        // Constructed and destroyed inside the loop, so the time includes freeing the index.
        TuneSearchIndex built(input);
        benchmark::DoNotOptimize(built);
    }
    state.counters["names"] = static_cast<double>(entries().size());
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state, const char16_t* query) {
    const TuneSearchIndex& built = index();
    const QString text = QString::fromUtf16(query);
    int hits = 0;
    for (auto _ : state) {
        const auto results = built.search(text);
        // The same query on the same index, so the count of the last iteration stands for all of
        // them.
        hits = results.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}
// Literal queries, from a single typed letter to whole titles.
BENCHMARK_CAPTURE(BM_Search, literal_one_letter, u"m")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, literal_prefix, u"maggie")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, literal_accented, u"Spéirbhean")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, literal_words, u"the silver spear")->Unit(benchmark::kMicrosecond);
// Queries that also run the typo pass.
BENCHMARK_CAPTURE(BM_Search, typo_short, u"coolys")->Unit(benchmark::kMicrosecond);
// Two letters swapped in the first word, the second spelled as in the word list.
BENCHMARK_CAPTURE(BM_Search, typo_two_words, u"drwosy maggie")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, typo_long, u"the rakish pady reel")->Unit(benchmark::kMicrosecond);
// "Reel" stands in every alias, a quarter of all names, and in some titles too, so this query
// meets very many candidates.
BENCHMARK_CAPTURE(BM_Search, typo_common_grams, u"reel reel reel")->Unit(benchmark::kMicrosecond);

}  // namespace
