// Keeps the system and the display awake while music plays, and for a while after it stops.
#pragma once

#include <QFuture>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/concurrency/timer_source.h"
#include "core/playback/playback_status.h"

namespace reelvane::platform {

/// Turns the player's status into the keep-awake state: awake while playing or loading, and
/// for the release delay after the first other status; sends only changes, so the platform
/// sees true and false alternate. Failures of the setter never reach the caller. UI thread
/// only.
class ScreenAwakeController {
public:
    /// Sends the keep-awake state (the power channel's "setIdleTimerDisabled").
    using Setter = std::function<QFuture<void>(bool keepAwake)>;

    static constexpr std::chrono::seconds kReleaseDelay{300};

    ScreenAwakeController(Setter setter, concurrency::TimerSource& timers,
                          std::chrono::milliseconds releaseDelay = kReleaseDelay);
    /// Disposes.
    ~ScreenAwakeController();
    ScreenAwakeController(const ScreenAwakeController&) = delete;
    ScreenAwakeController& operator=(const ScreenAwakeController&) = delete;

    /// Playing or loading keeps awake; any other status keeps awake until the release timer,
    /// started by the first such status and not restarted by later ones, fires.
    void sync(playback::PlaybackStatus status);
    /// Releases at once (the application went to the background).
    void allowSleepNow();
    /// Once: stops the timer and releases unless released last.
    void dispose();

private:
    void apply(bool keepAwake);

    Setter setter_;
    concurrency::TimerSource& timers_;
    std::chrono::milliseconds releaseDelay_;
    std::unique_ptr<concurrency::Timer> releaseTimer_;
    std::optional<bool> lastSent_;
    bool disposed_ = false;
};

}  // namespace reelvane::platform
