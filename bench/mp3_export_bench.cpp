// An MP3 export of a set of about three minutes: the three tunebook reels of the arrangement
// benchmark, played by the default band (guitar, fiddle, accordion, bodhrán) with repeats to
// fit. The set plays through the real host (the controller as in the program, on a silent
// output), and `exportSetToMp3` of the same set is timed to its result: the playing take is
// reused, playback pauses, the host renders the WAV file offline, `Mp3Export::encodeWav`
// encodes it, playback resumes. The WAV export is the time until progress reaches 0.8. With the
// built-in SoundFont also the first WAV export of a new controller, nothing played, with and
// without the sound prepared as the program prepares it after its start-up.
//
// Side by side, in the same run: the same rows as a Standard MIDI File (1 ms per tick; bank and
// program changes from "instruments"; stage sway and the plug-in mixer's controllers 102 and
// 103 left out) rendered by the fluidsynth program to one stereo WAV file with the same
// SoundFont (TimGM6mb and the program's own), master gain and reverb room, then the lame
// program on fluidsynth's WAV file. Every time is the fastest of five runs. Counters: our
// times, fluidsynth's and lame's, `wav_ratio` = fluidsynth ÷ our WAV export and `mp3_ratio` =
// (fluidsynth + lame) ÷ our MP3 export; both should be 0.9 or more. Without either program the
// comparison is skipped.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "channels/method_channel.h"
#include "core/audio/soundfont_asset_codec.h"
#include "core/playback/audio_export_cancellation.h"
#include "core/playback/channel_presets.h"
#include "core/playback/export_render_request.h"
#include "reverb_preset.h"
#include "support/export_comparison.h"
#include "support/controller_stage.h"

namespace {

using namespace reelvane;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kTargetMilliseconds = 180'000;
constexpr const char* kTimGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char* kFilesChannel = "com.kestrow.reelvane/files";

class SilentOutput : public host::AudioOutput {};

/// The files channel of a host that lists one SoundFont file of the user's.
std::unique_ptr<channels::MethodChannel> listSoundfontFile(channels::BinaryMessenger& messenger,
                                                           const QString& name,
                                                           const QString& path) {
    auto files = std::make_unique<channels::MethodChannel>(messenger, kFilesChannel);
    files->setMethodCallHandler([name, path](const channels::MethodCall& call,
                                             std::unique_ptr<channels::MethodResult> result) {
        if (call.method() == "listSoundfonts")
            result->success(channels::EncodableList{name.toStdString()});
        else if (call.method() == "soundfontPath")
            result->success(path.toStdString());
        else
            result->notImplemented();
    });
    return files;
}

/// The render request of the playing take, as the export builds it.
playback::RenderAudioFileArguments playingRequest(const playback::AudioPlaybackController& c,
                                                  const QString& folder) {
    const arrangement::PcArrangement& take = *c.take().currentArrangement;
    const accompaniment::BodhranAudioTimeline timeline = take.forAudio();
    playback::ExportChannelSettings settings;
    settings.sound.stereoWidth = c.appliedOutputProfile().stereoWidth;
    settings.sound.reverbStrength = c.reverbStrength();
    settings.sound.chorusSends =
        c.cc93Enabled() && c.resolvedOutputProfile() != playback::AudioOutputProfile::mobileSpeakerSafe;
    settings.sound.toneBalance = c.toneBalance();
    settings.midiExpressionBoost = c.midiExpressionBoost();
    settings.builtInSoundfontLoaded =
        c.loadedSoundfontName() == playback::builtInSoundfontName.toString();
    return playback::exportRenderArguments(
        playback::exportFileNames(folder, c.take().currentSet->name(), 1), c.soundfontId().value_or(0),
        take.programs(), *c.take().currentSet, settings, timeline.actions(),
        timeline.performanceEvents(), timeline.durationMilliseconds());
}

/// The request's rows as a MIDI file; `leftOut` counts the rows left out: stage sway, mixer
/// gains (102, 103), channel 16.
std::string midiFile(const playback::RenderAudioFileArguments& render,
                     std::array<int, 3>& leftOut) {
    std::vector<bench::MidiProgram> programs;
    for (const auto& [channel, preset] : render.instruments)
        if (channel <= 15) programs.push_back({channel, preset.first, preset.second});
    std::vector<bench::MidiRow> rows;
    leftOut = {};
    for (const playback::SynthEventRow& row : render.events.rows()) {
        const int type = row[1];
        const int channel = row[2];
        if (channel > 15 || type == 4 || (type == 2 && (row[3] == 102 || row[3] == 103))) {
            ++leftOut[channel > 15 ? 2 : type == 4 ? 0 : 1];
            continue;
        }
        rows.push_back({row[0], row[1], row[2], row[3], row[4]});
    }
    return bench::standardMidiFile(programs, rows, render.durationMilliseconds);
}

void exportToMp3(benchmark::State& state, bool builtIn) {
    if (!bench::builtInSoundfontReady(state, "mp3_export_bench")) return;
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_ERR, nullptr, nullptr);

    bench::ControllerStage stage({.threadPool = true,
                                  .builtArchive = true,
                                  .output = [](fluid_settings_t*, host::AudioCallback, void*) {
                                      return std::make_unique<SilentOutput>();
                                  }});
    QString soundFont = QString::fromLatin1(kTimGm6mb);
    QString soundfontName = QStringLiteral("TimGM6mb.sf2");
    std::unique_ptr<channels::MethodChannel> files;
    if (builtIn) {
        const std::optional<QByteArray> stored =
            platform::ResourceArchive(QStringLiteral(REELVANE_BUILT_ARCHIVE))
                .read(QStringLiteral("assets/audio_bank/reelvane.rvsnd"));
        if (!stored) return state.SkipWithError("this build's archive has no built-in SoundFont");
        soundFont = stage.scratch.filePath(QStringLiteral("reelvane.sf2"));
        QFile file(soundFont);
        if (!file.open(QIODevice::WriteOnly)) return state.SkipWithError("no scratch folder");
        file.write(audio::restoreBundledSoundfont(*stored));
        soundfontName = playback::builtInSoundfontName.toString();
    } else if (!QFile::exists(soundFont)) {
        return state.SkipWithError("TimGM6mb is not installed");
    } else {
        files = listSoundfontFile(stage.registrar.messenger(), soundfontName, soundFont);
    }

    // About three minutes: the repeats scaled from a first take of three.
    const auto reels = [&soundfontName](int repeats) -> std::optional<set_builder::TradSet> {
        const std::optional<set_builder::TradSet> set = bench::defaultBandReels(repeats);
        if (!set) return std::nullopt;
        return set->copyWith({.soundfontName = soundfontName});
    };
    std::optional<set_builder::TradSet> set = reels(3);
    if (!set) return state.SkipWithError("the tunebook's three reels are not beside the checkout");
    bench::awaitFinished(stage.controller.playSet(*set).future());
    const std::int64_t three = stage.controller.durationMilliseconds();
    const int repeats = std::max(1, static_cast<int>(std::lround(
                                        3.0 * kTargetMilliseconds / static_cast<double>(three))));
    set = reels(repeats);
    bench::awaitFinished(stage.controller.playSet(*set).future());
    if (stage.controller.status() != playback::PlaybackStatus::playing)
        return state.SkipWithError("the set did not start playing");

    double render = 0.0;
    double ours = 0.0;
    for (auto _ : state) {
        Clock::time_point rendered{};
        const auto start = Clock::now();
        const QString mp3 = bench::awaitFinished(stage.controller.exportSetToMp3(
            *set, std::make_shared<playback::AudioExportCancellation>(),
            [&rendered](double progress) {
                if (progress >= 0.8 && rendered == Clock::time_point{}) rendered = Clock::now();
            }));
        const auto done = Clock::now();
        const double renderSeconds = std::chrono::duration<double>(rendered - start).count();
        const double totalSeconds = std::chrono::duration<double>(done - start).count();
        const bool first = render == 0.0;
        render = first ? renderSeconds : std::min(render, renderSeconds);
        ours = first ? totalSeconds : std::min(ours, totalSeconds);
        state.PauseTiming();
        QFile::remove(mp3);
        if (stage.controller.status() != playback::PlaybackStatus::playing)
            state.SkipWithError("playback did not resume");
        state.ResumeTiming();
    }
    const playback::RenderAudioFileArguments request =
        playingRequest(stage.controller, stage.scratch.path());
    state.counters["take_s"] = static_cast<double>(request.durationMilliseconds) / 1000.0;
    state.counters["rows"] = static_cast<double>(request.events.size());
    state.counters["ours_wav_s"] = render;
    state.counters["ours_mp3_s"] = ours;
    if (builtIn) {
        // The export as the first thing after start-up, nothing played: a new program's
        // controller each time, once with the sound prepared as the program prepares it a
        // moment after its start-up load, once without (its SoundFont then loads first).
        for (const bool prepared : {true, false}) {
            double fastest = 0.0;
            for (int round = 0; round < 3; ++round) {
                bench::ControllerStage fresh({.threadPool = true,
                                              .builtArchive = true,
                                              .output = [](fluid_settings_t*, host::AudioCallback,
                                                           void*) {
                                                  return std::make_unique<SilentOutput>();
                                              }});
                if (prepared) bench::awaitFinished(fresh.controller.prepareSound(*set));
                // When progress first reached the SoundFont's readiness (the arrangement made
                // before it), the render's start, the host's first rendered block (its own
                // SoundFont read before it), and the render's end.
                constexpr std::array<double, 4> marks{0.08, 0.1, 0.1001, 0.8};
                std::array<Clock::time_point, 4> reached{};
                const auto start = Clock::now();
                const QString mp3 = bench::awaitFinished(fresh.controller.exportSetToMp3(
                    *set, std::make_shared<playback::AudioExportCancellation>(),
                    [&](double progress) {
                        for (std::size_t i = 0; i < marks.size(); ++i)
                            if (progress >= marks[i] && reached[i] == Clock::time_point{})
                                reached[i] = Clock::now();
                    }));
                QFile::remove(mp3);
                const auto seconds = [](Clock::time_point from, Clock::time_point to) {
                    return std::chrono::duration<double>(to - from).count();
                };
                const double total = seconds(start, reached[3]);
                if (round == 0 || total < fastest) {
                    fastest = total;
                    if (prepared) {
                        state.counters["first_arrange_s"] = seconds(start, reached[0]);
                        state.counters["first_host_read_s"] = seconds(reached[1], reached[2]);
                        state.counters["first_render_s"] = seconds(reached[2], reached[3]);
                    } else {
                        state.counters["unprepared_to_soundfont_s"] = seconds(start, reached[0]);
                    }
                }
            }
            state.counters[prepared ? "first_wav_prepared_s" : "first_wav_unprepared_s"] = fastest;
        }
    }

    if (!bench::programInstalled("fluidsynth") || !bench::programInstalled("lame")) {
        state.SetLabel("fluidsynth or lame not found: comparison skipped");
        return;
    }
    std::array<int, 3> leftOut{};
    const std::string midi = stage.scratch.filePath(QStringLiteral("take.mid")).toStdString();
    std::ofstream(midi, std::ios::binary) << midiFile(request, leftOut);
    const std::string wav = stage.scratch.filePath(QStringLiteral("fluidsynth.wav")).toStdString();
    const host::ReverbPreset room = host::ReverbPresetForRoomSize(stage.controller.reverbRoomSize());
    const double fluidsynth = bench::fastestCommandSeconds(bench::fluidsynthStereoCommand(
        soundFont.toStdString(), midi, wav, stage.controller.masterGain(),
        {room.roomSize, room.damping, room.width}));
    const double lame = bench::fastestCommandSeconds(bench::lameCommand(
        wav, stage.scratch.filePath(QStringLiteral("lame.mp3")).toStdString()));
    state.counters["midi_left_out_sway"] = leftOut[0];
    state.counters["midi_left_out_mixer"] = leftOut[1];
    state.counters["midi_left_out_channel16"] = leftOut[2];
    state.counters["fluidsynth_s"] = fluidsynth;
    state.counters["lame_s"] = lame;
    state.counters["wav_ratio"] = fluidsynth / render;
    if (builtIn) {
        state.counters["first_wav_prepared_ratio"] =
            fluidsynth / state.counters["first_wav_prepared_s"].value;
        state.counters["first_wav_unprepared_ratio"] =
            fluidsynth / state.counters["first_wav_unprepared_s"].value;
    }
    state.counters["mp3_ratio"] = (fluidsynth + lame) / ours;
}

void BM_ExportMp3_TimGM6mb(benchmark::State& state) { exportToMp3(state, false); }
void BM_ExportMp3_BuiltIn(benchmark::State& state) { exportToMp3(state, true); }

BENCHMARK(BM_ExportMp3_TimGM6mb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExportMp3_BuiltIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
