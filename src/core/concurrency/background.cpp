#include "core/concurrency/background.h"
#include "core/concurrency/background_pool.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/concurrency/thread_order_marks.h"

#include <algorithm>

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

QThreadPool* backgroundPool() { return &programPool(); }

void ThreadPoolExecutor::execute(std::function<void()> work) {
    programPool().start(marked(std::move(work)));
}

bool ThreadPoolExecutor::waitForDone(int milliseconds) {
    const bool done = programPool().waitForDone(milliseconds);
    if (done) markFinishedTasksSeen();
    return done;
}

namespace {

/// One `runChunks`: the next chunk to claim, and how many have run.
struct ChunkRun {
    ChunkRun(std::function<void(std::size_t)> work, std::size_t total)
        : chunk(std::move(work)), count(total) {}

    /// Claims and runs chunks until none is left.
    void work() {
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count) return;
            std::exception_ptr failed;
            try {
                chunk(index);
            } catch (...) {
                failed = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (failed && !error) error = failed;
            if (++finished == count) allRun.notify_all();
        }
    }

    const std::function<void(std::size_t)> chunk;
    const std::size_t count;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable allRun;
    std::size_t finished = 0;
    std::exception_ptr error;
};

}  // namespace

void runChunks(Executor& executor, std::size_t count, std::size_t helpers,
               const std::function<void(std::size_t)>& chunk) {
    if (count == 0) return;
    // A helper that starts after the last chunk was claimed finds nothing left and ends; it
    // keeps the run alive, not the caller's data.
    auto run = std::make_shared<ChunkRun>(chunk, count);
    for (std::size_t i = 0; i < std::min(helpers, count - 1); ++i) {
        executor.execute([run] { run->work(); });
    }
    run->work();
    std::unique_lock lock(run->mutex);
    run->allRun.wait(lock, [&run] { return run->finished == run->count; });
    if (run->error) std::rethrow_exception(run->error);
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
