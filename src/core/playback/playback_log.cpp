#include "core/playback/playback_log.h"

namespace reelvane::playback {

Q_LOGGING_CATEGORY(playbackLog, "reelvane.playback")
// Warnings only by default: its debug lines stay off unless asked for.
Q_LOGGING_CATEGORY(playbackDebugLog, "reelvane.playback.debug", QtWarningMsg)

void logPlaybackWarning(const QString& line) { qCWarning(playbackLog).noquote() << line; }

void logPlaybackDebug(const QString& line) { qCDebug(playbackLog).noquote() << line; }

void logPlaybackInfo(const QString& line) { qCInfo(playbackLog).noquote() << line; }

QString failureText(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace reelvane::playback
