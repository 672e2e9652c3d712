// Work on Qt's thread pool answered as a QFuture that keeps the work's own exception type.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace reelvane::platform {

/// Runs `work` on Qt's global thread pool. The future carries its result or the very
/// exception it raised (QtConcurrent would wrap a non-Qt exception), so callers can catch the
/// typed failures of the model.
template <class Work>
auto runOnWorker(Work work) -> QFuture<std::invoke_result_t<Work>> {
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

}  // namespace reelvane::platform
