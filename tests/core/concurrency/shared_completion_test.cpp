/*
 * Exercises SharedCompletion, a result that is settled once and handed to any number of waiters,
 * each with its own future. Copies share one state, so completing one settles the futures taken
 * from another, whether they were taken before or after.
 */
#include "core/concurrency/shared_completion.h"

#include "core/foundation/errors.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace reelvane::concurrency {
namespace {

TEST(SharedCompletionTest, EveryWaiterGetsTheOneResultOnAFutureOfItsOwn) {
    SharedCompletion<std::shared_ptr<const std::string>> completion;
    const SharedCompletion copy = completion;
    auto early = completion.future();
    int continued = 0;
    // With Launch::Sync the continuation runs inside the completing call, so no event loop is
    // needed here.
    auto chained = copy.future().then(QtFuture::Launch::Sync,
                                      [&continued](std::shared_ptr<const std::string> value) {
                                          ++continued;
                                          return *value;
                                      });
    EXPECT_FALSE(early.isFinished());
    const auto value = std::make_shared<const std::string>("map");
    completion.complete(value);
    completion.complete(std::make_shared<const std::string>("later"));  // settles once
    EXPECT_EQ(early.result(), value);
    EXPECT_EQ(chained.result(), "map");
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(completion.future().result(), value);  // after settling, at once
    EXPECT_TRUE(copy == completion);
    // Equality means sharing the same state, so two fresh completions differ although both are
    // empty.
    EXPECT_FALSE(SharedCompletion<int>() == SharedCompletion<int>());
}

TEST(SharedCompletionTest, CarriesTheSourceErrorToEveryWaiter) {
    QPromise<int> source;
    source.start();
    // Wrapped while the source is still running; the error set later has to pass through to the
    // earlier and the later waiter alike.
    const auto completion = SharedCompletion<int>::from(source.future());
    auto first = completion.future();
    source.setException(std::make_exception_ptr(StateError("load failed")));
    source.finish();
    EXPECT_THROW(first.result(), StateError);
    EXPECT_THROW(completion.future().result(), StateError);

    EXPECT_EQ(SharedCompletion<int>::from(QtFuture::makeReadyFuture(7)).future().result(), 7);
}

}  // namespace
}  // namespace reelvane::concurrency
