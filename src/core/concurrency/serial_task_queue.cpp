/*
 * Chains asynchronous tasks through the event loop. Enqueueing appends a link and, when the queue
 * is idle, posts runNext; that starts the front task and watches its future, and finish reports
 * the outcome, settles the link's promises and posts the next run. The running_ flag stays set
 * from the first post until finish finds nothing pending, so at most one task is under way.
 */
#include "core/concurrency/serial_task_queue.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <exception>
#include <utility>

#include "core/foundation/errors.h"

namespace reelvane::concurrency {

// Needs a non-null error, since rethrowing a null pointer is undefined; finish checks before
// calling.
QString describeFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

SerialTaskQueue::SerialTaskQueue(Outcome outcome)
    : outcome_(std::move(outcome)),
      context_(std::make_unique<QObject>()),
      tail_(QtFuture::makeReadyFuture()) {}

SerialTaskQueue::~SerialTaskQueue() {
    // Tasks that never ran still complete their futures, so no waiter hangs.
    for (Link& link : pending_) {
        link.done->finish();
        if (link.result) link.result->finish();
    }
}

QFuture<void> SerialTaskQueue::enqueue(Task task) {
    Q_ASSERT(QThread::currentThread() == context_->thread());
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    tail_ = done->future();
    pending_.push_back({std::move(task), std::move(done), nullptr});
    if (!running_) scheduleNext();
    return tail_;
}

QFuture<void> SerialTaskQueue::enqueueFallible(Task task) {
    auto result = std::make_shared<QPromise<void>>();
    result->start();
    QFuture<void> future = result->future();
    enqueue(std::move(task));
    // The new link is still at the back and cannot have started, because enqueue only posts the
    // run to the event loop.
    pending_.back().result = std::move(result);
    return future;
}

void SerialTaskQueue::scheduleNext() {
    running_ = true;
    // With context_ as receiver, a run still posted when the queue is destroyed is discarded
    // instead of reaching a dead this.
    QMetaObject::invokeMethod(
        context_.get(), [this] { runNext(); }, Qt::QueuedConnection);
}

void SerialTaskQueue::runNext() {
    if (pending_.empty()) {
        running_ = false;
        return;
    }
    Link link = std::move(pending_.front());
    pending_.pop_front();
    QFuture<void> work;
    try {
        work = link.task();
    } catch (...) {
        finish(link, std::current_exception());
        return;
    }
    auto* watcher = new QFutureWatcher<void>(context_.get());
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context_.get(),
                     [this, watcher, work, link]() mutable {
                         // Deletion is deferred because this code runs inside the watcher's own
                         // signal.
                         watcher->deleteLater();
                         std::exception_ptr error;
                         try {
                             // The future has already finished, so this does not block; it
                             // rethrows the task's exception. The check after it catches a
                             // cancellation that carried none.
                             work.waitForFinished();
                             if (work.isCanceled()) throw StateError("The task was cancelled");
                         } catch (...) {
                             error = std::current_exception();
                         }
                         finish(link, error);
                     });
    // Set only after connecting, so the finished signal cannot be missed.
    watcher->setFuture(work);
}

void SerialTaskQueue::finish(const Link& link, std::exception_ptr error) {
    if (error) {
        if (outcome_.onFailure) outcome_.onFailure(describeFailure(error));
    } else if (outcome_.onSuccess) {
        outcome_.onSuccess();
    }
    if (link.result) {
        // Only result receives the exception; done finishes plainly, which is why tail() never
        // fails.
        if (error) link.result->setException(error);
        link.result->finish();
    }
    link.done->finish();
    // Checked after the callbacks: a task enqueued from one of them saw running_ still true and
    // was only appended, so it is scheduled here.
    if (pending_.empty()) {
        running_ = false;
    } else {
        scheduleNext();
    }
}

}  // namespace reelvane::concurrency
