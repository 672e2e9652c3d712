/*
 * Sends method calls between MethodChannel objects that share a messenger and a channel name, and
 * checks what the caller receives for each outcome. A call is encoded, queued on the platform task
 * runner and given to the handler together with a MethodResult sink; the answer returns through a
 * future or a callback. The sink may be answered at once, kept for later or dropped, and the
 * caller gets a response in each case. Handlers run on another thread than the test, so results
 * are read after an answer has arrived or the runner is idle.
 */
#include "channels/method_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <string>

#include "channels/fake_plugin_registrar.h"
#include "channels/standard_method_codec.h"
#include "core/foundation/errors.h"

namespace reelvane::channels {
namespace {

using namespace std::chrono_literals;

// Waits long enough for any real answer; a hang shows up as a failure, not a stuck test.
MethodResponse await(std::future<MethodResponse> future) {
    // The future is taken by value because get() uses it up, so callers pass a temporary or move
    // theirs in. On a timeout the failure is recorded and an error response is returned, which
    // lets the remaining expectations run.
    if (future.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within 5 s";
        return MethodResponse::error("test_timeout");
    }
    return future.get();
}

class MethodChannelTest : public ::testing::Test {
protected:
    // Must stay the first member: both channels are built from its messenger, and reverse
    // destruction order takes them down before it.
    FakePluginRegistrar registrar;
    MethodChannel pluginSide{registrar.messenger(), "test/channel"};
    MethodChannel appSide{registrar.messenger(), "test/channel"};
};

TEST_F(MethodChannelTest, CallCrossesAsACopyAndIsAnsweredOnThePlatformThread) {
    const EncodableValue arguments(
        EncodableMap{{"channel", std::int32_t{9}}, {"gains", std::vector<double>{-3.0, 1.5}}});
    // Atomic because the handler writes it on the platform thread while the test thread reads it.
    std::atomic<bool> onPlatformThread{false};
    pluginSide.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> r) {
        onPlatformThread = registrar.runner().runsTasksOnCurrentThread();
        EXPECT_EQ(call.method(), "setChannelEqualizer");
        EXPECT_EQ(call.arguments(), arguments);
        // Equal content at a different address shows that the handler got its own copy and not a
        // reference to the caller's object.
        EXPECT_NE(&call.arguments(), &arguments);
        r->success(EncodableMap{{"applied", true}});
    });
    const MethodResponse response = await(appSide.invokeMethod("setChannelEqualizer", arguments));
    EXPECT_TRUE(onPlatformThread);
    ASSERT_TRUE(response.isSuccess());
    EXPECT_EQ(response.value(), EncodableValue(EncodableMap{{"applied", true}}));
}

TEST_F(MethodChannelTest, ErrorAndNotImplementedAnswersReachTheCaller) {
    pluginSide.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> r) {
        if (call.method() == "controlChange") {
            // The code, message and details have to survive the trip separately, so each gets its
            // own expectation below.
            r->error("not_initialized", "Initialize audio first", EncodableValue(std::int32_t{1}));
        } else {
            r->notImplemented();
        }
    });
    const MethodResponse error = await(appSide.invokeMethod("controlChange"));
    ASSERT_TRUE(error.isError());
    EXPECT_EQ(error.errorCode(), "not_initialized");
    EXPECT_EQ(error.errorMessage(), "Initialize audio first");
    EXPECT_EQ(error.errorDetails(), EncodableValue(std::int32_t{1}));
    EXPECT_FALSE(error.isMissingPlugin());

    const MethodResponse unknown = await(appSide.invokeMethod("noSuchMethod"));
    EXPECT_EQ(unknown.kind(), MethodResponse::Kind::NotImplemented);
    // isMissingPlugin is true for a NotImplemented answer as well as for the MissingPlugin kind,
    // so callers that need to tell them apart must look at kind().
    EXPECT_TRUE(unknown.isMissingPlugin());
}

TEST_F(MethodChannelTest, ChannelWithoutHandlerAnswersMissingPlugin) {
    // No handler is registered under this name, so the call is answered with the MissingPlugin
    // kind, which does not count as an error.
    MethodChannel nobody(registrar.messenger(), "com.kestrow.reelvane/absent");
    const MethodResponse response = await(nobody.invokeMethod("anything"));
    EXPECT_EQ(response.kind(), MethodResponse::Kind::MissingPlugin);
    EXPECT_TRUE(response.isMissingPlugin());
    EXPECT_FALSE(response.isError());
}

TEST_F(MethodChannelTest, KeptSinkAnsweredLaterFromTheTaskRunnerArrivesOnce) {
    // Both live outside the handler because they outlast its return. The thread has to be joined
    // before it goes out of scope, or its destructor ends the process.
    std::shared_ptr<MethodResult> kept;
    std::thread worker;
    pluginSide.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
        // Moving the sink out keeps it alive past the handler's return; left in the parameter, it
        // would be destroyed unanswered and the caller would get the unanswered error.
        kept = std::move(r);
        // A worker finishes 200 ms later and posts the answer to the platform thread.
        worker = std::thread([&] {
            std::this_thread::sleep_for(200ms);
            registrar.platformTaskRunner().postTask([&] {
                kept->success(EncodableValue("/tmp/export.wav"));
                // A sink takes one answer. The second attempt throws at the plug-in and must not
                // reach the caller, which the answer count checks later.
                EXPECT_THROW(kept->success(EncodableValue("again")), StateError);
                kept.reset();  // destroying an answered sink sends nothing more
            });
        });
    });
    std::atomic<int> answers{0};
    // A promise can be set once, so the counter guards it: a duplicate answer would raise the
    // count to 2 and fail the test below instead of throwing inside the callback.
    std::promise<MethodResponse> first;
    const auto started = std::chrono::steady_clock::now();
    appSide.invokeMethod("renderAudioFile", {}, [&](MethodResponse response) {
        if (answers.fetch_add(1) == 0) first.set_value(std::move(response));
    });
    const MethodResponse response = await(first.get_future());
    // The clock was read before the call was sent, so the worker's 200 ms pause is a firm lower
    // bound.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    // The order matters. Joining first ensures that the task has been posted, and waiting for idle
    // then lets it finish its second attempt and the reset, so that a stray extra answer would be
    // counted.
    worker.join();
    registrar.runner().waitUntilIdle();
    EXPECT_EQ(answers.load(), 1);
    ASSERT_TRUE(response.isSuccess());
    EXPECT_EQ(response.value(), EncodableValue("/tmp/export.wav"));
}

TEST_F(MethodChannelTest, DroppedSinkGivesTheCallerTheUnansweredError) {
    // The unnamed sink is destroyed with the handler's parameters, and that destruction is what
    // produces the answer.
    pluginSide.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {});
    const MethodResponse response = await(appSide.invokeMethod("renderAudioFile"));
    EXPECT_TRUE(response.isUnanswered());
    EXPECT_EQ(response.errorCode(), kUnansweredErrorCode);
}

TEST_F(MethodChannelTest, HandlerThatThrowsNeverHangsTheCaller) {
    pluginSide.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {
        // The sink is destroyed as the exception leaves the handler, so the caller sees the same
        // outcome as with a dropped sink. The exception itself must be caught before it leaves the
        // platform thread, or the process would end.
        throw std::runtime_error("handler bug");
    });
    EXPECT_TRUE(await(appSide.invokeMethod("init")).isUnanswered());
}

TEST_F(MethodChannelTest, CallsAreHandledInArrivalOrder) {
    // Needs no lock: the handler appends on the platform thread, and the test reads after the
    // answers to the 200 calls have come in.
    std::vector<std::int32_t> seen;
    pluginSide.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> r) {
        seen.push_back(call.arguments().get<std::int32_t>());
        r->success();
    });
    std::vector<std::future<MethodResponse>> answers;
    for (std::int32_t i = 0; i < 200; ++i) {
        // The calls are sent without waiting in between, so they can pile up in the queue;
        // awaiting each one first would hide any reordering.
        answers.push_back(appSide.invokeMethod("playNote", EncodableValue(i)));
    }
    for (auto& answer : answers) EXPECT_TRUE(await(std::move(answer)).isSuccess());
    ASSERT_EQ(seen.size(), 200u);
    for (std::int32_t i = 0; i < 200; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST_F(MethodChannelTest, DestroyedHandlerSideLeavesTheChannelMissing) {
    {
        // Destroying the channel at the end of this scope has to withdraw its handler too. A later
        // call under the same name then finds nobody instead of running a handler whose channel is
        // gone.
        MethodChannel shortLived(registrar.messenger(), "test/short");
        shortLived.setMethodCallHandler(
            [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
    }
    MethodChannel caller(registrar.messenger(), "test/short");
    EXPECT_EQ(await(caller.invokeMethod("x")).kind(), MethodResponse::Kind::MissingPlugin);
}

TEST_F(MethodChannelTest, EachSideOfAChannelNameKeepsItsOwnHandler) {
    // Guards both lists, which the handlers fill and the test thread reads.
    std::mutex mutex;
    std::vector<std::string> toPlugin;
    std::vector<std::string> toApplication;
    pluginSide.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> r) {
        const std::lock_guard lock(mutex);
        toPlugin.push_back(call.method());
        r->success();
    });
    // Uses the same name as the fixture's channels but registers for the application's side. With
    // one slot per name, this handler would replace the plug-in's and "fromApp" would land in the
    // wrong list.
    MethodChannel application(registrar.messenger(), "test/channel",
                              MethodChannel::Receiver::application);
    application.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> r) {
        const std::lock_guard lock(mutex);
        toApplication.push_back(call.method());
        r->success();
    });
    EXPECT_TRUE(await(appSide.invokeMethod("fromApp")).isSuccess());
    pluginSide.notifyApplication("fromPlugin", EncodableMap{{"name", "a"}});
    // No future is awaited for notifyApplication, so an idle runner is the sign that delivery is
    // over.
    registrar.runner().waitUntilIdle();
    {
        // The lock ends with this scope. Held across the later calls, it would block the plug-in's
        // handler on the same mutex until await timed out.
        const std::lock_guard lock(mutex);
        EXPECT_EQ(toPlugin, std::vector<std::string>{"fromApp"});
        EXPECT_EQ(toApplication, std::vector<std::string>{"fromPlugin"});
    }
    // Without an application handler a plug-in's call goes nowhere, and the plug-in's handler
    // is untouched.
    application.setMethodCallHandler(nullptr);
    pluginSide.notifyApplication("unheard", {});
    registrar.runner().waitUntilIdle();
    EXPECT_TRUE(await(appSide.invokeMethod("again")).isSuccess());
    const std::lock_guard lock(mutex);
    // "unheard" was added to neither list: the application's still has one entry, and the
    // plug-in's has "fromApp" and "again".
    EXPECT_EQ(toApplication.size(), 1u);
    EXPECT_EQ(toPlugin.size(), 2u);
}

// A method named to be kept encoded reaches its handler as the bytes that came, for the handler
// to decode where it likes; every other method is decoded as before, and a call whose name
// cannot be read is refused as malformed without reaching either handler.
TEST_F(MethodChannelTest, AMethodKeptEncodedReachesItsHandlerUndecoded) {
    const EncodableValue rows(EncodableMap{{"events", std::vector<double>{0.0, 1.0, 2.0}}});
    std::vector<std::string> decodedMethods;
    pluginSide.setMethodCallHandler(
        [&](const MethodCall& call, std::unique_ptr<MethodResult> r) {
            // Records calls that took the decoding path, so a kept-encoded method showing up in
            // this list would fail the test.
            decodedMethods.push_back(call.method());
            r->success(call.arguments());
        },
        {"renderAudioFile"},
        [&](MethodChannel::EncodedCall call, std::unique_ptr<MethodResult> r) {
            EXPECT_EQ(call.method, "renderAudioFile");
            // The bytes hold the entire call, name included, and not just the arguments; that is
            // why decodeCall can be applied to them later.
            EXPECT_EQ(call.message, MethodChannel::encodeCall("renderAudioFile", rows).message);
            r->success(MethodChannel::decodeCall(call).arguments());
        });
    EXPECT_EQ(await(appSide.invokeMethod("renderAudioFile", rows)).value(), rows);
    EXPECT_EQ(await(appSide.invokeMethod("setGain", rows)).value(), rows);
    EXPECT_EQ(decodedMethods, std::vector<std::string>{"setGain"});

    std::promise<MethodResponse> callAnswer;
    // Goes straight to the messenger because a channel would encode the call properly. The bytes
    // announce a string (7) of 9 bytes but supply one, so the method name cannot be read.
    registrar.messenger().send(
        "test/channel", {7, 9, 'x'}, [&](std::optional<std::vector<std::uint8_t>> reply) {
            const std::vector<std::uint8_t> bytes = reply.value_or(std::vector<std::uint8_t>{});
            callAnswer.set_value(StandardMethodCodec::decodeEnvelope(bytes));
        });
    EXPECT_EQ(await(callAnswer.get_future()).errorCode(), kMalformedCallErrorCode);
    EXPECT_EQ(decodedMethods, std::vector<std::string>{"setGain"});
}

TEST_F(MethodChannelTest, MalformedCallAndReplyBecomeErrors) {
    // This handler would answer with success, so the error code below shows that the broken call
    // did not reach it.
    pluginSide.setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
    std::promise<MethodResponse> callAnswer;
    registrar.messenger().send(
        "test/channel", {7, 9, 'x'}, [&](std::optional<std::vector<std::uint8_t>> reply) {
            const std::vector<std::uint8_t> bytes = reply.value_or(std::vector<std::uint8_t>{});
            callAnswer.set_value(StandardMethodCodec::decodeEnvelope(bytes));
        });
    const MethodResponse badCall = await(callAnswer.get_future());
    EXPECT_EQ(badCall.errorCode(), kMalformedCallErrorCode);

    registrar.messenger().setMessageHandler("test/garbage",
                                            [](std::vector<std::uint8_t>, BinaryReply reply) {
                                                // The 0 opens a success envelope, but 99 is no known
                                                // value type, so decoding fails on the caller's
                                                // side. The failure must come back as a response
                                                // with an error code, not as an exception from the
                                                // future.
                                                reply(std::vector<std::uint8_t>{0, 99});
                                            });
    MethodChannel garbage(registrar.messenger(), "test/garbage");
    EXPECT_EQ(await(garbage.invokeMethod("x")).errorCode(), kMalformedReplyErrorCode);
}

TEST(MethodChannelLifetimeTest, PluginDestroyedWhileACallWaitsAnswersUnanswered) {
    // Stores the sink without answering. Members are destroyed in reverse order, so kept goes
    // before channel, and its destruction answers the waiting call.
    struct KeepingPlugin : Plugin {
        explicit KeepingPlugin(BinaryMessenger& messenger) : channel(messenger, "test/keep") {
            channel.setMethodCallHandler(
                [this](const MethodCall&, std::unique_ptr<MethodResult> r) {
                    kept = std::move(r);
                });
        }
        MethodChannel channel;
        std::unique_ptr<MethodResult> kept;
    };
    FakePluginRegistrar registrar;
    registrar.addPlugin(std::make_unique<KeepingPlugin>(registrar.messenger()));
    MethodChannel caller(registrar.messenger(), "test/keep");
    auto waiting = caller.invokeMethod("renderAudioFile");
    // Once the runner is idle the handler has stored the sink, so the timeout checked next means a
    // call that is held, not one that is still queued.
    registrar.runner().waitUntilIdle();
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
    registrar.destroyPlugins();
    EXPECT_TRUE(await(std::move(waiting)).isUnanswered());
}

TEST(MethodChannelLifetimeTest, MessengerGoneBeforeDeliveryAnswersMissingPlugin) {
    // Declared outside the inner scope so that the runner and its queue outlive the messenger.
    ThreadTaskRunner runner;
    std::future<MethodResponse> answer;
    std::promise<void> release;
    // Hold the platform thread so the call is still queued when the messenger goes.
    runner.postTask([&] { release.get_future().wait(); });
    {
        // At the end of this scope both channels and then the messenger are destroyed while the
        // call still sits in the queue.
        InProcessMessenger messenger(runner);
        MethodChannel pluginSide(messenger, "test/late");
        pluginSide.setMethodCallHandler(
            [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
        MethodChannel appSide(messenger, "test/late");
        answer = appSide.invokeMethod("x");
    }
    // Only now can the queued delivery run. It has to notice that the messenger is gone and answer
    // the caller without touching the destroyed object.
    release.set_value();
    EXPECT_EQ(await(std::move(answer)).kind(), MethodResponse::Kind::MissingPlugin);
}

}  // namespace
}  // namespace reelvane::channels
