// Arranging a take, which happens before every take sounds: a set of three tunebook reels
// ("The Maid Behind the Bar", "The Flowers of Edinburgh", "Staten Island"), each played three
// times, by guitar, fiddle, accordion and bodhrán without a lead, on one thread; the median
// should stay at 100 ms or less. Layout alone and layout plus rendering give the split; a
// whistle-led set with all five accompaniment programs is there for information.
//
// Also the views the player takes of a finished take before the first sound and at every live
// change: the audio timeline and a retimed copy of a dense ten-minute take of six instruments
// (about 60,000 actions). Each should stay under 50 ms.
#include "core/arrangement/pc_arrangement.h"
#include "core/arrangement/set_layout.h"
#include "core/arrangement/set_midi_conversion.h"
#include "core/arrangement/set_rendering.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/tunebook_sets.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace reelvane;
using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

constexpr std::int64_t kDuration = 600000;
constexpr double kQuarters = kDuration / 500.0;  // 120 quarters a minute

audio::TempoMap tempoAt(double bpm) {
    return audio::TempoMap({audio::TempoSpan(0, kQuarters, bpm, 1, 4)}, 3);
}

arrangement::PcArrangement denseTake() {
    // Fiddle, accordion, whistle, guitar, piano and bodhrán, 5,000 notes each.
    const std::vector<std::pair<int, int>> instruments = {{0, 110}, {1, 21}, {2, 78},
                                                          {3, 24},  {4, 0},  {9, -1}};
    std::vector<MidiAction> actions;
    std::vector<MidiPerformanceEvent> events;
    for (int i = 0; i < 5000; ++i) {
        for (const auto& [channel, program] : instruments) {
            const std::int64_t on = i * 120 + channel * 3;
            const int key = 50 + (i * 7 + channel * 5) % 30;
            const std::int64_t advance = program == 110 ? 30 : program == 21 ? 60 : 0;
            actions.emplace_back(on, channel, key, true, 70 + i % 30, advance);
            actions.emplace_back(on + 110, channel, key, false, 0, advance);
        }
        const std::int64_t at = i * 120;
        events.emplace_back(at, MidiPerformanceEventType::controlChange, 0, 102, 60 + i % 8);
        events.emplace_back(at + 1, MidiPerformanceEventType::controlChange, 2, 11, 80 + i % 20);
        events.emplace_back(at + 2, MidiPerformanceEventType::pitchBend, 0, 0, 8192 + i % 40);
        if (i % 20 == 0)
            events.emplace_back(at, MidiPerformanceEventType::stageSway, 4, 400, 1000 * (i % 7));
    }
    arrangement::sortActions(actions);
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        return a.timeMilliseconds() < b.timeMilliseconds();
    });
    std::vector<arrangement::TextureEvent> spans;
    for (int bar = 0; bar * 4 < kQuarters; ++bar)
        spans.emplace_back(arrangement::TextureEvent::Fields{
            .start = bar * 4.0,
            .end = bar * 4.0 + 4.0,
            .melodySupportPrograms = bar % 4 == 3 ? std::vector{110} : std::vector{21, 110}});
    return arrangement::PcArrangement(
        std::move(actions), arrangement::ChannelProgramMap(instruments), kDuration, {},
        std::move(events), audio::PerformanceTimingMap({}), {}, tempoAt(120),
        arrangement::TexturePlan(std::move(spans), 3, QStringLiteral("natural")), 3,
        {.melodyPairBalance = accompaniment::MelodyPairBalance::dualUnderWhistle});
}

void BM_ForAudio(benchmark::State& state) {
    const arrangement::PcArrangement take = denseTake();
    for (auto _ : state) benchmark::DoNotOptimize(take.forAudio());
    state.counters["actions"] = static_cast<double>(take.actions().size());
}
BENCHMARK(BM_ForAudio)->Unit(benchmark::kMillisecond);

void BM_Retimed(benchmark::State& state) {
    const arrangement::PcArrangement take = denseTake();
    const audio::TempoMap slower = tempoAt(110);
    for (auto _ : state) benchmark::DoNotOptimize(take.retimed(slower));
    state.counters["actions"] = static_cast<double>(take.actions().size());
}
BENCHMARK(BM_Retimed)->Unit(benchmark::kMillisecond);

using ReelSet = bench::TunebookSet;

ReelSet defaultEnsemble() {
    namespace p = set_builder::programs;
    return bench::threeReels(p::noLead, {p::guitar, p::fiddle, p::buttonAccordion, p::bodhran});
}

ReelSet whistleWithEverything() {
    namespace p = set_builder::programs;
    return bench::threeReels(p::tinWhistle,
                             {p::guitar, p::piano, p::fiddle, p::buttonAccordion, p::bodhran});
}

void arrangeTake(benchmark::State& state, const ReelSet& reels) {
    if (reels.sources.size() != 3) {
        state.SkipWithError("the tunebook's three reels are not beside the checkout");
        return;
    }
    std::size_t actions = 0;
    for (auto _ : state) {
        const arrangement::PcArrangement take =
            arrangement::PcArrangement::fromSetSources(reels.sources, reels.set, 11);
        actions = take.actions().size();
        benchmark::DoNotOptimize(actions);
    }
    state.counters["actions"] = static_cast<double>(actions);
}

void BM_ArrangeReelSet(benchmark::State& state) { arrangeTake(state, defaultEnsemble()); }
BENCHMARK(BM_ArrangeReelSet)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_ArrangeReelSet_LayoutOnly(benchmark::State& state) {
    const ReelSet reels = defaultEnsemble();
    if (reels.sources.size() != 3) {
        state.SkipWithError("the tunebook's three reels are not beside the checkout");
        return;
    }
    for (auto _ : state) {
        arrangement::detail::SetLayout layout =
            arrangement::detail::layOutSet(reels.sources, reels.set, 11, {});
        benchmark::DoNotOptimize(layout.durationMilliseconds);
    }
}
BENCHMARK(BM_ArrangeReelSet_LayoutOnly)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_ArrangeReelSet_LayoutAndRendering(benchmark::State& state) {
    const ReelSet reels = defaultEnsemble();
    if (reels.sources.size() != 3) {
        state.SkipWithError("the tunebook's three reels are not beside the checkout");
        return;
    }
    for (auto _ : state) {
        arrangement::detail::SetLayout layout =
            arrangement::detail::layOutSet(reels.sources, reels.set, 11, {});
        const arrangement::detail::SetRendering rendering =
            arrangement::detail::renderSet(layout, {});
        benchmark::DoNotOptimize(rendering.notes.size());
    }
}
BENCHMARK(BM_ArrangeReelSet_LayoutAndRendering)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_ArrangeReelSet_WhistleLeadAllFive(benchmark::State& state) {
    arrangeTake(state, whistleWithEverything());
}
BENCHMARK(BM_ArrangeReelSet_WhistleLeadAllFive)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
