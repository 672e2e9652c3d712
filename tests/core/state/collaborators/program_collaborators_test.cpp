// The program's own collaborators of the application state: the controller port and the
// preference store opener.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/config/preference_store.h"
#include "channels/method_channel.h"
#include "core/playback/audio_playback_controller.h"
#include "core/state/collaborators/controller_playback_port.h"
#include "core/state/collaborators/json_preference_store_opener.h"
#include "support/controller_harness.h"

namespace reelvane::state::program_collaborators_tests {
namespace {

class ControllerPort : public ::testing::Test {
protected:
    reelvane::testing::ControllerHarness harness;
    playback::AudioPlaybackController* controller = nullptr;
    std::unique_ptr<ControllerPlaybackPort> port;

    void SetUp() override {
        harness.create();
        controller = harness.controller.get();
        port = std::make_unique<ControllerPlaybackPort>(std::move(harness.controller));
    }
    void TearDown() override {
        if (!controller->isDisposed()) port->dispose();
        harness.settle(QtFuture::makeReadyFuture());
        port.reset();
    }
};

TEST_F(ControllerPort, SoundSettingsReachTheController) {
    EXPECT_TRUE(harness.settle(port->setLowCutFrequency(175)));
    EXPECT_TRUE(harness.settle(port->setMidiExpressionBoost(4)));
    EXPECT_TRUE(harness.settle(port->setReverbRoom(playback::ReverbRoom::largeHall)));
    EXPECT_TRUE(harness.settle(port->setCc93Enabled(false)));
    EXPECT_EQ(controller->lowCutFrequency(), 100);
    EXPECT_EQ(controller->midiExpressionBoost(), 4);
    EXPECT_EQ(controller->reverbRoom(), playback::ReverbRoom::largeHall);
    EXPECT_FALSE(controller->cc93Enabled());
    port->setAutoRepair(true);
    EXPECT_TRUE(controller->autoRepair());
    EXPECT_EQ(port->status(), playback::PlaybackStatus::idle);
    EXPECT_EQ(port->currentSegment(), nullptr);
    EXPECT_EQ(port->currentSet(), nullptr);
}

TEST_F(ControllerPort, ActivatingTheAudioSessionAsksThePlatformOnItsChannel) {
    // Without a platform handler (this desktop) the request ends quietly.
    EXPECT_TRUE(harness.settle(port->activateAudioSession()));

    std::vector<std::string> asked;
    channels::MethodChannel platform(harness.channels.messenger, playback::kAudioSessionChannelName);
    platform.setMethodCallHandler([&asked](const channels::MethodCall& call,
                                           std::unique_ptr<channels::MethodResult> result) {
        asked.push_back(call.method());
        result->success();
    });
    EXPECT_TRUE(harness.settle(port->activateAudioSession()));
    EXPECT_EQ(asked, std::vector<std::string>{"activate"});
    platform.setMethodCallHandler(nullptr);
}

TEST_F(ControllerPort, ListenersFollowTheControllerUntilRemovedOrDisposed) {
    int first = 0;
    int second = 0;
    const auto firstId = port->addListener([&first] { ++first; });
    port->addListener([&second] { ++second; });
    port->restorePresentation(0.25);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_DOUBLE_EQ(port->progress(), 0.25);

    port->removeListener(firstId);
    port->restorePresentation(0.5);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    port->dispose();
    EXPECT_TRUE(controller->isDisposed());
    port->restorePresentation(0.75);
    EXPECT_EQ(second, 2);
}

TEST(JsonStoreOpener, AnswersOneStoreOnItsFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("prefs.json"));
    JsonPreferenceStoreOpener opener(path);
    const auto store = opener.open().result();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(opener.open().result(), store);
    ASSERT_TRUE(store->set(QStringLiteral("ui.page"), 2));

    JsonPreferenceStoreOpener later(path);
    EXPECT_EQ(later.open().result()->getInt(QStringLiteral("ui.page")), 2);
}

}  // namespace
}  // namespace reelvane::state::program_collaborators_tests
