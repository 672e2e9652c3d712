// Asynchronous operations of the UI thread as coroutines: a `UiTask<T>` runs at once, waits
// with `co_await` on futures, and hands its result or failure to a `QFuture<T>`.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

#include "core/concurrency/timer_source.h"
#include "core/foundation/errors.h"

namespace reelvane::concurrency {

template <class T>
class UiTask;

namespace detail {

/// The result of a finished future: its value, its stored exception raised, or StateError for
/// one cancelled without a result.
template <class T>
T takeFutureResult(QFuture<T>& future) {
    future.waitForFinished();  // raises a stored exception
    if constexpr (std::is_void_v<T>) {
        if (future.isCanceled()) throw StateError("The awaited work was cancelled");
    } else {
        if (future.resultCount() == 0) throw StateError("The awaited work was cancelled");
        return future.result();
    }
}

/// Suspends until the future has finished and resumes from the event loop of the awaiting
/// thread, never inline, even when the future has already finished.
template <class T>
class FutureAwaiter {
public:
    explicit FutureAwaiter(QFuture<T> future) : future_(std::move(future)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto* watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, handle] {
            watcher->deleteLater();
            handle.resume();
        });
        watcher->setFuture(future_);
    }
    T await_resume() { return takeFutureResult(future_); }

private:
    QFuture<T> future_;
};

template <class T>
class UiTaskPromiseBase {
public:
    UiTaskPromiseBase() { promise_.start(); }

    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() {
        promise_.setException(std::current_exception());
        promise_.finish();
    }

    template <class U>
    FutureAwaiter<U> await_transform(QFuture<U> future) {
        return FutureAwaiter<U>(std::move(future));
    }
    template <class U>
    FutureAwaiter<U> await_transform(UiTask<U> task) {
        return FutureAwaiter<U>(task.future());
    }

protected:
    QPromise<T> promise_;
};

template <class T>
class UiTaskPromise : public UiTaskPromiseBase<T> {
public:
    UiTask<T> get_return_object() { return UiTask<T>(this->promise_.future()); }
    void return_value(T value) {
        this->promise_.addResult(std::move(value));
        this->promise_.finish();
    }
};

template <>
class UiTaskPromise<void> : public UiTaskPromiseBase<void> {
public:
    UiTask<void> get_return_object();
    void return_void() { promise_.finish(); }
};

}  // namespace detail

/// An operation of the UI thread written as a coroutine. It starts at once and runs until its
/// first `co_await`; awaiting a `QFuture<U>` or another `UiTask<U>` gives the value or raises
/// the failure, and the rest runs later from the event loop. The result (or the exception that
/// left the body) completes `future()`; nothing is raised to the caller directly. A task that
/// must give up after a wait checks its own guard (a generation, a disposed flag) right after
/// the `co_await`.
template <class T = void>
class UiTask {
public:
    using promise_type = detail::UiTaskPromise<T>;

    explicit UiTask(QFuture<T> future) : future_(std::move(future)) {}

    QFuture<T> future() const { return future_; }
    operator QFuture<T>() const { return future_; }

private:
    QFuture<T> future_;
};

inline UiTask<void> detail::UiTaskPromise<void>::get_return_object() {
    return UiTask<void>(promise_.future());
}

/// A future that finishes after `duration` on the given timers (the injected timer source, so
/// tests move time by hand).
QFuture<void> delay(TimerSource& timers, std::chrono::milliseconds duration);

/// A future that has already finished with `value`.
template <class T>
QFuture<T> readyFuture(T value) {
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return future;
}

/// A future that has already failed with `error`.
template <class T>
QFuture<T> failedFuture(std::exception_ptr error) {
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return future;
}

}  // namespace reelvane::concurrency
