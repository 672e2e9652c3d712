// The journeys' stand-ins at the platform's edge behave as the real ones would: the scripted
// dialog answers the host's and the program's save dialogs, and the captured output runs at the
// device's pace.
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include <chrono>
#include <future>
#include <thread>

#include "app/desktop_plugin_registrar.h"
#include "channels/method_channel.h"
#include "core/widgets/dialogs/file_chooser.h"
#include "journeys/journey_program.h"

namespace reelvane::journeys {
namespace {

class JourneyHarness : public JourneyTest {};

TEST_F(JourneyHarness, TheHostsSaveDialogTakesTheScriptedPathWithItsDefaultExtension) {
    ASSERT_TRUE(start());
    channels::SaveDialogRequest request;
    request.suggestedName = "Reels.mp3";
    request.initialFolder = home.folder().toStdString();
    request.filters = {{"MP3 audio", "*.mp3"}};
    request.defaultExtension = "mp3";
    dialogs.answer(home.path(QStringLiteral("chosen")));
    const channels::SaveDialogResult chosen =
        program().registrar().hostServices().showSaveDialog(request);
    EXPECT_EQ(chosen.status, channels::SaveDialogResult::Status::Chosen);
    EXPECT_EQ(QString::fromStdString(chosen.path), home.path(QStringLiteral("chosen.mp3")));
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_TRUE(dialogs.requests()[0].save);
    EXPECT_EQ(QFileInfo(dialogs.requests()[0].proposed).fileName(), QStringLiteral("Reels.mp3"));
    EXPECT_EQ(dialogs.requests()[0].defaultSuffix, QStringLiteral("mp3"));

    // Nothing scripted: the dialog is cancelled.
    EXPECT_EQ(program().registrar().hostServices().showSaveDialog(request).status,
              channels::SaveDialogResult::Status::Cancelled);
}

TEST_F(JourneyHarness, AProgramSaveDialogTakesTheScriptedPathWhileItsNameFieldHasTheFocus) {
    ASSERT_TRUE(start());
    widgets::QtFileChooser chooser;
    dialogs.answer(home.path(QStringLiteral("typed.json")));
    QFuture<std::optional<QString>> chosen =
        chooser.saveFile(&program().window(), QStringLiteral("Save"),
                         QStringLiteral("suggested.json"), QStringLiteral("JSON (*.json)"));
    // The dialog is up with the suggested name, and the user is in its name field (where an
    // active dialog puts them) before the answer comes.
    const QList<QFileDialog*> shown = program().window().findChildren<QFileDialog*>();
    ASSERT_EQ(shown.size(), 1);
    auto* name = shown.front()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    QApplication::setActiveWindow(shown.front());
    name->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(name->hasFocus());
    ASSERT_TRUE(waitFor([&] { return chosen.isFinished(); }));
    ASSERT_TRUE(chosen.result().has_value());
    EXPECT_EQ(*chosen.result(), home.path(QStringLiteral("typed.json")));
}

TEST_F(JourneyHarness, TheCapturedOutputPullsFramesAtRealTimePace) {
    ASSERT_TRUE(start());
    channels::MethodChannel synth(program().registrar().messenger(), "synth_bridge");
    std::future<channels::MethodResponse> answer = synth.invokeMethod("init", {});
    ASSERT_TRUE(waitFor(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(answer.get().isSuccess());
    ASSERT_TRUE(sound.isOpen());
    const std::size_t before = sound.frameCount();
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double frames = static_cast<double>(sound.frameCount() - before);
    EXPECT_NEAR(frames / sound.sampleRate(), seconds, 0.1);
}

}  // namespace
}  // namespace reelvane::journeys
