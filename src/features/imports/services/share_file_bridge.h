// The application's side of share files on the files channel: handing a finished share file to
// the host to be saved, the file the program was started with, and files the host announces
// while the program runs.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>

#include "channels/method_channel.h"
#include "core/platform/files_channel.h"

namespace reelvane::channels {
class BinaryMessenger;
class EncodableValue;
}  // namespace reelvane::channels

namespace reelvane::imports {

/// Why the host could not read a share file handed over.
enum class ShareFileReadFailure {
    /// No such file, or its folder is gone (a drive no longer mounted).
    missing,
    /// A folder, a FIFO or a device under a share file's name.
    notAFile,
    /// Anything else: no permission, a read error, a link that leads in a circle.
    unreadable,
};

/// A share file that reached the program: its bytes as read, which the share decoder judges
/// (text that is not UTF-8 is refused there, with its message). A file longer than the share
/// decoder reads comes unread, as `tooLarge` without content; one the host could not read
/// comes with its `readFailure` and its whole `path`. `name` is the file's name as the host
/// sent it, for the user's messages (empty when none came).
struct IncomingReelVaneFile {
    QByteArray content = {};
    bool tooLarge = false;
    QString name = {};
    QString path = {};
    std::optional<ShareFileReadFailure> readFailure = {};

    bool operator==(const IncomingReelVaneFile&) const = default;
};

/// One per program, made by the app wiring with the messenger and handed to the pages that use
/// it. Announcements from the host reach `incoming`, always from the event loop, one signal a
/// file in the order they came. Those that arrive while nobody is connected (the start-up page
/// or the tutorial shows) are kept, all of them, and reach the first receiver that connects,
/// in order, from the event loop. UI thread only.
class ShareFileBridge : public QObject {
    Q_OBJECT

public:
    /// The announcement of a file opened while the program runs.
    static constexpr const char* importAvailableMethod = "reelvaneImportAvailable";

    /// `messenger` must outlive the bridge.
    explicit ShareFileBridge(channels::BinaryMessenger& messenger, QObject* parent = nullptr);

    /// Installs the handler of the host's announcements; later calls change nothing.
    void initialize();
    bool initialized() const { return initialized_; }

    /// Hands `content` to the host to be saved as `safeFilename(name)`; completes once the host
    /// has answered. Channel errors, a missing host included, reach the caller.
    QFuture<void> share(const QString& content, const QString& name);

    /// The share file the program was started with, on the first call only; none without
    /// one, when the host has no handler, or for an answer of another shape. Other channel
    /// errors reach the caller.
    QFuture<std::optional<IncomingReelVaneFile>> takePendingImport();

    /// `name` as an export name is made safe (refused and control characters become "_",
    /// trimmed, "ReelVane" when empty), ".reelvane" appended unless it already ends so (in any
    /// case), and the part before the extension cut so the whole fits in 255 UTF-8 bytes.
    static QString safeFilename(const QString& name);

    /// The file in an announcement: a map whose "name" is text and whose "content" is text or
    /// bytes; a map whose "name" is text with no "content" but a "size" (an integer) past what
    /// the share decoder reads is a file too large, left unread by the host; a map whose "name"
    /// and "error" are text is a file the host could not read ("missing", "not_a_file", any
    /// other word: unreadable), with its "path" when that is text; none for anything else.
    static std::optional<IncomingReelVaneFile> decode(const channels::EncodableValue& arguments);

    /// Whether an announcement waits for a receiver.
    bool holdsFile() const { return !held_.empty(); }

signals:
    void incoming(const reelvane::imports::IncomingReelVaneFile& file);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    /// Emits `file`, or keeps it while nobody is connected.
    void deliver(const IncomingReelVaneFile& file);
    bool receiverConnected() const;
    /// Hands the held announcements to the receivers from the event loop, unless that is
    /// already queued.
    void queueHeldDelivery();

    platform::FilesChannel files_;
    /// The files channel's handler for the host's calls to the application.
    channels::MethodChannel inbox_;
    bool initialized_ = false;
    /// The announcements that arrived while nobody was connected, oldest first.
    std::deque<IncomingReelVaneFile> held_;
    bool heldDeliveryQueued_ = false;
};

}  // namespace reelvane::imports

Q_DECLARE_METATYPE(reelvane::imports::IncomingReelVaneFile)
