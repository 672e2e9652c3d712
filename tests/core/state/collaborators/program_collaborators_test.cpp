// The program's own collaborators of the application state: the controller port and the
// preference store opener.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/config/preference_store.h"
#include "core/config/json_preference_store.h"
#include "channels/method_channel.h"
#include "core/playback/audio_playback_controller.h"
#include "core/state/collaborators/controller_playback_port.h"
#include "core/state/collaborators/json_preference_store_opener.h"
#include "support/controller_harness.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::program_collaborators_tests {
namespace {

// The fixture hands the harness's controller to the port and keeps a raw pointer to it, so a test
// can act through the port and read the outcome on the controller itself.
class ControllerPort : public ::testing::Test {
protected:
    reelvane::testing::ControllerHarness harness;
    // Non-owning: SetUp gives the owner to the port, so this pointer must not be used once `port`
    // is reset.
    playback::AudioPlaybackController* controller = nullptr;
    std::unique_ptr<ControllerPlaybackPort> port;

    void SetUp() override {
        harness.create();
        controller = harness.controller.get();
        port = std::make_unique<ControllerPlaybackPort>(std::move(harness.controller));
    }
    void TearDown() override {
        // The listener test has already disposed the port, so the controller is asked first. The
        // settle comes while the port still exists, and the reset comes last because `controller`
        // points at what the port owns.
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
    // The 175 requested above reads back as 100, while the boost of 4 comes back as given: a true
    // result from a setter does not mean that the value was taken unchanged.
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
    // The handler holds the local `asked` by reference, and the harness with its messenger
    // outlives this test body, so the handler is taken off before the vector goes.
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
    // A value other than 0.25 makes this a real change: `second` goes from 1 to 2, while `first`
    // stays at 1 because its id was removed.
    port->restorePresentation(0.5);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    port->dispose();
    EXPECT_TRUE(controller->isDisposed());
    // `second` was not removed by id, so its count staying at 2 shows that disposing the port ends
    // notifications too.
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

    // The first store is still held here, so a new opener on the same path can read the value
    // without that store being closed first.
    JsonPreferenceStoreOpener later(path);
    EXPECT_EQ(later.open().result()->getInt(QStringLiteral("ui.page")), 2);
}

// The file is read on the executor, never by the caller: a file of megabytes held the first
// screen. What it reads, and a damaged file set aside, are as when it was read in place.
TEST(JsonStoreOpener, ReadsTheFileOnItsExecutorAndStillSetsADamagedOneAside) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("prefs.json"));
    {
        // The inner block destroys the QFile, which flushes and closes it before the opener reads
        // the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"ui.page": 3, "ui.name": "Reel", "library.user_abc.v1": "[]"})");
    }
    testing::HeldExecutor executor;
    JsonPreferenceStoreOpener opener(path, &executor);
    QFuture<std::shared_ptr<config::PreferenceStore>> opening = opener.open();
    EXPECT_FALSE(opening.isFinished()) << "the file is read on the executor";
    EXPECT_EQ(executor.runAll(), 1);
    ASSERT_TRUE(opening.isFinished());
    const auto store = opening.result();
    EXPECT_EQ(store->getInt(QStringLiteral("ui.page")), 3);
    EXPECT_EQ(store->getString(QStringLiteral("ui.name")), QString("Reel"));
    EXPECT_EQ(store->keptAsidePath(), std::nullopt);
    // result() waits for its future, and the held executor runs nothing by itself, so this line
    // returns because the second open needs no further read.
    EXPECT_EQ(opener.open().result(), store);
    EXPECT_EQ(executor.runAll(), 0) << "one opening";

    const QString damaged = folder.filePath(QStringLiteral("damaged.json"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text stops inside the last value: the two `ui` members are complete and can be
        // recovered, while the string of the library key has no closing quote.
        file.write(R"({"ui.page": 4, "ui.name": "Jig", "library.user_abc.v1": "[{\"t)");
    }
    JsonPreferenceStoreOpener later(damaged, &executor);
    QFuture<std::shared_ptr<config::PreferenceStore>> reopening = later.open();
    executor.runAll();
    ASSERT_TRUE(reopening.isFinished());
    const auto recovered = reopening.result();
    EXPECT_EQ(recovered->getInt(QStringLiteral("ui.page")), 4);
    EXPECT_FALSE(recovered->contains(QStringLiteral("library.user_abc.v1")));
    const std::optional<QString> aside = recovered->keptAsidePath();
    ASSERT_TRUE(aside.has_value());
    QFile kept(*aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains(R"("ui.name": "Jig")")) << "the damaged file is kept whole";
}

}  // namespace
}  // namespace reelvane::state::program_collaborators_tests
