// What the player is doing and why it last stopped; the application state and the pages
// compare against these values.
#pragma once

namespace reelvane::playback {

enum class PlaybackStatus {
    /// Nothing is playing; set by every stop.
    idle,
    /// A take is being prepared or started; also while notes fade for a pause and while a
    /// resume counts in.
    loading,
    /// The tick runs and events are delivered.
    playing,
    /// A take is loaded and positioned, the tick is stopped.
    paused,
    /// The last start failed; `errorMessage` holds the reason.
    error,
};

enum class PlaybackEndReason {
    /// The tick reached the stop point.
    completed,
    /// Any other stop.
    userStopped,
    /// A start failed.
    error,
    /// The audio session reported an interruption.
    interrupted,
};

}  // namespace reelvane::playback
