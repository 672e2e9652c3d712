// A `Host` on a test registrar, with an audio output stub that opens no sound card and lets
// the test call the render callback itself.
#pragma once

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "channels/fake_plugin_registrar.h"
#include "channels/method_channel.h"
#include "host.h"
#include "host_plugin/tiny_sound_font.h"

namespace reelvane::host::testing {

/// What the stub outputs saw. Written on the platform thread; read by the test after the
/// call that opened or closed an output has been answered.
struct StubOutputLog {
    bool fail = false;
    int opened = 0;
    int open = 0;
    int periodSize = 0;
    int periods = 0;
    int audioChannels = 0;
    /// What the outputs report as their latency.
    double latencyMilliseconds = 0.0;
    AudioCallback callback = nullptr;
    void* data = nullptr;
    /// What the host asked the open output to call when it stops for good; a test calls it
    /// as a sound server going away would.
    std::function<void()> failureHandler;
};

class StubOutput : public AudioOutput {
public:
    explicit StubOutput(StubOutputLog& log) : log_(log) {}
    ~StubOutput() override { --log_.open; }
    double latencyMilliseconds() const override { return log_.latencyMilliseconds; }
    void setFailureHandler(std::function<void()> handler) override {
        log_.failureHandler = std::move(handler);
    }

private:
    StubOutputLog& log_;
};

inline AudioOutputFactory StubOutputFactory(StubOutputLog& log) {
    return [&log](fluid_settings_t* settings, AudioCallback callback,
                  void* data) -> std::unique_ptr<AudioOutput> {
        if (log.fail) return nullptr;
        fluid_settings_getint(settings, "audio.period-size", &log.periodSize);
        fluid_settings_getint(settings, "audio.periods", &log.periods);
        fluid_settings_getint(settings, "synth.audio-channels", &log.audioChannels);
        log.callback = callback;
        log.data = data;
        ++log.opened;
        ++log.open;
        return std::make_unique<StubOutput>(log);
    };
}

// An answer normally comes within milliseconds; the limit only keeps a hang from stalling the
// suite, and is generous because a 16 MB hand-over on a loaded machine can take seconds.
inline channels::MethodResponse Await(std::future<channels::MethodResponse> future) {
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within 60 s";
        return channels::MethodResponse::error("test_timeout");
    }
    return future.get();
}

/// Builds an argument map from key and value pairs.
inline channels::EncodableValue Args(
    std::initializer_list<std::pair<const char*, channels::EncodableValue>> entries) {
    channels::EncodableMap map;
    for (const auto& [key, value] : entries) map.emplace(channels::EncodableValue(key), value);
    return map;
}

inline channels::EncodableValue IntList(std::initializer_list<std::int32_t> values) {
    channels::EncodableList list;
    for (const std::int32_t value : values) list.emplace_back(value);
    return list;
}

class HostTest : public ::testing::Test {
protected:
    HostTest() {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        auto created = std::make_unique<Host>(registrar, StubOutputFactory(outputs));
        host = created.get();
        registrar.addPlugin(std::move(created));
    }

    channels::MethodResponse Call(const std::string& method,
                                  const channels::EncodableValue& arguments = {}) {
        return Await(synthChannel.invokeMethod(method, arguments));
    }
    channels::MethodResponse CallFiles(const std::string& method,
                                       const channels::EncodableValue& arguments = {}) {
        return Await(filesChannel.invokeMethod(method, arguments));
    }
    channels::MethodResponse CallPower(const std::string& method,
                                       const channels::EncodableValue& arguments = {}) {
        return Await(powerChannel.invokeMethod(method, arguments));
    }

    /// Starts the synthesizer and loads the tiny SoundFont; answers its id.
    std::int32_t StartWithTinyFont() {
        EXPECT_TRUE(Call("init").isSuccess());
        const std::string path =
            ProcessTempPath(::testing::TempDir(), "reelvane_host_tiny_font.sf2");
        const channels::MethodResponse loaded =
            Call("loadSoundfont", Args({{"path", WriteTinySoundFont(path)}}));
        EXPECT_TRUE(loaded.isSuccess()) << loaded.errorMessage();
        const auto* id = loaded.value().getIf<std::int32_t>();
        return id != nullptr ? *id : -1;
    }

    /// Drives the open output's callback for `frames` frames, as its driver thread would.
    void Render(std::vector<float>& left, std::vector<float>& right, int frames) {
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        float* out[2] = {left.data(), right.data()};
        ASSERT_NE(outputs.callback, nullptr) << "no output open";
        ASSERT_EQ(outputs.callback(outputs.data, frames, 0, nullptr, 2, out), 0);
    }

    StubOutputLog outputs;  // outlives the registrar, which closes the host's output
    channels::FakePluginRegistrar registrar;
    Host* host = nullptr;
    channels::MethodChannel synthChannel{registrar.messenger(), kSynthChannelName};
    channels::MethodChannel filesChannel{registrar.messenger(), kFilesChannelName};
    channels::MethodChannel powerChannel{registrar.messenger(), kPowerChannelName};
};

/// A fresh, empty folder of its own for one test, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::path(ProcessTempPath(::testing::TempDir(), "scratch")) /
                (std::string(test->test_suite_name()) + "." + test->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    /// The names in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// The largest absolute sample of `samples[from, to)`.
/// A file name of exactly 255 bytes (the file system's limit) of `width`-byte characters, an
/// ASCII head making up the rest, ending in `extension`.
inline std::string LongestName(int width, const std::string& extension) {
    static const char* const kCharacters[] = {"x", "\u00e9", "\u8c03", "\U0001D11E"};
    const std::size_t body = 255 - extension.size();
    std::string name(body % static_cast<std::size_t>(width), 'a');
    while (name.size() < body) name += kCharacters[width - 1];
    return name + extension;
}

inline float PeakBetween(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float peak = 0.0f;
    for (std::size_t i = from; i < to && i < samples.size(); ++i) {
        peak = std::max(peak, std::abs(samples[i]));
    }
    return peak;
}

}  // namespace reelvane::host::testing
