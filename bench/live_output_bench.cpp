// Dropouts of the live output under a real sound server, as a listener hears them; run by hand,
// not by the suite. It starts a private PulseAudio server with a null sink, plays three
// tunebook reels by the default band through the controller and the real host on its live
// output, and beside it the fluidsynth program (PulseAudio driver, 1024-frame periods) playing
// the same take's rows from a MIDI file with the same SoundFont. Each stream is recorded on its
// own from the sink's monitor of that stream (`parec --monitor-stream`); the counters are, for
// each, the runs of exact digital silence longer than 1 ms inside the music, their share of the
// playing time and the longest, and the latency the server reports for each stream. Run idle
// (`/0`) and with every core kept busy by `stress-ng --cpu $(nproc)` (`/1`). The tempo counters
// say how much longer than the take's own times a stretch of about 40 s of each recording
// lasted (placed by its note onsets on fluidsynth's offline render of the same rows).
//
// It needs the sound server and its tools, which the build does not:
//   apt-get install pulseaudio pulseaudio-utils stress-ng
//   build/bin/live_output_bench --benchmark_filter='loaded:0'     (idle; 'loaded:1' under load)
// REELVANE_LIVE_SECONDS sets the recording's length (60 s by default).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fluidsynth.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render_callback.h"
#include "support/controller_stage.h"
#include "support/export_comparison.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace reelvane;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44'100;

/// A program started in the background and ended (SIGTERM, then waited for) with the object.
class Child {
public:
    explicit Child(const std::vector<std::string>& command) {
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, arguments[0], &actions, nullptr, arguments.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

/// A PulseAudio server of our own with one null sink, reached through PULSE_SERVER, at the
/// real-time priority a desktop session gives its sound server.
class PrivateServer {
public:
    explicit PrivateServer(const fs::path& folder)
        : socket_((folder / "native").string()),
          server_({"env", "HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + folder.string(),
                   "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   // A desktop's server gets real-time scheduling from the session.
                   "--realtime=yes", "--high-priority=yes",
                   "--load=module-null-sink sink_name=listener rate=44100",
                   "--load=module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1"}) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!fs::exists(socket_) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    }
    bool running() const { return server_.started() && fs::exists(socket_); }

private:
    std::string socket_;
    Child server_;
};

/// Runs the event loop for `duration`.
void idle(std::chrono::milliseconds duration) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::string commandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t read = fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, read);
        pclose(pipe);
    }
    return text;
}

/// One playback stream of the server: its index, its program's name and the latency the
/// server reports for it (its buffer plus the sink's), in milliseconds.
struct SinkInput {
    int index = -1;
    std::string application;
    double latencyMilliseconds = 0.0;
};

std::vector<SinkInput> sinkInputs() {
    std::vector<SinkInput> found;
    std::istringstream lines(commandOutput("pactl list sink-inputs 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Sink Input #", 0) == 0) {
            found.push_back({std::stoi(line.substr(12)), {}, 0.0});
        } else if (found.empty()) {
            continue;
        } else if (const auto at = line.find("application.name = \""); at != std::string::npos) {
            const std::string rest = line.substr(at + 20);
            found.back().application = rest.substr(0, rest.find('"'));
        } else if (const auto at = line.find("Latency: ");
                   at != std::string::npos && line.find("usec") != std::string::npos) {
            found.back().latencyMilliseconds += std::stod(line.substr(at + 9)) / 1000.0;
        }
    }
    return found;
}

/// What a recording holds: runs of exact digital silence longer than 1 ms between the first and
/// the last sound.
struct Gaps {
    int count = 0;
    double longestMilliseconds = 0.0;
    double silentMilliseconds = 0.0;
    double playingMilliseconds = 0.0;
};

Gaps silenceRuns(const fs::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    std::error_code error;
    const auto bytes = static_cast<std::size_t>(fs::file_size(raw, error));
    std::vector<float> samples(error ? 0 : bytes / sizeof(float), 0.0f);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    const std::size_t frames = samples.size() / 2;
    const auto silent = [&](std::size_t frame) {
        return samples[2 * frame] == 0.0f && samples[2 * frame + 1] == 0.0f;
    };
    std::size_t first = 0;
    while (first < frames && silent(first)) ++first;
    std::size_t last = frames;
    while (last > first && silent(last - 1)) --last;
    Gaps gaps;
    gaps.playingMilliseconds = 1000.0 * static_cast<double>(last - first) / kRate;
    for (std::size_t frame = first; frame < last;) {
        if (!silent(frame)) {
            ++frame;
            continue;
        }
        std::size_t end = frame;
        while (end < last && silent(end)) ++end;
        const double milliseconds = 1000.0 * static_cast<double>(end - frame) / kRate;
        if (milliseconds > 1.0) {
            ++gaps.count;
            gaps.silentMilliseconds += milliseconds;
            gaps.longestMilliseconds = std::max(gaps.longestMilliseconds, milliseconds);
        }
        frame = end;
    }
    return gaps;
}

/// How strongly sound starts in each millisecond of a raw stereo recording: the rise of its
/// energy over the millisecond before, in decibels above a floor of -60 dB, never below 0.
std::vector<float> onsetStrength(const fs::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    std::error_code error;
    const auto bytes = static_cast<std::size_t>(fs::file_size(raw, error));
    std::vector<float> samples(error ? 0 : bytes / sizeof(float), 0.0f);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    const std::size_t milliseconds = samples.size() / 2 * 1000 / kRate;
    std::vector<float> strength(milliseconds, 0.0f);
    double before = -60.0;
    for (std::size_t ms = 0; ms < milliseconds; ++ms) {
        const auto from = static_cast<std::size_t>(static_cast<double>(ms) * kRate / 1000.0);
        const auto to = static_cast<std::size_t>(static_cast<double>(ms + 1) * kRate / 1000.0);
        double energy = 0.0;
        for (std::size_t frame = from; frame < to; ++frame) {
            const double mono = samples[2 * frame] + samples[2 * frame + 1];
            energy += mono * mono;
        }
        const double level = 10.0 * std::log10(std::max(energy / double(to - from), 1e-6));
        strength[ms] = static_cast<float>(std::max(level - before, 0.0));
        before = level;
    }
    return strength;
}

/// Where the `length` ms of `recording` from `from` on lie best in `reference`: the start, from
/// `low` to `high`, of the window of `reference` whose onsets match them most.
std::int64_t bestPlace(const std::vector<float>& recording, std::int64_t from, std::int64_t length,
                       const std::vector<float>& reference, std::int64_t low, std::int64_t high) {
    low = std::max<std::int64_t>(low, 0);
    high = std::min<std::int64_t>(high, static_cast<std::int64_t>(reference.size()) - length);
    std::int64_t best = low;
    double bestScore = -1.0;
    for (std::int64_t at = low; at <= high; ++at) {
        double score = 0.0;
        for (std::int64_t i = 0; i < length; ++i)
            score += double(recording[from + i]) * reference[at + i];
        if (score > bestScore) {
            bestScore = score;
            best = at;
        }
    }
    return best;
}

/// How much longer (in percent; shorter when negative) a recorded stretch of the take lasted
/// than the same stretch of the offline render, which follows the take's times exactly: an
/// early and a late 8-second window of the recording are placed on the render by their onsets.
/// NaN when the recording is too short.
double tempoErrorPercent(const fs::path& recorded, const fs::path& offline) {
    const std::vector<float> ours = onsetStrength(recorded);
    const std::vector<float> reference = onsetStrength(offline);
    constexpr std::int64_t kWindow = 8000;
    const std::int64_t first = 2000;
    const std::int64_t last = static_cast<std::int64_t>(ours.size()) - kWindow - 2000;
    if (last - first < 20'000) return std::nan("");
    // The recording starts within the take's first seconds.
    const std::int64_t firstAt = bestPlace(ours, first, kWindow, reference, 0, first + 30'000);
    const std::int64_t expected = firstAt + (last - first);
    const std::int64_t lastAt = bestPlace(ours, last, kWindow, reference, expected - 2000,
                                          expected + 2000);
    return 100.0 * static_cast<double>((last - first) - (lastAt - firstAt)) /
           static_cast<double>(lastAt - firstAt);
}

/// The take's notes and controllers as MIDI rows, channels 0..15 (the host's 17th has no MIDI
/// channel), from take time 0.
std::vector<bench::MidiRow> takeRows(const playback::AudioPlaybackController& controller) {
    std::vector<std::pair<std::int64_t, bench::MidiRow>> timed;
    for (const arrangement::MidiAction& action : controller.take().actions) {
        if (action.channel() > 15) continue;
        timed.push_back({action.timeMilliseconds(),
                         {static_cast<int>(action.timeMilliseconds()), action.isOn() ? 1 : 0,
                          action.channel(), action.key(), action.velocity()}});
    }
    for (const arrangement::MidiPerformanceEvent& event : controller.take().performanceEvents) {
        if (event.channel() > 15) continue;
        if (event.type() == arrangement::MidiPerformanceEventType::controlChange) {
            timed.push_back({event.timeMilliseconds(),
                             {static_cast<int>(event.timeMilliseconds()), 2, event.channel(),
                              event.controller(), event.value()}});
        } else if (event.type() == arrangement::MidiPerformanceEventType::pitchBend) {
            timed.push_back({event.timeMilliseconds(),
                             {static_cast<int>(event.timeMilliseconds()), 3, event.channel(), 0,
                              event.value()}});
        }
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<bench::MidiRow> rows;
    for (const auto& [time, row] : timed) rows.push_back(row);
    return rows;
}

void report(benchmark::State& state, const char* who, const Gaps& gaps, double latency) {
    const std::string prefix = who;
    state.counters[prefix + "_gaps"] = gaps.count;
    state.counters[prefix + "_gap_share_pct"] =
        gaps.playingMilliseconds > 0 ? 100.0 * gaps.silentMilliseconds / gaps.playingMilliseconds
                                     : 0.0;
    state.counters[prefix + "_longest_gap_ms"] = gaps.longestMilliseconds;
    state.counters[prefix + "_playing_s"] = gaps.playingMilliseconds / 1000.0;
    state.counters[prefix + "_latency_ms"] = latency;
}

void BM_LiveOutputBesideFluidsynth(benchmark::State& state) {
    const bool loaded = state.range(0) != 0;
    for (const char* tool : {"pulseaudio", "parec", "pactl", "fluidsynth"}) {
        if (!bench::programInstalled(tool)) {
            state.SkipWithError((std::string(tool) + " is not installed").c_str());
            return;
        }
    }
    if (loaded && !bench::programInstalled("stress-ng")) {
        state.SkipWithError("stress-ng is not installed");
        return;
    }
    if (!bench::builtInSoundfontReady(state, "live_output_bench")) return;
    const std::optional<set_builder::TradSet> set = bench::defaultBandReels(3);
    if (!set) {
        state.SkipWithError("the tunebook's three reels are not beside the checkout");
        return;
    }
    const char* seconds = std::getenv("REELVANE_LIVE_SECONDS");
    const int recordSeconds = seconds != nullptr ? std::max(5, std::atoi(seconds)) : 60;
    const fs::path folder =
        fs::temp_directory_path() / ("reelvane_live_output_" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (auto _ : state) {
        PrivateServer server(folder);
        if (!server.running()) {
            state.SkipWithError("the private PulseAudio server did not start");
            break;
        }
        // The host's real live output; its render target tells the programs the take uses.
        host::RenderTarget* target = nullptr;
        bench::ControllerStage stage({
            .threadPool = true,
            .output =
                [&target](fluid_settings_t* settings, host::AudioCallback callback, void* data) {
                    target = static_cast<host::RenderTarget*>(data);
                    return host::OpenLiveAudioOutput(settings, callback, data);
                },
        });
        std::unique_ptr<Child> load;
        if (loaded) {
            load = std::make_unique<Child>(std::vector<std::string>{
                "stress-ng", "--cpu", std::to_string(std::thread::hardware_concurrency()),
                "--timeout", std::to_string(recordSeconds + 30) + "s"});
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        bench::await(stage.controller.playSet(*set).future());
        if (target == nullptr || target->synth == nullptr) {
            state.SkipWithError("the host opened no live output");
            break;
        }
        // The same rows for fluidsynth, with the SoundFont the host loaded.
        std::vector<bench::MidiProgram> programs;
        for (int channel = 0; channel < 16; ++channel) {
            int font = 0, bank = 0, program = 0;
            if (fluid_synth_get_program(target->synth, channel, &font, &bank, &program) == FLUID_OK)
                programs.push_back({channel, channel == 9 ? 128 : bank, program});
        }
        const std::vector<bench::MidiRow> rows = takeRows(stage.controller);
        const fs::path midi = folder / "take.mid";
        std::ofstream(midi, std::ios::binary)
            << bench::standardMidiFile(programs, rows, rows.empty() ? 0 : rows.back()[0]);
        QString soundFont;
        for (const auto& [id, path] : stage.bridge.soundfontPaths()) soundFont = path;
        Child fluidsynth({"fluidsynth", "-a", "pulseaudio", "-o", "audio.period-size=1024", "-ni",
                          "-g", "0.6", soundFont.toStdString(), midi.string()});
        // Both streams play: record each from its own monitor.
        std::map<std::string, SinkInput> streams;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (streams.size() < 2 && Clock::now() < deadline) {
            idle(std::chrono::milliseconds(100));
            for (const SinkInput& input : sinkInputs())
                if (!input.application.empty()) streams[input.application] = input;
        }
        if (!streams.contains("ReelVane") || !streams.contains("FluidSynth")) {
            state.SkipWithError("the two streams did not both reach the server");
            break;
        }
        // parec writes the raw samples to its output, which the shell sends to a file.
        const auto record = [&](const std::string& who) {
            const std::string file = (folder / (who + ".raw")).string();
            return std::make_unique<Child>(std::vector<std::string>{
                "sh", "-c",
                "exec parec --monitor-stream=" + std::to_string(streams[who].index) +
                    " --raw --format=float32le --rate=44100 --channels=2 > " +
                    bench::shellQuoted(file)});
        };
        auto ours = record("ReelVane");
        auto theirs = record("FluidSynth");
        const auto until = Clock::now() + std::chrono::seconds(recordSeconds);
        double ourLatency = 0.0, theirLatency = 0.0;
        int latencySamples = 0;
        while (Clock::now() < until) {
            idle(std::chrono::milliseconds(1000));
            for (const SinkInput& input : sinkInputs()) {
                if (input.application == "ReelVane") ourLatency += input.latencyMilliseconds;
                if (input.application == "FluidSynth") theirLatency += input.latencyMilliseconds;
            }
            ++latencySamples;
        }
        ours->stop();
        theirs->stop();
        fluidsynth.stop();
        if (load) load->stop();
        bench::await(stage.controller.stop().future());
        // The same rows rendered offline: runs of silence the music itself has.
        const fs::path offline = folder / "offline.raw";
        const std::string render = "fluidsynth -ni -g 0.6 -r 44100 -O float -T raw -F " +
                                   bench::shellQuoted(offline.string()) + " " +
                                   bench::shellQuoted(soundFont.toStdString()) + " " +
                                   bench::shellQuoted(midi.string()) + " >/dev/null 2>&1";
        if (std::system(render.c_str()) == 0) {
            // The recordings against the render, before it is cut to the recording's length.
            state.counters["ours_tempo_error_pct"] =
                tempoErrorPercent(folder / "ReelVane.raw", offline);
            state.counters["fluidsynth_tempo_error_pct"] =
                tempoErrorPercent(folder / "FluidSynth.raw", offline);
            fs::resize_file(offline, std::min<std::uintmax_t>(
                                         fs::file_size(offline),
                                         static_cast<std::uintmax_t>(recordSeconds) * kRate * 8));
            state.counters["offline_gaps"] = silenceRuns(offline).count;
        }
        const Gaps ourGaps = silenceRuns(folder / "ReelVane.raw");
        const Gaps theirGaps = silenceRuns(folder / "FluidSynth.raw");
        report(state, "ours", ourGaps, ourLatency / std::max(latencySamples, 1));
        report(state, "fluidsynth", theirGaps, theirLatency / std::max(latencySamples, 1));
        state.SetIterationTime(recordSeconds);
    }
    fs::remove_all(folder);
    unsetenv("PULSE_SERVER");
}
BENCHMARK(BM_LiveOutputBesideFluidsynth)
    ->ArgName("loaded")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
