// One result, a value or an error, that any number of callers wait for, each on a future of its
// own (a QFuture takes only one continuation).
#pragma once

#include "core/foundation/errors.h"

#include <QFuture>
#include <QPromise>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::concurrency {

/// A handle to one pending or settled result. Copies share it: two handles are equal when they
/// stand for the same result. It settles once (a later `complete` or `fail` is ignored); every
/// `future()` is a fresh QFuture that completes with that result, at once when it has settled.
/// Safe to settle on one thread and wait on others.
template <class T>
class SharedCompletion {
public:
    SharedCompletion() : state_(std::make_shared<State>()) {}

    /// A completion settled by `source` when it finishes, with its result or its error (a
    /// source cancelled without a result fails it with StateError).
    static SharedCompletion from(QFuture<T> source) {
        SharedCompletion completion;
        source.then(QtFuture::Launch::Sync, [completion](QFuture<T> done) mutable {
            try {
                done.waitForFinished();  // raises the source's error
                if (done.resultCount() == 0) throw StateError("The work was cancelled");
                completion.complete(done.result());
            } catch (...) {
                completion.fail(std::current_exception());
            }
        });
        return completion;
    }

    /// A completion settled with `value`.
    static SharedCompletion ready(T value) {
        SharedCompletion completion;
        completion.complete(std::move(value));
        return completion;
    }

    void complete(T value) { settle(std::move(value), nullptr); }
    void fail(std::exception_ptr error) { settle(std::nullopt, std::move(error)); }

    /// A new future of the one result.
    QFuture<T> future() const {
        QPromise<T> promise;
        QFuture<T> result = promise.future();
        promise.start();
        std::unique_lock lock(state_->mutex);
        if (state_->settled) {
            lock.unlock();
            deliver(promise, *state_);
        } else {
            state_->waiters.push_back(std::move(promise));
        }
        return result;
    }

    bool isSettled() const {
        std::lock_guard lock(state_->mutex);
        return state_->settled;
    }

    friend bool operator==(const SharedCompletion& a, const SharedCompletion& b) {
        return a.state_ == b.state_;
    }

private:
    struct State {
        mutable std::mutex mutex;
        bool settled = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<QPromise<T>> waiters;
    };

    // Settled state never changes again, so it is read without the lock.
    static void deliver(QPromise<T>& promise, const State& state) {
        if (state.error) {
            promise.setException(state.error);
        } else {
            promise.addResult(*state.value);
        }
        promise.finish();
    }

    void settle(std::optional<T> value, std::exception_ptr error) {
        std::vector<QPromise<T>> waiters;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->settled) return;
            state_->value = std::move(value);
            state_->error = std::move(error);
            state_->settled = true;
            waiters.swap(state_->waiters);
        }
        for (QPromise<T>& waiter : waiters) deliver(waiter, *state_);
    }

    std::shared_ptr<State> state_;
};

}  // namespace reelvane::concurrency
