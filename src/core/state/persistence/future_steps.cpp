/*
 * Chains asynchronous steps through whenDone(), which turns a future's outcome into an error
 * pointer, null on success. thenRun() and finallyRun() return the future of their own promise at
 * once and settle it from those callbacks.
 */
#include "core/state/persistence/future_steps.h"

#include <QObject>
#include <QPromise>

#include <memory>
#include <utility>

namespace reelvane::state {

void whenDone(QObject* context, QFuture<void> future,
              std::function<void(std::exception_ptr error)> onDone) {
    // A continuation that takes the future runs on failure too.
    future.then(context, [onDone = std::move(onDone)](QFuture<void> done) {
        std::exception_ptr error;
        try {
            // The future has already finished, so this does not block; it only rethrows a stored
            // exception.
            done.waitForFinished();
        } catch (...) {
            error = std::current_exception();
        }
        onDone(error);
    });
}

QFuture<void> thenRun(QObject* context, QFuture<void> first, std::function<QFuture<void>()> next) {
    // Shared because QPromise is move-only, while the std::function holding the callback needs a
    // copyable capture.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    auto settle = [promise](std::exception_ptr error) {
        // The exception must be set before finish(), which closes the promise to further results.
        if (error) promise->setException(error);
        promise->finish();
    };
    whenDone(context, std::move(first),
             [context, next = std::move(next), settle](std::exception_ptr error) {
                 // A failed first step settles the result without calling `next`.
                 if (error) return settle(error);
                 QFuture<void> following;
                 try {
                     following = next();
                 } catch (...) {
                     return settle(std::current_exception());
                 }
                 whenDone(context, std::move(following), settle);
             });
    return result;
}

QFuture<void> finallyRun(QObject* context, QFuture<void> future,
                         std::function<void(std::exception_ptr error)> always) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    whenDone(context, std::move(future),
             [promise, always = std::move(always)](std::exception_ptr error) {
                 // Runs before the result finishes, so whoever awaits the result finds this work
                 // done.
                 always(error);
                 if (error) promise->setException(error);
                 promise->finish();
             });
    return result;
}

}  // namespace reelvane::state
