// The first play's wait for the synthesizer: the controller's first set-up of the default
// ensemble with the built-in SoundFont through the real host plug-in (archive read, restore,
// staging, FluidSynth's load, channel configuration), and a second set-up of the same set.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/playback/audio_playback_controller.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_stage.h"

namespace {

using namespace reelvane;
using bench::await;

class SilentOutput : public host::AudioOutput {};

/// Set-up needs no take.
class NoTakes : public playback::TakeGenerator {
public:
    QFuture<std::optional<arrangement::PcArrangement>> generate(
        playback::PerformanceRequest) override {
        return concurrency::failedFuture<std::optional<arrangement::PcArrangement>>(
            std::make_exception_ptr(StateError("no takes in this benchmark")));
    }
    void invalidate() override {}
};

/// The real host on a silent output, inline background work, and no takes.
struct Stage : bench::ControllerStage {
    Stage()
        : bench::ControllerStage({
              .output = [](fluid_settings_t*, host::AudioCallback,
                           void*) { return std::make_unique<SilentOutput>(); },
              .makeTakeGenerator = [] { return std::make_unique<NoTakes>(); },
          }) {}
};

/// Whistle lead with the guitar, fiddle, accordion, piano and bodhrán, and the cue channel.
const arrangement::ChannelProgramMap& ensemble() {
    static const arrangement::ChannelProgramMap programs(
        {{0, 78}, {1, 24}, {2, 110}, {3, 21}, {4, 0}, {9, -1}, {15, 0}});
    return programs;
}

std::shared_ptr<const set_builder::TradSet> defaultSet() {
    set_builder::TradSet::Fields fields;
    fields.accompanimentPrograms = {24, 110, 21, 0, -1};
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    return std::make_shared<const set_builder::TradSet>(
        playback::withFiddleSettings(set_builder::TradSet(fields)));
}

// The silent output never renders, so the events of repeated set-ups fill FluidSynth's queue;
// the helper keeps its warnings quiet.
bool ready(benchmark::State& state) {
    return bench::builtInSoundfontReady(state, "synth_start_bench");
}

void BM_FirstEnsureSynth(benchmark::State& state) {
    if (!ready(state)) return;
    const auto set = defaultSet();
    for (auto _ : state) {
        state.PauseTiming();
        auto stage = std::make_unique<Stage>();
        state.ResumeTiming();
        await(stage->controller.ensureSynth(ensemble(), set).future());
        state.PauseTiming();
        stage.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstEnsureSynth)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_SecondEnsureSynth(benchmark::State& state) {
    if (!ready(state)) return;
    const auto set = defaultSet();
    Stage stage;
    await(stage.controller.ensureSynth(ensemble(), set).future());
    for (auto _ : state) await(stage.controller.ensureSynth(ensemble(), set).future());
}
BENCHMARK(BM_SecondEnsureSynth)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace
