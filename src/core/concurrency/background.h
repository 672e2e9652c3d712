// Background work on copied inputs, answered as a QFuture that callers continue on the UI thread.
#pragma once

#include <QFuture>
#include <QPromise>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/concurrency/thread_order_marks.h"

class QThreadPool;

namespace reelvane::concurrency {

/// Where background work runs. The program uses `ThreadPoolExecutor`; tests use
/// `InlineExecutor` to run the work at once, on the calling thread.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void execute(std::function<void()> work) = 0;
};

/// Runs work on the program's own thread pool, as many threads as cores, shared by every
/// instance. Not Qt's global pool: Qt paints through that one and waits for it on the UI thread.
class ThreadPoolExecutor : public Executor {
public:
    void execute(std::function<void()> work) override;
    /// Waits up to `milliseconds` (-1: without a limit) until the work given to any instance has
    /// run; false when some is still running then.
    static bool waitForDone(int milliseconds = -1);
};

/// The program's shared executor over its own thread pool.
ThreadPoolExecutor& threadPoolExecutor();

/// Runs work on one thread of its own, one task at a time, in the order it was given; work
/// from the shared pool never holds it up. Destroying it waits for the work given so far.
class SerialThreadExecutor : public Executor {
public:
    SerialThreadExecutor();
    ~SerialThreadExecutor() override;
    SerialThreadExecutor(const SerialThreadExecutor&) = delete;
    SerialThreadExecutor& operator=(const SerialThreadExecutor&) = delete;

    void execute(std::function<void()> work) override;
    /// Waits until every task given so far has run.
    void waitForDone();

private:
    std::unique_ptr<QThreadPool> pool_;
};

/// Runs work immediately on the calling thread.
class InlineExecutor : public Executor {
public:
    void execute(std::function<void()> work) override { work(); }
};

/// Runs `chunk(0)` … `chunk(count - 1)`, each once, on the calling thread and on up to
/// `helpers` tasks given to the executor, and returns once every one has run. The calling
/// thread waits only for chunks a helper has begun, never for a task still queued: with a busy
/// or one-thread executor it runs the chunks itself. The first exception a chunk raised is
/// raised again once all have run. Chunks run at the same time: they must not share data
/// they change.
void runChunks(Executor& executor, std::size_t count, std::size_t helpers,
               const std::function<void(std::size_t)>& chunk);

/// Runs `function(arguments...)` through the executor. The function and every argument are
/// copied (or moved) into the task first, so the worker shares no memory with the caller;
/// they must be copyable. Pass values, not pointers or references to the caller's data.
/// The future carries the result, or the exception the function raised. Continue it on the
/// UI thread with `future.then(contextObject, continuation)`.
template <class Function, class... Arguments>
auto runInBackground(Executor& executor, Function&& function, Arguments&&... arguments)
    -> QFuture<std::invoke_result_t<std::decay_t<Function>, std::decay_t<Arguments>&...>> {
    using Result = std::invoke_result_t<std::decay_t<Function>, std::decay_t<Arguments>&...>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    executor.execute([promise, work = std::decay_t<Function>(std::forward<Function>(function)),
                      inputs = std::make_tuple(std::decay_t<Arguments>(
                          std::forward<Arguments>(arguments))...)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                std::apply(work, inputs);
            } else {
                promise->addResult(std::apply(work, inputs));
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Finishing may run the caller's continuation at once on its own thread.
        markTaskFinished();
        promise->finish();
    });
    return future;
}

}  // namespace reelvane::concurrency
