/*
 * Checks how work is handed to an Executor and how its result comes back. runInBackground gives
 * the work its own copies of the arguments and answers with a future that carries the value or the
 * exception; runChunks splits numbered chunks between the caller and helpers and returns when the
 * chunks are done. The tests swap the executor to control timing: a real thread pool, one that
 * runs inline, and one that merely holds its tasks. Continuations on a context object need the
 * event loop, which QTest::qWaitFor keeps turning.
 */
#include "core/concurrency/background.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QObject>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/errors.h"

namespace reelvane::concurrency {
namespace {

TEST(BackgroundWorkTest, WorksOnCopiesAndContinuesOnTheUiThread) {
    ThreadPoolExecutor executor;
    std::vector<int> notes{60, 62, 64};
    // Written by the worker and read by the test thread, hence atomic.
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
    // The context lives on the test's thread, so the continuation is delivered there by the event
    // loop and can write plain locals without a lock.
    future.then(&context, [&](int sum) {
        continuationThread = QThread::currentThread();
        seen = sum;
    });
    // Zero can stand for "not yet" because the expected sum is 286.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen != 0; }, 5000));
    EXPECT_EQ(seen, 60 + 62 + 64 + 100);
    EXPECT_NE(workerThread.load(), QCoreApplication::instance()->thread());
    EXPECT_EQ(continuationThread, QCoreApplication::instance()->thread());
}

TEST(BackgroundWorkTest, QueuedWorkLeavesQtsOwnPoolFree) {
    // Qt paints large fills in parts on its global pool and waits on the UI thread for them:
    // work queued by the program, far more than there are threads, must not hold those parts.
    ThreadPoolExecutor executor;
    // Starts with no permits, so each queued task blocks its thread until the test releases it.
    QSemaphore release;
    std::atomic<int> ran{0};
    // More than any pool sized by the thread count would run at once: 8 threads give 28 tasks.
    const int queued = 3 * QThread::idealThreadCount() + 4;
    for (int i = 0; i < queued; ++i) {
        executor.execute([&release, &ran] {
            release.acquire();
            ++ran;
        });
    }
    QSemaphore painted;
    QThreadPool::globalInstance()->start([&painted] { painted.release(); });
    // The outcome is kept rather than asserted here, because the blocked tasks refer to locals of
    // this test and must be released and finished before it returns.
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
    // Waiting rethrows what the worker threw, with its type preserved.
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

TEST(RunChunksTest, RunsEveryChunkOnceSideBySideAndRaisesAFailureAfterAll) {
    ThreadPoolExecutor executor;
    constexpr std::size_t kChunks = 64;
    // Built at its final size, since atomics can be neither copied nor moved; the counts start at
    // zero.
    std::vector<std::atomic<int>> runs(kChunks);
    std::mutex threadsSeen;
    std::set<QThread*> threads;
    runChunks(executor, kChunks, 3, [&](std::size_t chunk) {
        ++runs[chunk];
        // Gives the helpers time to start; with instant chunks one thread could take all 64 before
        // another woke up.
        QThread::usleep(500);
        std::lock_guard lock(threadsSeen);
        threads.insert(QThread::currentThread());
    });
    for (std::size_t i = 0; i < kChunks; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    if (QThread::idealThreadCount() > 1) {
        EXPECT_GT(threads.size(), 1u);
    }

    std::atomic<int> ran{0};
    EXPECT_THROW(runChunks(executor, 10, 3,
                           [&](std::size_t chunk) {
                               ++ran;
                               if (chunk == 2) throw FormatException("chunk 2");
                           }),
                 FormatException);
    // The failure of chunk 2 does not cancel the others: all 10 run, and the exception is raised
    // afterwards.
    EXPECT_EQ(ran.load(), 10);
}

// A helper that never gets a thread (a full pool, a one-thread executor busy with the caller)
// leaves its share to the caller, which does not wait for it.
TEST(RunChunksTest, TheCallerRunsWhatNoHelperTook) {
    std::vector<std::function<void()>> held;
    struct Holding : Executor {
        std::vector<std::function<void()>>& held;
        explicit Holding(std::vector<std::function<void()>>& into) : held(into) {}
        void execute(std::function<void()> work) override { held.push_back(std::move(work)); }
    } holding(held);
    std::vector<int> runs(5, 0);
    // Four helpers are asked for and none starts, so the caller runs all five chunks itself. The
    // held tasks outlive this call, so what they look at when run later must not lie on its stack.
    runChunks(holding, runs.size(), 4, [&runs](std::size_t chunk) { ++runs[chunk]; });
    EXPECT_EQ(runs, std::vector<int>(5, 1));
    EXPECT_EQ(held.size(), 4u);
    for (auto& task : held) task();  // late helpers find nothing left
    EXPECT_EQ(runs, std::vector<int>(5, 1));
}

}  // namespace
}  // namespace reelvane::concurrency
