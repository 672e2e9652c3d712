/*
 * Exercises the audio session bridge from both ends of one fake messenger. Calls made by the
 * bridge land in the handler that the fixture installs on its own channel, and events invoked on
 * that channel travel the other way into the bridge. Both ends must use the same messenger and
 * channel name to meet. The first test covers which outgoing failures reach the caller, the second
 * how raw event arguments arrive at the listener.
 */
#include "core/playback/audio_session_bridge.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/concurrency/channel_future.h"
#include "core/platform/channel_errors.h"
#include "support/recording_plugin.h"

namespace reelvane::playback::audio_session_bridge_tests {
namespace {

using channels::EncodableValue;
using channels::MethodResponse;
using testing::ArgumentMap;
using testing::Await;

class AudioSessionBridgeTest : public ::testing::Test {
protected:
    /// The platform's side answers "activate" with `response`.
    void platformAnswers(MethodResponse response) {
        // Answers whatever method is called, since the name is not looked at. The response is
        // captured by copy because the handler outlives this function, and a later call replaces
        // the handler, so one test can step through several answers.
        platform.setMethodCallHandler([response](const channels::MethodCall&,
                                                 std::unique_ptr<channels::MethodResult> result) {
            if (response.isSuccess()) {
                result->success(response.value());
            } else {
                result->error(response.errorCode(), response.errorMessage());
            }
        });
    }
    MethodResponse send(const std::string& event, const EncodableValue& arguments = {}) {
        return Await(concurrency::invokeAsFuture(platform, event, arguments));
    }

    // Declared first because the channel and the bridge are built on its messenger; it is also
    // destroyed last.
    testing::FakePluginChannels fake;
    channels::MethodChannel platform{fake.messenger, kAudioSessionChannelName};
    AudioSessionBridge bridge{fake.messenger};
};

TEST_F(AudioSessionBridgeTest, ActivateIgnoresAMissingPlugInAndChannelFailuresButNotPlugInErrors) {
    EXPECT_NO_THROW(Await(bridge.activate()));
    // This is an error response too, but its code marks a channel failure, so activation still
    // completes. The "session" code below is a refusal by the plug-in and has to reach the caller.
    platformAnswers(MethodResponse::error(std::string(channels::kUnansweredErrorCode), "dropped"));
    EXPECT_NO_THROW(Await(bridge.activate()));
    platformAnswers(MethodResponse::success());
    EXPECT_NO_THROW(Await(bridge.activate()));
    platformAnswers(MethodResponse::error("session", "Cannot activate"));
    EXPECT_THROW(Await(bridge.activate()), platform::ChannelError);
}

TEST_F(AudioSessionBridgeTest, EventsReachTheHandlerWithTheirTextKeyedArgumentsUntilDisposed) {
    struct Event {
        std::string name;
        AudioSessionArguments arguments;
    };
    std::vector<Event> events;
    bridge.listen([&](const std::string& name, const AudioSessionArguments& arguments) {
        events.push_back({name, arguments});
    });
    channels::EncodableMap mixedKeys{
        {EncodableValue("reason"), EncodableValue("newDeviceAvailable")},
        {EncodableValue(7), EncodableValue("dropped")}};
    EXPECT_EQ(send("interruptionEnded", ArgumentMap({{"shouldResume", true}})),
              MethodResponse::success());
    send("routeChanged", mixedKeys);
    // A list has no text keys to offer, so the event still arrives, with an empty argument map.
    send("mediaServicesReset", channels::EncodableList{EncodableValue(1)});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "interruptionEnded");
    EXPECT_EQ(events[0].arguments, (AudioSessionArguments{{"shouldResume", EncodableValue(true)}}));
    EXPECT_EQ(events[1].arguments,
              (AudioSessionArguments{{"reason", EncodableValue("newDeviceAvailable")}}));
    EXPECT_TRUE(events[2].arguments.empty());

    bridge.dispose();
    // Once disposed, the bridge no longer answers on the channel, which the sender sees as a
    // missing plug-in.
    EXPECT_TRUE(send("interruptionBegan").isMissingPlugin());
    EXPECT_EQ(events.size(), 3u);
}

}  // namespace
}  // namespace reelvane::playback::audio_session_bridge_tests
