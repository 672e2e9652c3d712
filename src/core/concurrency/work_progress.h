// The progress of one piece of background work and the user's cancel of it, shared between the
// worker that does the work and the screen that shows it.
#pragma once

#include <atomic>
#include <exception>

namespace reelvane::concurrency {

/// Ends background work that the user cancelled. It carries no message for the user: a
/// cancel shows no error.
class WorkCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The work was cancelled."; }
};

/// Counts the steps of one piece of work and carries the cancel. Any thread may report, read
/// or cancel; the worker checks `throwIfCancelled` between its steps.
class WorkProgress {
public:
    WorkProgress() = default;
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    /// The number of steps, once the work knows it; 0 until then.
    void setTotal(int total) { total_.store(total > 0 ? total : 0, std::memory_order_relaxed); }
    /// One more step done (`steps` more).
    void advance(int steps = 1) { done_.fetch_add(steps, std::memory_order_relaxed); }

    int total() const { return total_.load(std::memory_order_relaxed); }
    /// The steps done, at most `total` once that is known.
    int done() const;
    /// The share done, from 0 to 1; none (negative) while the total is unknown.
    double fraction() const;

    /// Cancelled from now on.
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    /// Raises WorkCancelled once cancelled.
    void throwIfCancelled() const {
        if (isCancelled()) throw WorkCancelled();
    }

private:
    std::atomic<int> total_{0};
    std::atomic<int> done_{0};
    std::atomic<bool> cancelled_{false};
};

}  // namespace reelvane::concurrency
