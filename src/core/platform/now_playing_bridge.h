// The bridge to the system's now-playing display.
#pragma once

#include <QFuture>
#include <QString>

#include <optional>

#include "core/playback/playback_status.h"

namespace reelvane::platform {

/// Publishes what plays to the system's now-playing display. This desktop has none: every
/// operation completes at once and does nothing.
class NowPlayingBridge {
public:
    /// The title and status shown; none clears them.
    QFuture<void> update(const std::optional<QString>& title,
                         std::optional<playback::PlaybackStatus> status);
    QFuture<void> clear();
    QFuture<void> dispose();
};

}  // namespace reelvane::platform
