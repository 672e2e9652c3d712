// Marks for ThreadSanitizer of the order that Qt's own locks give between threads.
//
// Qt's futures, thread pools and posted events synchronise through locks inside Qt's library,
// which is built without ThreadSanitizer, so the sanitizer sees no order between a task and the
// thread that queued it, nor between a finished task and the UI thread that reads its result,
// and reports races that cannot happen. Under ThreadSanitizer the executors and the event loop
// mark that order themselves; in every other build these do nothing.
#pragma once

class QCoreApplication;

namespace reelvane::concurrency {

/// A thread hands what it did so far to a task it is about to queue.
void markHandOff();
/// A task, starting, takes over what every queuing thread did before its `markHandOff`.
void markTakeOver();
/// A task, finished or about to post an event, makes what it did visible to every later event.
void markTaskFinished();
/// What every task finished so far did is visible to the caller (after waiting for them).
void markFinishedTasksSeen();
/// Every event the application delivers sees what the tasks finished before it did.
void orderEventsAfterFinishedTasks(QCoreApplication& application);

}  // namespace reelvane::concurrency
