// The program's own thread pool, for continuations that must run off the UI thread.
#pragma once

class QThreadPool;

namespace reelvane::concurrency {

/// The pool behind `ThreadPoolExecutor`: `future.then(backgroundPool(), continuation)`.
/// Never `QtFuture::Launch::Async` or a bare `QtConcurrent::run`: those run on Qt's global
/// pool, which the application object deletes as it goes, so a chain still running at quit
/// would hand its next step to a pool that is no longer there. The program's pool is drained
/// (`ThreadPoolExecutor::waitForDone`) while the application lives.
QThreadPool* backgroundPool();

}  // namespace reelvane::concurrency
