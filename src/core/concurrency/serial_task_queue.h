// A serial task chain: asynchronous tasks run one after another, never interleaved.
#pragma once

#include <QFuture>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class QObject;
template <class T>
class QPromise;

namespace reelvane::concurrency {

/// Runs queued tasks one at a time, in enqueue order, from the event loop: a task starts
/// after the previous one has finished and never inside the call that enqueued it. A failed
/// task is reported and the chain goes on; no future it hands out ever fails. UI thread only.
class SerialTaskQueue {
public:
    /// An asynchronous operation; its failure is an exception in the future (or
    /// thrown by the call itself).
    using Task = std::function<QFuture<void>()>;

    struct Outcome {
        /// Called after a task succeeded.
        std::function<void()> onSuccess;
        /// Called with the error text after a task failed.
        std::function<void(const QString& error)> onFailure;
    };

    explicit SerialTaskQueue(Outcome outcome);
    ~SerialTaskQueue();
    SerialTaskQueue(const SerialTaskQueue&) = delete;
    SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

    /// Appends `task`; the returned future completes, never with an error, once it has run.
    QFuture<void> enqueue(Task task);
    /// Appends `task` like `enqueue`, but the returned future carries the task's failure (the
    /// outcome hears of it too, and the chain goes on); `tail()` still never fails.
    QFuture<void> enqueueFallible(Task task);
    /// Completes once every task enqueued so far has run; completed when none is pending.
    QFuture<void> tail() const { return tail_; }

private:
    struct Link {
        Task task;
        std::shared_ptr<QPromise<void>> done;
        /// The caller's future of a fallible task; null for the others.
        std::shared_ptr<QPromise<void>> result;
    };

    void scheduleNext();
    void runNext();
    void finish(const Link& link, std::exception_ptr error);

    Outcome outcome_;
    std::unique_ptr<QObject> context_;
    std::deque<Link> pending_;
    QFuture<void> tail_;
    bool running_ = false;
};

/// The message of a failure, for logs and error fields.
QString describeFailure(std::exception_ptr error);

}  // namespace reelvane::concurrency
