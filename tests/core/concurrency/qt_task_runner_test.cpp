/*
 * Runs the Qt-backed runner, receiver, timers and channel futures against the real event loop.
 * Work is posted from a plain thread or from the main thread and has to arrive on the main thread
 * in posting order, once the loop turns inside QTest::qWaitFor. Whatever the callbacks touch is
 * therefore used on one thread and needs no lock. Destroying a runner drops what it has not yet
 * delivered.
 */
#include "core/concurrency/qt_task_runner.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "channels/in_process_messenger.h"
#include "core/concurrency/call_receiver.h"
#include "core/concurrency/channel_future.h"
#include "core/concurrency/timer_source.h"

namespace reelvane::concurrency {
namespace {

TEST(QtTaskRunnerTest, TasksFromAnyThreadRunInOrderOnTheMainThread) {
    QtTaskRunner runner;
    std::vector<int> order;
    bool allOnMain = true;
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) {
            runner.postTask([&, i] {
                allOnMain =
                    allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
                order.push_back(i);
            });
        }
    });
    // Joined before the loop turns, so posting must not wait for a task to run; all 50 are queued
    // by now.
    poster.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 50; }, 5000));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(allOnMain);
}

TEST(QtTaskRunnerTest, TasksStillQueuedAtDestructionAreDropped) {
    bool ran = false;
    {
        QtTaskRunner runner;
        runner.postTask([&] { ran = true; });
    }
    // Would deliver the task if it were still queued; the flag lies outside the runner's scope, so
    // it can still be read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// The worker stays busy while its calls run: under ThreadSanitizer only the receiver's marks
// order what it wrote before each post before the call that reads it.
TEST(CallReceiverTest, CallsPostedMidTaskRunInOrderOnItsThreadAndSeeWhatThePosterWrote) {
    CallReceiver receiver;
    std::vector<int> seen;
    bool allOnMain = true;
    std::atomic<bool> release{false};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            // A fresh block of 100 values for each post, so the call reads heap memory that the
            // worker wrote just before posting.
            auto value = std::make_shared<std::vector<int>>(100, i);
            receiver.post([&, value] {
                allOnMain =
                    allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
                seen.push_back(value->back());
            });
        }
        while (!release.load()) std::this_thread::yield();
    });
    // Kept and asserted after the join: leaving the test earlier would destroy a joinable
    // std::thread, which ends the process.
    const bool arrived = QTest::qWaitFor([&] { return seen.size() == 20; }, 5000);
    release.store(true);
    worker.join();
    ASSERT_TRUE(arrived);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(allOnMain);
}

TEST(ChannelFutureTest, AnswerArrivesAsAFutureContinuedOnTheUiThread) {
    QtTaskRunner runner;
    channels::InProcessMessenger messenger(runner);
    channels::MethodChannel pluginSide(messenger, "com.kestrow.reelvane/files");
    pluginSide.setMethodCallHandler(
        [](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            if (call.method() == "isIOSAppOnMac") {
                result->success(false);
            } else {
                result->notImplemented();
            }
        });
    // Same messenger and same channel name as the plugin side, which is how the calls reach its
    // handler.
    channels::MethodChannel appSide(messenger, "com.kestrow.reelvane/files");
    QObject context;
    std::vector<channels::MethodResponse> answers;
    invokeAsFuture(appSide, "isIOSAppOnMac").then(&context, [&](channels::MethodResponse r) {
        answers.push_back(std::move(r));
    });
    // The handler does not know this method, so the reply is NotImplemented; it still arrives as
    // an ordinary value of the future, not as an exception. The answers are expected in the order
    // of the calls.
    invokeAsFuture(appSide, "listSoundfonts").then(&context, [&](channels::MethodResponse r) {
        answers.push_back(std::move(r));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 5000));
    EXPECT_EQ(answers[0], channels::MethodResponse::success(false));
    EXPECT_EQ(answers[1].kind(), channels::MethodResponse::Kind::NotImplemented);
}

TEST(QtTimerSourceTest, SingleShotFiresOnceAndRepeatingUntilStopped) {
    QtTimerSource timers;
    int once = 0;
    int repeats = 0;
    // The handle is kept to the end of the test so that the timer stays alive.
    auto single = timers.startSingleShot(std::chrono::milliseconds(5), [&] { ++once; });
    auto repeating = timers.startRepeating(std::chrono::milliseconds(5), [&] { ++repeats; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return repeats >= 3; }, 5000));
    repeating->stop();
    const int stoppedAt = repeats;
    // Six periods of 5 ms, long enough for a timer that was not stopped to show itself.
    QTest::qWait(30);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeats, stoppedAt);
}

}  // namespace
}  // namespace reelvane::concurrency
