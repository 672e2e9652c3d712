/*
 * Checks that a SerialTaskQueue runs its tasks one after another and that a failing task does not
 * break the chain. Each failure reaches the callback as text; the two ways to enqueue differ in
 * whether the returned future fails as well.
 */
#include "core/concurrency/serial_task_queue.h"

#include <QTest>
#include <gtest/gtest.h>

#include "core/concurrency/ui_task.h"

namespace reelvane::concurrency {
namespace {

TEST(SerialTaskQueueTest, AFallibleTaskFailsItsOwnFutureOnlyAndTheChainGoesOn) {
    QStringList failures;
    SerialTaskQueue queue({{}, [&failures](const QString& error) { failures << error; }});
    std::vector<int> order;
    QFuture<void> failing = queue.enqueueFallible([&order]() -> QFuture<void> {
        order.push_back(1);
        return failedFuture<void>(std::make_exception_ptr(StateError("disk full")));
    });
    QFuture<void> next = queue.enqueueFallible([&order] {
        order.push_back(2);
        return QtFuture::makeReadyFuture();
    });
    // Throws before there is a future at all. The queue treats this like a failed future, and with
    // plain enqueue the caller's future still succeeds.
    QFuture<void> plain = queue.enqueue([]() -> QFuture<void> { throw StateError("refused"); });
    // Taken after the last enqueue, so its end means that all three tasks have ended.
    QFuture<void> tail = queue.tail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tail.isFinished(); }, 2000));

    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_THROW(failing.waitForFinished(), StateError);
    EXPECT_NO_THROW(next.waitForFinished());
    EXPECT_NO_THROW(plain.waitForFinished());
    EXPECT_NO_THROW(tail.waitForFinished());
    EXPECT_EQ(failures, (QStringList{QStringLiteral("disk full"), QStringLiteral("refused")}));
}

}  // namespace
}  // namespace reelvane::concurrency
