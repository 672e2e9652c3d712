// Timers as the services start them: replaceable, so timing code is tested without sleeping.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace reelvane::concurrency {

/// A running timer; destroying it stops it.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

/// Starts timers that call back on the thread that started them.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    /// Calls `onTimeout` every `interval` until the timer is stopped or destroyed.
    virtual std::unique_ptr<Timer> startRepeating(std::chrono::milliseconds interval,
                                                  std::function<void()> onTimeout) = 0;
    /// Calls `onTimeout` once after `delay` unless stopped or destroyed first.
    virtual std::unique_ptr<Timer> startSingleShot(std::chrono::milliseconds delay,
                                                   std::function<void()> onTimeout) = 0;
};

/// Timers of the Qt event loop, with millisecond precision (the transport's 20 ms tick
/// needs it).
class QtTimerSource : public TimerSource {
public:
    std::unique_ptr<Timer> startRepeating(std::chrono::milliseconds interval,
                                          std::function<void()> onTimeout) override;
    std::unique_ptr<Timer> startSingleShot(std::chrono::milliseconds delay,
                                           std::function<void()> onTimeout) override;
};

}  // namespace reelvane::concurrency
