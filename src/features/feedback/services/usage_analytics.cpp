/*
 * Reports that this platform has no usage-statistics service, and gives an empty consent hook for
 * a null service but throws for any other.
 */
#include "features/feedback/services/usage_analytics.h"

#include "core/foundation/errors.h"

namespace reelvane::feedback {

std::shared_ptr<UsageAnalytics> usageAnalyticsForPlatform() { return nullptr; }

std::function<QFuture<void>(QWidget* context)> usageConsentHook(
    const std::shared_ptr<UsageAnalytics>& service) {
    if (!service) return {};
    throw StateError("This build has no usage-statistics consent dialog");
}

}  // namespace reelvane::feedback
