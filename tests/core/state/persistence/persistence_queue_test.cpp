/*
 * Exercises the queue that runs persistence tasks one after another, first by itself and then
 * through the state that owns one. Tasks are enqueued as functions returning a future, and the
 * tests turn the event loop until that future finishes. The later tests follow the outcome of a
 * task into the health report, the status line and the notification count.
 */
#include "core/state/persistence/persistence_queue.h"

#include <gtest/gtest.h>
#include <QFuture>
#include <QPromise>

#include "core/foundation/errors.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::persistence_queue_tests {
namespace {

using testing::StateHarness;
using testing::waitFor;

// Collects the log lines written while it is alive.
class LogCapture {
public:
    LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    // Qt takes a plain function as its message handler, so the captured lines are static and
    // shared by all instances. They outlive a capture, which is why a test clears them before it
    // starts.
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        lines().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

TEST(PersistenceQueue, TasksRunInOrderFromTheEventLoopEachAfterThePreviousFinished) {
    QStringList events;
    PersistenceQueue queue({});
    // The promise stays open until the test finishes it, which holds the first task in the running
    // state for as long as needed.
    QPromise<void> first;
    queue.enqueue([&] {
        events.append("first started");
        first.start();
        return first.future();
    });
    QFuture<void> tail = queue.enqueue([&] {
        events.append("second started");
        return QtFuture::makeReadyFuture();
    });
    EXPECT_TRUE(events.isEmpty()) << "no task runs inside the enqueuing call";
    QCoreApplication::processEvents();
    // The loop turns again while the first task is unfinished, to give the second one a chance to
    // start too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(events, QStringList{"first started"});
    events.append("first finished");
    first.finish();
    ASSERT_TRUE(waitFor(tail));
    EXPECT_EQ(events, (QStringList{"first started", "first finished", "second started"}));
    EXPECT_TRUE(queue.tail().isFinished());
}

TEST(PersistenceQueue, AFailedTaskSetsSaveErrorLogsAndNotifiesOnceAndOnlyAFullWriteClearsIt) {
    StateHarness harness;
    LogCapture log;
    LogCapture::lines().clear();
    StateContext& context = harness.state->context();
    // The two tasks fail in different ways: this one throws while it is being called, the next
    // returns a future that already holds the exception. Both must end up in the same error
    // handling.
    context.enqueue([]() -> QFuture<void> { throw StateError("disk full"); });
    QFuture<void> failed = context.enqueue([] {
        return QtFuture::makeExceptionalFuture<void>(
            std::make_exception_ptr(StateError("still full")));
    });
    ASSERT_TRUE(waitFor(failed));
    // A QFuture that carries an exception also counts as cancelled, so this shows that the failure
    // was absorbed by the queue and not passed on to the caller.
    EXPECT_FALSE(failed.isCanceled());
    EXPECT_EQ(harness.state->health().saveError, QString("still full"));
    // One notification for each of the two failed tasks.
    EXPECT_EQ(harness.notifications, 2);
    EXPECT_TRUE(LogCapture::lines().contains("ReelVane persistence failed: disk full"));
    EXPECT_EQ(harness.state->statusLine(), (StatusLine{QString::fromUtf16(saveFailedText), true,
                                                       StatusLine::Kind::saveFailed, 0}));

    // A task that writes something else (a marker, a restore) leaves the error: the data it
    // was about is still unwritten.
    ASSERT_TRUE(waitFor(context.enqueue([] { return QtFuture::makeReadyFuture(); })));
    EXPECT_EQ(harness.state->health().saveError, QString("still full"));
    ASSERT_TRUE(waitFor(harness.state->persist()));
    EXPECT_FALSE(harness.state->health().saveError.has_value());
    EXPECT_EQ(harness.notifications, 3) << "the write that ends the failure tells the screens";
    ASSERT_TRUE(waitFor(harness.state->persist()));
    EXPECT_EQ(harness.notifications, 3) << "a success after a success does not notify";
}

TEST(PersistenceQueue, TwoPersistCallsWriteTwiceInOrder) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<testing::RecordingPreferenceStore>());
    harness.state->persist();
    harness.state->settings().page = 3;
    // The first future is dropped on purpose: tasks run in order, so the second one finishing
    // means that both writes are done. Two writes of the key show that the calls were not merged
    // into one.
    QFuture<void> second = harness.state->persist();
    ASSERT_TRUE(waitFor(second));
    EXPECT_EQ(store->writtenKeys().count("ui.page"), 2);
    EXPECT_EQ(store->getInt("ui.page"), 3);
}

TEST(PersistenceQueue, WithoutAStoreEveryWriterDoesNothingAndTheTaskSucceeds) {
    StateHarness harness;
    ASSERT_TRUE(waitFor(harness.state->persist()));
    EXPECT_FALSE(harness.state->health().saveError.has_value());
    EXPECT_TRUE(harness.repository->operations().isEmpty());
    EXPECT_EQ(harness.notifications, 0);
}

}  // namespace
}  // namespace reelvane::state::persistence_queue_tests
