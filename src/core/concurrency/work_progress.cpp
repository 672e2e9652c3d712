/*
 * Clamps the step count, which may overshoot, so that 7 steps of 5 read as 5 and a share of 1.0.
 */
#include "core/concurrency/work_progress.h"

#include <algorithm>

namespace reelvane::concurrency {

int WorkProgress::done() const {
    const int steps = done_.load(std::memory_order_relaxed);
    const int all = total();
    return all > 0 ? std::min(steps, all) : steps;
}

double WorkProgress::fraction() const {
    const int all = total();
    if (all <= 0) return -1.0;
    return static_cast<double>(done()) / all;
}

}  // namespace reelvane::concurrency
