#include "audio_output.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace reelvane::host {
namespace {

// Sets the driver variable for one test and puts the previous value back.
class DriverVariable {
public:
    explicit DriverVariable(const char* value) {
        if (const char* old = std::getenv(kAudioDriverVariable)) previous_ = old;
        if (value != nullptr) {
            setenv(kAudioDriverVariable, value, 1);
        } else {
            unsetenv(kAudioDriverVariable);
        }
    }
    ~DriverVariable() {
        if (previous_.empty()) {
            unsetenv(kAudioDriverVariable);
        } else {
            setenv(kAudioDriverVariable, previous_.c_str(), 1);
        }
    }

private:
    std::string previous_;
};

std::atomic<int> callbackFrames{0};
std::atomic<int> largestCall{0};

int CountingCallback(void*, int len, int, float*[], int nout, float* out[]) {
    for (int side = 0; side < nout && side < 2; ++side) std::fill_n(out[side], len, 0.0f);
    callbackFrames += len;
    largestCall = std::max(largestCall.load(), len);
    return 0;
}

/// A sound server of the test's own, playing into a null sink, reached through PULSE_SERVER
/// while the object lives; `running()` is false when the server is not installed.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        if (!std::filesystem::exists("/usr/bin/pulseaudio")) return;
        folder_ = std::filesystem::temp_directory_path() /
                  ("reelvane_sound_server_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        const std::string socket = (folder_ / "native").string();
        const std::string home = "HOME=" + folder_.string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + folder_.string();
        const std::string protocol =
            "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
        const char* arguments[] = {
            "pulseaudio",        "-n",
            "--daemonize=no",    "--exit-idle-time=-1",
            "--use-pid-file=no", "--log-target=stderr",
            "--log-level=0",     "--load=module-null-sink sink_name=test rate=44100",
            protocol.c_str(),    nullptr};
        const char* environment[] = {home.c_str(), runtime.c_str(), nullptr};
        if (posix_spawn(&pid_, "/usr/bin/pulseaudio", nullptr, nullptr,
                        const_cast<char* const*>(arguments),
                        const_cast<char* const*>(environment)) != 0) {
            pid_ = -1;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (const char* old = std::getenv("PULSE_SERVER")) previous_ = old;
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    }
    ~PrivateSoundServer() {
        if (pid_ > 0) {
            kill(pid_, SIGCONT);
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
        if (previous_.empty()) {
            unsetenv("PULSE_SERVER");
        } else {
            setenv("PULSE_SERVER", previous_.c_str(), 1);
        }
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool running() const { return pid_ > 0 && std::filesystem::exists(folder_ / "native"); }
    /// Sends the server a signal: SIGSTOP leaves it holding its connections without an answer,
    /// SIGCONT lets it go on, SIGKILL ends it as a crash would.
    void Signal(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        if (signal == SIGKILL) {
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::string previous_;
};

TEST(AudioOutput, PulseAudioFirstThenAlsaUnlessTheEnvironmentNamesOne) {
    {
        const DriverVariable unset(nullptr);
        EXPECT_EQ(PreferredAudioDrivers(), (std::vector<std::string>{"pulseaudio", "alsa"}));
    }
    const DriverVariable named("jack");
    EXPECT_EQ(PreferredAudioDrivers(), (std::vector<std::string>{"jack"}));
}

TEST(AudioOutput, UnknownDriverOpensNothing) {
    const DriverVariable named("no-such-driver");
    fluid_set_log_function(FLUID_ERR, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    EXPECT_EQ(OpenLiveAudioOutput(settings, CountingCallback, nullptr), nullptr);
    delete_fluid_settings(settings);
    fluid_set_log_function(FLUID_ERR, fluid_default_log_function, nullptr);
}

// ALSA's "null" device plays into nothing, so the driver thread runs without a sound card.
TEST(AudioOutput, NamedDriverRunsTheCallbackUntilTheOutputCloses) {
    const DriverVariable named("alsa");
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setstr(settings, "audio.alsa.device", "null");
    fluid_settings_setint(settings, "audio.period-size", 128);
    callbackFrames = 0;
    auto output = OpenLiveAudioOutput(settings, CountingCallback, nullptr);
    ASSERT_NE(output, nullptr) << "ALSA null device did not open";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (callbackFrames < 1024 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    output.reset();
    EXPECT_GE(callbackFrames, 1024);
    const int afterClose = callbackFrames;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(callbackFrames, afterClose);
    delete_fluid_settings(settings);
}

TEST(AudioOutput, TheLatencyIsAWholeNumberOfPeriodsOfAbout25Milliseconds) {
    EXPECT_EQ(LiveOutputPeriods(128, 44100.0), 9);   // 26.1 ms
    EXPECT_EQ(LiveOutputPeriods(256, 44100.0), 5);   // 29.0 ms
    EXPECT_EQ(LiveOutputPeriods(1024, 44100.0), 2);  // never fewer than two
    EXPECT_EQ(LiveOutputPeriods(0, 44100.0), 1103);
}

// The stream to the sound server renders through the callback a period at a time, reports the
// latency the server keeps, and calls the callback no more once closed.
TEST(AudioOutput, TheSoundServerStreamRendersAPeriodAtATimeAndReportsItsLatency) {
    const PrivateSoundServer server;
    if (!server.running()) GTEST_SKIP() << "no PulseAudio server to start";
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "audio.period-size", 128);
    fluid_settings_setint(settings, "audio.periods", LiveOutputPeriods(128, 44100.0));
    callbackFrames = 0;
    largestCall = 0;
    auto output = OpenPulseAudioOutput(settings, CountingCallback, nullptr);
    ASSERT_NE(output, nullptr) << "the private server took no stream";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (callbackFrames < 44100 / 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(callbackFrames, 44100 / 2);
    EXPECT_LE(largestCall, 128);
    // The whole latency, the server's part included, stays near what the output asked for.
    EXPECT_GT(output->latencyMilliseconds(), 10.0);
    EXPECT_LT(output->latencyMilliseconds(), 60.0);
    output.reset();
    const int afterClose = callbackFrames;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(callbackFrames, afterClose);
    delete_fluid_settings(settings);
}

// A server that takes the connection and never answers (here stopped) is given up on within
// the output's limit rather than waited for without end.
TEST(AudioOutput, AStoppedSoundServerIsGivenUpWithinTheLimit) {
    PrivateSoundServer server;
    if (!server.running()) GTEST_SKIP() << "no PulseAudio server to start";
    server.Signal(SIGSTOP);
    fluid_settings_t* settings = new_fluid_settings();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenPulseAudioOutput(settings, CountingCallback, nullptr), nullptr);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), kPulseAudioOpenLimitMilliseconds - 100);
    EXPECT_LT(waited.count(), kPulseAudioOpenLimitMilliseconds + 2000);
    server.Signal(SIGCONT);
    // Answering again, the server takes a stream at once.
    EXPECT_NE(OpenPulseAudioOutput(settings, CountingCallback, nullptr), nullptr);
    delete_fluid_settings(settings);
}

// A server that dies while the stream plays is reported once, on the output's thread; closing
// an output never counts as a failure.
TEST(AudioOutput, ASoundServerThatDiesWhileTheStreamPlaysIsReported) {
    PrivateSoundServer server;
    if (!server.running()) GTEST_SKIP() << "no PulseAudio server to start";
    fluid_settings_t* settings = new_fluid_settings();
    auto output = OpenPulseAudioOutput(settings, CountingCallback, nullptr);
    ASSERT_NE(output, nullptr);
    std::atomic<int> failures{0};
    output->setFailureHandler([&failures] { ++failures; });
    auto closed = OpenPulseAudioOutput(settings, CountingCallback, nullptr);
    ASSERT_NE(closed, nullptr);
    std::atomic<int> closedFailures{0};
    closed->setFailureHandler([&closedFailures] { ++closedFailures; });
    closed.reset();
    EXPECT_EQ(closedFailures, 0);

    server.Signal(SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (failures == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(failures, 1);
    // A handler set after the failure hears of it at once.
    std::atomic<int> late{0};
    output->setFailureHandler([&late] { ++late; });
    EXPECT_EQ(late, 1);
    output.reset();
    EXPECT_EQ(failures, 1);
    delete_fluid_settings(settings);
}

TEST(AudioOutput, NoSoundServerOpensNoStream) {
    const char* old = std::getenv("PULSE_SERVER");
    const std::string previous = old != nullptr ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/reelvane/native", 1);
    fluid_settings_t* settings = new_fluid_settings();
    EXPECT_EQ(OpenPulseAudioOutput(settings, CountingCallback, nullptr), nullptr);
    delete_fluid_settings(settings);
    if (previous.empty()) {
        unsetenv("PULSE_SERVER");
    } else {
        setenv("PULSE_SERVER", previous.c_str(), 1);
    }
}

}  // namespace
}  // namespace reelvane::host
