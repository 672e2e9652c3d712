// What the application state needs of the operating system's now-playing display.
#pragma once

#include <QString>

#include <optional>

#include "core/playback/playback_status.h"

namespace reelvane::state {

/// The now-playing bridge; on the desktop every call completes at once.
class NowPlayingPort {
public:
    virtual ~NowPlayingPort() = default;
    /// Shows the player's title and status; none of either clears the display.
    virtual void publish(const std::optional<QString>& title,
                         std::optional<playback::PlaybackStatus> status) = 0;
    virtual void dispose() = 0;
};

}  // namespace reelvane::state
