#include "core/concurrency/background.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QObject>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <string>
#include <vector>

#include "core/foundation/errors.h"

namespace reelvane::concurrency {
namespace {

TEST(BackgroundWorkTest, WorksOnCopiesAndContinuesOnTheUiThread) {
    ThreadPoolExecutor executor;
    std::vector<int> notes{60, 62, 64};
    std::atomic<QThread*> workerThread{nullptr};
    QFuture<int> future = runInBackground(
        executor,
        [&workerThread](std::vector<int>& input) {
            workerThread = QThread::currentThread();
            input.push_back(100);  // changes the worker's copy only
            int sum = 0;
            for (int n : input) sum += n;
            return sum;
        },
        notes);
    notes.clear();  // the caller's data is free to change at once

    QObject context;
    QThread* continuationThread = nullptr;
    int seen = 0;
    future.then(&context, [&](int sum) {
        continuationThread = QThread::currentThread();
        seen = sum;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen != 0; }, 5000));
    EXPECT_EQ(seen, 60 + 62 + 64 + 100);
    EXPECT_NE(workerThread.load(), QCoreApplication::instance()->thread());
    EXPECT_EQ(continuationThread, QCoreApplication::instance()->thread());
}

TEST(BackgroundWorkTest, QueuedWorkLeavesQtsOwnPoolFree) {
    // Qt paints large fills in parts on its global pool and waits on the UI thread for them:
    // work queued by the program, far more than there are threads, must not hold those parts.
    ThreadPoolExecutor executor;
    QSemaphore release;
    std::atomic<int> ran{0};
    const int queued = 3 * QThread::idealThreadCount() + 4;
    for (int i = 0; i < queued; ++i) {
        executor.execute([&release, &ran] {
            release.acquire();
            ++ran;
        });
    }
    QSemaphore painted;
    QThreadPool::globalInstance()->start([&painted] { painted.release(); });
    const bool free = painted.tryAcquire(1, 5000);
    release.release(queued);
    EXPECT_TRUE(ThreadPoolExecutor::waitForDone(10000));
    EXPECT_EQ(ran.load(), queued);
    EXPECT_TRUE(free) << "a task on Qt's pool waited behind the program's work";
}

TEST(BackgroundWorkTest, FailureTravelsInTheFuture) {
    ThreadPoolExecutor executor;
    QFuture<std::string> future = runInBackground(
        executor, []() -> std::string { throw FormatException("Invalid ABC key: H"); });
    EXPECT_THROW(future.waitForFinished(), FormatException);
}

TEST(BackgroundWorkTest, InlineExecutorFinishesBeforeReturning) {
    InlineExecutor executor;
    QFuture<void> done = runInBackground(
        executor, [](int) {}, 1);
    EXPECT_TRUE(done.isFinished());
    QFuture<QString> text = runInBackground(
        executor, [](const QString& s) { return s + s; }, QStringLiteral("ab"));
    ASSERT_TRUE(text.isFinished());
    EXPECT_EQ(text.result(), QStringLiteral("abab"));
}

}  // namespace
}  // namespace reelvane::concurrency
