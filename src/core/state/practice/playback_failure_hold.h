// The playback failure the pages show: a take that could not start or stopped on a failure is
// told where the player looks, and stays told until the next take plays or the player closes
// the notice, however long the player looks elsewhere.
#pragma once

#include <QString>

#include <optional>

#include "core/playback/playback_status.h"

namespace reelvane::state {

class PlaybackFailureHold {
public:
    /// One look at the controller: its status and its error. A new error (one the last look did
    /// not see) is held, also one with the same text as a failure before it; a take that plays
    /// lets go of it. True when what is held changed.
    bool update(playback::PlaybackStatus status, const std::optional<QString>& error);
    /// The player closed the notice; true when one was held.
    bool dismiss();
    /// The failure to show (the controller's source text), or none.
    const std::optional<QString>& failure() const { return held_; }

private:
    std::optional<QString> held_;
    /// The controller's error at the last look.
    std::optional<QString> seen_;
};

}  // namespace reelvane::state
