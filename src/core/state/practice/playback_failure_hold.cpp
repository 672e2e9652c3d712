/*
 * Turns repeated looks at status and error into one held failure: a newly seen error sets it, a
 * playing status or a dismissal empties it.
 */
#include "core/state/practice/playback_failure_hold.h"

namespace reelvane::state {

bool PlaybackFailureHold::update(playback::PlaybackStatus status,
                                 const std::optional<QString>& error) {
    const std::optional<QString> current =
        error && !error->isEmpty() ? error : std::optional<QString>();
    const bool fresh = current && current != seen_;
    // Stored even when nothing is held, so a dismissed failure stays away while the same error
    // persists.
    seen_ = current;
    if (status == playback::PlaybackStatus::playing) {
        const bool held = held_.has_value();
        held_.reset();
        return held;
    }
    if (!fresh) return false;
    held_ = current;
    return true;
}

bool PlaybackFailureHold::dismiss() {
    const bool held = held_.has_value();
    held_.reset();
    return held;
}

}  // namespace reelvane::state
