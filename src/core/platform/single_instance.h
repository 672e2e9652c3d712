// One running program per user: a second start hands its share files to the running program
// over a local socket only the user can reach, and ends.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace reelvane::platform {

/// The message a second start sends: "RVOPEN1\n", a byte with the number of paths, then each
/// path as a 16-bit big-endian length and its UTF-8 bytes. The running program answers one byte.
namespace open_request {

inline constexpr int maxPaths = 16;
inline constexpr int maxPathBytes = 4096;
/// The longest message: the header, the count and 16 paths of the longest length.
inline constexpr qsizetype maxMessageBytes = 8 + 1 + maxPaths * (2 + maxPathBytes);

/// The message for `paths`, which must keep to the limits.
QByteArray encode(const QStringList& paths);

struct Decoded {
    enum class Status { incomplete, complete, invalid };
    Status status = Status::incomplete;
    /// The paths of a complete message.
    QStringList paths;
};

/// Reads a message received so far: incomplete while more may come, invalid for a wrong header,
/// more than `maxPaths` paths, a path that is empty, longer than `maxPathBytes`, not UTF-8 or
/// not absolute, or bytes after the last path.
Decoded decode(QByteArrayView bytes);

}  // namespace open_request

/// The share files named on a command line (the program itself excluded): the arguments
/// ending in ".reelvane" in any case, made absolute against `workingDirectory`; the first
/// `open_request::maxPaths` of those that fit `open_request::maxPathBytes`.
QStringList shareFileArguments(const QStringList& arguments, const QString& workingDirectory);

/// The running program's end of the socket. Each complete request is answered and reported
/// through `filesOpened`; a malformed or stalled one is dropped. UI thread only.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    /// The socket name of this user's program over its data folder (the application's name must
    /// be set first).
    static QString defaultName();

    /// Hands `paths` to the program listening on `name`; true once it answered within
    /// `timeoutMs` for each step (connect, send, answer). Blocks the calling thread.
    static bool sendToRunning(const QString& name, const QStringList& paths, int timeoutMs = 1000);

    explicit SingleInstance(QString name, QObject* parent = nullptr);

    /// Listens on the name with access for this user only; a name left by a program that no
    /// longer answers is cleared first. False when it could not listen.
    bool listen();
    QString errorString() const { return server_.errorString(); }

signals:
    /// A second start asked to show the program and open `paths` (possibly none).
    void filesOpened(const QStringList& paths);

private:
    void accept();

    QString name_;
    QLocalServer server_;
};

}  // namespace reelvane::platform
