// Live render path under load: a dense 16-channel scheduled take pulled through the render
// callback in driver-sized periods; reports how many times faster than real time it runs.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "event_application.h"
#include "mixer_state.h"
#include "render_callback.h"
#include "scheduled_event_queue.h"

namespace {

using namespace reelvane::host;

constexpr const char* kSoundFontPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kTakeMilliseconds = 10'000;
constexpr int kPeriodFrames = 256;
constexpr int kPercussionChannel = 9;

// General MIDI programs of a large session band, one per melodic channel.
constexpr int kPrograms[16] = {73, 110, 21, 24, 0, 78, 71, 40, 32, 0, 46, 25, 68, 42, 48, 19};

struct Synth {
    Synth() {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
        fluid_settings_setint(settings, "synth.midi-channels", 32);
        fluid_settings_setint(settings, "synth.audio-groups", 17);
        fluid_settings_setint(settings, "synth.audio-channels", 17);
        fluid_settings_setint(settings, "synth.effects-groups", 17);
        fluid_settings_setint(settings, "synth.polyphony", 96);
        synth = new_fluid_synth(settings);
        PrimeReverbSends(synth);
        soundFont = fluid_synth_sfload(synth, kSoundFontPath, 1);
        for (int channel = 0; channel < 16; ++channel) {
            const int bank = channel == kPercussionChannel ? 128 : 0;
            fluid_synth_program_select(synth, channel, soundFont, bank, kPrograms[channel]);
        }
    }
    ~Synth() {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int soundFont = -1;
};

// One channel's part of a take: a chord of `voicing` notes every `everyMs`, each held
// `holdMs`, with expression, host gain, pitch bend and stage sway moving under it.
struct ChannelPart {
    int channel;
    int everyMs;
    int holdMs;
    int voicing;
};

// Every channel of the synthesizer but the spare one busy at once: a new note every 60 ms
// lasting 110 ms (two overlapping), which keeps FluidSynth at its 96-voice limit.
const std::vector<ChannelPart> kDenseTake = [] {
    std::vector<ChannelPart> parts;
    for (int channel = 0; channel < 16; ++channel) {
        parts.push_back({channel, 60, 110, 1});
    }
    return parts;
}();

// The band of an ordinary session reel at 112 minims a minute: flute, whistle and accordion
// on the tune in quavers, guitar strumming three-note chords on the crotchets, piano with a
// bass and a triad on the minims, and the bodhran on the quavers.
const std::vector<ChannelPart> kSessionTake = {
    {0, 134, 125, 1}, {1, 134, 125, 1}, {2, 134, 125, 1},
    {3, 268, 250, 3}, {4, 536, 500, 4}, {kPercussionChannel, 134, 60, 1},
};

int KeyAt(const ChannelPart& part, int time, int voice) {
    return 48 + (time / part.everyMs + part.channel * 5 + voice * 4) % 36;
}

// The queue receives the take as 500 ms batches, as the playback engine sends it.
void ScheduleTake(ScheduledEventQueue& queue, int token, const std::vector<ChannelPart>& take) {
    constexpr int kBatchMs = 500;
    queue.BeginQueue(token);
    for (int batchStart = 0; batchStart < kTakeMilliseconds; batchStart += kBatchMs) {
        queue.AcceptBatch(token, 0, batchStart, std::nullopt);
        for (const ChannelPart& part : take) {
            auto push = [&](int time, std::int32_t type, std::int32_t data1, std::int32_t data2) {
                queue.PushEvent(ScheduledEvent{time, type, part.channel, data1, data2, 0, 0});
            };
            // Notes start on each channel's own 10 ms step so the channels do not all strike
            // on one frame.
            const int offset = (part.channel * 10) % part.everyMs;
            const int first =
                batchStart + (offset - batchStart % part.everyMs + part.everyMs) % part.everyMs;
            for (int time = first; time < batchStart + kBatchMs; time += part.everyMs) {
                for (int voice = 0; voice < part.voicing; ++voice) {
                    const int key = KeyAt(part, time, voice);
                    push(time, event_type::kNoteOn, key, 60 + (time / part.everyMs) % 60);
                    push(time + part.holdMs, event_type::kNoteOff, key, 0);
                }
            }
            for (int time = batchStart; time < batchStart + kBatchMs; time += 100) {
                push(time, event_type::kController, 11, 80 + (time / 100) % 40);
                if (time % 500 == 0) {
                    push(time, event_type::kController, 102, 56 + (time / 250) % 16);
                    push(time, event_type::kPitchBend, 0, 8192 + ((time / 250) % 5 - 2) * 200);
                }
                if (time % 1000 == 0) {
                    push(time, event_type::kStageSway, 800,
                         ((time / 1000) % 2 == 0 ? 1 : -1) * 40000);
                }
            }
        }
    }
}

void RenderTake(benchmark::State& state, const std::vector<ChannelPart>& take) {
    if (!std::filesystem::exists(kSoundFontPath)) {
        state.SkipWithError("TimGM6mb SoundFont not installed");
        return;
    }
    Synth synth;
    auto mixer = std::make_unique<MixerState>();
    mixer->reverbEnabled = true;
    mixer->reverbLevel = 0.2;
    ScheduledEventQueue queue;
    std::mutex mutex;
    RenderTarget target{&mutex, synth.synth, mixer.get(), &queue};
    std::vector<float> left(kPeriodFrames), right(kPeriodFrames);
    float* out[2] = {left.data(), right.data()};
    constexpr int kTakeFrames = kTakeMilliseconds * 44100 / 1000;
    int token = 0;
    double voices = 0;
    double periods = 0;

    for (auto _ : state) {
        state.PauseTiming();
        ScheduleTake(queue, ++token, take);
        state.ResumeTiming();
        for (int done = 0; done < kTakeFrames; done += kPeriodFrames) {
            RenderCallback(&target, kPeriodFrames, 0, nullptr, 2, out);
            if (done % (100 * kPeriodFrames) == 0) {
                voices += fluid_synth_get_active_voice_count(synth.synth);
                ++periods;
            }
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kTakeMilliseconds / 1000.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["mean_voices"] = periods > 0 ? voices / periods : 0.0;
}

void BM_RenderDenseTake(benchmark::State& state) { RenderTake(state, kDenseTake); }
BENCHMARK(BM_RenderDenseTake)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_RenderSessionTake(benchmark::State& state) { RenderTake(state, kSessionTake); }
BENCHMARK(BM_RenderSessionTake)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Reference: the dense take with FluidSynth alone rendering the 17 groups with every effect
// unit running, events applied at period starts and nothing mixed.
void BM_FluidSynthAloneDenseTake(benchmark::State& state) {
    if (!std::filesystem::exists(kSoundFontPath)) {
        state.SkipWithError("TimGM6mb SoundFont not installed");
        return;
    }
    Synth synth;
    auto mixer = std::make_unique<MixerState>();
    ScheduledEventQueue queue;
    constexpr int kTakeFrames = kTakeMilliseconds * 44100 / 1000;
    int token = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScheduleTake(queue, ++token, kDenseTake);
        state.ResumeTiming();
        ScheduledEvent event;
        for (int done = 0; done < kTakeFrames; done += kPeriodFrames) {
            while (queue.TakeDue(event)) {
                ApplyEvent(synth.synth, event.type, event.channel, event.data1, event.data2,
                           *mixer);
            }
            for (auto& buffer : mixer->dryBuffers) {
                buffer.fill(0.0f);
            }
            for (auto& buffer : mixer->effectBuffers) {
                buffer.fill(0.0f);
            }
            fluid_synth_process(synth.synth, kPeriodFrames, kEffectBufferCount,
                                mixer->effectBufferTable.data(), kDryBufferCount,
                                mixer->dryBufferTable.data());
            queue.AdvanceRenderedFrames(kPeriodFrames);
        }
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kTakeMilliseconds / 1000.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FluidSynthAloneDenseTake)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The mixer alone: 17 groups through gain stages, equalisers and the limiter.
void BM_MixBlock(benchmark::State& state) {
    auto mixer = std::make_unique<MixerState>();
    mixer->reverbEnabled = true;
    mixer->reverbLevel = 0.2;
    for (int group = 0; group < kGroupCount; ++group) {
        GroupEqualizer equalizer =
            BuildGroupEqualizer(std::vector<EqualizerBand>{{200.0, -2.0, 1.0}, {3000.0, 2.0, 1.5}});
        SwapGroupEqualizer(*mixer, group, equalizer);
        mixer->dryBuffers[2 * group].fill(0.01f);
        mixer->dryBuffers[2 * group + 1].fill(0.01f);
    }
    std::vector<float> left(kMixerBlockFrames), right(kMixerBlockFrames);
    for (auto _ : state) {
        MixBlock(*mixer, kMixerBlockFrames, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kMixerBlockFrames / 44100.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixBlock);

// The mixer as an export of the default band runs it: ten groups, two of them silent, shared
// effect units, every sounding group's gain stage moved off unity and its own equaliser (three
// to six bands), in blocks cut short by the take's events.
void BM_MixBlockExportBand(benchmark::State& state) {
    auto mixer = std::make_unique<MixerState>();
    mixer->groupCount = 10;
    mixer->sharedEffects = true;
    mixer->reverbEnabled = true;
    mixer->reverbLevel = 0.2;
    SetSilentGroups(*mixer, 0x11);
    constexpr int kBands[10] = {0, 3, 5, 6, 0, 3, 3, 3, 5, 0};
    for (int group = 0; group < 10; ++group) {
        std::vector<EqualizerBand> bands;
        for (int band = 0; band < kBands[group]; ++band) {
            bands.push_back({150.0 * (band + 1) * (band + 1), band % 2 == 0 ? 2.5 : -1.5, 1.0});
        }
        GroupEqualizer equalizer = BuildGroupEqualizer(bands);
        SwapGroupEqualizer(*mixer, group, equalizer);
        SetHostGainRampTarget(mixer->hostGain[group].level, 0.9f, 1);
        SetHostGainRampTarget(mixer->hostGain[group].shelf, 1.1f, 1);
        if ((mixer->silentGroups & (1 << group)) != 0) continue;
        for (int i = 0; i < kMixerBlockFrames; ++i) {
            mixer->dryBuffers[2 * group][i] = 0.05f * std::sin(0.01f * (group + 1) * i);
            mixer->dryBuffers[2 * group + 1][i] = 0.05f * std::cos(0.013f * (group + 1) * i);
        }
    }
    for (int side = 0; side < 4; ++side) mixer->effectBuffers[side].fill(0.002f);
    std::vector<float> left(kMixerBlockFrames), right(kMixerBlockFrames);
    std::int64_t frames = 0;
    int block = 0;
    for (auto _ : state) {
        const int count = 64 + (block++ * 97) % 449;
        MixBlock(*mixer, count, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
        frames += count;
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixBlockExportBand);

}  // namespace
