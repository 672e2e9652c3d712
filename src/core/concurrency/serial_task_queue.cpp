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
    for (Link& link : pending_) link.done->finish();
}

QFuture<void> SerialTaskQueue::enqueue(Task task) {
    Q_ASSERT(QThread::currentThread() == context_->thread());
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    tail_ = done->future();
    pending_.push_back({std::move(task), std::move(done)});
    if (!running_) scheduleNext();
    return tail_;
}

void SerialTaskQueue::scheduleNext() {
    running_ = true;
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
        finish(link.done, std::current_exception());
        return;
    }
    auto* watcher = new QFutureWatcher<void>(context_.get());
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context_.get(),
                     [this, watcher, work, done = link.done]() mutable {
                         watcher->deleteLater();
                         std::exception_ptr error;
                         try {
                             work.waitForFinished();
                             if (work.isCanceled()) throw StateError("The task was cancelled");
                         } catch (...) {
                             error = std::current_exception();
                         }
                         finish(done, error);
                     });
    watcher->setFuture(work);
}

void SerialTaskQueue::finish(const std::shared_ptr<QPromise<void>>& done,
                             std::exception_ptr error) {
    if (error) {
        if (outcome_.onFailure) outcome_.onFailure(describeFailure(error));
    } else if (outcome_.onSuccess) {
        outcome_.onSuccess();
    }
    done->finish();
    if (pending_.empty()) {
        running_ = false;
    } else {
        scheduleNext();
    }
}

}  // namespace reelvane::concurrency
