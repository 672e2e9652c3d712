#include "audio_output.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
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

int CountingCallback(void*, int len, int, float*[], int nout, float* out[]) {
    for (int side = 0; side < nout && side < 2; ++side) std::fill_n(out[side], len, 0.0f);
    callbackFrames += len;
    return 0;
}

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
    EXPECT_EQ(OpenFluidAudioOutput(settings, CountingCallback, nullptr), nullptr);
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
    auto output = OpenFluidAudioOutput(settings, CountingCallback, nullptr);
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

}  // namespace
}  // namespace reelvane::host
