// One running program per data folder: the program holds a lock in its data folder, and a
// second start hands its share files to it over a local socket in a folder only the user can
// reach, and ends without touching the data.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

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

/// The lock of one data folder: the program that holds it is the only one that reads and
/// writes the database and the preference file there. A lock whose program has ended (a crash)
/// is taken over. Kept until destroyed.
class DataFolderLock {
public:
    enum class State {
        /// This program holds the folder.
        held,
        /// A running program holds it.
        heldByAnother,
        /// No lock can be made there (a folder that cannot be written): nothing can be written
        /// there either, and the start reports the folder itself.
        unavailable,
    };

    /// The lock file "reelvane.lock" in `folder` (made when missing).
    explicit DataFolderLock(const QString& folder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    /// Takes the lock when free; the state after the attempt.
    State tryLock();
    State state() const { return state_; }

private:
    std::unique_ptr<QLockFile> file_;
    State state_ = State::heldByAnother;
};

/// How a start over a data folder goes on.
enum class InstanceClaim {
    /// This start holds the data folder: it runs.
    run,
    /// The running program took the share files: this start ends.
    handedOver,
    /// The program holding the data folder did not answer in time: this start says so and ends.
    notAnswering,
};

/// Takes `lock`, or hands `paths` to the program that holds it over the socket `name`, trying
/// again until `waitMs` has passed (a program busy for seconds answers late, and one that is
/// still starting has no socket yet). Never writes the data folder while another holds it.
InstanceClaim claimDataFolder(DataFolderLock& lock, const QString& name, const QStringList& paths,
                              int waitMs);

/// The running program's end of the socket. Each complete request is answered and reported
/// through `filesOpened`; a malformed or stalled one is dropped, and so is a connection past
/// `maxConnections` open at once. UI thread only.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    /// Connections served at once; later ones are closed at once.
    static constexpr int maxConnections = 8;
    /// A request that has not completed by then is dropped.
    static constexpr int requestTimeoutMs = 5000;

    /// The folder of the socket: the user's runtime folder (XDG_RUNTIME_DIR) when it is a real
    /// folder of this user that no one else can enter; otherwise a private folder of our own:
    /// "instance" in the user's cache folder or, when that path would be too long for a socket,
    /// a folder with a random name in the temporary folder ("reelvane-XXXXXX", made 0700 in one
    /// step), whose place the data folder records ("reelvane.socket-folder") for the next
    /// start. Empty when no such folder can be had.
    static QString socketFolder();

    /// The socket path of this user's program over its data folder (the application's name must
    /// be set first): "reelvane-<16 hex digits of the data folder's digest>" in `socketFolder`.
    static QString defaultName();

    /// Hands `paths` to the program listening on `name`; true once it answered, all steps
    /// (connect, send, answer) within `timeoutMs` together. Blocks the calling thread.
    static bool sendToRunning(const QString& name, const QStringList& paths, int timeoutMs = 1000);

    explicit SingleInstance(QString name, QObject* parent = nullptr);

    /// Listens on the name. Call it while holding the data folder's lock: whatever is found at
    /// the name then was left by an ended program (or placed by someone) and is removed first.
    /// False when it could not listen.
    bool listen();
    QString errorString() const { return server_.errorString(); }

signals:
    /// A second start asked to show the program and open `paths` (possibly none).
    void filesOpened(const QStringList& paths);

private:
    void accept();

    QString name_;
    QLocalServer server_;
    int open_ = 0;
};

}  // namespace reelvane::platform
