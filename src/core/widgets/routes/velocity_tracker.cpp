/*
 * Stores pointer samples as they come and does the work when asked: velocity picks the latest
 * unbroken run of samples and takes the slope of position over time, leaving the samples
 * unchanged.
 */
#include "core/widgets/routes/velocity_tracker.h"

#include <vector>

namespace reelvane::widgets {
namespace {

constexpr std::uint64_t kHorizonMs = 100;
constexpr std::uint64_t kPauseMs = 40;
constexpr std::size_t kMaxSamples = 20;

}  // namespace

void VelocityTracker::add(std::uint64_t timestampMs, QPointF position) {
    // Time going backwards starts a new series; the unsigned subtractions in velocity rely on
    // times that never decrease.
    if (!samples_.empty() && timestampMs < samples_.back().time) samples_.clear();
    samples_.push_back({timestampMs, position});
    while (samples_.size() > kMaxSamples) samples_.pop_front();
}

QPointF VelocityTracker::velocity() const {
    if (samples_.size() < 2) return {};
    const std::uint64_t newest = samples_.back().time;
    std::vector<const Sample*> used;
    std::uint64_t previous = newest;
    for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
        // With samples at 0, 10, 70 and 80 ms, the gap of 60 ends the walk and only the last two
        // count.
        if (newest - it->time > kHorizonMs || previous - it->time > kPauseMs) break;
        used.push_back(&*it);
        previous = it->time;
    }
    if (used.size() < 2) return {};
    // Least squares of position over time, per axis.
    double meanT = 0, meanX = 0, meanY = 0;
    for (const Sample* s : used) {
        meanT += static_cast<double>(newest - s->time);
        meanX += s->position.x();
        meanY += s->position.y();
    }
    const double n = static_cast<double>(used.size());
    meanT /= n;
    meanX /= n;
    meanY /= n;
    double tt = 0, tx = 0, ty = 0;
    for (const Sample* s : used) {
        // Time runs backwards from the newest sample, hence the sign below.
        const double t = -static_cast<double>(newest - s->time) + meanT;
        tt += t * t;
        tx += t * (s->position.x() - meanX);
        ty += t * (s->position.y() - meanY);
    }
    // Samples that all share one time stamp have no slope.
    if (tt <= 0) return {};
    // From 0 to 5 px in 10 ms, tt is 50 and tx is 25: 0.5 px per ms, or 500 per second.
    return {tx / tt * 1000.0, ty / tt * 1000.0};
}

}  // namespace reelvane::widgets
