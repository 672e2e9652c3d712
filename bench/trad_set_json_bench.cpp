// Cost of writing and reading a full set as stored JSON (the playback controller keys its
// prepared takes by the written text; queue blocks and the database read sets back), and of
// the stable entry ids the writer and the arrangement ask for.
#include "core/foundation/json.h"
#include "features/set_builder/domain/trad_set.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>
#include "support/catalogue_tunes.h"

namespace {

using reelvane::library::Tune;
using reelvane::set_builder::InstrumentMix;
using reelvane::set_builder::SetEntry;
using reelvane::set_builder::TradSet;

// A transposed copy with a full tune's ABC, as the set editor stores it.
Tune transposedReel() {
    QString abc = QStringLiteral("X:1\nT:Transposed\nM:4/4\nL:1/8\nK:E\n");
    // Each pass adds a repeated section of two bars on its own line, so the text grows to 64
    // written bars.
    for (int bar = 0; bar < 32; ++bar) abc += QStringLiteral("|:B3c BAFA|Bcde fedB:|\n");
    nlohmann::json object{{"path", "set-transposed/" + std::string(64, 'a') + ".abc"},
                          {"abc", abc.toStdString()},
                          {"title", "Transposed"},
                          {"rhythm", "Reel"},
                          {"meter", "4/4"},
                          {"key", "E"},
                          {"abc_index", 0},
                          {"reference_number", "1"},
                          {"abc_hash", "sha256:00"},
                          {"source_version_id", "library-db/1000/5000.abc::x=1"},
                          {"semitones", 2}};
    // Goes through the reader for transposed tunes, so the copy carries its own ABC and the id of
    // the version it came from, unlike the catalogue tunes beside it.
    return Tune::fromTransposedJson(object);
}

// Nine entries (one tune played twice, one transposed) with mixes for five programs.
TradSet nineTuneSet(std::vector<Tune>& library) {
    // Expects an empty `library`, because the entries below index it from 0. The caller keeps the
    // vector so that a resolver can look the tunes up later.
    for (int n = 0; n < 8; ++n) library.push_back(reelvane::bench::catalogueTune(n));
    std::vector<SetEntry> entries;
    for (int n = 0; n < 7; ++n) entries.emplace_back(library[static_cast<std::size_t>(n)]);
    // The first tune again, so two entries hold the same tune and the tune alone cannot tell them
    // apart.
    entries.emplace_back(library[0]);
    entries.emplace_back(transposedReel());
    // The mixes are keyed by program number as text, one for the lead 110 and one for each
    // accompaniment program, including -1. A changed program needs its key changed with it.
    return TradSet(
        TradSet::Fields{.legacyQuarterBpm = std::nullopt,
                        .storedSessionPulseBpm = 112.0,
                        .tempoPolicyVersion = QStringLiteral("primary_pulse_v4_80_160"),
                        .entries = std::move(entries),
                        .leadInstrumentProgram = 110,
                        .accompanimentPrograms = {24, 0, 21, -1},
                        .instrumentMix = {{QStringLiteral("110"), InstrumentMix({.volume = 70})},
                                          {QStringLiteral("24"), InstrumentMix({.volume = 60})},
                                          {QStringLiteral("0"), InstrumentMix({.volume = 55})},
                                          {QStringLiteral("21"), InstrumentMix({.volume = 50})},
                                          {QStringLiteral("-1"), InstrumentMix({.volume = 90})}}});
}

// The resolver holds a reference to `library`, so the vector must outlive it. It matches on the
// path alone and ignores the other two arguments.
TradSet::TuneResolver resolverOf(const std::vector<Tune>& library) {
    return [&library](const QString& path, int, const QString&) -> std::optional<Tune> {
        // A linear search over at most eight tunes in these benchmarks; its cost is part of the
        // measured reading time.
        for (const Tune& tune : library) {
            if (tune.assetPath() == path) return tune;
        }
        return std::nullopt;
    };
}

void BM_WriteSetText(benchmark::State& state) {
    std::vector<Tune> library;
    const TradSet set = nineTuneSet(library);
    // Times both steps, building the JSON value and turning it into text. The set is built before
    // the loop, and DoNotOptimize keeps the unused result from being optimised away.
    for (auto _ : state) benchmark::DoNotOptimize(reelvane::json::dump(set.toJson()));
}
BENCHMARK(BM_WriteSetText);

void BM_ReadSetText(benchmark::State& state) {
    std::vector<Tune> library;
    const TradSet set = nineTuneSet(library);
    // Written once before the loop, so the reading figure contains no writing.
    const std::string text = reelvane::json::dump(set.toJson());
    const TradSet::TuneResolver resolver = resolverOf(library);
    for (auto _ : state) {
        // Parsing is repeated on each pass, so the figure covers text to JSON as well as JSON to
        // set, with the resolver's lookups.
        benchmark::DoNotOptimize(TradSet::fromJson(reelvane::json::parse(text), resolver));
    }
}
BENCHMARK(BM_ReadSetText);

void BM_StableEntryIds(benchmark::State& state) {
    std::vector<Tune> library;
    const TradSet set = nineTuneSet(library);
    // Every pass asks the same set object, so building the set stays out of the figure.
    for (auto _ : state) benchmark::DoNotOptimize(set.stableEntryIds());
}
BENCHMARK(BM_StableEntryIds);

void BM_CompareAccompaniment(benchmark::State& state) {
    std::vector<Tune> library;
    const TradSet set = nineTuneSet(library);
    // The copy changes the master pulse and leaves the programs and mixes as they were, so the
    // comparison meets no early difference among them that would cut it short.
    const TradSet other = set.copyWith({.masterPulseBpm = 100.0});
    for (auto _ : state) benchmark::DoNotOptimize(set.hasSameAccompanimentSettings(other));
}
BENCHMARK(BM_CompareAccompaniment);

}  // namespace
