// What the practice side and the playback relay ask of the player scene.
#pragma once

#include <QFuture>

#include <functional>
#include <optional>

namespace reelvane::state {

/// Calls into the player scene, wired by the façade; each may be empty (it then does nothing
/// and a future it would give counts as completed).
struct PlayerHooks {
    /// Keeps the controller's progress (clamped as the player clamps positions) and, when it
    /// is given and 0 or more, the current segment's entry index as the player's place.
    std::function<void(double progress, std::optional<int> entryIndex)> keepPlace;
    /// Writes the player's state record.
    std::function<QFuture<void>()> persistState;
    /// Publishes the now-playing information again; `force` publishes even when unchanged.
    std::function<void(bool force)> syncNowPlaying;
    /// Forgets the published now-playing title and status.
    std::function<void()> forgetNowPlaying;
    /// Prepares the player's next take ahead of time.
    std::function<void()> scheduleLookahead;
    /// A player take reached its end.
    std::function<void()> handleCompletion;
    /// Plays the current block again at `progress` after a preview gave playback back,
    /// starting paused when asked.
    std::function<QFuture<void>(bool startPaused, double progress)> resumeAfterPreview;
};

}  // namespace reelvane::state
