// Sequencing of asynchronous steps on the UI thread, with failures carried along.
#pragma once

#include <QFuture>

#include <exception>
#include <functional>

class QObject;

namespace reelvane::state {

/// Calls `onDone` on `context`'s thread once `future` finished, with its error or null.
void whenDone(QObject* context, QFuture<void> future,
              std::function<void(std::exception_ptr error)> onDone);

/// Runs `next` on `context`'s thread after `first` succeeded; the result fails with the first
/// error met (`first`'s, or what `next` throws or its future fails with).
QFuture<void> thenRun(QObject* context, QFuture<void> first, std::function<QFuture<void>()> next);

/// Calls `always` on `context`'s thread once `future` finished, with its error or null; the
/// result then completes as `future` did.
QFuture<void> finallyRun(QObject* context, QFuture<void> future,
                         std::function<void(std::exception_ptr error)> always);

}  // namespace reelvane::state
