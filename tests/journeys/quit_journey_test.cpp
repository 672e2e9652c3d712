// Journey 7, quitting: the window closed with a tune preview open, and again while the preview
// plays; the window closed with Ctrl+Q; and a started runner ended by SIGTERM. Each ends normally
// with the preference file and the database written.
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <csignal>

#include "core/state/app_state.h"
#include "features/library/presentation/library_page/library_groups_model.h"
#include "features/library/presentation/library_page/library_rows_view.h"
#include "journeys/journey_program.h"

namespace reelvane::journeys {
namespace {

const QString kTune = QStringLiteral("The Merry Blacksmith");

class QuitJourney : public JourneyTest {
protected:
    /// Searches the library (where the home shell opens) for the tune and opens its score
    /// preview.
    bool openPreview() {
        if (!click(QStringLiteral("library-search-control"))) return false;
        auto* field = waitForWidget<QLineEdit>(QStringLiteral("library-search-field"));
        if (field == nullptr) return false;
        type(QStringLiteral("Merry Blacksmith"), field);
        if (!click(QStringLiteral("library-search-submit"))) return false;
        auto* list =
            waitForWidget<library::LibraryRowsView>(QStringLiteral("library-scroll-touch-layer"));
        int row = -1;
        const auto found = [&] {
            auto* groups = static_cast<library::LibraryGroupsModel*>(list->model());
            for (int i = 0; i < groups->rowCount(); ++i)
                if (groups->content(i).title == kTune) return (row = i) >= 0;
            return false;
        };
        if (list == nullptr || !waitFor(found)) return false;
        clickRow(list, row);
        return waitForWidget(QStringLiteral("preview-sheet")) != nullptr;
    }

    /// The program's files after it ended: a preference file that reads as a JSON object and a
    /// database with content.
    void expectWritten() {
        QFile preferences(home.preferenceFile());
        ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QJsonDocument::fromJson(preferences.readAll()).isObject());
        QFile database(home.databaseFile());
        ASSERT_TRUE(database.open(QIODevice::ReadOnly));
        EXPECT_TRUE(database.read(16).startsWith("SQLite format 3"));
    }
};

TEST_F(QuitJourney, ClosingWithAPreviewOpenOrPlayingAndSigtermEndNormally) {
    // The window closed while a tune's preview is open: the program ends in the runner's order
    // (a crash here ends the test program).
    ASSERT_TRUE(start());
    ASSERT_TRUE(openPreview());
    stop();
    expectWritten();

    // Again while the preview plays.
    ASSERT_TRUE(start());
    ASSERT_TRUE(openPreview());
    ASSERT_TRUE(click(QStringLiteral("preview-toggle")));
    ASSERT_TRUE(waitFor([&] { return program().state().playback().isPlaying(); }));
    stop();
    expectWritten();

    // Ctrl+Q closes the window as its close button does.
    ASSERT_TRUE(start());
    QWidget* window = QApplication::activeWindow();
    ASSERT_NE(window, nullptr);
    // Through the window, where the platform's key events (and so its shortcuts) arrive.
    QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return !window->isVisible(); })) << "Ctrl+Q left the window open";
    stop();
    expectWritten();

    // A started runner over the same home, ended by SIGTERM once its first frame after the load
    // is on screen.
    const QString runnerPath =
        QCoreApplication::applicationDirPath() + QStringLiteral("/reelvane_desktop");
    ASSERT_TRUE(QFile::exists(runnerPath)) << "no runner beside the tests";
    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("REELVANE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    runner.setProcessEnvironment(environment);
    runner.start(runnerPath, {});
    ASSERT_TRUE(runner.waitForStarted());
    QByteArray errors;
    QDeadlineTimer deadline(kStepTimeoutMs * 2);
    while (!errors.contains("ReelVane first frame after load: ") &&
           runner.state() == QProcess::Running && !deadline.hasExpired()) {
        runner.waitForReadyRead(100);
        errors += runner.readAllStandardError();
    }
    ASSERT_EQ(runner.state(), QProcess::Running) << errors.toStdString();
    ::kill(static_cast<pid_t>(runner.processId()), SIGTERM);
    ASSERT_TRUE(runner.waitForFinished(kStepTimeoutMs));
    errors += runner.readAllStandardError();
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(runner.exitCode(), 0) << errors.toStdString();
    expectWritten();
}

}  // namespace
}  // namespace reelvane::journeys
