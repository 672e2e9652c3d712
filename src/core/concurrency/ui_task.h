// Asynchronous operations of the UI thread as coroutines: a `UiTask<T>` runs at once, waits
// with `co_await` on futures, and hands its result or failure to a `QFuture<T>`.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <chrono>
#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/concurrency/timer_source.h"
#include "core/foundation/errors.h"

namespace reelvane::concurrency {

template <class T>
class UiTask;

/// Marks a QObject whose member coroutines must not outlive it. A `UiTask` member coroutine of
/// such a class waits through watchers owned by the object: once the object is destroyed, its
/// waiting coroutines are never resumed (they would run on freed members). Their frames are
/// abandoned, not destroyed, because the locals' destructors may refer to the object as well;
/// the tasks' futures then never finish. Derive from it beside QObject:
/// `class Controller : public QObject, public concurrency::GuardedTaskOwner`.
class GuardedTaskOwner {
protected:
    GuardedTaskOwner() = default;
    ~GuardedTaskOwner() = default;
};

namespace detail {

/// Keeps the frame of a coroutine whose owner was destroyed while it waited: it is never
/// resumed nor destroyed, only held where the leak checker sees it as reachable on purpose.
void keepAbandonedFrame(std::coroutine_handle<> handle);

/// Lives as long as one wait's watcher; when the watcher goes without having resumed the
/// coroutine (its owner was destroyed), the frame is abandoned.
class ResumeOnce {
public:
    explicit ResumeOnce(std::coroutine_handle<> handle) : handle_(handle) {}
    ResumeOnce(const ResumeOnce&) = delete;
    ResumeOnce& operator=(const ResumeOnce&) = delete;
    ~ResumeOnce() {
        if (handle_) keepAbandonedFrame(handle_);
    }
    void resume() { std::exchange(handle_, {}).resume(); }

private:
    std::coroutine_handle<> handle_;
};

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

/// The owner a coroutine's waits are tied to: none for ordinary coroutines; for a member
/// coroutine of a `GuardedTaskOwner`, the object (null once it has been destroyed).
struct TaskOwner {
    bool guarded = false;
    QPointer<QObject> object;
};

template <class T>
TaskOwner ownerOf(T* candidate) {
    using Candidate = std::remove_cv_t<T>;
    if constexpr (std::derived_from<Candidate, GuardedTaskOwner>) {
        static_assert(std::derived_from<Candidate, QObject>, "a GuardedTaskOwner must be a QObject");
        return TaskOwner{true, QPointer<QObject>(const_cast<Candidate*>(candidate))};
    } else {
        return TaskOwner{};
    }
}

/// Suspends until the future has finished and resumes from the event loop of the awaiting
/// thread, never inline, even when the future has already finished. A guarded wait's watcher is
/// a child of the owner, so the owner's destruction ends the wait without resuming.
template <class T>
class FutureAwaiter {
public:
    FutureAwaiter(QFuture<T> future, TaskOwner owner)
        : future_(std::move(future)), owner_(std::move(owner)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        if (owner_.guarded && owner_.object.isNull()) {
            // The owner went while the coroutine ran: it stops here for good.
            keepAbandonedFrame(handle);
            return;
        }
        auto* watcher = new QFutureWatcher<T>(owner_.guarded ? owner_.object.data() : nullptr);
        auto resumer = std::make_shared<ResumeOnce>(handle);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, resumer] {
            // Released from the owner first: the resumed code may destroy the owner.
            watcher->setParent(nullptr);
            watcher->deleteLater();
            resumer->resume();
        });
        watcher->setFuture(future_);
    }
    T await_resume() { return takeFutureResult(future_); }

private:
    QFuture<T> future_;
    TaskOwner owner_;
};

template <class T>
class UiTaskPromiseBase {
public:
    UiTaskPromiseBase() { promise_.start(); }
    /// A coroutine's promise is made from its arguments where it can be: a member coroutine's
    /// object comes first, and a guarded owner (there, or as a free coroutine's first argument)
    /// ties the waits to itself. GCC 12 deduces a broken type for the object, so the test is
    /// made on its address, not on `Self`.
    template <class Self, class... Args>
    explicit UiTaskPromiseBase(Self&& self, Args&&...) : owner_(ownerOf(std::addressof(self))) {
        promise_.start();
    }

    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() {
        promise_.setException(std::current_exception());
        promise_.finish();
    }

    template <class U>
    FutureAwaiter<U> await_transform(QFuture<U> future) {
        return FutureAwaiter<U>(std::move(future), owner_);
    }
    template <class U>
    FutureAwaiter<U> await_transform(UiTask<U> task) {
        return FutureAwaiter<U>(task.future(), owner_);
    }

protected:
    QPromise<T> promise_;
    TaskOwner owner_;
};

template <class T>
class UiTaskPromise : public UiTaskPromiseBase<T> {
public:
    using UiTaskPromiseBase<T>::UiTaskPromiseBase;
    UiTask<T> get_return_object() { return UiTask<T>(this->promise_.future()); }
    void return_value(T value) {
        this->promise_.addResult(std::move(value));
        this->promise_.finish();
    }
};

template <>
class UiTaskPromise<void> : public UiTaskPromiseBase<void> {
public:
    using UiTaskPromiseBase<void>::UiTaskPromiseBase;
    UiTask<void> get_return_object();
    void return_void() { promise_.finish(); }
};

}  // namespace detail

/// An operation of the UI thread written as a coroutine. It starts at once and runs until its
/// first `co_await`; awaiting a `QFuture<U>` or another `UiTask<U>` gives the value or raises
/// the failure, and the rest runs later from the event loop. The result (or the exception that
/// left the body) completes `future()`; nothing is raised to the caller directly. A task that
/// must give up after a wait checks its own guard (a generation, a disposed flag) right after
/// the `co_await`. A member coroutine of a `GuardedTaskOwner` (or a coroutine whose first
/// argument is one) is never resumed after that object has been destroyed.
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
