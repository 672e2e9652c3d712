// Browse index over a synthetic library of 50,000 tunes: grouping by name and rhythm and
// ordering every list by title and by rating.
#include "features/library/data/catalogue/library_browse_index.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using reelvane::library::LibraryBrowseInput;
using reelvane::library::Tune;

// Spread over 12,000 name numbers, this gives about four versions of each.
constexpr int kTunes = 50000;

/// About 12,000 names with one to several versions each, over eleven rhythms written in
/// varying case; a tenth of the tunes carry a rating of the player's.
LibraryBrowseInput syntheticInput() {
    static const char16_t* const words[] = {
        u"Drowsy",    u"Maggie",     u"Kesh",    u"Cooley’s",   u"Silver", u"Spear",
        u"Morning",   u"Dew",        u"Banshee", u"Mountain",   u"Road",   u"Tarbolton",
        u"Humours",   u"Bandon",     u"Rakish",  u"Paddy",      u"Sally",  u"Gardens",
        u"Ríl",       u"Spéirbhean", u"Ó",       u"Fhliuch",    u"Phis",   u"Connaught",
        u"Man’s",     u"Wheel",      u"Merry",   u"Blacksmith", u"Lark",   u"Flogging",
        u"Kilfenora", u"Ennis",      u"Sligo",   u"Tulla",      u"Galway", u"Clare",
    };
    // Eleven named rhythms plus an empty entry, so some tunes carry no rhythm at all.
    static const char16_t* const rhythms[] = {u"reel",    u"Jig",       u"slip jig",   u"HORNPIPE",
                                              u"polka",   u"Slide",     u"waltz",      u"barndance",
                                              u"mazurka", u"set dance", u"strathspey", u""};
    constexpr std::uint32_t wordCount = sizeof(words) / sizeof(words[0]);
    constexpr std::uint32_t rhythmCount = sizeof(rhythms) / sizeof(rhythms[0]);
    // A fixed seed gives the same library on every run, which keeps timings comparable. Adding,
    // removing or reordering calls to next() changes all the data after that point.
    std::uint32_t state = 777;
    const auto next = [&state] {
        // Unsigned arithmetic wraps modulo 2^32, as the generator requires. The low bits of such a
        // sequence repeat after very short periods, so the lowest eight are dropped.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<Tune> tunes;
    QHash<QString, int> ratings;
    tunes.reserve(kTunes);
    for (int i = 0; i < kTunes; ++i) {
        // This number alone determines the words, the rhythm and the source id, so all versions of
        // a name agree on them.
        const std::uint32_t name = next() % 12000;
        Tune::Fields fields;
        const std::uint32_t length = 2 + name % 3;
        std::uint32_t pick = name;
        for (std::uint32_t w = 0; w < length; ++w) {
            if (w > 0) fields.title += u' ';
            fields.title += QString::fromUtf16(words[pick % wordCount]);
            // Moves on to the next word; the added term keeps later words varied once the quotient
            // reaches zero. Name 100 has length 3 and picks indices 28, 3 and 8, giving "Lark
            // Cooley’s Banshee".
            pick = pick / wordCount + 7 * w + 1;
        }
        // Decided per version, so one name can occur in both spellings.
        if (next() % 4 == 0) fields.title = fields.title.toUpper();
        fields.assetPath = QStringLiteral("library-db/%1/%2.abc").arg(name).arg(i);
        fields.rhythm = QString::fromUtf16(rhythms[name % rhythmCount]);
        fields.key = QStringLiteral("Dmaj");
        fields.abcIndex = static_cast<int>(next() % 5);
        fields.referenceNumber = QString::number(i);
        fields.stars = static_cast<int>(next() % 6);
        fields.sourceTuneId = QString::number(name);
        tunes.emplace_back(std::move(fields));
        // The id is read from the stored tune because `fields` has been moved from. Ratings range
        // from -1 to 6, wider than the 0 to 5 used for stars.
        if (i % 10 == 0) ratings.insert(tunes.back().id(), static_cast<int>(next() % 8) - 1);
    }
    return LibraryBrowseInput(std::move(ratings), std::move(tunes));
}

void BM_BuildBrowseIndex(benchmark::State& state) {
    // Built once, outside the timed loop.
    const LibraryBrowseInput input = syntheticInput();
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto index = reelvane::library::buildLibraryBrowseIndex(input);
        // front() relies on the input being non-empty. Reading a size from the result and passing
        // it to DoNotOptimize keeps the build from being optimized away.
        rows = index.groupsByRhythm().front().second.alphabetical().size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["tunes"] = kTunes;
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_BuildBrowseIndex)->Unit(benchmark::kMillisecond);

}  // namespace
