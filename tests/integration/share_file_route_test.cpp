// Share files reaching the application over the real host plug-in: the file the program was
// started with, and a file a second start hands to the running program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <thread>

#include "core/platform/single_instance.h"
#include "features/imports/services/share_file_bridge.h"
#include "integration/stub_output_host.h"
#include "support/recording_plugin.h"

namespace reelvane::imports {
namespace {

using platform::SingleInstance;
using reelvane::testing::Await;
using reelvane::testing::StubOutputHost;

constexpr qint64 kLimit = 16 * 1024 * 1024;

class ShareFileRoute : public ::testing::Test {
protected:
    void SetUp() override {
        bridge.initialize();
        ASSERT_TRUE(instance.listen()) << instance.errorString().toStdString();
        // As the runner does: the running program hands each path to the host.
        QObject::connect(&instance, &SingleInstance::filesOpened, [this](const QStringList& paths) {
            for (const QString& path : paths) services().openFile(path.toStdString());
        });
    }

    channels::FakeHostServices& services() { return host.registrar.fakeServices(); }

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    /// Runs a second start naming `path` on its own thread, as a separate process would, and
    /// waits for it to end; answers whether the running program took the file.
    bool secondStart(const QString& path) {
        std::atomic<bool> done{false};
        bool answered = false;
        std::thread start([&] {
            answered = SingleInstance::sendToRunning(name, platform::shareFileArguments(
                                                               {path}, QDir::currentPath()));
            done = true;
        });
        QDeadlineTimer deadline(10000);
        while (!done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        start.join();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        return answered;
    }

    StubOutputHost host;
    ShareFileBridge bridge{host.registrar.messenger()};
    const QString name = QStringLiteral("reelvane-test-") + QUuid::createUuid().toString(QUuid::Id128);
    SingleInstance instance{name};
    QTemporaryDir folder;
};

TEST_F(ShareFileRoute, TheFileOfTheStartIsAnnouncedOnce) {
    // The file named at the start takes the road of every other file handed over: the host
    // reads it off the UI thread and announces it; asking for it answers nothing of its own.
    QSignalSpy incoming(&bridge, &ShareFileBridge::incoming);
    const QString path = write(QStringLiteral("Friday.reelvane"), "{\"kind\":\"set\"}");
    services().setProcessArguments({"reelvane_desktop", path.toStdString()});
    EXPECT_EQ(Await(bridge.takePendingImport()), std::nullopt);
    ASSERT_TRUE(incoming.count() == 1 || incoming.wait(5000));
    ASSERT_EQ(incoming.count(), 1);
    const auto offered = incoming.takeFirst().at(0).value<IncomingReelVaneFile>();
    EXPECT_EQ(offered.content, QByteArray("{\"kind\":\"set\"}"));
    EXPECT_EQ(offered.name, QStringLiteral("Friday.reelvane"));
    EXPECT_FALSE(offered.readFailure.has_value());
    EXPECT_EQ(Await(bridge.takePendingImport()), std::nullopt);
    EXPECT_FALSE(incoming.wait(200)) << "the file of the start is announced once";
}

TEST_F(ShareFileRoute, ASecondStartAnnouncesItsFileToTheRunningProgram) {
    QSignalSpy incoming(&bridge, &ShareFileBridge::incoming);
    const QString path = write(QStringLiteral("Jigs.ReelVane"), "{\"kind\":\"list\"} ✓");
    EXPECT_TRUE(secondStart(path)) << "the second start ends with success";
    // The host reads the file off the UI thread; its announcement follows from the event loop.
    ASSERT_TRUE(incoming.count() == 1 || incoming.wait(5000));
    ASSERT_EQ(incoming.count(), 1);
    EXPECT_EQ(incoming.at(0).at(0).value<IncomingReelVaneFile>().content,
              QStringLiteral("{\"kind\":\"list\"} ✓").toUtf8());
}

TEST_F(ShareFileRoute, AFolderIsToldByItsPathAndATooLargeFileIsAnnouncedWithoutItsContent) {
    QSignalSpy incoming(&bridge, &ShareFileBridge::incoming);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.reelvane")));
    const QString folderPath = folder.filePath(QStringLiteral("folder.reelvane"));
    EXPECT_TRUE(secondStart(folderPath));
    ASSERT_TRUE(incoming.count() == 1 || incoming.wait(5000));
    ASSERT_EQ(incoming.count(), 1);
    const auto refused = incoming.takeFirst().at(0).value<IncomingReelVaneFile>();
    EXPECT_EQ(refused.readFailure, std::optional(ShareFileReadFailure::notAFile));
    EXPECT_EQ(refused.path, folderPath);
    EXPECT_TRUE(refused.content.isEmpty());
    const QString small = write(QStringLiteral("small.reelvane"), "{}");
    EXPECT_TRUE(secondStart(small));
    ASSERT_TRUE(incoming.count() == 1 || incoming.wait(5000));
    ASSERT_EQ(incoming.count(), 1);
    EXPECT_EQ(incoming.takeFirst().at(0).value<IncomingReelVaneFile>().content, QByteArray("{}"));

    // Too large to read: the user is told, and none of its bytes are read.
    const QString large = write(QStringLiteral("large.reelvane"), QByteArray(kLimit + 1, 'x'));
    EXPECT_TRUE(secondStart(large));
    ASSERT_TRUE(incoming.count() == 1 || incoming.wait(5000));
    ASSERT_EQ(incoming.count(), 1);
    const auto offered = incoming.at(0).at(0).value<IncomingReelVaneFile>();
    EXPECT_TRUE(offered.tooLarge);
    EXPECT_TRUE(offered.content.isEmpty());
}

TEST_F(ShareFileRoute, AFileThatIsNotUtf8ReachesTheProgramAsItsBytes) {
    // The share decoder refuses it with a message the user reads; nothing mends it on the way.
    QSignalSpy incoming(&bridge, &ShareFileBridge::incoming);
    const QString latin = write(QStringLiteral("latin.reelvane"), "caf\xe9");
    EXPECT_TRUE(secondStart(latin));
    ASSERT_TRUE(incoming.count() == 1 || incoming.wait(5000));
    ASSERT_EQ(incoming.count(), 1);
    EXPECT_EQ(incoming.at(0).at(0).value<IncomingReelVaneFile>().content, QByteArray("caf\xe9"));
}

TEST(SingleInstanceName, AStaleNameIsClearedAndNobodyAnswersOnIt) {
    const QString name = QStringLiteral("reelvane-test-") + QUuid::createUuid().toString(QUuid::Id128);
    // A name left behind by a program that ended without closing it.
    const QString stale = QDir::cleanPath(QDir::tempPath() + u'/' + name);
    QFile file(stale);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(SingleInstance::sendToRunning(name, {}, 200));
    SingleInstance instance(name);
    EXPECT_TRUE(instance.listen()) << instance.errorString().toStdString();
}

}  // namespace
}  // namespace reelvane::imports
