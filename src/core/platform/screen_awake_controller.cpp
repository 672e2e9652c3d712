#include "core/platform/screen_awake_controller.h"

#include <utility>

namespace reelvane::platform {

ScreenAwakeController::ScreenAwakeController(Setter setter, concurrency::TimerSource& timers,
                                             std::chrono::milliseconds releaseDelay)
    : setter_(std::move(setter)), timers_(timers), releaseDelay_(releaseDelay) {}

ScreenAwakeController::~ScreenAwakeController() { dispose(); }

void ScreenAwakeController::sync(playback::PlaybackStatus status) {
    if (disposed_) return;
    if (status == playback::PlaybackStatus::playing ||
        status == playback::PlaybackStatus::loading) {
        releaseTimer_.reset();
        apply(true);
        return;
    }
    // A fired timer counts as not running; it is replaced here, never inside its callback.
    if (releaseTimer_ && releaseTimer_->isActive()) return;
    apply(true);
    releaseTimer_ = timers_.startSingleShot(releaseDelay_, [this] { apply(false); });
}

void ScreenAwakeController::allowSleepNow() {
    if (disposed_) return;
    releaseTimer_.reset();
    apply(false);
}

void ScreenAwakeController::dispose() {
    if (disposed_) return;
    disposed_ = true;
    releaseTimer_.reset();
    if (lastSent_ != false) {
        lastSent_ = false;
        try {
            setter_(false);
        } catch (...) {
        }
    }
}

void ScreenAwakeController::apply(bool keepAwake) {
    if (lastSent_ == keepAwake) return;
    lastSent_ = keepAwake;
    try {
        // The answer is not awaited: a failed or missing plug-in changes nothing here.
        setter_(keepAwake);
    } catch (...) {
    }
}

}  // namespace reelvane::platform
