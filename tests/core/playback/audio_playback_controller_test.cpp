/*
 * Checks the controller outside of playback: its state when newly made, the messages it takes on
 * the recovery channel, and its disposal. The harness supplies a recording plug-in and a scripted
 * generator, and the fixture sends messages to the controller over the same messenger. Disposal
 * runs partly through the event queue, so the tests drain events before reading the recorded
 * calls.
 */
#include "core/playback/audio_playback_controller.h"

#include <gtest/gtest.h>

#include <QDir>

#include "support/controller_harness.h"

namespace reelvane::playback {
namespace {

using channels::MethodResponse;
using testing::ArgumentMap;
using testing::Await;

class AudioPlaybackControllerTest : public ::testing::Test {
protected:
    // Plays the native side: sends a method to the controller's handler and waits for the reply.
    MethodResponse callRecovery(const std::string& method,
                                const channels::EncodableValue& arguments = {}) {
        return Await(concurrency::invokeAsFuture(recovery, method, arguments));
    }

    testing::ControllerHarness harness;
    // `harness` has to be declared first, since this initialiser and the channel below both use
    // it.
    AudioPlaybackController& controller = harness.create();
    channels::MethodChannel recovery{harness.channels.messenger, kSynthRecoveryChannelName};
};

TEST_F(AudioPlaybackControllerTest, StartsIdleWithEveryDefault) {
    EXPECT_EQ(controller.status(), PlaybackStatus::idle);
    EXPECT_EQ(controller.endReason(), std::nullopt);
    EXPECT_EQ(controller.completedPlays(), 0);
    EXPECT_TRUE(controller.autoRepair());
    EXPECT_EQ(controller.transport().lastNotifiedPosition, -100);
    EXPECT_EQ(controller.positionMilliseconds(), 0);
    EXPECT_EQ(controller.currentSegment(), std::nullopt);
    EXPECT_EQ(controller.errorMessage(), std::nullopt);
    EXPECT_FALSE(controller.transport().clock.isRunning());
    EXPECT_EQ(controller.transport().tickTimer, nullptr);
    EXPECT_EQ(controller.transport().expressionMark, -1);
    EXPECT_TRUE(controller.transport().nativeAvailable);
    EXPECT_EQ(controller.take().takeSourceRevision, -1);
    EXPECT_EQ(controller.take().takeHarmonyRevision, -1);
    EXPECT_TRUE(controller.take().includeEnding);
    EXPECT_EQ(controller.generation(), 0);
    EXPECT_EQ(controller.seekGeneration(), 0);
    EXPECT_TRUE(controller.synthChain().isFinished());
    EXPECT_EQ(harness.generatorScript->generatorsMade, 1);
    EXPECT_TRUE(harness.channels.plugin.calls().empty()) << "the synthesizer waits for a start";
    // Compares addresses: the controller must work with the harness's own score assets, not a
    // copy.
    EXPECT_EQ(&controller.environment().scoreAssets, &harness.scoreAssets);
}

TEST_F(AudioPlaybackControllerTest, ExportProgressReachesOnlyTheRunningExport) {
    std::vector<double> reported;
    controller.setRunningExport("1700000000000000", [&](double p) { reported.push_back(p); });
    EXPECT_EQ(callRecovery("audioExportProgress",
                           ArgumentMap({{"exportId", "1700000000000000"}, {"progress", 0.5}})),
              MethodResponse::success());
    // Neither of these two may reach the callback: the first names another export, the second has
    // the right id but sends its progress as a string. That leaves 0.5 as the only reported value.
    callRecovery("audioExportProgress", ArgumentMap({{"exportId", "other"}, {"progress", 0.6}}));
    callRecovery("audioExportProgress",
                 ArgumentMap({{"exportId", "1700000000000000"}, {"progress", "0.7"}}));
    EXPECT_EQ(callRecovery("audioEngineConfigurationChanged"), MethodResponse::success());
    EXPECT_EQ(reported, std::vector<double>{0.5});
}

TEST_F(AudioPlaybackControllerTest, DisposeOvertakesClosesTheSynthAndSilencesListeners) {
    // Opens the synthesizer first so that disposal has something to close, then clears the record
    // so that only the calls made by disposal are compared.
    Await(harness.bridge.init().future());
    harness.channels.plugin.clearCalls();
    int notifications = 0;
    QObject::connect(&controller, &AudioPlaybackController::changed, [&] { ++notifications; });

    controller.dispose();
    // Raising the generation is how work already under way learns that it has been overtaken.
    EXPECT_EQ(controller.generation(), 1);
    EXPECT_TRUE(controller.isDisposed());
    EXPECT_EQ(harness.generatorScript->invalidations, 1);
    testing::DrainEvents();
    // The native queue closes first, then the synthesizer.
    EXPECT_EQ(harness.channels.plugin.methods(),
              (std::vector<std::string>{"cancelScheduledEventsAndDrain", "dispose"}));
    EXPECT_FALSE(harness.bridge.isInitialized());
    // The handler is gone after disposal, so the channel answers as if no plug-in were there.
    EXPECT_TRUE(callRecovery("audioEngineConfigurationChanged").isMissingPlugin());
    // Emitted by hand to show that a listener connected before disposal hears nothing afterwards.
    emit controller.changed();
    EXPECT_EQ(notifications, 0);
}

TEST_F(AudioPlaybackControllerTest, DisposeLeavesAClosedSynthesizerAlone) {
    // init() was not called here, so the native queue is still drained but no "dispose" follows.
    controller.dispose();
    testing::DrainEvents();
    EXPECT_EQ(harness.channels.plugin.methods(),
              std::vector<std::string>{"cancelScheduledEventsAndDrain"});
}

}  // namespace
}  // namespace reelvane::playback
