// The first play's wait for the synthesizer: the controller's first set-up of the default
// ensemble with the built-in SoundFont through the real host plug-in (archive read, restore,
// staging, FluidSynth's load, channel configuration), the same after the sound was prepared
// (as the program does after its start-up), and a second set-up of the same set.
// The first set-up's counters give the archive's size and the stored SoundFont entry's.
//
// Side by side, FluidSynth's part of it: loading the built-in SoundFont and selecting the
// ensemble's presets, from the form with the source's Ogg Vorbis samples (as shipped) and from
// one with its samples decoded to 16-bit PCM, each with FluidSynth's
// "synth.dynamic-sample-loading" off and on. Both are built here from the source SoundFont.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "built_in_soundfont.h"
#include "core/platform/resource_archive.h"
#include "file_output.h"
#include "soundfont_sample_decoder.h"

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
    const QString archive = QStringLiteral(REELVANE_BUILT_ARCHIVE);
    state.counters["archive_mb"] = static_cast<double>(QFileInfo(archive).size()) / 1e6;
    const std::optional<QByteArray> entry =
        platform::ResourceArchive(archive).read(QStringLiteral("assets/audio_bank/reelvane.rvsnd"));
    state.counters["soundfont_entry_mb"] = entry ? static_cast<double>(entry->size()) / 1e6 : 0.0;
}
BENCHMARK(BM_FirstEnsureSynth)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The first set-up when the sound was prepared after start-up, as the program does a moment
// after its start-up load: what is left for the first ▶.
void BM_FirstEnsureSynthAfterPreparedSound(benchmark::State& state) {
    if (!ready(state)) return;
    const auto set = defaultSet();
    for (auto _ : state) {
        state.PauseTiming();
        auto stage = std::make_unique<Stage>();
        await(stage->controller.prepareSound(*set));
        state.ResumeTiming();
        await(stage->controller.ensureSynth(ensemble(), set).future());
        state.PauseTiming();
        stage.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstEnsureSynthAfterPreparedSound)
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

/// The built-in SoundFont's two forms as files, built once from the source SoundFont.
struct SoundfontForms {
    QTemporaryDir folder;
    QString vorbis;
    QString pcm;
};

const SoundfontForms* soundfontForms() {
    static const std::unique_ptr<SoundfontForms> forms = []() -> std::unique_ptr<SoundfontForms> {
        const QString source = QStringLiteral(REELVANE_SOUNDFONT_SOURCE);
        if (source.isEmpty() || !QFile::exists(source)) return nullptr;
        auto made = std::make_unique<SoundfontForms>();
        const tools::SoundfontFile built =
            tools::buildBuiltInSoundfont(tools::SoundfontFile::parse(tools::readWholeFile(source)),
                                         true)
                .file;
        made->vorbis = made->folder.filePath(QStringLiteral("vorbis.sf3"));
        made->pcm = made->folder.filePath(QStringLiteral("pcm.sf2"));
        tools::writeFileAtomically(made->vorbis, built.serialize());
        tools::writeFileAtomically(made->pcm, tools::withDecodedSamples(built).serialize());
        return made;
    }();
    return forms.get();
}

/// (channel, bank, program) of the ensemble's presets in the built-in SoundFont.
constexpr int kEnsemblePresets[][3] = {{0, 0, 78},   {1, 0, 24},  {2, 19, 110}, {3, 0, 21},
                                       {4, 0, 0},    {9, 128, 0}, {15, 0, 0}};

void BM_FluidSynthLoad(benchmark::State& state, bool pcm, bool dynamicLoading) {
    const SoundfontForms* forms = soundfontForms();
    if (forms == nullptr) return state.SkipWithError("no source SoundFont");
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    const QByteArray path = QFile::encodeName(pcm ? forms->pcm : forms->vorbis);
    for (auto _ : state) {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setint(settings, "synth.midi-channels", 32);
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", dynamicLoading ? 1 : 0);
        fluid_synth_t* synth = new_fluid_synth(settings);
        const int id = fluid_synth_sfload(synth, path.constData(), 1);
        for (const auto& [channel, bank, program] : kEnsemblePresets)
            fluid_synth_program_select(synth, channel, id, bank, program);
        state.PauseTiming();
        if (id < 0) state.SkipWithError("FluidSynth did not load the SoundFont");
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        state.ResumeTiming();
    }
    state.counters["file_mb"] = static_cast<double>(QFileInfo(QFile::decodeName(path)).size()) / 1e6;
}
BENCHMARK_CAPTURE(BM_FluidSynthLoad, VorbisSamples, false, false)
    ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_FluidSynthLoad, VorbisSamplesDynamic, false, true)
    ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_FluidSynthLoad, PcmSamples, true, false)
    ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_FluidSynthLoad, PcmSamplesDynamic, true, true)
    ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
