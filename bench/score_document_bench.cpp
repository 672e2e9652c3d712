// Cost of building a set's score document on the UI thread: nine 32-bar reels played three
// times each (about 7,000 events), the tempo map primed; then a progress lookup with the map
// kept, and the first accent pass over the document.
#include "features/score/domain/score_accents.h"
#include "features/score/domain/score_document.h"
#include "features/score/services/score_document_loader.h"
#include "features/set_builder/domain/trad_set.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace {

using nlohmann::ordered_json;
using reelvane::library::Tune;
using reelvane::score::ScoreAccents;
using reelvane::score::ScoreDocumentLoader;
using reelvane::score::ScoreSourcesByPath;
using reelvane::set_builder::SetEntry;
using reelvane::set_builder::TradSet;

// 9 tunes × 3 repeats × 32 bars × 8 notes gives 6,912 played notes.
constexpr int kTunes = 9;
constexpr int kBars = 32;
constexpr int kRepeats = 3;

// A reel of eight eighth notes a bar, with the compiled map's event fields, a bar grid and a
// piano part of one bass note and one chord a half bar.
ordered_json reelMap(int variant) {
    // The four views of a pitch are read with the same index k, so these tables must stay aligned;
    // index 3, for example, is c, C and 72.
    static const char* abc[] = {"G", "A", "B", "c", "d", "e", "f", "g"};
    static const char* steps[] = {"G", "A", "B", "C", "D", "E", "F", "G"};
    static const int midis[] = {67, 69, 71, 72, 74, 76, 78, 79};
    ordered_json events = ordered_json::array();
    ordered_json grid = ordered_json::array();
    ordered_json piano = ordered_json::array();
    for (int bar = 0; bar < kBars; ++bar) {
        // Positions are in quarter notes and a 4/4 bar lasts four, so bar 2 starts at 8.
        const double start = bar * 4.0;
        grid.push_back({{"start", start},
                        {"end", start + 4},
                        {"origin", start},
                        {"length", 4.0},
                        {"meter", "4/4"},
                        {"number", bar + 1}});
        for (int n = 0; n < 8; ++n) {
            // Each bar starts one step further along the scale than the bar before, and each
            // variant shifts the whole tune by one. With variant 0, bar 0 runs G to g and bar 1
            // runs A to g, then G. The pattern repeats after eight bars.
            const int k = (n + bar + variant) % 8;
            // Octave and alteration must agree with the MIDI number: indices 0 to 2 (67 to 71) lie
            // in octave 4, the rest from C at 72 in octave 5, and index 6 is F sharp, 78. The last
            // field numbers groups of four notes across the tune, so notes 4 to 7 of bar 3 get 7.
            events.push_back({{"start_quarter", start + n * 0.5},
                              {"duration_quarter", 0.5},
                              {"midi_pitches", {midis[k]}},
                              {"pitch_steps", {steps[k]}},
                              {"pitch_octaves", {k < 3 ? 4 : 5}},
                              {"pitch_alters", {k == 6 ? 1.0 : 0.0}},
                              {"accidental_symbols", {""}},
                              {"abc_text", abc[k]},
                              {"is_rest", false},
                              {"abc_repaired", false},
                              {"meter", "4/4"},
                              {"measure_number", bar + 1},
                              {"measure_start_quarter", start},
                              {"measure_duration_quarter", 4.0},
                              {"bg", bar * 2 + n / 4}});
        }
        for (int half = 0; half < 2; ++half) {
            const double onset = start + half * 2.0;
            // Every third half bar takes the D chord instead of G: the second half of bar 1, the
            // first half of bar 2, then the same again three bars later.
            const bool tonic = (bar + half) % 3 != 2;
            // The bass falls on the half bar's first quarter and the chord on its second. In the
            // second half of bar 2 they start at 10 and 11.
            piano.push_back({{"k", "n"}, {"o", onset}, {"d", 1.0}, {"p", {tonic ? 43 : 50}}});
            piano.push_back({{"k", "c"},
                             {"o", onset + 1},
                             {"d", 1.0},
                             {"p", tonic ? ordered_json{55, 59, 62} : ordered_json{54, 57, 62}}});
        }
    }
    ordered_json strum{{"meter_numerator", 4},
                       {"meter_denominator", 4},
                       {"bar_length", 4.0},
                       {"bar_grid", std::move(grid)},
                       {"parts", {{"0", std::move(piano)}}}};
    // The duration is 128 quarters for one pass; the repeats are set on the set entries, not in
    // the map.
    return ordered_json{
        {"schema", 3},
        {"duration", kBars * 4.0},
        {"basis", "G"},
        {"meter", "4/4"},
        {"events", std::move(events)},
        {"runtime", {{"rhythm", "reel"}, {"guitars", {{"strum", std::move(strum)}}}}}};
}

// The two halves are joined by asset path: each entry's tune has its map stored under the same
// path.
struct NineReels {
    TradSet set;
    ScoreSourcesByPath maps;
};

const NineReels& nineReels() {
    // Built on the first call and shared from then on. The benchmarks call this before their
    // loops, so generating the JSON is not timed.
    static const NineReels reels = [] {
        std::vector<SetEntry> entries;
        ScoreSourcesByPath maps;
        for (int i = 0; i < kTunes; ++i) {
            Tune::Fields tune;
            tune.assetPath = QStringLiteral("user-abc/reel%1.abc").arg(i);
            tune.title = QStringLiteral("Reel %1").arg(i);
            tune.rhythm = QStringLiteral("Reel");
            tune.meter = QStringLiteral("4/4");
            tune.key = QStringLiteral("G");
            // The fields are copied into the Tune, not moved, because the asset path is read again
            // on the next line.
            entries.emplace_back(SetEntry::Fields{.tune = Tune(tune), .repeats = kRepeats});
            // The index serves as the scale shift, which wraps at eight, so reel 8 has the same
            // notes as reel 0 under its own path.
            maps.set(tune.assetPath, std::make_shared<const ordered_json>(reelMap(i)));
        }
        return NineReels{TradSet(TradSet::Fields{.entries = std::move(entries)}), std::move(maps)};
    }();
    return reels;
}

void BM_FromPcSourcesNineReels(benchmark::State& state) {
    const NineReels& reels = nineReels();
    std::size_t events = 0;
    for (auto _ : state) {
        // The document is released at the end of each iteration, so the time covers destroying it
        // as well as building it.
        const auto document = ScoreDocumentLoader::fromPcSources(reels.set, reels.maps);
        events = document->events().size();
        benchmark::DoNotOptimize(document);
    }
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_FromPcSourcesNineReels)->Unit(benchmark::kMillisecond);

void BM_QuarterForProgressPrimed(benchmark::State& state) {
    const NineReels& reels = nineReels();
    // Built once before the loop, so only lookups on a kept document are timed.
    const auto document = ScoreDocumentLoader::fromPcSources(reels.set, reels.maps);
    double progress = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(document->quarterForProgress(reels.set, progress));
        // Sweeps the whole set in about a thousand steps before starting over. Repeated addition
        // of 0.001 is inexact, so the test is for reaching or passing 1, not for equality.
        progress = progress >= 1.0 ? 0.0 : progress + 0.001;
    }
}
BENCHMARK(BM_QuarterForProgressPrimed)->Unit(benchmark::kNanosecond);

void BM_FirstAccentPass(benchmark::State& state) {
    const NineReels& reels = nineReels();
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a new document, since a second pass over the same one would no
        // longer be a first pass. Building it stays outside the timing.
        auto document = ScoreDocumentLoader::fromPcSources(reels.set, reels.maps);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ScoreAccents::indicesFor(*document));
        state.PauseTiming();
        // Released while the timer is paused; left to the end of the scope, the destruction would
        // be counted in the accent pass.
        document.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstAccentPass)->Unit(benchmark::kMillisecond);

}  // namespace
