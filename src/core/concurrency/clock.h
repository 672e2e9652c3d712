// Time as the services read it: a monotonic clock and the wall clock, replaceable in tests.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <cstdint>

namespace reelvane::concurrency {

/// A source of time. Timing code takes a Clock so tests can move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    /// Milliseconds on a monotonic scale (only differences mean anything).
    virtual std::int64_t elapsedMilliseconds() const = 0;
    /// The current date and time in UTC.
    virtual QDateTime currentDateTimeUtc() const = 0;
};

/// The real clocks: a monotonic timer started at construction and the system's wall clock.
class SystemClock : public Clock {
public:
    SystemClock() { elapsed_.start(); }
    std::int64_t elapsedMilliseconds() const override { return elapsed_.elapsed(); }
    QDateTime currentDateTimeUtc() const override { return QDateTime::currentDateTimeUtc(); }

private:
    QElapsedTimer elapsed_;
};

}  // namespace reelvane::concurrency
