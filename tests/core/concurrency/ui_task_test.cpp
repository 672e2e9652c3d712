#include "core/concurrency/ui_task.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPromise>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/concurrency/fake_time.h"
#include "support/recording_plugin.h"

namespace reelvane::concurrency {
namespace {

using testing::Await;

UiTask<int> addOne(QFuture<int> input, std::vector<std::string>& log) {
    log.push_back("before");
    const int value = co_await input;
    log.push_back("after");
    co_return value + 1;
}

UiTask<void> failAfter(QFuture<int> input) {
    co_await input;
    throw std::runtime_error("late failure");
}

UiTask<int> awaitTask(QFuture<int> input) {
    std::vector<std::string> ignored;
    co_return 10 * co_await addOne(input, ignored);
}

TEST(UiTaskTest, ResumesFromTheEventLoopNeverInline) {
    std::vector<std::string> log;
    UiTask<int> task = addOne(readyFuture(41), log);
    EXPECT_EQ(log, std::vector<std::string>{"before"});
    EXPECT_FALSE(task.future().isFinished());
    EXPECT_EQ(Await(task.future()), 42);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
}

TEST(UiTaskTest, FailuresReachTheFutureOnly) {
    QFuture<void> failed = failAfter(readyFuture(1));
    EXPECT_THROW(Await(failed), std::runtime_error);
    QFuture<int> inner = failedFuture<int>(std::make_exception_ptr(StateError("inner")));
    EXPECT_THROW(Await(awaitTask(inner).future()), StateError);
    EXPECT_EQ(Await(awaitTask(readyFuture(1)).future()), 20);
}

TEST(UiTaskTest, AbandonedWorkRaisesStateError) {
    QFuture<int> abandoned;
    {
        QPromise<int> promise;
        abandoned = promise.future();
        promise.start();
    }
    std::vector<std::string> log;
    EXPECT_THROW(Await(addOne(abandoned, log).future()), StateError);
}

TEST(UiTaskTest, DelayWaitsForTheInjectedTimers) {
    FakeTime time;
    QFuture<void> waited = delay(time, std::chrono::milliseconds(30));
    testing::DrainEvents();
    EXPECT_FALSE(waited.isFinished());
    time.advanceBy(std::chrono::milliseconds(29));
    EXPECT_FALSE(waited.isFinished());
    time.advanceBy(std::chrono::milliseconds(1));
    EXPECT_TRUE(waited.isFinished());
    testing::DrainEvents();
    EXPECT_EQ(time.activeTimerCount(), 0);
}

// Counts the live copies of a value captured by a callback, so that a copy destroyed twice
// shows as a negative count (and as a double free under the address sanitizer).
struct CountedCapture {
    static inline int live = 0;
    QString text = QStringLiteral("captured");
    CountedCapture() { ++live; }
    CountedCapture(const CountedCapture& other) : text(other.text) { ++live; }
    ~CountedCapture() { --live; }
};

QFuture<int> startWith(std::function<int()> work) { return readyFuture(work()); }

// GCC 12 destroys the by-value captures of a lambda written inside a co_await expression twice
// (`co_await startWith([captured] { ... })`). The callback and the awaited future are named
// locals first; this is the form every coroutine here uses.
UiTask<int> awaitWorkWithCapture() {
    const CountedCapture captured;
    std::function<int()> work = [captured] { return static_cast<int>(captured.text.size()); };
    const QFuture<int> started = startWith(std::move(work));
    co_return co_await started;
}

TEST(UiTaskTest, CapturesOfAnAwaitedCallbackAreDestroyedOnce) {
    CountedCapture::live = 0;
    EXPECT_EQ(Await(awaitWorkWithCapture().future()), 8);
    EXPECT_EQ(CountedCapture::live, 0);
}

// A guarded owner whose member coroutines write to a log outside it, so that a resume after its
// destruction shows without reading freed memory (and as a use after free under the sanitizer).
class GuardedOwner : public QObject, public GuardedTaskOwner {
public:
    explicit GuardedOwner(std::vector<std::string>& log) : log_(&log) {}

    UiTask<int> addOne(QFuture<int> input) {
        log_->push_back("before");
        const int value = co_await input;
        log_->push_back("after " + name_);
        co_return value + 1;
    }
    UiTask<int> addOneTwice(QFuture<int> input) const {
        const int value = co_await input;
        log_->push_back("first " + name_);
        const int next = co_await readyFuture(value + 1);
        log_->push_back("second " + name_);
        co_return next + 1;
    }
    UiTask<void> finishAndDelete(QFuture<int> input) {
        co_await input;
        log_->push_back("deleting");
        delete this;
    }

private:
    std::vector<std::string>* log_;
    std::string name_ = "owner";
};

TEST(UiTaskTest, AMemberCoroutineOfADestroyedGuardedOwnerNeverResumes) {
    std::vector<std::string> log;
    {  // alive: it resumes like any coroutine, through every wait
        GuardedOwner owner(log);
        EXPECT_EQ(Await(owner.addOne(readyFuture(1)).future()), 2);
        EXPECT_EQ(Await(owner.addOneTwice(readyFuture(1)).future()), 3);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after owner", "first owner",
                                             "second owner"}));

    // Destroyed with the awaited work already finished but the resume not yet delivered, and
    // destroyed while the work still runs: neither resumes, and the task never finishes.
    log.clear();
    auto finishedFirst = std::make_unique<GuardedOwner>(log);
    QFuture<int> orphanedReady = finishedFirst->addOne(readyFuture(1)).future();
    finishedFirst.reset();
    QPromise<int> work;
    work.start();
    auto stillWorking = std::make_unique<GuardedOwner>(log);
    QFuture<int> orphanedPending = stillWorking->addOne(work.future()).future();
    stillWorking.reset();
    work.addResult(5);
    work.finish();
    testing::DrainEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"before", "before"}));
    EXPECT_FALSE(orphanedReady.isFinished());
    EXPECT_FALSE(orphanedPending.isFinished());

    // Ordinary coroutines are not tied to anything: one started beside a destroyed owner still
    // resumes.
    std::vector<std::string> freeLog;
    UiTask<int> ordinary = concurrency::addOne(readyFuture(1), freeLog);
    EXPECT_EQ(Await(ordinary.future()), 2);
    EXPECT_EQ(freeLog, (std::vector<std::string>{"before", "after"}));
}

TEST(UiTaskTest, AGuardedOwnerMayBeDestroyedByItsOwnResumedCoroutine) {
    std::vector<std::string> log;
    auto* owner = new GuardedOwner(log);
    QFuture<void> finished = owner->finishAndDelete(readyFuture(1)).future();
    testing::Await(finished);
    EXPECT_EQ(log, std::vector<std::string>{"deleting"});
}

}  // namespace
}  // namespace reelvane::concurrency
