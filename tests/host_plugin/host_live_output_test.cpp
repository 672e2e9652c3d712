// The live output as the host opens and loses it: "init" never holds the platform thread while
// a sound server takes its time, gives up on one that does not answer within its limit, and an
// output that stops during a take is closed and told to the application.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "host.h"
#include "host_plugin/host_fixture.h"

namespace reelvane::host {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResponse;
using testing::Args;
using testing::Await;
using testing::StubOutputLog;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = std::chrono::milliseconds(400);

/// A sound server whose answer the test holds back: while stalled, an output's opening waits
/// as it would on a stopped server; released, it opens the stub output.
class StalledServer {
public:
    ~StalledServer() {
        Release();
        WaitUntilNoneOpen();
    }

    void Stall() {
        const std::lock_guard lock(mutex_);
        stalled_ = true;
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        stalled_ = false;
        changed_.notify_all();
    }
    /// Waits until every opening has ended and every output it made is closed again.
    void WaitUntilNoneOpen() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return busy_ == 0; });
    }

    AudioOutputFactory Factory(StubOutputLog& log) {
        return [this, stub = testing::StubOutputFactory(log)](
                   fluid_settings_t* settings, AudioCallback callback,
                   void* data) -> std::unique_ptr<AudioOutput> {
            {
                std::unique_lock lock(mutex_);
                ++busy_;
                changed_.wait(lock, [this] { return !stalled_; });
            }
            std::unique_ptr<AudioOutput> opened;
            {
                // Openings released together write the one log in turn.
                const std::lock_guard lock(logMutex_);
                opened = stub(settings, callback, data);
            }
            if (opened == nullptr) {
                Done();
                return nullptr;
            }
            return std::make_unique<Tracked>(*this, std::move(opened));
        };
    }

private:
    /// The stub output, counted until it closes.
    class Tracked : public AudioOutput {
    public:
        Tracked(StalledServer& server, std::unique_ptr<AudioOutput> inner)
            : server_(server), inner_(std::move(inner)) {}
        ~Tracked() override {
            {
                const std::lock_guard lock(server_.logMutex_);
                inner_.reset();
            }
            server_.Done();
        }
        double latencyMilliseconds() const override { return inner_->latencyMilliseconds(); }
        void setFailureHandler(std::function<void()> handler) override {
            inner_->setFailureHandler(std::move(handler));
        }

    private:
        StalledServer& server_;
        std::unique_ptr<AudioOutput> inner_;
    };

    // Tells under the lock: the waiter may destroy the server as soon as it has seen it.
    void Done() {
        const std::lock_guard lock(mutex_);
        --busy_;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::mutex logMutex_;
    std::condition_variable changed_;
    bool stalled_ = false;
    int busy_ = 0;
};

class HostLiveOutputTest : public ::testing::Test {
protected:
    HostLiveOutputTest() {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        auto created = std::make_unique<Host>(registrar, server.Factory(outputs));
        created->setOutputOpenLimit(kLimit);
        host = created.get();
        host->setStallClock(
            [this] { return Clock::time_point(std::chrono::milliseconds(stallClockMs.load())); });
        registrar.addPlugin(std::move(created));
        recovery.setMethodCallHandler([this](const channels::MethodCall& call,
                                             std::unique_ptr<channels::MethodResult> result) {
            {
                const std::lock_guard lock(recoveryMutex);
                recoveryCalls.emplace_back(call.method(), call.arguments());
            }
            recoveryCalled.notify_all();
            result->success();
        });
    }

    MethodResponse Call(const std::string& method, const EncodableValue& arguments = {}) {
        return Await(synth.invokeMethod(method, arguments));
    }

    /// Runs the host's look at its output on the platform thread and waits for it.
    void CheckStall() {
        std::promise<void> done;
        registrar.platformTaskRunner().postTask([this, &done] {
            host->CheckOutputStall();
            done.set_value();
        });
        done.get_future().wait();
    }

    /// The open output takes one period from the host, as its sound server asks for it.
    void Pull() {
        std::vector<float> left(128);
        std::vector<float> right(128);
        float* out[2] = {left.data(), right.data()};
        ASSERT_NE(outputs.callback, nullptr);
        outputs.callback(outputs.data, 128, 0, nullptr, 2, out);
    }

    std::vector<std::string> RecoveryMethods() {
        const std::lock_guard lock(recoveryMutex);
        std::vector<std::string> methods;
        for (const auto& [method, arguments] : recoveryCalls) methods.push_back(method);
        return methods;
    }

    /// Waits until the application has been told `count` times; the limit only ends a hang.
    void WaitForRecoveryCalls(std::size_t count) {
        std::unique_lock lock(recoveryMutex);
        recoveryCalled.wait_for(lock, std::chrono::minutes(1),
                                [&] { return recoveryCalls.size() >= count; });
        ASSERT_EQ(recoveryCalls.size(), count);
    }

    /// The time the host measures the output's stall on, moved by the test.
    std::atomic<std::int64_t> stallClockMs{0};
    void Advance(std::int64_t ms) { stallClockMs += ms; }

    StubOutputLog outputs;  // outlives the registrar, which closes the output
    StalledServer server;   // released before the registrar goes
    channels::FakePluginRegistrar registrar;
    Host* host = nullptr;
    channels::MethodChannel synth{registrar.messenger(), kSynthChannelName};
    /// The application's side of the recovery channel.
    channels::MethodChannel recovery{registrar.messenger(), kSynthRecoveryChannelName};
    std::mutex recoveryMutex;
    std::condition_variable recoveryCalled;
    std::vector<std::pair<std::string, EncodableValue>> recoveryCalls;
};

TEST_F(HostLiveOutputTest, AServerThatDoesNotAnswerIsGivenUpWithinTheLimitWithoutHoldingTheCaller) {
    server.Stall();
    const auto start = Clock::now();
    const MethodResponse answer = Await(synth.invokeMethod("init", {}));
    // Given up on while the server still says nothing, and not before the limit.
    EXPECT_EQ(answer, MethodResponse::error(
                          "audio_init", "Unable to open the audio output (PulseAudio, ALSA)",
                          EncodableMap{{EncodableValue("synthesizerRunning"), true}}));
    EXPECT_GE(Clock::now() - start, kLimit);
    // Live playback is refused at once, the synthesizer stays for offline work.
    EXPECT_EQ(Call("playNote", Args({{"key", 60}, {"velocity", 100}})).errorCode(), "audio_init");
    EXPECT_NE(host->synth(), nullptr);

    // The server answers late: the output given up on is closed at once, never played.
    server.Release();
    server.WaitUntilNoneOpen();
    EXPECT_EQ(outputs.opened, 1);
    EXPECT_EQ(outputs.open, 0);
    // The next start opens the output of the server that is back.
    EXPECT_TRUE(Call("init").isSuccess());
    EXPECT_EQ(outputs.open, 1);
    EXPECT_TRUE(Call("beginScheduledEvents", Args({{"token", 1}})).isSuccess());
}

// The server stays stalled throughout: whatever waited for the opening would wait for good, so
// each step that comes back at all did not wait for it, however busy the machine is.
TEST_F(HostLiveOutputTest, DisposingOrClosingWhileTheOutputOpensDoesNotWaitForIt) {
    host->setOutputOpenLimit(std::chrono::minutes(10));
    server.Stall();
    std::future<MethodResponse> init = synth.invokeMethod("init", {});
    // The platform thread answers other calls while the output opens.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Call("configureAudioSession").isSuccess());
    EXPECT_EQ(init.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_TRUE(Call("dispose").isSuccess());
    // The start that was overtaken is answered, not left waiting.
    EXPECT_EQ(Await(std::move(init)).errorCode(), "audio_init");
    EXPECT_EQ(host->synth(), nullptr);

    std::future<MethodResponse> second = synth.invokeMethod("init", {});
    EXPECT_TRUE(Call("configureAudioSession").isSuccess());
    std::future<void> destroyed =
        std::async(std::launch::async, [this] { registrar.destroyPlugins(); });
    if (destroyed.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the host waited for the stalled server as it went";
        server.Release();
    }
    destroyed.get();
    server.Release();
    server.WaitUntilNoneOpen();
    EXPECT_EQ(outputs.open, 0);
}

TEST_F(HostLiveOutputTest, AnOutputThatStopsDuringATakeIsClosedAndToldAndTheNextStartOpensAgain) {
    ASSERT_TRUE(Call("init").isSuccess());
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 1}})).isSuccess());
    ASSERT_TRUE(outputs.failureHandler);
    // The sound server goes away: the output's own thread tells.
    std::thread([handler = outputs.failureHandler] { handler(); }).join();
    ASSERT_NO_FATAL_FAILURE(WaitForRecoveryCalls(1)) << "the application was not told";
    {
        const std::lock_guard lock(recoveryMutex);
        ASSERT_EQ(recoveryCalls.size(), 1u);
        EXPECT_EQ(recoveryCalls[0].first, "audioOutputFailed");
        const EncodableValue* message = recoveryCalls[0].second.find("message");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(*message, EncodableValue(host->liveOutputError()));
    }
    EXPECT_EQ(outputs.open, 0);
    EXPECT_FALSE(host->eventQueue().active());
    const MethodResponse refused = Call("scheduleEvents", Args({{"token", 1}}));
    EXPECT_EQ(refused.errorCode(), "audio_init");
    EXPECT_EQ(refused.errorMessage(), host->liveOutputError());
    // Offline work goes on; a new start opens the output again.
    EXPECT_TRUE(Call("setReverb", Args({{"enabled", true}})).isSuccess());
    EXPECT_TRUE(Call("init").isSuccess());
    EXPECT_EQ(outputs.open, 1);
    EXPECT_TRUE(Call("beginScheduledEvents", Args({{"token", 2}})).isSuccess());
}

// "reopenOutput" opens only the output again: the synthesizer, with what it loaded and was
// set to, stays; a server still away is answered as "init" answers it, the synthesizer kept.
TEST_F(HostLiveOutputTest, ReopeningALostOutputKeepsTheSynthesizer) {
    EXPECT_EQ(Call("reopenOutput").errorCode(), "not_initialized");
    ASSERT_TRUE(Call("init").isSuccess());
    fluid_synth_t* const synthesizer = host->synth();
    ASSERT_TRUE(
        Call("selectInstrument", Args({{"channel", 2}, {"bank", 0}, {"program", 40}})).isSuccess());
    EXPECT_TRUE(Call("reopenOutput").isSuccess()) << "an output that plays is kept";
    EXPECT_EQ(outputs.opened, 1);
    ASSERT_TRUE(outputs.failureHandler);
    std::thread([handler = outputs.failureHandler] { handler(); }).join();
    ASSERT_NO_FATAL_FAILURE(WaitForRecoveryCalls(1));

    outputs.fail = true;
    EXPECT_EQ(
        Call("reopenOutput"),
        MethodResponse::error("audio_init", "Unable to open the audio output (PulseAudio, ALSA)",
                              EncodableMap{{EncodableValue("synthesizerRunning"), true}}));
    EXPECT_EQ(host->synth(), synthesizer);
    EXPECT_EQ(Call("beginScheduledEvents", Args({{"token", 1}})).errorCode(), "audio_init");

    outputs.fail = false;
    outputs.latencyMilliseconds = 30.0;
    EXPECT_EQ(
        Call("reopenOutput"),
        MethodResponse::success(EncodableMap{{EncodableValue("outputLatencyMilliseconds"), 30.0}}));
    EXPECT_EQ(outputs.open, 1);
    EXPECT_EQ(host->synth(), synthesizer) << "the synthesizer stayed";
    EXPECT_TRUE(host->liveOutputError().empty());
    fluid_preset_t* preset = fluid_synth_get_channel_preset(synthesizer, 2);
    EXPECT_EQ(preset != nullptr ? fluid_preset_get_num(preset) : -1, preset != nullptr ? 40 : -1)
        << "the channel kept its program";
    EXPECT_TRUE(Call("beginScheduledEvents", Args({{"token", 2}})).isSuccess());
}

// A sound server that hangs (stopped) keeps the stream open and takes no more sound: while a
// take plays, an output that has taken nothing for the limit is closed and told like one whose
// server went away. Time without a take never counts, so a server stopped while the take was
// paused is found out the limit after the next start.
TEST_F(HostLiveOutputTest, AnOutputThatTakesNoSoundWhileATakePlaysIsHandledAsFailed) {
    const std::int64_t limit = kOutputStallLimit.count();
    ASSERT_TRUE(Call("init").isSuccess());
    // Nothing plays: an output that takes nothing is left alone however long.
    CheckStall();
    Advance(10 * limit);
    CheckStall();
    EXPECT_TRUE(RecoveryMethods().empty());

    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 1}})).isSuccess());
    CheckStall();
    Advance(limit - 1);
    Pull();  // still taking sound: the wait starts again
    CheckStall();
    Advance(limit - 1);
    CheckStall();
    EXPECT_TRUE(RecoveryMethods().empty()) << "told before the limit";

    // Paused (the queue closed), the server stops; the pause lasts long.
    ASSERT_TRUE(Call("cancelScheduledEventsAndDrain", Args({{"token", 1}})).isSuccess());
    CheckStall();
    Advance(5 * limit);
    CheckStall();
    EXPECT_TRUE(RecoveryMethods().empty()) << "a pause counted as a stall";

    // ▶ again: the output takes nothing from the start on.
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 2}})).isSuccess());
    CheckStall();
    Advance(limit - 1);
    CheckStall();
    EXPECT_TRUE(RecoveryMethods().empty());
    Advance(1);
    CheckStall();
    ASSERT_NO_FATAL_FAILURE(WaitForRecoveryCalls(1));
    {
        const std::lock_guard lock(recoveryMutex);
        EXPECT_EQ(recoveryCalls[0].first, "audioOutputFailed");
        EXPECT_EQ(*recoveryCalls[0].second.find("message"),
                  EncodableValue(host->liveOutputError()));
    }
    EXPECT_FALSE(host->liveOutputError().empty());
    EXPECT_EQ(outputs.open, 0);
    EXPECT_FALSE(host->eventQueue().active());
    EXPECT_EQ(Call("scheduleEvents", Args({{"token", 2}})).errorCode(), "audio_init");
    // Told once, and the next start opens a new output that is watched afresh.
    Advance(10 * limit);
    CheckStall();
    EXPECT_EQ(RecoveryMethods().size(), 1u);
    ASSERT_TRUE(Call("init").isSuccess());
    EXPECT_EQ(outputs.open, 1);
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 3}})).isSuccess());
    CheckStall();
    Advance(limit - 1);
    CheckStall();
    EXPECT_EQ(RecoveryMethods().size(), 1u);
}

}  // namespace
}  // namespace reelvane::host
