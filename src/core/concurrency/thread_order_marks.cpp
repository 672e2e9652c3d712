/*
 * Tells ThreadSanitizer about ordering it cannot see: one thread releases an address, another
 * acquires the same address, and the sanitizer treats the work before the release as visible after
 * the acquire. Builds without the sanitizer get empty functions.
 */
#include "core/concurrency/thread_order_marks.h"

#include <QCoreApplication>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#define REELVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define REELVANE_THREAD_SANITIZER 1
#endif
#endif

#ifdef REELVANE_THREAD_SANITIZER
// Provided by the sanitizer's runtime, hence declared only when it is on.
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace reelvane::concurrency {

#ifdef REELVANE_THREAD_SANITIZER
namespace {

// Only the addresses matter; these bytes are never read or written here.
char handedOff;
char finishedTasks;

class FinishedTaskOrder : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent*) override {
        __tsan_acquire(&finishedTasks);
        // False lets the event travel on to its receiver.
        return false;
    }
};

}  // namespace

void markHandOff() { __tsan_release(&handedOff); }
void markTakeOver() { __tsan_acquire(&handedOff); }
void markTaskFinished() { __tsan_release(&finishedTasks); }
void markFinishedTasksSeen() { __tsan_acquire(&finishedTasks); }
void orderEventsAfterFinishedTasks(QCoreApplication& application) {
    application.installEventFilter(new FinishedTaskOrder(&application));
}
#else
void markHandOff() {}
void markTakeOver() {}
void markTaskFinished() {}
void markFinishedTasksSeen() {}
void orderEventsAfterFinishedTasks(QCoreApplication&) {}
#endif

}  // namespace reelvane::concurrency
