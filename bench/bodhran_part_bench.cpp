// Cost of the bodhrán in a take: one 32-bar reel repeat written with the rich variation for the
// built-in SoundFont, and the voice planning of a five-minute take's actions.
#include "core/accompaniment/bodhran_part.h"
#include "core/accompaniment/bodhran_voice_planner.h"
#include "core/arrangement/texture_plan.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;
using reelvane::accompaniment::BodhranTechniqueSchedule;
using reelvane::accompaniment::BodhranVoicePlanner;
using reelvane::accompaniment::makeBodhran;
using reelvane::arrangement::MidiAction;
using reelvane::arrangement::TexturePlan;
using reelvane::set_builder::PercussionVariation;

// Both benchmarks build their input in code, so they need no tune files and get the same input on
// each run. The first passes a Reel's bar grid and note events to makeBodhran with a fixed seed,
// and the second passes a sorted list of MIDI actions to the voice planner. This constant sets the
// reel's length and the duration given to makeBodhran, so the two stay in step.
constexpr int kBars = 32;

// A 32-bar reel in two parts of eighth notes, with its bar grid.
struct Reel {
    ordered_json grid = ordered_json::array();
    ordered_json events = ordered_json::array();

    Reel() {
        for (int bar = 0; bar < kBars; ++bar) {
            // Positions count quarter notes from the start of the reel: bar 2 runs from 8.0 to
            // 12.0, and its eighth with index 3 starts at 9.5. There is no upbeat, so origin and
            // start are equal.
            const double origin = 4.0 * bar;
            grid.push_back({{"number", bar},
                            {"origin", origin},
                            {"start", origin},
                            {"end", origin + 4.0},
                            {"length", 4.0},
                            {"meter", "4/4"}});
            for (int eighth = 0; eighth < 8; ++eighth) {
                // The written id counts bars from 1 and starts again after 16, while the grid
                // number counts from 0 to 31. Bar 17 with eighth 3 becomes 2::3, the same id as in
                // bar 1, and only part_index tells the two apart.
                events.push_back(
                    {{"start_quarter", origin + 0.5 * eighth},
                     {"duration_quarter", 0.5},
                     {"written_id", std::to_string(bar % 16 + 1) + "::" + std::to_string(eighth)},
                     {"part_index", bar < 16 ? 0 : 1}});
            }
        }
    }
};

void BM_MakeBodhranRichReelRepeat(benchmark::State& state) {
    const Reel reel;
    const TexturePlan plan({}, 7, "session");
    for (auto _ : state) {
        // Made anew in each pass, so nothing one pass leaves in the schedule can reach the next.
        // Its construction is therefore part of the measured time.
        BodhranTechniqueSchedule schedule(7);
        // The request holds a pointer to the reel's grid, so the Reel must outlive the call. The
        // duration comes to 128 quarters.
        benchmark::DoNotOptimize(makeBodhran({.barGrid = &reel.grid,
                                              .builtInFont = true,
                                              .firstSerial = 0,
                                              .events = reel.events,
                                              .meterDenominator = 4,
                                              .meterNumerator = 4,
                                              .barLength = 4.0,
                                              .barOrigin = 0.0,
                                              .duration = 4.0 * kBars,
                                              .startQuarter = 0.0,
                                              .offset = 0.0,
                                              .repeatNumber = 2,
                                              .rhythm = "reel",
                                              .seed = 7,
                                              .schedule = schedule,
                                              .texturePlan = plan,
                                              .entryNumber = 1,
                                              .variation = PercussionVariation::rich}));
    }
}
BENCHMARK(BM_MakeBodhranRichReelRepeat)->Unit(benchmark::kMicrosecond);

// Five minutes: a bodhrán stroke every 125 ms on channel 9 through its nine keys, and three
// melody and accompaniment channels with a note every 250 ms.
std::vector<MidiAction> fiveMinuteTake() {
    std::vector<MidiAction> actions;
    for (std::int64_t t = 0; t < 300000; t += 125) {
        // The keys run from 36 to 44 and begin again with the tenth stroke, at 1125 ms.
        const int key = 36 + static_cast<int>((t / 125) % 9);
        actions.emplace_back(t, 9, key, true, 70);
        // Released after 60 ms, well before the next stroke at 125 ms, so drum notes do not
        // overlap in the input.
        actions.emplace_back(t + 60, 9, key, false, 0);
    }
    for (int channel = 0; channel < 3; ++channel) {
        for (std::int64_t t = 0; t < 300000; t += 250) {
            actions.emplace_back(t, channel, 60 + channel, true, 80);
            actions.emplace_back(t + 240, channel, 60 + channel, false, 0);
        }
    }
    // The loops above append one channel after another, so time jumps back to 0 with each channel;
    // the sort merges them into one take.
    reelvane::arrangement::sortActions(actions);
    return actions;
}

void BM_BodhranVoicePlannerFiveMinutes(benchmark::State& state) {
    const std::vector<MidiAction> actions = fiveMinuteTake();
    const std::vector<int> channels{9};
    for (auto _ : state) {
        // The last release falls at 299990 ms, inside the 300000 ms passed as the end.
        benchmark::DoNotOptimize(BodhranVoicePlanner::apply(actions, channels, 300000));
    }
    // Comes to 12,000: 2,400 strokes and 3,600 other notes, each with an on and an off.
    state.counters["actions"] = static_cast<double>(actions.size());
}
BENCHMARK(BM_BodhranVoicePlannerFiveMinutes)->Unit(benchmark::kMicrosecond);

}  // namespace
