// Offline export of a whole take: "renderAudioFile" from call to answer (SoundFont load
// included) on a 3-minute, 6-channel take of about 17,000 note and controller events, beside
// the fluidsynth program rendering the same events from a MIDI file with the same SoundFont.
// Counters: ours and fluidsynth's times in seconds, and fluidsynth's time over ours, once with
// the export's synthesis settings and once with fluidsynth's defaults. Ours and fluidsynth's
// runs alternate, and each side counts its fastest run, so that a busy moment of the machine
// weighs on neither alone. The SoundFonts: two of Debian's, and the built-in one a user gets
// (restored from this build's stored form, on the presets the playback engine selects in it).
// "ours_first_s" is the first export's time, with the files not yet in the page cache.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "channels/fake_plugin_registrar.h"
#include "channels/method_channel.h"
#include "host.h"
#include "support/export_comparison.h"

namespace {

namespace fs = std::filesystem;
using namespace reelvane;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

constexpr const char* kTimGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char* kMuseScoreLite = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
#ifdef REELVANE_BUILT_SOUNDFONT
constexpr const char* kBuiltInStored = REELVANE_BUILT_SOUNDFONT;
#else
constexpr const char* kBuiltInStored = "";
#endif
constexpr int kTakeMilliseconds = 180'000;
constexpr int kDrumChannel = 9;
constexpr int kRounds = 3;

/// One event: time in ms, then type (0 off, 1 on, 2 controller), channel, data 1 and 2.
struct Event {
    int ms;
    int type;
    int channel;
    int data1;
    int data2;
};

/// (channel, bank, program) of the six channels.
using Band = std::array<std::array<int, 3>, 6>;
/// General MIDI: flute, whistle, accordion, guitar, piano and the drum kit.
constexpr Band kGeneralMidiBand = {
    {{0, 0, 73}, {1, 0, 78}, {2, 0, 21}, {3, 0, 24}, {4, 0, 0}, {kDrumChannel, 128, 0}}};
/// The built-in SoundFont's presets the engine selects: whistle, fiddle, accordion, guitar,
/// piano and the bodhran.
constexpr Band kBuiltInBand = {
    {{0, 0, 78}, {1, 19, 110}, {2, 0, 21}, {3, 0, 24}, {4, 0, 0}, {kDrumChannel, 128, 0}}};

/// A session reel: three melody instruments in quavers, guitar chords on the crotchets,
/// piano bass and triad on the minims, bodhran on the minims, expression moving every second.
std::vector<Event> SessionTake() {
    std::vector<Event> events;
    const auto note = [&](int at, int hold, int channel, int key, int velocity) {
        events.push_back({at, 1, channel, key, velocity});
        events.push_back({at + hold, 0, channel, key, 0});
    };
    constexpr int kScale[8] = {62, 64, 66, 67, 69, 71, 73, 74};
    for (int at = 0, step = 0; at + 125 <= kTakeMilliseconds; at += 125, ++step) {
        for (int channel = 0; channel < 3; ++channel) {
            note(at, 115, channel, kScale[(step + 2 * channel) % 8] + 12 * (channel == 1), 96);
        }
        if (step % 2 == 0) {
            for (const int key : {50, 54, 57}) note(at, 240, 3, key + (step / 8) % 3 * 2, 80);
        }
        if (step % 4 == 0) {
            note(at, 480, 4, 38, 90);
            for (const int key : {62, 66, 69}) note(at, 480, 4, key, 70);
            note(at, 100, kDrumChannel, step % 8 == 0 ? 36 : 38, 100);
        }
        if (step % 8 == 0) {
            for (int channel = 0; channel < 3; ++channel) {
                events.push_back({at, 2, channel, 11, 90 + (step / 8) % 3 * 10});
            }
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.ms < b.ms; });
    return events;
}

/// The take as a type-0 MIDI file at one tick per millisecond, programs set first.
std::string MidiFile(const std::vector<Event>& events, const Band& band) {
    std::vector<bench::MidiProgram> programs;
    for (const auto& [channel, bank, program] : band) programs.push_back({channel, bank, program});
    std::vector<bench::MidiRow> rows;
    rows.reserve(events.size());
    for (const Event& e : events) rows.push_back({e.ms, e.type, e.channel, e.data1, e.data2});
    return bench::standardMidiFile(programs, rows, events.empty() ? 0 : events.back().ms);
}

EncodableValue ExportRequest(const std::vector<Event>& events, const std::string& output,
                             const Band& band) {
    EncodableList rows;
    rows.reserve(events.size());
    for (const Event& e : events) {
        rows.emplace_back(EncodableList{EncodableValue(static_cast<double>(e.ms)),
                                        EncodableValue(e.type), EncodableValue(e.channel),
                                        EncodableValue(e.data1), EncodableValue(e.data2)});
    }
    EncodableMap instruments;
    for (const auto& [channel, bank, program] : band) {
        instruments[EncodableValue(std::to_string(channel))] =
            EncodableList{EncodableValue(bank), EncodableValue(program)};
    }
    return EncodableMap{{EncodableValue("outputPath"), EncodableValue(output)},
                        {EncodableValue("durationMilliseconds"), EncodableValue(kTakeMilliseconds)},
                        {EncodableValue("instruments"), EncodableValue(std::move(instruments))},
                        {EncodableValue("events"), EncodableValue(std::move(rows))}};
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The wall time of one run of the fluidsynth program rendering `midi` to a WAV file.
double FluidsynthSeconds(const std::string& soundFont, const std::string& midi,
                         const std::string& output, bool exportSettings) {
    return bench::commandSeconds(bench::fluidsynthCommand(soundFont, midi, output, exportSettings),
                                 1);
}

/// The built-in SoundFont as a SoundFont file in `folder`: the stored form with its own tags
/// put back, as the program restores it. Empty when this build made none.
std::string RestoredBuiltIn(const fs::path& folder) {
    if (*kBuiltInStored == '\0' || !fs::exists(kBuiltInStored)) return {};
    std::ifstream in(kBuiltInStored, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12) return {};
    bytes.replace(0, 4, "RIFF");
    bytes.replace(8, 4, "sfbk");
    const std::string path = (folder / "reelvane.sf3").string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

void BM_RenderAudioFile(benchmark::State& state, const char* named, const Band* band) {
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    const fs::path folder =
        fs::temp_directory_path() / ("reelvane-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string soundFont = named != nullptr ? named : RestoredBuiltIn(folder);
    if (soundFont.empty() || !fs::exists(soundFont)) {
        state.SkipWithError(named != nullptr ? (std::string(named) + " is not installed").c_str()
                                             : "this build has no built-in SoundFont");
        fs::remove_all(folder);
        return;
    }
    const std::string output = (folder / "take.wav").string();
    const std::vector<Event> events = SessionTake();
    const EncodableValue request = ExportRequest(events, output, *band);

    // No sound device needed: without an output the synthesizer stays for the export.
    channels::FakePluginRegistrar registrar;
    registrar.addPlugin(
        std::make_unique<host::Host>(registrar, [](fluid_settings_t*, host::AudioCallback, void*) {
            return std::unique_ptr<host::AudioOutput>();
        }));
    channels::MethodChannel synth(registrar.messenger(), host::kSynthChannelName);
    synth.invokeMethod("init", {}).get();
    synth
        .invokeMethod("loadSoundfont",
                      EncodableMap{{EncodableValue("path"), EncodableValue(soundFont)}})
        .get();

    const bool peer = bench::programInstalled("fluidsynth");
    const std::string midi = (folder / "take.mid").string();
    const std::string theirs = (folder / "fluidsynth.wav").string();
    if (peer) std::ofstream(midi, std::ios::binary) << MidiFile(events, *band);
    double ours = 1e9;
    double oursFirst = 0.0;
    double matched = 1e9;
    double defaults = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const channels::MethodResponse answer =
            synth.invokeMethod("renderAudioFile", request).get();
        const double seconds = SecondsSince(start);
        if (oursFirst == 0.0) oursFirst = seconds;
        ours = std::min(ours, seconds);
        if (!answer.isSuccess()) {
            state.SkipWithError(("export failed: " + answer.errorMessage()).c_str());
            break;
        }
        if (peer) {
            state.PauseTiming();
            matched = std::min(matched, FluidsynthSeconds(soundFont, midi, theirs, true));
            defaults = std::min(defaults, FluidsynthSeconds(soundFont, midi, theirs, false));
            state.ResumeTiming();
        }
    }
    state.counters["events"] = static_cast<double>(events.size());
    state.counters["ours_s"] = ours;
    state.counters["ours_first_s"] = oursFirst;
    if (!peer) {
        state.SetLabel("fluidsynth not found: comparison skipped");
    } else {
        state.counters["fluidsynth_s"] = matched;
        state.counters["fluidsynth_over_ours"] = matched / ours;
        state.counters["fluidsynth_defaults_s"] = defaults;
        state.counters["defaults_over_ours"] = defaults / ours;
    }
    registrar.destroyPlugins();
    fs::remove_all(folder);
}

BENCHMARK_CAPTURE(BM_RenderAudioFile, TimGM6mb, kTimGm6mb, &kGeneralMidiBand)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_RenderAudioFile, MuseScoreGeneralLite, kMuseScoreLite, &kGeneralMidiBand)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_RenderAudioFile, BuiltIn, nullptr, &kBuiltInBand)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRounds);

}  // namespace
