// An MP3 export of a set of about three minutes: the three tunebook reels of the arrangement
// benchmark, played by the default band (guitar, fiddle, accordion, bodhrán) with repeats to
// fit, with the take already arranged as when the playing take is reused. Timed from building
// the render request to the finished MP3: the real host renders the WAV file ("renderAudioFile"
// on the synth channel, the SoundFont already loaded), then `Mp3Export::encodeWav` encodes it.
//
// Side by side, in the same run: the same rows as a Standard MIDI File (1 ms per tick; bank and
// program changes from "instruments"; stage sway and the plug-in mixer's controllers 102 and
// 103 left out) through the fluidsynth program with the export's settings, then the lame
// program on the WAV file our render wrote, with the same SoundFont (TimGM6mb and the program's
// own). Counters: our time and its render/encode split, fluidsynth's and lame's times, and
// (fluidsynth + lame) ÷ ours, which should stay at 1.0 or more; the same ratio with fluidsynth
// at its defaults is there for information. Without either program the comparison is skipped.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "channels/method_channel.h"
#include "core/arrangement/pc_arrangement.h"
#include "core/audio/soundfont_asset_codec.h"
#include "core/concurrency/channel_future.h"
#include "core/platform/resource_archive.h"
#include "core/playback/export_render_request.h"
#include "core/playback/mp3_export.h"
#include "core/playback/synth_channel.h"
#include "features/library/data/abc/abc_score_compiler.h"
#include "features/set_builder/domain/trad_set.h"
#include "host.h"
#include "integration/qt_thread_registrar.h"
#include "support/tune_sources.h"

namespace {

using namespace reelvane;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kTargetMilliseconds = 180'000;
constexpr std::int64_t kSeed = 11;
constexpr int kProgramRuns = 3;
constexpr const char* kTimGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class T>
T await(QFuture<T> future) {
    while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

class SilentOutput : public host::AudioOutput {};

/// The three reels played `repeats` times each by the default band, with the SoundFont's own
/// fiddle settings; empty sources when the tunebook is absent.
struct ReelSet {
    std::vector<arrangement::PcArrangement::HarmonySource> sources;
    set_builder::TradSet set;
};

ReelSet reelSet(const QString& soundfontName, int repeats) {
    namespace p = set_builder::programs;
    set_builder::TradSet::Fields fields;
    fields.leadInstrumentProgram = p::noLead;
    fields.accompanimentPrograms = {p::guitar, p::fiddle, p::buttonAccordion, p::bodhran};
    fields.soundfontName = soundfontName;
    ReelSet reels{{}, set_builder::TradSet(fields)};
    for (const char* file : {"0601_the-maid-behind-the-bar.abc",
                             "0602_the-flowers-of-edinburgh.abc", "0603_staten-island.abc"}) {
        for (const bench::MeteredTune& t : bench::loadMeteredTunebook(QString::fromLatin1(file))) {
            set_builder::SetEntry::Fields entry;
            entry.tune = t.tune;
            entry.repeats = repeats;
            fields.entries.emplace_back(entry);
            reels.sources.push_back(std::make_shared<const nlohmann::ordered_json>(
                library::AbcScoreCompiler::compileScore(t.tune, t.meter.numerator,
                                                        t.meter.denominator)));
        }
    }
    reels.set = playback::withFiddleSettings(set_builder::TradSet(fields));
    return reels;
}

/// The take of about three minutes: the repeats are scaled from a first arrangement.
std::optional<arrangement::PcArrangement> threeMinuteTake(const QString& soundfontName,
                                                          ReelSet& reels) {
    reels = reelSet(soundfontName, 3);
    if (reels.sources.size() != 3) return std::nullopt;
    const std::int64_t three =
        arrangement::PcArrangement::fromSetSources(reels.sources, reels.set, kSeed)
            .durationMilliseconds();
    const int repeats = std::max(
        1, static_cast<int>(std::lround(3.0 * kTargetMilliseconds / static_cast<double>(three))));
    reels = reelSet(soundfontName, repeats);
    return arrangement::PcArrangement::fromSetSources(reels.sources, reels.set, kSeed);
}

/// The render's rows as a type-0 MIDI file at one tick per millisecond (500 ticks a quarter
/// at 120 beats a minute): bank and program per channel first, channels 0 to 15 only.
/// `leftOut` counts the rows left out: stage sway, mixer gains (102, 103), channel 16.
std::string midiFile(const playback::RenderAudioFileArguments& render,
                     std::array<int, 3>& leftOut) {
    std::string track;
    const auto vlq = [&](std::uint32_t value) {
        char bytes[5];
        int count = 0;
        bytes[count++] = static_cast<char>(value & 0x7F);
        while ((value >>= 7) != 0) bytes[count++] = static_cast<char>(0x80 | (value & 0x7F));
        while (count > 0) track.push_back(bytes[--count]);
    };
    const auto bytes = [&](std::initializer_list<int> values) {
        for (const int value : values) track.push_back(static_cast<char>(value));
    };
    for (const auto& [channel, preset] : render.instruments) {
        if (channel > 15) continue;
        if (preset.first < 128) {
            vlq(0);
            bytes({0xB0 | channel, 0, preset.first});
        }
        vlq(0);
        bytes({0xC0 | channel, preset.second & 0x7F});
    }
    leftOut = {};
    std::int32_t last = 0;
    for (const playback::SynthEventRow& row : render.events) {
        const int type = row[1];
        const int channel = row[2];
        if (channel > 15 || type == 4 || (type == 2 && (row[3] == 102 || row[3] == 103))) {
            ++leftOut[channel > 15 ? 2 : type == 4 ? 0 : 1];
            continue;
        }
        vlq(static_cast<std::uint32_t>(std::max(0, row[0] - last)));
        last = std::max(last, row[0]);
        switch (type) {
            case 0:
                bytes({0x80 | channel, row[3] & 0x7F, 0});
                break;
            case 1:
                bytes({0x90 | channel, row[3] & 0x7F, row[4] & 0x7F});
                break;
            case 2:
                bytes({0xB0 | channel, row[3] & 0x7F, row[4] & 0x7F});
                break;
            default:
                bytes({0xE0 | channel, row[4] & 0x7F, (row[4] >> 7) & 0x7F});
                break;
        }
    }
    vlq(static_cast<std::uint32_t>(std::max(0, render.durationMilliseconds - last)));
    bytes({0xFF, 0x2F, 0x00});
    std::string file = "MThd";
    const auto be = [&](std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) file.push_back(static_cast<char>(value >> (8 * i)));
    };
    be(6, 4);
    be(0, 2);
    be(1, 2);
    be(500, 2);
    file += "MTrk";
    be(static_cast<std::uint32_t>(track.size()), 4);
    return file + track;
}

bool installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

/// The mean wall time of a shell command; 0 when it fails.
double commandSeconds(const std::string& command) {
    double total = 0.0;
    for (int run = 0; run < kProgramRuns; ++run) {
        const auto start = Clock::now();
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return 0.0;
        total += secondsSince(start);
    }
    return total / kProgramRuns;
}

std::string quoted(const QString& path) { return "'" + path.toStdString() + "'"; }

void exportToMp3(benchmark::State& state, bool builtIn) {
    static int argc = 1;
    static char name[] = "mp3_export_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);

    QTemporaryDir scratch;
    QString soundFont = QString::fromLatin1(kTimGm6mb);
    if (builtIn) {
        const std::optional<QByteArray> stored =
            platform::ResourceArchive(QStringLiteral(REELVANE_BUILT_ARCHIVE))
                .read(QStringLiteral("assets/audio_bank/reelvane.rvsnd"));
        if (!stored) {
            state.SkipWithError("this build's archive has no built-in SoundFont");
            return;
        }
        soundFont = scratch.filePath(QStringLiteral("reelvane.sf2"));
        QFile file(soundFont);
        if (!file.open(QIODevice::WriteOnly)) return state.SkipWithError("no scratch folder");
        file.write(audio::restoreBundledSoundfont(*stored));
    } else if (!QFile::exists(soundFont)) {
        state.SkipWithError("TimGM6mb is not installed");
        return;
    }

    ReelSet reels;
    const std::optional<arrangement::PcArrangement> take = threeMinuteTake(
        builtIn ? QStringLiteral("reelvane.sf2") : QStringLiteral("TimGM6mb.sf2"), reels);
    if (!take) {
        state.SkipWithError("the tunebook's three reels are not beside the checkout");
        return;
    }
    const accompaniment::BodhranAudioTimeline timeline = take->forAudio();

    testing::QtThreadRegistrar registrar;
    registrar.addPlugin(
        std::make_unique<host::Host>(registrar, [](fluid_settings_t*, host::AudioCallback, void*) {
            return std::make_unique<SilentOutput>();
        }));
    channels::MethodChannel synth(registrar.messenger(), playback::kSynthChannelName);
    playback::SynthChannel synthChannel(registrar.messenger());
    playback::synthAnswerValue(
        await(concurrency::invokeAsFuture(synth, "init", playback::synth_arguments::init())));
    const auto sfId =
        playback::channelNumber(playback::synthAnswerValue(await(concurrency::invokeAsFuture(
            synth, "loadSoundfont", playback::synth_arguments::loadSoundfont(soundFont)))));
    if (!sfId) return state.SkipWithError("the SoundFont did not load");

    playback::ExportChannelSettings settings;
    settings.builtInSoundfontLoaded = builtIn;
    double render = 0.0;
    double encode = 0.0;
    playback::RenderAudioFileArguments request;
    playback::ExportFileNames files;
    std::int64_t stamp = 1;
    for (auto _ : state) {
        if (!files.wavPath.isEmpty()) {  // the previous run's; the last run's stay for lame
            QFile::remove(files.wavPath);
            QFile::remove(files.mp3Path);
        }
        const auto start = Clock::now();
        files = playback::exportFileNames(scratch.path(), reels.set.name(), stamp++);
        request = playback::exportRenderArguments(
            files, static_cast<std::int32_t>(*sfId), take->programs(), reels.set, settings,
            timeline.actions(), timeline.performanceEvents(), timeline.durationMilliseconds());
        await(synthChannel.renderAudioFile(request));
        render += secondsSince(start);
        const auto encoding = Clock::now();
        await(playback::Mp3Export::encodeWav(files.wavPath, files.mp3Path));
        encode += secondsSince(encoding);
    }
    const double runs = static_cast<double>(state.iterations());
    render /= runs;
    encode /= runs;
    const double ours = render + encode;
    state.counters["take_s"] = static_cast<double>(timeline.durationMilliseconds()) / 1000.0;
    state.counters["rows"] = static_cast<double>(request.events.size());
    state.counters["ours_s"] = ours;
    state.counters["render_s"] = render;
    state.counters["encode_s"] = encode;

    if (!installed("fluidsynth") || !installed("lame")) {
        state.SetLabel("fluidsynth or lame not found: comparison skipped");
        return;
    }
    std::array<int, 3> leftOut{};
    const QString midi = scratch.filePath(QStringLiteral("take.mid"));
    std::ofstream(midi.toStdString(), std::ios::binary) << midiFile(request, leftOut);
    const QString theirs = scratch.filePath(QStringLiteral("fluidsynth.wav"));
    const std::string fluidsynth =
        "fluidsynth -ni -q -F " + quoted(theirs) + " -r 44100 -T wav -O s16";
    const std::string exportSettings =
        " -o synth.midi-channels=32 -o synth.audio-groups=17 -o synth.audio-channels=17"
        " -o synth.effects-groups=17 -o synth.polyphony=256";
    const std::string inputs = " " + quoted(soundFont) + " " + quoted(midi);
    const double matched = commandSeconds(fluidsynth + exportSettings + inputs);
    const double defaults = commandSeconds(fluidsynth + inputs);
    const double lame = commandSeconds("lame -S --cbr -b 192 " + quoted(files.wavPath) + " " +
                                       quoted(scratch.filePath(QStringLiteral("lame.mp3"))));
    state.counters["midi_left_out_sway"] = leftOut[0];
    state.counters["midi_left_out_mixer"] = leftOut[1];
    state.counters["midi_left_out_channel16"] = leftOut[2];
    state.counters["fluidsynth_s"] = matched;
    state.counters["fluidsynth_defaults_s"] = defaults;
    state.counters["lame_s"] = lame;
    state.counters["theirs_over_ours"] = (matched + lame) / ours;
    state.counters["defaults_over_ours"] = (defaults + lame) / ours;
    state.counters["lame_over_our_encode"] = lame / encode;
}

void BM_ExportMp3_TimGM6mb(benchmark::State& state) { exportToMp3(state, false); }
void BM_ExportMp3_BuiltIn(benchmark::State& state) { exportToMp3(state, true); }

BENCHMARK(BM_ExportMp3_TimGM6mb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportMp3_BuiltIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
