// The speed of a pointer from its recent positions and their event time stamps.
#pragma once

#include <QPointF>

#include <cstdint>
#include <deque>

namespace reelvane::widgets {

/// Fits a line through the samples of the last 100 ms, stopping at a pause of more than 40 ms
/// (the pointer had stopped before it moved again).
class VelocityTracker {
public:
    /// `timestampMs` as the input events carry it.
    void add(std::uint64_t timestampMs, QPointF position);
    void reset() { samples_.clear(); }
    /// Logical pixels per second; zero with fewer than two usable samples.
    QPointF velocity() const;

private:
    struct Sample {
        std::uint64_t time;
        QPointF position;
    };
    std::deque<Sample> samples_;
};

}  // namespace reelvane::widgets
