#include "core/concurrency/background.h"

#include <QThreadPool>

#include "core/concurrency/thread_order_marks.h"

namespace reelvane::concurrency {

namespace {

/// The work, with the marks that let ThreadSanitizer see the order the pool gives it.
std::function<void()> marked(std::function<void()> work) {
    std::function<void()> task = [work = std::move(work)] {
        markTakeOver();
        work();
        markTaskFinished();
    };
    markHandOff();
    return task;
}

/// The program's workers. Qt's global pool is left to Qt: its raster paint engine splits a
/// large fill over that pool and waits on the UI thread for the parts, so a long queue of
/// compiles there held a window's paint, and the whole UI thread, until the queue drained.
QThreadPool& programPool() {
    static QThreadPool pool;
    return pool;
}

}  // namespace

void ThreadPoolExecutor::execute(std::function<void()> work) {
    programPool().start(marked(std::move(work)));
}

bool ThreadPoolExecutor::waitForDone(int milliseconds) {
    const bool done = programPool().waitForDone(milliseconds);
    if (done) markFinishedTasksSeen();
    return done;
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

void SerialThreadExecutor::execute(std::function<void()> work) {
    pool_->start(marked(std::move(work)));
}

void SerialThreadExecutor::waitForDone() {
    pool_->waitForDone();
    markFinishedTasksSeen();
}

}  // namespace reelvane::concurrency
