// Cost of the correlated ensemble feel, which runs on every note before a take first sounds:
// the touch plan and the gestures of all parts of a nine-minute, five-player reel set (about
// 20,000 notes), and the stage-sway events of a ten-minute, 17-channel take.
#include "core/arrangement/channel_program_map.h"
#include "core/arrangement/runtime_note.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/performance_timing_map.h"
#include "core/audio/tempo_map.h"
#include "core/performance/correlated_human_timing.h"
#include "core/performance/ensemble_touch_plan.h"
#include "core/performance/stage_sway_events.h"

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

namespace {

using reelvane::arrangement::AccentGrid;
using reelvane::arrangement::ChannelProgramMap;
using reelvane::arrangement::RuntimeNote;
using reelvane::arrangement::TextureEvent;
using reelvane::arrangement::TexturePlan;
using reelvane::audio::PerformanceTimingMap;
using reelvane::audio::TempoMap;
using reelvane::audio::TempoSpan;
using reelvane::performance::correlatedGestures;
using reelvane::performance::CorrelatedHumanTiming;
using reelvane::performance::EnsembleHumanFeel;
using reelvane::performance::EnsembleTouchPlan;

// One fixed seed feeds the tempo map, the texture, the timing and the sway, so each run measures
// the same take.
constexpr std::int64_t kSeed = 20261214;
// A reel at 112 pulses of a half note: 224 quarters a minute.
constexpr double kPulseBpm = 112;

// Tempo and texture of the same bars on one quarter-note axis; reelTake builds both in one loop so
// that their spans coincide.
struct Take {
    TempoMap tempo;
    TexturePlan texture;
};

// One tempo span and one texture span per bar, a section every eight bars.
Take reelTake(int bars) {
    std::vector<TempoSpan> spans;
    std::vector<TextureEvent> events;
    for (int bar = 0; bar < bars; ++bar) {
        const double start = bar * 4.0;
        spans.emplace_back(start, start + 4, kPulseBpm, 2, 4);
        // Intensity climbs from 0.925 to 1.035 over eight bars and starts again. A tune lasts 96
        // bars, three repeats of 32. Bar 100, for example, has entry 1, repeat 1, bar index 4,
        // section 0, phrase 1 and an intensity of about 0.988.
        events.emplace_back(TextureEvent::Fields{.start = start,
                                                 .end = start + 4,
                                                 .origin = start,
                                                 .intensity = 0.925 + 0.11 * (bar % 8) / 7.0,
                                                 .entryIndex = bar / 96,
                                                 .repeat = 1 + bar / 32 % 3,
                                                 .barIndex = bar % 96,
                                                 .section = bar / 8 % 4,
                                                 .phrase = bar / 4 % 8,
                                                 .accentGrid = AccentGrid{4.0, 2.0}});
    }
    return Take{TempoMap(std::move(spans), kSeed),
                TexturePlan(std::move(events), kSeed, QStringLiteral("session"))};
}

// Eighth notes of five players over the whole take: 8 a bar each.
std::map<int, std::vector<RuntimeNote>> fivePlayers(int bars) {
    std::map<int, std::vector<RuntimeNote>> notes;
    // Runs on across the players, so no two notes of the take share a serial: with 504 bars the
    // first part has 1 to 4032 and the second begins at 4033.
    std::int64_t serial = 0;
    for (const int program : {110, 73, 21, 24, -1}) {
        std::vector<RuntimeNote>& part = notes[program];
        for (int i = 0; i < bars * 8; ++i) {
            // Program -1 repeats pitch 38; the others cycle through 62 to 68. Seven pitches
            // against eight notes a bar shift the figure by one each bar: bar 0 starts on 62, bar
            // 1 on 63. The strong notes fall on quarters 0 and 2 of the bar.
            part.emplace_back(RuntimeNote::Fields{.start = i * 0.5,
                                                  .duration = 0.5,
                                                  .pitches = {program == -1 ? 38 : 62 + i % 7},
                                                  .beatStrength = i % 4 == 0 ? 1.0 : 0.4,
                                                  .serial = ++serial,
                                                  .rhythm = QStringLiteral("reel")});
        }
    }
    return notes;
}

void BM_TouchPlanAndGestures(benchmark::State& state) {
    const int bars = 504;  // nine minutes at 224 quarters a minute
    const Take take = reelTake(bars);
    const auto notes = fivePlayers(bars);
    // Built from an empty list and used for both timing maps of the plan as well as for the
    // gestures.
    const PerformanceTimingMap identity({});
    // The three empty containers leave triplets, bow groups and legato out of the measured case.
    const std::vector<std::optional<int>> noTriplets;
    const std::unordered_map<int, int> noBowGroups;
    const std::unordered_set<int> noLegato;
    std::size_t count = 0;
    for (const auto& [program, part] : notes) count += part.size();
    for (auto _ : state) {
        // Timing and plan are made anew in each iteration, so nothing worked out for one take is
        // carried into the next.
        const CorrelatedHumanTiming timing(kSeed, EnsembleHumanFeel::session);
        EnsembleTouchPlan plan(timing, notes, take.texture, take.tempo, identity, identity);
        // The parts share one plan and come in ascending program order, so -1 is first.
        for (const auto& [program, part] : notes) {
            benchmark::DoNotOptimize(correlatedGestures(part, program, plan, take.texture,
                                                        take.tempo, identity, noTriplets,
                                                        noBowGroups, noLegato));
        }
    }
    state.counters["notes"] = static_cast<double>(count);
}
BENCHMARK(BM_TouchPlanAndGestures)->Unit(benchmark::kMillisecond);

ChannelProgramMap seventeenChannels() {
    const int programs[] = {110, 410, 411, 412, 73, 173, 78, 178, 278,
                            21,  24,  25,  26,  0,  100, 78, -1};
    ChannelProgramMap map;
    // The bound has to match the length of the table. Program 78 stands in it twice, so channels 6
    // and 15 carry the same program.
    for (int channel = 0; channel < 17; ++channel) map.assign(channel, programs[channel]);
    return map;
}

void BM_StageSwayEvents(benchmark::State& state) {
    const bool correlated = state.range(0) != 0;
    // 560 bars are 2,240 quarters, which at 224 a minute last ten minutes.
    const Take take = reelTake(560);  // ten minutes
    const ChannelProgramMap channels = seventeenChannels();
    const auto duration = static_cast<std::int64_t>(take.tempo.durationMilliseconds());
    for (auto _ : state) {
        // Built in both variants, although argument 0 passes a null pointer instead. The
        // difference between the two figures is therefore not the cost of constructing it.
        const CorrelatedHumanTiming timing(kSeed, EnsembleHumanFeel::session);
        benchmark::DoNotOptimize(reelvane::performance::buildStageSwayEvents(
            channels, duration, take.tempo, take.texture, kSeed, EnsembleHumanFeel::session,
            correlated ? &timing : nullptr));
    }
    // The length of the take, about 600,000, and not a measured time; it gives the scale for the
    // figure.
    state.counters["ms"] = static_cast<double>(duration);
}
BENCHMARK(BM_StageSwayEvents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
