/*
 * Covers what happens when the program is started while it may already be running. The data
 * folder's lock decides who runs; a start that does not get it sends its file paths over a local
 * socket to the holder, which emits them as filesOpened. The tests go from the message format and
 * the command line through the lock to the whole claim, and end with the choice of the socket's
 * folder. The server lives on the test's thread and needs its events processed, so a client that
 * waits for an answer usually runs on a second thread.
 */
#include "core/platform/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace reelvane::platform {
namespace {

using open_request::Decoded;

// The eight fixed bytes that open a message; one byte with the number of paths follows.
QByteArray header() { return QByteArrayLiteral("RVOPEN1\n"); }

// Adds a path as its length in two bytes, high byte first, and then its bytes. "/a.reelvane" has
// 11 bytes and gets 00 0B; 4097 bytes give 10 01. The caller supplies the count byte, so a case
// can build messages that encode would not.
QByteArray withPath(QByteArray message, const QByteArray& path) {
    message.append(static_cast<char>(path.size() >> 8));
    message.append(static_cast<char>(path.size() & 0xFF));
    return message + path;
}

TEST(OpenRequest, RoundTripsUpToSixteenLongPaths) {
    QStringList paths;
    // Each path is a slash plus maxPathBytes - 1 ASCII letters, so characters and bytes agree and
    // the message reaches maxMessageBytes exactly. A different letter for each path reveals a
    // wrong order.
    for (int i = 0; i < open_request::maxPaths; ++i)
        paths.append(u'/' + QString(open_request::maxPathBytes - 1, QChar(u'a' + i)));
    const QByteArray message = open_request::encode(paths);
    EXPECT_EQ(message.size(), open_request::maxMessageBytes);
    const Decoded decoded = open_request::decode(message);
    EXPECT_EQ(decoded.status, Decoded::Status::complete);
    EXPECT_EQ(decoded.paths, paths);
    EXPECT_EQ(open_request::decode(open_request::encode({})).paths, QStringList());
    // Accented letters and the tick take several bytes in UTF-8, so this fails if lengths are
    // counted in characters.
    const QStringList named{QStringLiteral("/home/séan/Reels ✓.reelvane")};
    EXPECT_EQ(open_request::decode(open_request::encode(named)).paths, named);
}

// incomplete means that further bytes could still make the message valid, so the reader should
// wait. invalid means that no further bytes can help.
struct DecodeCase {
    const char* name;
    QByteArray bytes;
    Decoded::Status expected;
};

class OpenRequestDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(OpenRequestDecode, SaysWhetherMoreMayCome) {
    EXPECT_EQ(open_request::decode(GetParam().bytes).status, GetParam().expected);
}

// The count byte 0x11 is 17, one above the limit, and is refused before any path arrives. Chopping
// 3 bytes leaves 8 of the 11 announced. The long path is a slash plus 4096 letters, 4097 bytes. In
// "/caf\xe9.reelvane" the byte E9 starts a three-byte sequence that the dot breaks off. The path
// with a NUL gives its length of 4 explicitly, because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Messages, OpenRequestDecode,
    ::testing::Values(
        DecodeCase{"Empty", {}, Decoded::Status::incomplete},
        DecodeCase{"PartOfTheHeader", "RVOP", Decoded::Status::incomplete},
        DecodeCase{"WrongHeader", "GET / HTTP/1.1\r\n", Decoded::Status::invalid},
        DecodeCase{"HeaderOnly", header(), Decoded::Status::incomplete},
        DecodeCase{"NoPaths", header() + '\0', Decoded::Status::complete},
        DecodeCase{"SeventeenPaths", header() + '\x11', Decoded::Status::invalid},
        DecodeCase{"PathCut", withPath(header() + '\1', "/a.reelvane").chopped(3),
                   Decoded::Status::incomplete},
        DecodeCase{"RelativePath", withPath(header() + '\1', "a.reelvane"),
                   Decoded::Status::invalid},
        DecodeCase{"EmptyPath", withPath(header() + '\1', ""), Decoded::Status::invalid},
        DecodeCase{"PathTooLong", withPath(header() + '\1', '/' + QByteArray(4096, 'a')),
                   Decoded::Status::invalid},
        DecodeCase{"NotUtf8", withPath(header() + '\1', "/caf\xe9.reelvane"),
                   Decoded::Status::invalid},
        DecodeCase{"NulInPath", withPath(header() + '\1', QByteArray("/a\0b", 4)),
                   Decoded::Status::invalid},
        DecodeCase{"BytesAfterTheLastPath", withPath(header() + '\1', "/a.reelvane") + "x",
                   Decoded::Status::invalid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShareFileArguments, TakesReelVaneFilesAsAbsolutePathsWithinTheLimits) {
    // Two of the five survive: the relative path, resolved against the given folder, and the one
    // whose ending is in capitals. The option and the text file lack the ending, and the last path
    // is over 5000 bytes long.
    QStringList arguments{QStringLiteral("--verbose"), QStringLiteral("sets/Friday.reelvane"),
                          QStringLiteral("/tmp/notes.txt"), QStringLiteral("/tmp/B.REELVANE"),
                          u'/' + QString(5000, u'x') + QStringLiteral(".reelvane")};
    EXPECT_EQ(shareFileArguments(arguments, QStringLiteral("/home/user")),
              (QStringList{QStringLiteral("/home/user/sets/Friday.reelvane"),
                           QStringLiteral("/tmp/B.REELVANE")}));
    QStringList many;
    // With 20 valid files the list is cut to maxPaths, so the result always fits one message.
    for (int i = 0; i < 20; ++i) many.append(QStringLiteral("/s/%1.reelvane").arg(i));
    EXPECT_EQ(shareFileArguments(many, QStringLiteral("/")).size(), open_request::maxPaths);
}

// ---- The data folder's lock ----

TEST(DataFolderLock, OneHolderAtATimeAndAnEndedHoldersLockIsTakenOver) {
    QTemporaryDir data;
    // Held by pointer so the test can destroy it midway; destruction is what lets go of the lock.
    // Both locks belong to one process, so the second refusal shows that ownership goes by object
    // and not by process.
    auto first = std::make_unique<DataFolderLock>(data.path());
    EXPECT_EQ(first->tryLock(), DataFolderLock::State::held);
    DataFolderLock second(data.path());
    EXPECT_EQ(second.tryLock(), DataFolderLock::State::heldByAnother);
    first.reset();
    EXPECT_EQ(second.tryLock(), DataFolderLock::State::held);

    // A lock left by a program that ended without letting go (a crash): its process is gone.
    QTemporaryDir crashed;
    QFile left(QDir(crashed.path()).filePath(QStringLiteral("reelvane.lock")));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    // Process number, program name and host name, one per line. The number is above the highest
    // that Linux gives out, so no such process exists. The host must be this machine, because a
    // process number says nothing about another one.
    left.write("999999999\nreelvane_desktop\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    left.close();
    DataFolderLock after(crashed.path());
    EXPECT_EQ(after.tryLock(), DataFolderLock::State::held);
}

TEST(DataFolderLock, AFolderThatCannotBeMadeIsUnavailable) {
    QTemporaryDir home;
    // A plain file stands where a parent folder is needed, so the path cannot be created, whatever
    // rights the user has. The result must differ from heldByAnother, since there is no other
    // program to hand files to.
    QFile blocker(home.filePath(QStringLiteral("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DataFolderLock lock(home.filePath(QStringLiteral("data/Kestrow/ReelVane")));
    EXPECT_EQ(lock.tryLock(), DataFolderLock::State::unavailable);
}

/// A running program over a temporary data folder: it holds the lock and listens.
struct RunningProgram {
    // The two folders come first because lock and name are initialised from their paths.
    // Destruction runs the other way: the server goes first, then the lock, then the folders.
    QTemporaryDir data;
    QTemporaryDir run;
    DataFolderLock lock{data.path()};
    QString name = run.path() + QStringLiteral("/reelvane-test");
    std::unique_ptr<SingleInstance> instance;

    // Takes the lock before listening, so whoever answers on the socket is the holder of the
    // folder. The checks are EXPECT because ASSERT returns from the function, which a constructor
    // does not allow.
    RunningProgram() {
        EXPECT_EQ(lock.tryLock(), DataFolderLock::State::held);
        instance = std::make_unique<SingleInstance>(name);
        EXPECT_TRUE(instance->listen()) << instance->errorString().toStdString();
    }
};

/// Runs `claim` on a thread of its own, as a second process would, while this thread serves
/// the events of the running program; its claim and how long it took.
std::pair<InstanceClaim, qint64> secondStart(const std::function<InstanceClaim()>& claim) {
    std::atomic<bool> done{false};
    // A plain variable is enough: the thread writes it, and this thread reads it after join.
    InstanceClaim result = InstanceClaim::run;
    QElapsedTimer took;
    took.start();
    std::thread start([&] {
        result = claim();
        done = true;
    });
    // Limits how long events are served, not how long the claim runs. join still waits for the
    // claim to return, so the claim needs a timeout of its own.
    QDeadlineTimer deadline(20000);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    start.join();
    // Delivers events that arrived between the last round of the loop and the end of the thread.
    QCoreApplication::processEvents();
    return {result, took.elapsed()};
}

TEST(ClaimDataFolder, ASecondStartHandsItsFilesOverAndNeverTakesTheFolder) {
    RunningProgram running;
    QSignalSpy opened(running.instance.get(), &SingleInstance::filesOpened);
    DataFolderLock second(running.data.path());
    const InstanceClaim claim = secondStart([&] {
        return claimDataFolder(second, running.name, {QStringLiteral("/tmp/a.reelvane")}, 10000);
    }).first;
    EXPECT_EQ(claim, InstanceClaim::handedOver);
    // The start that hands over must not end up with the lock, or two programs would write to the
    // same folder.
    EXPECT_NE(second.state(), DataFolderLock::State::held);
    // ASSERT, because the next line reads the first emission and would go out of range without
    // one.
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toStringList(), QStringList{QStringLiteral("/tmp/a.reelvane")});
}

TEST(ClaimDataFolder, AHolderThatDoesNotAnswerIsWaitedForThenReported) {
    // The holder's event loop is busy: nothing here serves the socket while the start waits.
    RunningProgram running;
    DataFolderLock second(running.data.path());
    QElapsedTimer took;
    took.start();
    // Called directly on the thread that owns the server, so no event is processed until it
    // returns. The holder has the lock but stays silent, and the result must be neither run nor
    // handedOver.
    EXPECT_EQ(claimDataFolder(second, running.name, {}, 1500), InstanceClaim::notAnswering);
    // Leaves 100 ms of slack below the 1500 ms timeout for rounding in the timers.
    EXPECT_GE(took.elapsed(), 1400);
    EXPECT_NE(second.state(), DataFolderLock::State::held);
}

TEST(ClaimDataFolder, AStartWithTheFolderFreeRunsWhateverLiesAtTheSocketName) {
    QTemporaryDir data;
    QTemporaryDir run;
    const QString name = run.path() + QStringLiteral("/reelvane-test");
    // A plain file where the socket goes (left by someone, or by an ended program).
    QFile foreign(name);
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.close();
    DataFolderLock lock(data.path());
    // The lock alone decides: it is free, so the program runs, although something already lies at
    // the socket's path.
    EXPECT_EQ(claimDataFolder(lock, name, {}, 5000), InstanceClaim::run);
    SingleInstance instance(name);
    // listen has to replace the plain file. The second start then proves that the new socket
    // really answers, since lock still holds the folder.
    EXPECT_TRUE(instance.listen()) << instance.errorString().toStdString();
    DataFolderLock second(data.path());
    EXPECT_EQ(secondStart([&] { return claimDataFolder(second, name, {}, 5000); }).first,
              InstanceClaim::handedOver);
}

TEST(SingleInstanceServer, ConnectionsPastTheLimitAreClosedAtOnce) {
    RunningProgram running;
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Three more than the server keeps open. They all connect at first, because the system
    // completes a connection before the server accepts it; the surplus shows when those sockets
    // are closed afterwards.
    for (int i = 0; i < SingleInstance::maxConnections + 3; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(running.name);
        ASSERT_TRUE(idle.back()->waitForConnected(2000));
    }
    QDeadlineTimer deadline(3000);
    const auto closed = [&idle] {
        int count = 0;
        for (const auto& socket : idle) {
            if (socket->state() == QLocalSocket::UnconnectedState) ++count;
        }
        return count;
    };
    while (closed() < 3 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Lets each client socket notice that its peer has closed. Without a turn for both sides
        // the count would not move.
        for (const auto& socket : idle) socket->waitForReadyRead(1);
    }
    // Exactly three: the surplus is closed, and the connections within the limit stay open
    // although they send nothing.
    EXPECT_EQ(closed(), 3);
    // Once the held connections close, a request is served again.
    idle.clear();
    // The server learns of the closed connections while its events are processed, so the first
    // requests may still find it full. The test therefore repeats short tries of 500 ms for up to
    // 5 s.
    QDeadlineTimer freed(5000);
    bool answered = false;
    while (!answered && !freed.hasExpired()) {
        std::atomic<bool> done{false};
        // sendToRunning blocks while it waits for the answer, so it runs apart from the thread
        // that serves the server. answered is read after join, when the thread has finished
        // writing it.
        std::thread start([&] {
            answered = SingleInstance::sendToRunning(running.name, {}, 500);
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        start.join();
    }
    EXPECT_TRUE(answered);
}

TEST(SingleInstanceFolder, TheRuntimeFolderOnlyWhenItIsPrivate) {
    // A null array means that the variable was not set; the last line then leaves it unset.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(SingleInstance::socketFolder(), QDir::cleanPath(runtime.path()));
    EXPECT_TRUE(SingleInstance::defaultName().startsWith(QDir::cleanPath(runtime.path()) + u'/'));

    // Open to others: not used; the folder taken instead is this user's alone.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    const QString fallback = SingleInstance::socketFolder();
    EXPECT_FALSE(fallback.isEmpty());
    EXPECT_NE(fallback, QDir::cleanPath(runtime.path()));
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Mode 0700 says that one user may enter; the owner check says that it is this one.
    EXPECT_EQ(status.st_uid, ::geteuid());
    qunsetenv("XDG_RUNTIME_DIR");
    // With no runtime folder at all the answer is the same as with an open one. It has to be
    // stable, or a later start would look for the socket in another place.
    EXPECT_EQ(SingleInstance::socketFolder(), fallback);
    if (!saved.isNull()) qputenv("XDG_RUNTIME_DIR", saved);
}

/// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    // A null value removes the variable, while an empty but non-null one sets it to nothing. The
    // old state is read in the initialisers, before the body changes it. The name is kept as a
    // pointer, so it must outlive the object, as a literal does.
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), before_(qgetenv(name)) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~ScopedVariable() {
        // Whether the variable existed is kept apart from its value, so one that was unset is
        // removed again and not left empty.
        if (had_) {
            qputenv(name_, before_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    QByteArray before_;
};

// Without a private runtime folder and with a cache folder too deep for a socket, the socket's
// folder lies in the temporary folder. A name known beforehand ("reelvane-<uid>") could be
// taken by another user first, leaving this user's program without a socket and the next start
// waiting in vain; the folder has a random name instead, made 0700 in one step, and the next
// start finds it through the data folder.
TEST(SingleInstanceFolder, AFolderNoOneElseCanTakeFoundThroughTheDataFolder) {
    QTemporaryDir scratch;
    const QString temporary = scratch.path() + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    // Someone else's: a link to a folder of theirs at the name the user's program would take.
    const QString theirs = scratch.path() + QStringLiteral("/theirs");
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_TRUE(QFile::link(theirs, temporary + QStringLiteral("/reelvane-%1").arg(::geteuid())));
    const ScopedVariable runtime("XDG_RUNTIME_DIR", QByteArray());
    const ScopedVariable tmp("TMPDIR", QFile::encodeName(temporary));
    // The 120 letters alone exceed the 108 bytes that Linux allows for a socket's path, so the
    // cache folder cannot serve.
    const ScopedVariable cache("XDG_CACHE_HOME",
                               QFile::encodeName(scratch.path() + u'/' + QString(120, u'c')));
    // A data folder without any history, so no socket folder is recorded yet when the first call
    // comes.
    const ScopedVariable data("XDG_DATA_HOME", QFile::encodeName(scratch.path() + "/data"));

    const QString folder = SingleInstance::socketFolder();
    ASSERT_FALSE(folder.isEmpty());
    // The link planted above begins with the same prefix, so this check does not tell them apart.
    // The directory and owner checks below do, as lstat reports a link as a link.
    EXPECT_TRUE(folder.startsWith(temporary + QStringLiteral("/reelvane-"))) << folder.toStdString();
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    // Nothing was created through the link.
    EXPECT_TRUE(QDir(theirs).isEmpty());

    // The next start finds the same folder, and reaches the program listening there.
    EXPECT_EQ(SingleInstance::socketFolder(), folder);
    SingleInstance running(SingleInstance::defaultName());
    ASSERT_TRUE(running.listen()) << running.errorString().toStdString();
    QSignalSpy opened(&running, &SingleInstance::filesOpened);
    std::atomic<bool> answered{false};
    std::thread second([&] {
        // Works the name out anew on the other thread, as a second process would, instead of
        // taking it from the running one.
        answered = SingleInstance::sendToRunning(SingleInstance::defaultName(),
                                                 {QStringLiteral("/x.reelvane")}, 5000);
    });
    QDeadlineTimer deadline(5000);
    while (opened.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    second.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(opened.size(), 1);

    // A recorded folder that went (the temporary folder was emptied) or that others can enter
    // is not used: a new one is made and recorded.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // The recorded folder still exists and still holds the listening socket, but its mode of 0755
    // rules it out. The call after it must return the new folder, which shows that the record was
    // replaced.
    const QString replaced = SingleInstance::socketFolder();
    EXPECT_FALSE(replaced.isEmpty());
    EXPECT_NE(replaced, folder);
    EXPECT_EQ(SingleInstance::socketFolder(), replaced);
    // Now the recorded folder is missing altogether. The new one must have a different name, so
    // the old path is not simply created again.
    QDir(replaced).removeRecursively();
    const QString again = SingleInstance::socketFolder();
    EXPECT_FALSE(again.isEmpty());
    EXPECT_NE(again, replaced);
    EXPECT_EQ(SingleInstance::socketFolder(), again);
}

}  // namespace
}  // namespace reelvane::platform
