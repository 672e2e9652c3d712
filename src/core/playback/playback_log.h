// The playback engine's log category, "reelvane.playback".
#pragma once

#include <QLoggingCategory>

namespace reelvane::playback {

Q_DECLARE_LOGGING_CATEGORY(playbackLog)

/// One line to the category; callable from coroutines, whose frames cannot hold the logging
/// macros' locals.
void logPlaybackWarning(const QString& line);
void logPlaybackDebug(const QString& line);

}  // namespace reelvane::playback
