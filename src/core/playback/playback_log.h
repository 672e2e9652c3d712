// The playback engine's log categories, "reelvane.playback" and its debug log
// "reelvane.playback.debug", and the text of a failure.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <exception>

namespace reelvane::playback {

Q_DECLARE_LOGGING_CATEGORY(playbackLog)
/// The debug log: a line for every ordinary event of a take (each end of playback). Off unless
/// the logging rules enable it (QT_LOGGING_RULES="reelvane.playback.debug=true").
Q_DECLARE_LOGGING_CATEGORY(playbackDebugLog)

/// One line to the category; callable from coroutines, whose frames cannot hold the logging
/// macros' locals.
void logPlaybackWarning(const QString& line);
void logPlaybackDebug(const QString& line);
void logPlaybackInfo(const QString& line);

/// An exception's message as logged and shown.
QString failureText(const std::exception& error);

}  // namespace reelvane::playback
