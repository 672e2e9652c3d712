#include "core/platform/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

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

QString SingleInstance::defaultName() {
    // The user and the data folder: one program per preference file and database, also for a
    // user who runs the program under another data folder (as the tests do).
    const QByteArray folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("reelvane-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest.left(16)));
}

bool SingleInstance::sendToRunning(const QString& name, const QStringList& paths,
                                          int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(open_request::encode(paths));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs)) return false;
    return socket.read(1) == QByteArrayLiteral("A");
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

bool SingleInstance::listen() {
    if (server_.listen(name_)) return true;
    if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
    // Nobody answered on the name (the caller tried first): a crashed program left it.
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A request that does not complete in time is dropped.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
            received->append(socket->read(open_request::maxMessageBytes - received->size() + 1));
            const open_request::Decoded decoded = open_request::decode(*received);
            if (decoded.status == open_request::Decoded::Status::incomplete &&
                received->size() <= open_request::maxMessageBytes) {
                return;
            }
            if (decoded.status != open_request::Decoded::Status::complete) {
                socket->abort();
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
