// The runner: the window's first size, and the program itself started offscreen in temporary
// folders — a signal quits it normally with its preferences written, a start that cannot make
// its databases folder ends with exit code 1 and one line, and a second program over the same
// data hands its file to the first and never writes the data.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "../runner/window_geometry.h"

namespace reelvane::runner {
namespace {

struct GeometryCase {
    const char* name;
    QSize workArea;
    double scale;
    QSize expected;
};

class InitialWindowGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(InitialWindowGeometryTest, IsEightyPercentOfTheWorkAreaTruncated) {
    EXPECT_EQ(initialWindowGeometry(GetParam().workArea, GetParam().scale), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorkAreas, InitialWindowGeometryTest,
    ::testing::Values(GeometryCase{"full_hd", {1920, 1040}, 1.0, {1536, 832}},
                      GeometryCase{"qhd_at_150", {2560, 1400}, 1.5, {1365, 746}},
                      GeometryCase{"uhd_at_200", {3840, 2080}, 2.0, {1536, 832}},
                      GeometryCase{"small_laptop", {1366, 728}, 1.0, {1092, 582}}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

class MinimumWindowSizeTest : public ::testing::TestWithParam<GeometryCase> {};

// The minimum never exceeds the work area: at a 175 % scale a 1280 × 800 screen holds 731 × 457
// logical pixels, less than the usual 1000 × 640, and the window must still fit it.
TEST_P(MinimumWindowSizeTest, NeverExceedsTheWorkArea) {
    const QSize minimum = minimumWindowSize(GetParam().workArea, GetParam().scale);
    EXPECT_EQ(minimum, GetParam().expected);
    EXPECT_LE(minimum.width() * GetParam().scale, GetParam().workArea.width());
    EXPECT_LE(minimum.height() * GetParam().scale, GetParam().workArea.height());
}

INSTANTIATE_TEST_SUITE_P(
    WorkAreas, MinimumWindowSizeTest,
    ::testing::Values(GeometryCase{"laptop_at_175", {1280, 800}, 1.75, {731, 457}},
                      GeometryCase{"laptop_at_100", {1280, 800}, 1.0, {1000, 640}},
                      GeometryCase{"full_hd_at_200", {1920, 1040}, 2.0, {960, 520}},
                      GeometryCase{"uhd_at_150", {3840, 2080}, 1.5, {1000, 640}}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

class DesktopRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/reelvane_desktop");
        if (!QFile::exists(program)) GTEST_SKIP() << "no runner beside the tests";
    }
    void start(QProcess& runner, const QString& reportFirstFrame = {},
               const QStringList& arguments = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("REELVANE_REPORT_FIRST_FRAME"));
        if (!reportFirstFrame.isNull())
            environment.insert(QStringLiteral("REELVANE_REPORT_FIRST_FRAME"), reportFirstFrame);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        QDir(home.path()).mkpath(QStringLiteral("tmp"));
        environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                        QFileDevice::WriteOwner |
                                                                        QFileDevice::ExeOwner);
        runner.setProcessEnvironment(environment);
        runner.start(program, arguments);
        ASSERT_TRUE(runner.waitForStarted());
    }

    QTemporaryDir home;
    QString program;
};

TEST_F(DesktopRunnerTest, SigtermQuitsNormallyWithThePreferencesWritten) {
    QProcess runner;
    start(runner);
    // The start has read its preferences and written them back once (the start-up page shows;
    // the load may still be running). No fixed wait: a loaded machine may take long for it.
    const QString written =
        home.filePath(QStringLiteral("data/Kestrow/ReelVane/reelvane_preferences.json"));
    QDeadlineTimer deadline(120000);
    while (!QFile::exists(written) && runner.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        runner.waitForFinished(50);
    }
    ASSERT_EQ(runner.state(), QProcess::Running) << runner.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::exists(written)) << "the start wrote no preferences within two minutes";
    ::kill(static_cast<pid_t>(runner.processId()), SIGTERM);
    ASSERT_TRUE(runner.waitForFinished(120000));
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    const QByteArray errors = runner.readAllStandardError();
    EXPECT_EQ(runner.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains("first frame")) << "the timing line is only printed on request";
    QFile preferences(home.filePath(QStringLiteral("data/Kestrow/ReelVane/reelvane_preferences.json")));
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(preferences.readAll()).isObject());
}

// A quit signal while the start is still copying the catalogue and reading the databases:
// work on the program's pool goes on in further steps after the window is gone, and once
// handed one of them to a thread pool the application object had already deleted.
TEST_F(DesktopRunnerTest, AQuitSignalWhileTheStartLoadsEndsNormally) {
    const QString databases = home.filePath(QStringLiteral("data/Kestrow/ReelVane/Databases"));
    for (int attempt = 0; attempt < 6; ++attempt) {
        QDir(databases).removeRecursively();
        QFile::remove(home.filePath(QStringLiteral("data/Kestrow/ReelVane/reelvane_preferences.json")));
        QProcess runner;
        start(runner);
        // The signal comes as soon as the catalogue copy begins (later attempts a little later).
        QDeadlineTimer deadline(120000);
        while (!QDir(databases).exists() && runner.state() == QProcess::Running &&
               !deadline.hasExpired()) {
            runner.waitForFinished(1);
        }
        ASSERT_EQ(runner.state(), QProcess::Running) << runner.readAllStandardError().toStdString();
        if (attempt > 0) runner.waitForFinished(attempt * 5);
        ::kill(static_cast<pid_t>(runner.processId()), SIGTERM);
        ASSERT_TRUE(runner.waitForFinished(60000));
        EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit)
            << "attempt " << attempt << " ended by signal " << runner.exitCode();
        EXPECT_EQ(runner.exitCode(), 0) << runner.readAllStandardError().toStdString();
    }
}

TEST_F(DesktopRunnerTest, OnRequestTheFirstFrameAfterTheLoadIsTimedInOneLine) {
    QProcess runner;
    start(runner, QStringLiteral("1"));
    QByteArray errors;
    QDeadlineTimer deadline(120000);
    while (!errors.contains(" ms\n") && runner.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        runner.waitForReadyRead(100);
        errors += runner.readAllStandardError();
    }
    ASSERT_EQ(runner.state(), QProcess::Running) << errors.toStdString();
    // The line comes once: later paints print nothing more.
    QThread::msleep(500);
    ::kill(static_cast<pid_t>(runner.processId()), SIGTERM);
    ASSERT_TRUE(runner.waitForFinished(120000));
    errors += runner.readAllStandardError();
    EXPECT_EQ(runner.exitCode(), 0) << errors.toStdString();
    const QRegularExpression line(QStringLiteral("ReelVane first frame after load: (\\d+) ms\n"));
    QRegularExpressionMatchIterator found = line.globalMatch(QString::fromUtf8(errors));
    ASSERT_TRUE(found.hasNext()) << errors.toStdString();
    EXPECT_GT(found.next().captured(1).toLongLong(), 0);
    EXPECT_FALSE(found.hasNext()) << errors.toStdString();
}

/// Reads standard error until the first frame's line came; false when the program ended first.
bool awaitFirstFrame(QProcess& runner, QByteArray& errors) {
    QDeadlineTimer deadline(120000);
    while (!errors.contains(" ms\n") && runner.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        runner.waitForReadyRead(100);
        errors += runner.readAllStandardError();
    }
    return errors.contains(" ms\n");
}

/// The bytes and times of every file in `folder` and below.
QMap<QString, QPair<QByteArray, QDateTime>> filesIn(const QString& folder) {
    QMap<QString, QPair<QByteArray, QDateTime>> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        files.insert(path, {file.readAll(), QFileInfo(path).lastModified()});
    }
    return files;
}

struct SecondStartCase {
    const char* name;
    /// The first program is stopped (a UI thread busy for seconds) while the second starts.
    bool firstBusy;
    /// Plain files at the socket's name of an earlier release and at its name now.
    bool foreignFiles;
};

class DesktopRunnerSecondStart : public DesktopRunnerTest,
                                 public ::testing::WithParamInterface<SecondStartCase> {};

TEST_P(DesktopRunnerSecondStart, HandsItsFileToTheFirstAndNeverWritesTheData) {
    const QString data = home.filePath(QStringLiteral("data/Kestrow/ReelVane"));
    if (GetParam().foreignFiles) {
        // The data folder's digest names the socket; a plain file there must not stop a start.
        const QByteArray digest =
            QCryptographicHash::hash(data.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        QDir(home.path()).mkpath(QStringLiteral("tmp"));
        QDir(home.path()).mkpath(QStringLiteral("run"));
        for (const QString& path :
             {home.filePath(QStringLiteral("tmp/reelvane-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest))),
              home.filePath(QStringLiteral("run/reelvane-") + QString::fromLatin1(digest))}) {
            QFile foreign(path);
            ASSERT_TRUE(foreign.open(QIODevice::WriteOnly)) << path.toStdString();
            foreign.write("not a socket");
        }
    }
    QProcess first;
    start(first, QStringLiteral("1"));
    QByteArray firstErrors;
    ASSERT_TRUE(awaitFirstFrame(first, firstErrors)) << firstErrors.toStdString();
    const auto pid = static_cast<pid_t>(first.processId());
    if (GetParam().firstBusy) ::kill(pid, SIGSTOP);
    const auto before = filesIn(data);
    ASSERT_FALSE(before.isEmpty());

    const QString shared = home.filePath(QStringLiteral("Friday.reelvane"));
    QFile(shared).open(QIODevice::WriteOnly);
    QProcess second;
    start(second, {}, {shared});
    if (GetParam().firstBusy) {
        // It waits for the busy program and touches nothing meanwhile.
        EXPECT_FALSE(second.waitForFinished(4000));
        EXPECT_EQ(filesIn(data), before);
        ::kill(pid, SIGCONT);
    }
    ASSERT_TRUE(second.waitForFinished(120000));
    const QByteArray secondErrors = second.readAllStandardError();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << secondErrors.toStdString();
    EXPECT_FALSE(secondErrors.contains("ReelVane start")) << secondErrors.toStdString();
    if (GetParam().firstBusy) {
        EXPECT_EQ(filesIn(data), before);
    }

    ::kill(pid, SIGTERM);
    ASSERT_TRUE(first.waitForFinished(120000));
    firstErrors += first.readAllStandardError();
    EXPECT_EQ(first.exitCode(), 0) << firstErrors.toStdString();
    EXPECT_FALSE(firstErrors.contains("single instance failed")) << firstErrors.toStdString();
    QFile preferences(data + QStringLiteral("/reelvane_preferences.json"));
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(preferences.readAll()).isObject());
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DesktopRunnerSecondStart,
    ::testing::Values(SecondStartCase{"first_idle", false, false},
                      SecondStartCase{"first_busy", true, false},
                      SecondStartCase{"foreign_files_at_the_socket_names", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopRunnerTest, AnUnwritableDataFolderEndsTheStartWithExitCodeOne) {
    // The data folder is a file: no databases folder can be made under it.
    QFile blocker(home.filePath(QStringLiteral("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess runner;
    start(runner);
    ASSERT_TRUE(runner.waitForFinished(120000));
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runner.exitCode(), 1);
    EXPECT_TRUE(runner.readAllStandardError().contains("ReelVane start failed: "));
}

}  // namespace
}  // namespace reelvane::runner
