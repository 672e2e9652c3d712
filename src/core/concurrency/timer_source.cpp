/*
 * Implements the timer interface on QTimer, with one class serving both the repeating and the
 * single-shot kind. Callbacks need a running event loop on the thread that created the timer.
 */
#include "core/concurrency/timer_source.h"

#include <QTimer>
#include <utility>

namespace reelvane::concurrency {
namespace {

class QtTimer : public Timer {
public:
    QtTimer(std::chrono::milliseconds interval, bool singleShot, std::function<void()> onTimeout) {
        // Qt's default coarse type may stray by about 5 percent of the interval.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(singleShot);
        timer_.setInterval(interval);
        // The QTimer is both sender and context, so destroying the handle also drops the callback.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(onTimeout));
        timer_.start();
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

}  // namespace

std::unique_ptr<Timer> QtTimerSource::startRepeating(std::chrono::milliseconds interval,
                                                     std::function<void()> onTimeout) {
    return std::make_unique<QtTimer>(interval, false, std::move(onTimeout));
}

std::unique_ptr<Timer> QtTimerSource::startSingleShot(std::chrono::milliseconds delay,
                                                      std::function<void()> onTimeout) {
    return std::make_unique<QtTimer>(delay, true, std::move(onTimeout));
}

}  // namespace reelvane::concurrency
