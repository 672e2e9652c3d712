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
//
// BM_TransportStopsAsHeard plays the same reels alone on the private server and reads its
// stream's monitor in this process, each piece stamped on the steady clock as it arrives (so a
// frame's time is known within a few ms). (a) It pauses, stops and skips (a seek to elsewhere in
// the take) REELVANE_STOP_EVENTS times each (20 by default) during the music, and reports for
// each kind the time from the call to -40 dB against the music of the half second before, the
// length of the fall (from its last frame at -6 dB to -40 dB), and the highest level after that
// until the next ▶ (for a skip, until the new notes can be heard). (b) Between the events it
// reads the score position a following view is given, on the same clock: the controller's
// notified position (what the view got at each notification) and the place heard now, read
// every 8 ms (what the practice page's frame timer gives the view), and reports for each how
// long after its onset in the recording the position reaches a note (median, and the 90th
// percentile of the distance from 0). With every core kept busy (`loaded:1`) by stress-ng when
// installed, else by a busy loop per core.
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

/// The interleaved float samples of a raw recording; none when it cannot be read.
std::vector<float> rawSamples(const fs::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    std::error_code error;
    const auto bytes = static_cast<std::size_t>(fs::file_size(raw, error));
    std::vector<float> samples(error ? 0 : bytes / sizeof(float), 0.0f);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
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
    const std::vector<float> samples = rawSamples(raw);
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
std::vector<float> onsetStrength(const std::vector<float>& samples) {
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

std::vector<float> onsetStrength(const fs::path& raw) { return onsetStrength(rawSamples(raw)); }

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

/// The bank and program of each channel of the playing take, as the controller set them up
/// (the host's output plays through an opening of its own, which does not name the
/// synthesizer).
std::vector<bench::MidiProgram> takePrograms(const playback::AudioPlaybackController& controller) {
    std::vector<bench::MidiProgram> programs;
    for (const auto& [channel, program] : controller.take().channelPrograms.entries()) {
        const playback::ChannelPreset preset =
            controller.presetFor(channel, program, *controller.take().currentSet);
        programs.push_back({channel, preset.bank, preset.program});
    }
    return programs;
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
        // The host's real live output.
        bench::ControllerStage stage({
            .threadPool = true,
            .output =
                [](fluid_settings_t* settings, host::AudioCallback callback, void* data) {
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
        if (stage.controller.status() != playback::PlaybackStatus::playing ||
            !stage.controller.take().currentSet) {
            state.SkipWithError("the take did not start on the live output");
            break;
        }
        // The same rows for fluidsynth, with the programs the controller set up for the take
        // and the SoundFont the host loaded.
        const std::vector<bench::MidiProgram> programs = takePrograms(stage.controller);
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

/// Seconds on the steady clock since the first call.
double steadySeconds() {
    static const Clock::time_point epoch = Clock::now();
    return std::chrono::duration<double>(Clock::now() - epoch).count();
}

/// One stream of the server recorded from its monitor by parec and read here as it arrives:
/// every piece is stamped on the steady clock, which places each frame on that clock (to
/// within the few ms the monitor takes at best).
class StampedRecording {
public:
    explicit StampedRecording(int sinkInput) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::vector<std::string> command{
            "parec", "--monitor-stream=" + std::to_string(sinkInput), "--raw",
            "--format=float32le", "--rate=44100", "--channels=2", "--latency-msec=5"};
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "parec", &actions, nullptr, arguments.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        input_ = fds[0];
        thread_ = std::thread([this] { readAll(); });
    }
    ~StampedRecording() { stop(); }
    StampedRecording(const StampedRecording&) = delete;
    StampedRecording& operator=(const StampedRecording&) = delete;

    bool started() const { return pid_ > 0; }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (thread_.joinable()) thread_.join();
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    /// Both channels' larger magnitude, per frame (after `stop`).
    std::vector<float> peaks() const {
        std::vector<float> out(bytes_.size() / 8);
        for (std::size_t i = 0; i < out.size(); ++i) {
            float pair[2];
            std::memcpy(pair, bytes_.data() + 8 * i, 8);
            out[i] = std::max(std::fabs(pair[0]), std::fabs(pair[1]));
        }
        return out;
    }
    std::vector<float> samples() const {
        std::vector<float> out(bytes_.size() / 4);
        std::memcpy(out.data(), bytes_.data(), out.size() * 4);
        return out;
    }
    /// The steady time of a frame, and the frame at a steady time: by the pieces that arrived
    /// within 5 s of it (parec may lose a piece on a busy machine, which moves every frame after
    /// it).
    double secondsAt(double frame) const { return offsetNear(frame, true) + frame / kRate; }
    double frameAt(double seconds) const { return (seconds - offsetNear(seconds, false)) * kRate; }

private:
    double offsetNear(double where, bool isFrame) const {
        double best = 1e12;
        for (const auto& [arrived, frames] : pieces_) {
            const double distance = isFrame ? std::fabs(static_cast<double>(frames) - where) / kRate
                                            : std::fabs(arrived - where);
            if (distance < 5.0) best = std::min(best, arrived - static_cast<double>(frames) / kRate);
        }
        return best < 1e11 ? best : offset_;
    }

    void readAll() {
        std::vector<char> buffer(4096);
        for (;;) {
            const ssize_t read = ::read(input_, buffer.data(), buffer.size());
            if (read <= 0) break;
            const double now = steadySeconds();
            bytes_.append(buffer.data(), static_cast<std::size_t>(read));
            // The piece that arrived soonest after its capture tells the offset best.
            offset_ = std::min(offset_, now - static_cast<double>(bytes_.size() / 8) / kRate);
            pieces_.emplace_back(now, static_cast<std::int64_t>(bytes_.size() / 8));
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    std::thread thread_;
    std::string bytes_;
    double offset_ = 1e12;
    /// When each piece arrived and the frames received by then.
    std::vector<std::pair<double, std::int64_t>> pieces_;
};

/// Every core kept busy: stress-ng when installed, else a shell loop per core.
std::vector<std::unique_ptr<Child>> busyCores(int seconds) {
    std::vector<std::unique_ptr<Child>> load;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (bench::programInstalled("stress-ng")) {
        load.push_back(std::make_unique<Child>(std::vector<std::string>{
            "stress-ng", "--cpu", std::to_string(cores), "--timeout",
            std::to_string(seconds) + "s"}));
    } else {
        for (unsigned core = 0; core < cores; ++core)
            load.push_back(std::make_unique<Child>(
                std::vector<std::string>{"sh", "-c", "while :; do :; done"}));
    }
    return load;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

double decibels(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-9)); }

/// A pause, stop or skip and when the music may be heard again.
struct StopEvent {
    int kind = 0;  // 0 pause, 1 stop, 2 skip
    double calledAt = 0.0;
    double nextAt = 0.0;
};
constexpr const char* kStopKinds[] = {"pause", "stop", "skip"};

/// A score position the view was given: when, the take's run it belongs to and the place.
struct ShownPosition {
    double at = 0.0;
    int run = 0;
    std::int64_t position = 0;
};

/// How long after it is heard each note is reached by the shown position (ms, late positive),
/// and (in `steps`) how far each step of the shown position from one note to the next is off
/// the notes' distance. Each run of the take is placed on `reference` (the onsets of the take's
/// rows rendered offline, per take millisecond) by its onsets in the recording, near where the
/// shown position puts it; a note's heard time is then its take time on the run's placing. Notes
/// are the take times in `onsets` that a run's shown position reaches while it plays.
std::vector<double> scoreLateness(const std::vector<ShownPosition>& shown,
                                  const std::vector<std::int64_t>& onsets,
                                  const std::vector<float>& strength,
                                  const std::vector<float>& reference,
                                  const StampedRecording& recording, std::vector<double>& steps) {
    std::vector<double> late;
    std::size_t first = 0;
    while (first < shown.size()) {
        std::size_t end = first;
        while (end < shown.size() && shown[end].run == shown[first].run) ++end;
        const ShownPosition& a = shown[first];
        const ShownPosition& b = shown[end - 1];
        // A run long enough to place: its middle, 1.5 s at least.
        const double from = a.at + 0.3;
        const double length = b.at - 0.1 - from;
        if (length >= 1.5) {
            const auto fromMs = static_cast<std::int64_t>(recording.frameAt(from) * 1000.0 / kRate);
            const auto lengthMs = static_cast<std::int64_t>(length * 1000.0);
            // Where the shown position puts the window's start on the take.
            std::int64_t guess = a.position;
            for (std::size_t i = first; i < end && shown[i].at <= from; ++i) guess = shown[i].position;
            if (fromMs >= 0 && fromMs + lengthMs < static_cast<std::int64_t>(strength.size())) {
                const std::int64_t at =
                    bestPlace(strength, fromMs, lengthMs, reference, guess - 300, guess + 300);
                const auto heardAt = [&](std::int64_t take) {
                    return recording.secondsAt(static_cast<double>(take - at + fromMs) * kRate /
                                               1000.0);
                };
                std::optional<std::pair<double, std::int64_t>> previous;
                for (std::size_t i = first + 1; i < end; ++i) {
                    if (shown[i].at < from || shown[i].at > from + length) continue;
                    const auto lo =
                        std::upper_bound(onsets.begin(), onsets.end(), shown[i - 1].position);
                    const auto hi = std::upper_bound(onsets.begin(), onsets.end(), shown[i].position);
                    for (auto it = lo; it != hi; ++it) {
                        late.push_back((shown[i].at - heardAt(*it)) * 1000.0);
                        if (previous && *it - previous->second < 400)
                            steps.push_back(std::fabs((shown[i].at - previous->first) * 1000.0 -
                                                      static_cast<double>(*it - previous->second)));
                        previous = {{shown[i].at, *it}};
                    }
                }
            }
        }
        first = end;
    }
    return late;
}

void BM_TransportStopsAsHeard(benchmark::State& state) {
    const bool loaded = state.range(0) != 0;
    for (const char* tool : {"pulseaudio", "parec", "pactl"}) {
        if (!bench::programInstalled(tool)) {
            state.SkipWithError((std::string(tool) + " is not installed").c_str());
            return;
        }
    }
    if (!bench::builtInSoundfontReady(state, "live_output_bench")) return;
    const std::optional<set_builder::TradSet> set = bench::defaultBandReels(3);
    if (!set) {
        state.SkipWithError("the tunebook's three reels are not beside the checkout");
        return;
    }
    const char* count = std::getenv("REELVANE_STOP_EVENTS");
    const int perKind = count != nullptr ? std::max(1, std::atoi(count)) : 20;
    const fs::path folder =
        fs::temp_directory_path() / ("reelvane_transport_stops_" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (auto _ : state) {
        PrivateServer server(folder);
        if (!server.running()) {
            state.SkipWithError("the private PulseAudio server did not start");
            break;
        }
        bench::ControllerStage stage({
            .threadPool = true,
            .output =
                [](fluid_settings_t* settings, host::AudioCallback callback, void* data) {
                    return host::OpenLiveAudioOutput(settings, callback, data);
                },
        });
        playback::AudioPlaybackController& controller = stage.controller;
        std::vector<std::unique_ptr<Child>> load;
        if (loaded) {
            load = busyCores(perKind * 3 * 6 + 60);
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        int run = 0;
        std::vector<ShownPosition> notified;
        std::vector<ShownPosition> framed;
        QObject::connect(&controller, &playback::AudioPlaybackController::changed, [&] {
            if (controller.status() == playback::PlaybackStatus::playing)
                notified.push_back({steadySeconds(), run, controller.positionMilliseconds()});
        });
        // The event loop as the program runs it, with the page's 8 ms frame reading.
        double nextFrame = 0.0;
        const auto runFor = [&](double seconds) {
            const double until = steadySeconds() + seconds;
            while (steadySeconds() < until) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                const double now = steadySeconds();
                if (now >= nextFrame) {
                    nextFrame = now + 0.008;
                    if (controller.status() == playback::PlaybackStatus::playing)
                        framed.push_back({now, run, controller.heardPositionNow()});
                }
            }
        };
        const auto awaitAction = [&](QFuture<void> future) {
            while (!future.isFinished()) runFor(0.001);
        };
        awaitAction(controller.playSet(*set).future());
        std::optional<SinkInput> ours;
        for (int attempt = 0; attempt < 50 && !ours; ++attempt) {
            runFor(0.1);
            for (const SinkInput& input : sinkInputs())
                if (input.application == "ReelVane") ours = input;
        }
        if (!ours) {
            state.SkipWithError("the program's stream did not reach the server");
            break;
        }
        StampedRecording recording(ours->index);
        ++run;
        runFor(6.0);
        std::vector<StopEvent> events;
        for (int i = 0; i < 3 * perKind; ++i) {
            const int kind = i % 3;
            if (controller.status() != playback::PlaybackStatus::playing) {
                ++run;
                awaitAction(controller.playSet(*set, 0.1 + 0.02 * (i % 20)).future());
            }
            ++run;
            runFor(2.5);
            StopEvent event{kind, steadySeconds(), 0.0};
            if (kind == 0) {
                awaitAction(controller.pause().future());
                runFor(1.0);
                event.nextAt = steadySeconds();
                ++run;
                awaitAction(controller.resume().future());
            } else if (kind == 1) {
                awaitAction(controller.stop().future());
                runFor(1.0);
                event.nextAt = steadySeconds();
            } else {
                const double progress = 0.15 + 0.03 * static_cast<double>(i % 20);
                awaitAction(controller.seek(progress).future());
                // The new notes go out after the fade's 30 ms at the earliest, and are heard an
                // output's latency after that.
                event.nextAt =
                    event.calledAt + 0.030 + stage.bridge.outputLatencyMilliseconds() / 1000.0;
            }
            events.push_back(event);
        }
        // The score's phase: a take of its own (each start plays the set anew), 24 s of
        // it with a pause every 6 s.
        if (controller.status() == playback::PlaybackStatus::playing)
            awaitAction(controller.stop().future());
        notified.clear();
        framed.clear();
        ++run;
        awaitAction(controller.playSet(*set, 0.05).future());
        for (int part = 0; part < 4; ++part) {
            runFor(6.0);
            awaitAction(controller.pause().future());
            runFor(0.3);
            ++run;
            awaitAction(controller.resume().future());
        }
        runFor(1.0);
        recording.stop();
        const std::vector<std::int64_t> onsets = [&] {
            std::vector<std::int64_t> times;
            for (const arrangement::MidiAction& action : controller.take().actions) {
                if (!action.isOn() || action.channel() == 15) continue;
                if (times.empty() || action.timeMilliseconds() >= times.back() + 100)
                    times.push_back(action.timeMilliseconds());
            }
            return times;
        }();
        load.clear();
        // The take's rows rendered offline: where its onsets lie on the take's own times.
        std::vector<float> reference;
        if (controller.take().currentSet && bench::programInstalled("fluidsynth")) {
            const std::vector<bench::MidiProgram> programs = takePrograms(controller);
            const std::vector<bench::MidiRow> rows = takeRows(controller);
            const fs::path midi = folder / "take.mid";
            std::ofstream(midi, std::ios::binary)
                << bench::standardMidiFile(programs, rows, rows.empty() ? 0 : rows.back()[0]);
            QString soundFont;
            for (const auto& [id, path] : stage.bridge.soundfontPaths()) soundFont = path;
            const fs::path offline = folder / "offline.raw";
            const std::string render = "fluidsynth -ni -g 0.6 -r 44100 -O float -T raw -F " +
                                       bench::shellQuoted(offline.string()) + " " +
                                       bench::shellQuoted(soundFont.toStdString()) + " " +
                                       bench::shellQuoted(midi.string()) + " >/dev/null 2>&1";
            if (std::system(render.c_str()) == 0) reference = onsetStrength(offline);
            if (reference.empty())
                std::printf("(b) skipped: fluidsynth could not render the take (%s)\n",
                            render.c_str());
        } else {
            std::printf("(b) skipped: no take, or no fluidsynth program\n");
        }
        awaitAction(controller.stop().future());

        // (a) The stops.
        const std::vector<float> peaks = recording.peaks();
        const auto peakBetween = [&](double from, double to) {
            float peak = 0.0f;
            for (auto f = static_cast<std::int64_t>(std::max(from, 0.0));
                 f < static_cast<std::int64_t>(std::min(to, static_cast<double>(peaks.size())));
                 ++f)
                peak = std::max(peak, peaks[static_cast<std::size_t>(f)]);
            return peak;
        };
        std::vector<double> toSilence[3], after[3];
        const double latency = stage.bridge.outputLatencyMilliseconds();
        std::printf("event kind   to -40 dB after the call (ms)  less the latency  highest after (dB)\n");
        for (std::size_t i = 0; i < events.size(); ++i) {
            const StopEvent& e = events[i];
            const double called = recording.frameAt(e.calledAt);
            const double next = recording.frameAt(e.nextAt);
            const float music = peakBetween(called - 0.5 * kRate, called);
            if (music < 1e-3f) continue;
            const double window = 0.002 * kRate;
            double silent = -1.0;
            for (double f = called; f + window < next; f += kRate / 1000.0) {
                if (peakBetween(f, f + window) < 0.01f * music) {
                    silent = f;
                    break;
                }
            }
            if (silent < 0) {
                std::printf("%5zu %-5s  never\n", i, kStopKinds[e.kind]);
                toSilence[e.kind].push_back(1e9);
                continue;
            }
            const double highest = decibels(peakBetween(silent + window, next) / music);
            toSilence[e.kind].push_back((silent - called) * 1000.0 / kRate);
            after[e.kind].push_back(highest);
            std::printf("%5zu %-5s  %30.1f  %16.1f  %18.1f\n", i, kStopKinds[e.kind],
                        toSilence[e.kind].back(), toSilence[e.kind].back() - latency, highest);
        }
        for (int kind = 0; kind < 3; ++kind) {
            const std::string name = kStopKinds[kind];
            state.counters[name + "_to40_median_ms"] = percentile(toSilence[kind], 0.5);
            state.counters[name + "_to40_max_ms"] = percentile(toSilence[kind], 1.0);
            state.counters[name + "_after_max_db"] = percentile(after[kind], 1.0);
            int over = 0;
            for (const double db : after[kind]) over += db > -40.0 ? 1 : 0;
            state.counters[name + "_after_over_40db"] = over;
        }

        // (b) The score against the sound.
        const std::vector<float> strength = onsetStrength(recording.samples());
        const auto lateness = [&](const char* name, const std::vector<ShownPosition>& shown) {
            if (reference.empty()) return;
            std::vector<double> steps;
            const std::vector<double> late =
                scoreLateness(shown, onsets, strength, reference, recording, steps);
            std::vector<double> distance;
            for (const double d : late) distance.push_back(std::fabs(d));
            const std::string prefix = name;
            state.counters[prefix + "_late_median_ms"] = percentile(late, 0.5);
            state.counters[prefix + "_late_abs_p90_ms"] = percentile(distance, 0.9);
            state.counters[prefix + "_notes"] = static_cast<double>(late.size());
            state.counters[prefix + "_step_off_p90_ms"] = percentile(steps, 0.9);
        };
        lateness("notified", notified);
        lateness("framed", framed);
        state.counters["latency_reported_ms"] = stage.bridge.outputLatencyMilliseconds();
        state.SetIterationTime(steadySeconds());
    }
    fs::remove_all(folder);
    unsetenv("PULSE_SERVER");
}
BENCHMARK(BM_TransportStopsAsHeard)
    ->ArgName("loaded")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
