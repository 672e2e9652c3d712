#include "core/platform/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>

#include "core/platform/private_folder.h"

namespace reelvane::platform {

namespace open_request {
namespace {

constexpr QByteArrayView kHeader = "RVOPEN1\n";
static_assert(maxMessageBytes == kHeader.size() + 1 + maxPaths * (2 + maxPathBytes));

}  // namespace

QByteArray encode(const QStringList& paths) {
    QByteArray message(kHeader.data(), kHeader.size());
    message.append(static_cast<char>(paths.size()));
    for (const QString& path : paths) {
        const QByteArray bytes = path.toUtf8();
        message.append(static_cast<char>((bytes.size() >> 8) & 0xFF));
        message.append(static_cast<char>(bytes.size() & 0xFF));
        message.append(bytes);
    }
    return message;
}

Decoded decode(QByteArrayView bytes) {
    using Status = Decoded::Status;
    const qsizetype header = std::min(bytes.size(), kHeader.size());
    if (bytes.first(header) != kHeader.first(header)) return {Status::invalid, {}};
    if (bytes.size() <= kHeader.size()) return {Status::incomplete, {}};
    const int count = static_cast<unsigned char>(bytes[kHeader.size()]);
    if (count > maxPaths) return {Status::invalid, {}};
    Decoded decoded{Status::complete, {}};
    qsizetype at = kHeader.size() + 1;
    for (int i = 0; i < count; ++i) {
        if (bytes.size() < at + 2) return {Status::incomplete, {}};
        const int length = (static_cast<unsigned char>(bytes[at]) << 8) |
                           static_cast<unsigned char>(bytes[at + 1]);
        if (length == 0 || length > maxPathBytes) return {Status::invalid, {}};
        at += 2;
        if (bytes.size() < at + length) return {Status::incomplete, {}};
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString path = utf8.decode(bytes.sliced(at, length));
        if (utf8.hasError() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
            return {Status::invalid, {}};
        decoded.paths.append(path);
        at += length;
    }
    if (at != bytes.size()) return {Status::invalid, {}};
    return decoded;
}

}  // namespace open_request

QStringList shareFileArguments(const QStringList& arguments, const QString& workingDirectory) {
    QStringList paths;
    const QDir base(workingDirectory);
    for (const QString& argument : arguments) {
        if (!argument.endsWith(QLatin1String(".reelvane"), Qt::CaseInsensitive)) continue;
        const QString path = QDir::cleanPath(base.absoluteFilePath(argument));
        if (path.toUtf8().size() > open_request::maxPathBytes) continue;
        paths.append(path);
        if (paths.size() == open_request::maxPaths) break;
    }
    return paths;
}

namespace {

/// Longest socket path the system takes (sun_path holds 108 bytes with its end mark).
constexpr qsizetype kMaxSocketPathBytes = 100;

/// True for a real folder (not a link) of this user with no access for anyone else.
bool isPrivateFolder(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

QString dataFolderDigest() {
    const QByteArray folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toUtf8();
    return QString::fromLatin1(
        QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16));
}

}  // namespace

DataFolderLock::DataFolderLock(const QString& folder) {
    // The user's own data: made, or kept, private from the first start on.
    if (!makeOwnFolderPrivate(folder)) {
        state_ = State::unavailable;
        return;
    }
    file_ = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("reelvane.lock")));
    // Never stale by age (a program runs for days); a lock whose process has ended is stale.
    file_->setStaleLockTime(0);
}

DataFolderLock::~DataFolderLock() = default;

DataFolderLock::State DataFolderLock::tryLock() {
    if (!file_ || state_ == State::held) return state_;
    if (file_->tryLock(0)) {
        state_ = State::held;
    } else {
        state_ = file_->error() == QLockFile::LockFailedError ? State::heldByAnother
                                                              : State::unavailable;
    }
    return state_;
}

InstanceClaim claimDataFolder(DataFolderLock& lock, const QString& name, const QStringList& paths,
                              int waitMs) {
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (lock.tryLock() != DataFolderLock::State::heldByAnother) return InstanceClaim::run;
        if (!name.isEmpty()) {
            const int remaining = static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1));
            if (SingleInstance::sendToRunning(name, paths, remaining)) {
                return InstanceClaim::handedOver;
            }
        }
        if (deadline.hasExpired()) return InstanceClaim::notAnswering;
        // The holder is still starting (no socket yet) or just ended: try again shortly.
        QThread::msleep(100);
    }
}

namespace {

/// The record, in the data folder, of the private folder with a random name this user's
/// programs over that data folder listen in.
QString socketFolderRecord() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/reelvane.socket-folder");
}

/// The folder the record names, when it is still a private folder of this user.
QString recordedSocketFolder() {
    QFile record(socketFolderRecord());
    if (!record.open(QIODevice::ReadOnly)) return {};
    const QString folder = QFile::decodeName(record.read(4096).trimmed());
    return isPrivateFolder(folder) ? QDir::cleanPath(folder) : QString();
}

/// A new folder with a random name in the temporary folder, made by this user with mode 0700
/// in one step (no one else can have made it first), recorded in the data folder. When a
/// start beside this one recorded its own first, that one is used.
QString makeRecordedSocketFolder() {
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/reelvane-XXXXXX"));
    if (pattern.size() + 26 > kMaxSocketPathBytes) return {};
    if (::mkdtemp(pattern.data()) == nullptr) {
        qWarning("ReelVane socket folder failed: no folder can be made in the temporary folder");
        return {};
    }
    const QString folder = QFile::decodeName(pattern);
    const QString record = socketFolderRecord();
    // The data folder is this user's alone: the record cannot be planted by someone else.
    if (!makeOwnFolderPrivate(QFileInfo(record).absolutePath())) {
        QDir().rmdir(folder);
        return {};
    }
    // Written under a name of its own and linked in place only when no record is there.
    const QString mine = record + QStringLiteral(".") + QFileInfo(folder).fileName();
    QFile draft(mine);
    if (draft.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        draft.write(pattern);
        draft.close();
        const int linked = ::link(QFile::encodeName(mine).constData(),
                                  QFile::encodeName(record).constData());
        QFile::remove(mine);
        if (linked == 0) return folder;
        // A record that names a folder gone (the temporary folder was emptied) is replaced.
        if (recordedSocketFolder().isEmpty()) {
            QFile::remove(record);
            if (draft.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                draft.write(pattern);
                draft.close();
                const bool replaced = ::link(QFile::encodeName(mine).constData(),
                                             QFile::encodeName(record).constData()) == 0;
                QFile::remove(mine);
                if (replaced) return folder;
            }
        }
    }
    QDir().rmdir(folder);
    return recordedSocketFolder();
}

}  // namespace

QString SingleInstance::socketFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString runtimeFolder = QFile::decodeName(runtime);
    if (isPrivateFolder(runtimeFolder)) return QDir::cleanPath(runtimeFolder);
    // The socket's name is about 26 bytes.
    const QString cache =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/instance");
    if (QFile::encodeName(cache).size() + 26 <= kMaxSocketPathBytes) {
        try {
            return ensurePrivateFolder(cache);
        } catch (const std::exception& refused) {
            qWarning("ReelVane socket folder failed: %s", refused.what());
        }
    }
    // The cache path is too long for a socket: a folder in the temporary folder, but never one
    // with a name known beforehand, which another user could make first and so keep this
    // program from its socket. Its random name is found through the data folder.
    if (const QString recorded = recordedSocketFolder(); !recorded.isEmpty()) return recorded;
    return makeRecordedSocketFolder();
}

QString SingleInstance::defaultName() {
    // One program per preference file and database, also for a user who runs the program
    // under another data folder (as the tests do).
    const QString folder = socketFolder();
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("/reelvane-") + dataFolderDigest();
}

bool SingleInstance::sendToRunning(const QString& name, const QStringList& paths, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&deadline] {
        return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
    };
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(remaining())) return false;
    socket.write(open_request::encode(paths));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining())) return false;
    }
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remaining())) return false;
    return socket.read(1) == QByteArrayLiteral("A");
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {
    // The folder keeps everyone else out; the socket is made in place, so listening never
    // replaces a live socket.
    server_.setMaxPendingConnections(maxConnections);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

bool SingleInstance::listen() {
    if (name_.isEmpty()) return false;
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (open_ >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        auto received = std::make_shared<QByteArray>();
        // A request that does not complete in time is dropped.
        QTimer::singleShot(requestTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
            received->append(socket->read(open_request::maxMessageBytes - received->size() + 1));
            const open_request::Decoded decoded = open_request::decode(*received);
            if (decoded.status == open_request::Decoded::Status::incomplete &&
                received->size() <= open_request::maxMessageBytes) {
                return;
            }
            if (decoded.status != open_request::Decoded::Status::complete) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            socket->write("A", 1);
            socket->flush();
            socket->disconnectFromServer();
            emit filesOpened(decoded.paths);
        });
    }
}

}  // namespace reelvane::platform
