#include "core/concurrency/background.h"

#include <QThreadPool>

namespace reelvane::concurrency {

void ThreadPoolExecutor::execute(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

ThreadPoolExecutor& threadPoolExecutor() {
    static ThreadPoolExecutor executor;
    return executor;
}

SerialThreadExecutor::SerialThreadExecutor() : pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(1);
    // The thread stays while the executor lives, so a write never waits for a thread to start.
    pool_->setExpiryTimeout(-1);
}

SerialThreadExecutor::~SerialThreadExecutor() { waitForDone(); }

void SerialThreadExecutor::execute(std::function<void()> work) { pool_->start(std::move(work)); }

void SerialThreadExecutor::waitForDone() { pool_->waitForDone(); }

}  // namespace reelvane::concurrency
