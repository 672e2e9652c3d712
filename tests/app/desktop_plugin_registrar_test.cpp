/*
 * Exercises the desktop host's plug-in messenger and the Qt services behind it. The channel test
 * sends calls through a registrar and waits in an event loop for the answers; the others call
 * `DesktopHostServices` directly and compare with what Qt reports or shows. The save dialog test
 * needs a running QApplication, because it finds and closes a real dialog among the top-level
 * widgets.
 */
#include "app/desktop_plugin_registrar.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "app/desktop_host_services.h"
#include "core/concurrency/channel_future.h"

namespace reelvane::app {
namespace {

// A plug-in that answers every call on the power channel as not implemented, on the thread
// where handlers must run.
class PowerPlugin : public channels::Plugin {
public:
    explicit PowerPlugin(channels::BinaryMessenger& messenger)
        : channel_(messenger, "com.kestrow.reelvane/power") {
        // The handler checks its thread itself, since the caller sees just the answer and could
        // not tell where it was produced.
        channel_.setMethodCallHandler(
            [](const channels::MethodCall&, std::unique_ptr<channels::MethodResult> result) {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                result->notImplemented();
            });
    }

private:
    channels::MethodChannel channel_;
};

TEST(DesktopPluginRegistrarTest, PluginAnswersOverTheMainThreadMessenger) {
    DesktopPluginRegistrar registrar;
    // The plug-in is built on the registrar's own messenger and then owned by the registrar, so it
    // stays registered while the calls below run.
    registrar.addPlugin(std::make_unique<PowerPlugin>(registrar.messenger()));
    ASSERT_EQ(registrar.pluginCount(), 1u);

    // A second channel object with the same name acts as the calling side; the name and the
    // messenger link it to the plug-in.
    channels::MethodChannel power(registrar.messenger(), "com.kestrow.reelvane/power");
    channels::MethodChannel absent(registrar.messenger(), "com.kestrow.reelvane/absent");
    QObject context;
    std::vector<channels::MethodResponse> answers;
    const auto keep = [&](channels::MethodResponse r) { answers.push_back(std::move(r)); };
    // With `context` given, the continuations run in its thread, so `answers` is filled by the
    // same thread that reads it.
    concurrency::invokeAsFuture(power, "setKeepScreenOn").then(&context, keep);
    concurrency::invokeAsFuture(absent, "anything").then(&context, keep);
    // Processes events while it waits, for at most 5 seconds; blocking this thread would hold back
    // the very answers it waits for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 5000));
    // A handler that declines a method and a channel without a handler must remain distinguishable
    // to the caller.
    EXPECT_EQ(answers[0].kind(), channels::MethodResponse::Kind::NotImplemented);
    EXPECT_EQ(answers[1].kind(), channels::MethodResponse::Kind::MissingPlugin);
}

TEST(DesktopHostServicesTest, ArgumentsAndDownloadsFolderComeFromQt) {
    DesktopHostServices services;
    const auto arguments = services.processArguments();
    ASSERT_FALSE(arguments.empty());
    // The first argument is the program itself, so the list is not empty even when the program was
    // started without options.
    EXPECT_EQ(QString::fromStdString(arguments.front()),
              QCoreApplication::arguments().constFirst());
    EXPECT_EQ(QString::fromStdString(services.downloadsFolder()),
              QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

TEST(DesktopHostServicesTest, IdleInhibitRequestsReachTheInstalledInhibitor) {
    DesktopHostServices services;
    services.setIdleInhibited(true);  // nothing installed yet: logged and dropped
    std::vector<bool> requests;
    services.setIdleInhibitor([&requests](bool inhibited) { requests.push_back(inhibited); });
    services.setIdleInhibited(true);
    services.setIdleInhibited(false);
    // Exactly two entries: the request made before the inhibitor was installed is not replayed to
    // it.
    EXPECT_EQ(requests, (std::vector<bool>{true, false}));
}

// A downloads folder that does not exist (or none at all) must not leave the dialog in the
// program's working folder: it opens at home.
TEST(DesktopHostServicesTest, SaveDialogWithoutItsFolderOpensAtHome) {
    QTemporaryDir home;
    // Kept for the end of the test, because the environment is shared by the whole process.
    const QByteArray keptHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    DesktopHostServices services;
    // The first folder lies under the temporary home but is never created; the second is no folder
    // at all.
    for (const std::string& folder : {home.filePath("Downloads").toStdString(), std::string()}) {
        QString opened;
        // Queued before the dialog opens, because `showSaveDialog` returns only after the dialog
        // is closed. The timer fires inside the dialog's event loop, notes the folder and rejects
        // it, which gives the Cancelled status below.
        QTimer::singleShot(0, [&opened] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (dialog == nullptr || !dialog->isVisible()) continue;
                opened = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        channels::SaveDialogRequest request;
        request.suggestedName = "Set 1.pdf";
        request.initialFolder = folder;
        EXPECT_EQ(services.showSaveDialog(request).status,
                  channels::SaveDialogResult::Status::Cancelled);
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link, which would make equal folders differ as text.
        EXPECT_EQ(QDir(opened).canonicalPath(), QDir(home.path()).canonicalPath())
            << "asked for \"" << folder << '"';
    }
    qputenv("HOME", keptHome);
}

TEST(DesktopHostServicesTest, FilterTextListsItsPatternOnce) {
    // The description already contains the pattern "(*.mp3)", so it is kept as it is; "All files"
    // lacks one and gets "(*.*)" appended.
    EXPECT_EQ(detail::nameFilter({"MP3 audio (*.mp3)", "*.mp3"}),
              QStringLiteral("MP3 audio (*.mp3)"));
    EXPECT_EQ(detail::nameFilter({"All files", "*.*"}), QStringLiteral("All files (*.*)"));
}

}  // namespace
}  // namespace reelvane::app
