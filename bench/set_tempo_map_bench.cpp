// Cost of compiling a whole set's tempo map, which the playback engine repeats on every live
// tempo change: nine tunes played three times each, about 1,700 bars.
#include "core/arrangement/set_tempo_map.h"

#include "features/set_builder/domain/trad_set.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;
using reelvane::arrangement::compileTempoMap;
using reelvane::arrangement::PcPlaybackSegment;
using reelvane::arrangement::ScoreSources;
using reelvane::library::Tune;
using reelvane::set_builder::SetEntry;
using reelvane::set_builder::TradSet;

// Measures compileTempoMap() on input made once beforehand. For each dance, nineTuneSet() adds a
// set entry, a playback map and three playback segments; the entry index ties them together, so
// the three must be added in step. The segments lie one after another on a single time line
// counted in quarter notes.
struct Dance {
    const char* rhythm;
    int numerator;
    int denominator;
};

// 63 bars, three times, for nine tunes comes to 1,701 bars.
constexpr int kBarsPerTune = 63;
constexpr int kRepeats = 3;

// A playback map whose guitar part has a bar grid as the compiler writes it; every eighth bar
// of a slip jig is written with meter groups.
ordered_json playbackMap(const Dance& dance) {
    // Bar length in quarter notes: 4/4 gives 4, 6/8 gives 3, 9/8 gives 4.5 and 12/8 gives 6.
    const double barQuarters = dance.numerator * 4.0 / dance.denominator;
    const std::string meter =
        std::to_string(dance.numerator) + "/" + std::to_string(dance.denominator);
    ordered_json grid = ordered_json::array();
    for (int bar = 0; bar < kBarsPerTune; ++bar) {
        // Bars join without gaps, since one bar's end is the next one's start: bar 2 of a jig runs
        // from 6 to 9.
        ordered_json entry{{"start", bar * barQuarters},
                           {"end", (bar + 1) * barQuarters},
                           {"origin", bar * barQuarters},
                           {"length", barQuarters},
                           {"meter", meter}};
        // The groups add up to the nine eighths of the bar. Bars 7, 15 and so on up to 55 get
        // them, seven of the 63.
        if (dance.numerator == 9 && bar % 8 == 7) entry["meter_groups"] = {2, 2, 2, 3};
        grid.push_back(std::move(entry));
    }
    ordered_json strum{{"meter_numerator", dance.numerator},
                       {"meter_denominator", dance.denominator},
                       {"bar_length", barQuarters},
                       {"bar_grid", std::move(grid)}};
    // The strum part sits at runtime, guitars, strum; the grid and the part are moved into place,
    // not copied.
    return ordered_json{{"runtime", {{"guitars", {{"strum", std::move(strum)}}}}}};
}

struct NineTuneSet {
    // Source i belongs to entry i of the set, and segments name the same index.
    ScoreSources sources;
    TradSet set;
    std::vector<PcPlaybackSegment> segments;
};

NineTuneSet nineTuneSet() {
    const Dance dances[] = {{"reel", 4, 4},     {"jig", 6, 8},    {"slip jig", 9, 8},
                            {"hornpipe", 4, 4}, {"polka", 2, 4},  {"reel", 4, 4},
                            {"jig", 6, 8},      {"slide", 12, 8}, {"reel", 4, 4}};
    NineTuneSet result{{}, TradSet(), {}};
    std::vector<SetEntry> entries;
    // The running position in quarter notes, which carries on across repeats and tunes.
    double quarter = 0.0;
    int entryIndex = 0;
    for (const Dance& dance : dances) {
        Tune::Fields fields;
        fields.rhythm = QString::fromLatin1(dance.rhythm);
        fields.meter = QStringLiteral("%1/%2").arg(dance.numerator).arg(dance.denominator);
        const Tune tune(fields);
        entries.emplace_back(tune);
        result.sources.push_back(std::make_shared<const ordered_json>(playbackMap(dance)));
        // One time through the tune: 252 quarters for a reel, 189 for a jig.
        const double length = kBarsPerTune * dance.numerator * 4.0 / dance.denominator;
        for (int repeat = 1; repeat <= kRepeats; ++repeat) {
            // Repeats count from 1. The first reel's start at 0, 252 and 504, and with the gap the
            // jig begins at 756.5.
            result.segments.emplace_back(tune, entryIndex, repeat, kRepeats, quarter,
                                         quarter + length, 0.0);
            quarter += length;
        }
        // A short gap before the next tune, as a pickup transition leaves one.
        quarter += 0.5;
        ++entryIndex;
    }
    result.set = TradSet(TradSet::Fields{.entries = entries});
    return result;
}

void BM_CompileNineTuneSet(benchmark::State& state) {
    // Built outside the loop, so only the compilation is timed.
    const NineTuneSet input = nineTuneSet();
    std::size_t spans = 0;
    for (auto _ : state) {
        const auto map = compileTempoMap(input.sources, input.set, input.segments, 7);
        spans = map.spans().size();
        // Uses the result, so the compiler cannot drop the work that produced it.
        benchmark::DoNotOptimize(spans);
    }
    state.counters["spans"] = static_cast<double>(spans);
}
BENCHMARK(BM_CompileNineTuneSet)->Unit(benchmark::kMillisecond);

}  // namespace
