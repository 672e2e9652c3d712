// The playback engine's log category, "reelvane.playback", and the text of a failure.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <exception>

namespace reelvane::playback {

Q_DECLARE_LOGGING_CATEGORY(playbackLog)

/// One line to the category; callable from coroutines, whose frames cannot hold the logging
/// macros' locals.
void logPlaybackWarning(const QString& line);
void logPlaybackDebug(const QString& line);
void logPlaybackInfo(const QString& line);

/// An exception's message as logged and shown.
QString failureText(const std::exception& error);

}  // namespace reelvane::playback
