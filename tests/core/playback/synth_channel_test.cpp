/*
 * Follows answers and calls between the synth channel and its plug-in in both directions. Raw
 * MethodResponse values are first checked alone, for how they are classified and which exception
 * they turn into. The fixtures then run SynthChannel and SynthRecoveryHandler over a fake
 * messenger, whose scripted answers and recorded calls take the plug-in's place. Awaited calls
 * surface their errors, whereas unawaited ones drop them.
 */
#include "core/playback/synth_channel.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/playback/synth_recovery_handler.h"
#include "support/recording_plugin.h"

namespace reelvane::playback {
namespace {

using channels::EncodableValue;
using channels::MethodResponse;
using platform::AnswerClass;
using testing::ArgumentMap;

struct ClassificationCase {
    // Becomes the suffix of the generated test name, so it has to be unique and limited to
    // letters, digits and underscores.
    const char* name;
    MethodResponse response;
    AnswerClass expected;
};

class AnswerClassificationTest : public ::testing::TestWithParam<ClassificationCase> {};

TEST_P(AnswerClassificationTest, ReadsTheAnswer) {
    EXPECT_EQ(platform::classifyAnswer(GetParam().response), GetParam().expected);
}

// A missing handler and a not-implemented reply fall into the same class. Errors are split by
// code: "unanswered" and "malformed_reply" count as framework failures, while a code sent by the
// plug-in, such as "channel", counts as a plain error.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerClassificationTest,
    ::testing::Values(
        ClassificationCase{"success", MethodResponse::success(3), AnswerClass::success},
        ClassificationCase{"no_handler", MethodResponse::missingPlugin("synth_bridge", "x"),
                           AnswerClass::missingPlugin},
        ClassificationCase{"not_implemented", MethodResponse::notImplemented(),
                           AnswerClass::missingPlugin},
        ClassificationCase{"unanswered", MethodResponse::error("unanswered"),
                           AnswerClass::framework},
        ClassificationCase{"malformed_reply", MethodResponse::error("malformed_reply", "bad"),
                           AnswerClass::framework},
        ClassificationCase{"plugin_error", MethodResponse::error("channel", "Invalid MIDI channel"),
                           AnswerClass::error}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SynthAnswerValueTest, RaisesOneExceptionPerKindOfFailure) {
    EXPECT_EQ(synthAnswerValue(MethodResponse::success(5)), EncodableValue(5));
    EXPECT_THROW(synthAnswerValue(MethodResponse::notImplemented()), platform::MissingPluginError);
    EXPECT_THROW(synthAnswerValue(MethodResponse::error("unanswered")),
                 platform::ChannelFrameworkError);
    try {
        synthAnswerValue(
            MethodResponse::error("not_initialized", "Initialize Windows audio first"));
        // Without this, a call that returns normally would skip the catch block and pass.
        FAIL() << "no error raised";
    } catch (const SynthChannelError& error) {
        EXPECT_EQ(error.code(), "not_initialized");
        EXPECT_STREQ(error.what(), "Initialize Windows audio first");
    }
    try {
        // With an empty message, what() falls back to the code, so the text is not blank.
        synthAnswerValue(MethodResponse::error("busy", ""));
        FAIL() << "no error raised";
    } catch (const SynthChannelError& error) {
        EXPECT_STREQ(error.what(), "busy");
    }
}

class SynthChannelTest : public ::testing::Test {
protected:
    // Declared before the channel, which is built on its messenger and is destroyed first.
    testing::FakePluginChannels fake;
    SynthChannel channel{fake.messenger};
};

TEST_F(SynthChannelTest, AwaitedCallsPassThePluginErrorOn) {
    fake.plugin.answer("beginScheduledEvents",
                       MethodResponse::error("not_initialized", "Initialize Windows audio first"));
    EXPECT_THROW(testing::Await(channel.beginScheduledEvents(3)), SynthChannelError);
    fake.plugin.removeHandler(testing::kFakeSynthChannel);
    EXPECT_THROW(testing::Await(channel.getAudioDebugInfo()), platform::MissingPluginError);
}

TEST_F(SynthChannelTest, ExportAnswersAreTyped) {
    fake.plugin.answer("renderAudioFile", MethodResponse::success("/tmp/x.wav"));
    fake.plugin.answer("getAudioExportProgress", MethodResponse::success(0.25));
    EXPECT_EQ(testing::Await(channel.renderAudioFile(RenderAudioFileArguments{})),
              QStringLiteral("/tmp/x.wav"));
    EXPECT_DOUBLE_EQ(testing::Await(channel.getAudioExportProgress("e")), 0.25);
    // Text where a number belongs raises TypeError; it is not read as a progress of 0.
    fake.plugin.answer("getAudioExportProgress", MethodResponse::success("half"));
    EXPECT_THROW(testing::Await(channel.getAudioExportProgress("e")), TypeError);
}

TEST_F(SynthChannelTest, UnawaitedCallsAreSentAndTheirErrorsDropped) {
    fake.plugin.answer("setStageSway", MethodResponse::error("channel", "Invalid MIDI channel"));
    channel.setStageSway(1, 40, 2000, 300);
    channel.restoreStageSway(1, 2, -5, 0, 100);
    // Nothing waits for the two calls above, so the event loop is drained to let the sends and the
    // scripted error through before the check.
    testing::DrainEvents();
    EXPECT_EQ(fake.plugin.methods(),
              (std::vector<std::string>{"setStageSway", "restoreStageSway"}));
}

class SynthRecoveryHandlerTest : public ::testing::Test {
protected:
    // Runs after the members below are initialised, so the handler exists by the time it is
    // installed.
    SynthRecoveryHandlerTest() { handler.install(); }

    // Plays the plug-in's part: the call goes through a second channel of the same name, and its
    // reply is awaited.
    MethodResponse call(const std::string& method, const EncodableValue& arguments = {}) {
        return testing::Await(concurrency::invokeAsFuture(recovery, method, arguments));
    }

    testing::FakePluginChannels fake;
    // Declared, like the counter below, before the handler, because the handler's callbacks write
    // to both through this.
    std::vector<double> progress;
    int engineChanges = 0;
    SynthRecoveryHandler handler{
        fake.messenger,
        {[] { return std::optional<QString>("e7"); }, [this](double p) { progress.push_back(p); },
         [this] { ++engineChanges; }, {}}};
    channels::MethodChannel recovery{fake.messenger, kSynthRecoveryChannelName};
};

TEST_F(SynthRecoveryHandlerTest, ProgressOfTheRunningExportOnlyAndNullToAll) {
    EXPECT_EQ(call("audioExportProgress", ArgumentMap({{"exportId", "e7"}, {"progress", 0.5}})),
              MethodResponse::success());
    // Of the four reports, 0.5 is kept, 0.6 belongs to another export, "0.7" is text and so
    // dropped, and the integer 1 is taken as 1.0.
    call("audioExportProgress", ArgumentMap({{"exportId", "other"}, {"progress", 0.6}}));
    call("audioExportProgress", ArgumentMap({{"exportId", "e7"}, {"progress", "0.7"}}));
    call("audioExportProgress", ArgumentMap({{"exportId", "e7"}, {"progress", 1}}));
    EXPECT_EQ(call("audioEngineConfigurationChanged"), MethodResponse::success());
    // An unknown method is answered with a null success too, not with not-implemented.
    EXPECT_EQ(call("somethingElse"), MethodResponse::success());
    EXPECT_EQ(progress, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(engineChanges, 1);
    handler.remove();
    EXPECT_TRUE(call("audioEngineConfigurationChanged").isMissingPlugin());
}

}  // namespace
}  // namespace reelvane::playback
