#include "core/playback/playback_log.h"

namespace reelvane::playback {

Q_LOGGING_CATEGORY(playbackLog, "reelvane.playback")

}  // namespace reelvane::playback
