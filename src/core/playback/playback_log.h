// The playback engine's log category, "reelvane.playback".
#pragma once

#include <QLoggingCategory>

namespace reelvane::playback {

Q_DECLARE_LOGGING_CATEGORY(playbackLog)

}  // namespace reelvane::playback
