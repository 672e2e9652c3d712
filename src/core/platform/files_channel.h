// The application's side of the file channel: SoundFont lookup, the share file handed over at
// start, and saving share files and generated files through the host's save dialogs.
#pragma once

#include <QFuture>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "channels/method_channel.h"

namespace reelvane::channels {
class BinaryMessenger;
}

namespace reelvane::platform {

inline constexpr const char* kFilesChannelName = "com.kestrow.reelvane/files";

/// The built-in SoundFont, listed always and never looked up by path.
inline constexpr const char* kBuiltInSoundfontName = "reelvane.sf2";

/// A share file the host was given on the command line: its name and its bytes as read (UTF-8
/// text for a well-formed file; the share decoder judges them).
struct PendingShareFile {
    QString name;
    QByteArray content;
    friend bool operator==(const PendingShareFile&, const PendingShareFile&) = default;
};

/// How a save through the host's dialog ended: saved at `rawValue` (the chosen path), or
/// dismissed (empty raw value).
struct SharedFileSaveResult {
    enum class Status { success, dismissed };
    Status status = Status::dismissed;
    QString rawValue;
    friend bool operator==(const SharedFileSaveResult&, const SharedFileSaveResult&) = default;
};

/// How each caller reads its answer (the plug-in is outside input).
namespace files_answers {
bool readLayoutQuery(const channels::MethodResponse& response);
/// The built-in name alone for null, a missing plug-in or an error answer; raises
/// `ChannelFrameworkError` for a dropped call or unreadable reply and TypeError for any other
/// answer than a list of texts.
QStringList readSoundfontList(const channels::MethodResponse& response);
/// None for null, a missing plug-in or an error answer; raises as the list does, TypeError for
/// anything but text or null.
std::optional<QString> readSoundfontPath(const channels::MethodResponse& response);
/// Raises the channel's failures except a missing plug-in.
std::optional<PendingShareFile> readPendingImport(const channels::MethodResponse& response);
/// The content of a share file as the host sends it: text, or bytes for a file that is not
/// UTF-8. None for anything else or no value.
std::optional<QByteArray> shareFileContent(const channels::EncodableValue* value);
/// Raises every failure, and TypeError for an answer that is neither text nor null.
SharedFileSaveResult readSaveAnswer(const channels::MethodResponse& response);
}  // namespace files_answers

/// Calls on the file channel, each answer read by its caller's rule: where a default exists, a
/// missing plug-in (and, for the look-ups, the plug-in's error answer) gives the default;
/// otherwise the failure reaches the caller (`MissingPluginError`, `ChannelError`,
/// `ChannelFrameworkError`, TypeError for an answer of the wrong kind).
/// UI thread only. Installs no handler: the share bridge owns the channel's incoming side.
class FilesChannel {
public:
    explicit FilesChannel(channels::BinaryMessenger& messenger);

    /// The start-up layout query; null, a missing plug-in or any error count as false.
    QFuture<bool> isIOSAppOnMac();
    /// The host's SoundFont names plus the built-in one, without duplicates, sorted without
    /// regard to case; only the built-in name for null, a missing plug-in or an error answer.
    /// Any other failure reaches the caller.
    QFuture<QStringList> listSoundfonts();
    /// The path of a named SoundFont; none for null, a missing plug-in or an error answer.
    /// Any other failure reaches the caller.
    QFuture<std::optional<QString>> soundfontPath(const QString& name);
    /// The share file named at start, once: a map whose "name" and "content" are both text;
    /// anything else or a missing plug-in gives none; an error reaches the caller.
    QFuture<std::optional<PendingShareFile>> takePendingReelVaneImport();
    /// Saves a share file through the host's dialog; the answer is ignored.
    QFuture<void> shareReelVane(const QString& filename, const QString& content);
    /// Saves a generated file (MP3, PDF, ABC or zipped ABC) through the host's dialog: text is
    /// the chosen path, null a dismissed dialog; any other answer raises TypeError.
    QFuture<SharedFileSaveResult> saveSharedFile(const QString& sourcePath,
                                                 const QString& filename);

private:
    channels::MethodChannel channel_;
};

}  // namespace reelvane::platform
