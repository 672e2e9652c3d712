/*
 * Shows that a callback wrapped by GenerationCounter::guard runs just while its number is the
 * current one, so late answers to overtaken or cancelled requests vanish.
 */
#include "core/concurrency/generation_counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::concurrency {
namespace {

TEST(GenerationCounterTest, OnlyTheLatestRequestDelivers) {
    GenerationCounter counter;
    std::vector<int> delivered;
    const auto first = counter.next();
    auto deliverFirst = counter.guard(first, [&](int v) { delivered.push_back(v); });
    const auto second = counter.next();
    auto deliverSecond = counter.guard(second, [&](int v) { delivered.push_back(v); });

    deliverSecond(2);
    deliverFirst(1);  // overtaken: dropped
    EXPECT_EQ(delivered, std::vector<int>{2});
    EXPECT_FALSE(counter.isCurrent(first));
    EXPECT_TRUE(counter.isCurrent(second));

    // Moves the counter on without a new request, so even the latest guard, which has already
    // delivered once, goes silent.
    counter.invalidate();
    deliverSecond(3);  // a cancel overtakes it as well
    EXPECT_EQ(delivered, std::vector<int>{2});
    EXPECT_FALSE(counter.isCurrent(second));
}

}  // namespace
}  // namespace reelvane::concurrency
