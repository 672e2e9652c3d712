// Cost of the first half of the chord analysis on a 32-bar reel played through twice (64 bars,
// 512 notes): reading and weighting the melody, and scoring and routing half-bar chord slots.
#include "core/audio/harmony_key.h"
#include "core/harmony/harmony_engine_detail.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using namespace reelvane::harmony;

// Builds a synthetic 4/4 playback map in memory and times two stretches of the harmony analysis on
// it. One benchmark times the analysis of the whole map. The other analyses once, untimed, cuts
// each bar into two slots, then times scoring and routing together. Both build their input before
// the timing loop, so JSON construction is not measured.
nlohmann::ordered_json reel(int bars) {
    static constexpr int scale[] = {62, 64, 66, 67, 69, 71, 73, 74};
    auto events = nlohmann::ordered_json::array();
    auto grid = nlohmann::ordered_json::array();
    for (int bar = 0; bar < bars; ++bar) {
        const double start = 4.0 * bar;
        grid.push_back({{"start", start}, {"end", start + 4.0}, {"origin", start}});
        // Bar 32 is written bar 1 again and reuses ids such as "1:0". Its pitches match too,
        // because 32 * 3 is a multiple of 8.
        const int written = bar % 32 + 1;
        for (int i = 0; i < 8; ++i) {
            events.push_back({{"start_quarter", start + 0.5 * i},
                              {"duration_quarter", 0.5},
                              {"midi_pitches", {scale[(bar * 3 + i * 5) % 8]}},
                              {"written_id", std::to_string(written) + ":" + std::to_string(i)}});
        }
    }
    nlohmann::ordered_json map{{"key", "D"}, {"meter", "4/4"}, {"duration", 4.0 * bars}};
    map["events"] = std::move(events);
    map["runtime"]["rhythm"] = "reel";
    map["runtime"]["guitars"]["strum"] = {{"bar_length", 4.0}, {"bar_grid", std::move(grid)}};
    return map;
}

void BM_AnalyzeTune(benchmark::State& state) {
    const auto map = reel(64);
    for (auto _ : state) {
        benchmark::DoNotOptimize(detail::analyzeTune(map, HarmonyPolicy::phraseRouteV1));
    }
}
BENCHMARK(BM_AnalyzeTune)->Unit(benchmark::kMicrosecond);

void BM_FitAndLegacyRoute(benchmark::State& state) {
    const auto tune = detail::analyzeTune(reel(64), HarmonyPolicy::legacy151);
    const TonalRegion region = detail::tonality(tune.notes, 0.0, tune.duration);
    const auto list = detail::candidates(region, HarmonyProfile::rich);
    std::vector<detail::Slot> chordSlots;
    for (std::size_t bar = 0; bar < tune.bars.size(); ++bar) {
        for (int half = 0; half < 2; ++half) {
            detail::Slot slot;
            // The 2.0 and 4.0 quarter lengths here must agree with the bar grid that reel()
            // writes.
            slot.start = tune.bars[bar].start + 2.0 * half;
            slot.end = slot.start + 2.0;
            slot.bar = static_cast<int>(bar);
            slot.barLength = 4.0;
            slot.boundaryWeight = half == 0 ? 1.0 : 0.8;
            for (const int index : tune.barNotes[bar]) {
                const auto& note = tune.notes[index];
                // Strict comparisons drop notes that only touch a slot: one spanning 1.5 to 2.0
                // stays out of the slot starting at 2.0. A note crossing the middle of the bar
                // goes into both halves.
                if (note.end() > slot.start && note.start < slot.end) slot.notes.push_back(note);
            }
            chordSlots.push_back(std::move(slot));
        }
    }
    for (auto _ : state) {
        // Rebuilt in every iteration so that scoring is timed as well as routing. Rows follow
        // chordSlots and columns follow list, the same two sequences optimize receives.
        detail::FitMatrix fits;
        fits.reserve(chordSlots.size());
        for (const auto& slot : chordSlots) {
            std::vector<double> row;
            row.reserve(list.size());
            for (const auto& candidate : list) {
                row.push_back(detail::fit(slot, candidate, region, HarmonyProfile::rich, u"reel"));
            }
            fits.push_back(std::move(row));
        }
        benchmark::DoNotOptimize(detail::optimize(chordSlots, fits, list, HarmonyProfile::rich, false));
    }
}
BENCHMARK(BM_FitAndLegacyRoute)->Unit(benchmark::kMicrosecond);

}  // namespace
