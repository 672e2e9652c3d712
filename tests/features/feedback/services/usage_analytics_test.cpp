/*
 * Checks that this platform offers no usage analytics service and that a null service gives an
 * empty consent hook.
 */
#include "features/feedback/services/usage_analytics.h"

#include <gtest/gtest.h>

namespace reelvane::feedback {
namespace {

TEST(UsageAnalyticsTest, ThisPlatformHasNoServiceAndSoNoConsentHook) {
    EXPECT_EQ(usageAnalyticsForPlatform(), nullptr);
    EXPECT_FALSE(static_cast<bool>(usageConsentHook(usageAnalyticsForPlatform())));
}

}  // namespace
}  // namespace reelvane::feedback
