// Usage statistics on this platform: there is no service. Nothing is counted, stored, shown or
// sent, and no consent is ever asked for.
#pragma once

#include <QFuture>

#include <functional>
#include <memory>

class QWidget;

namespace reelvane::feedback {

/// The consent-based usage-statistics service of platforms that have one. This build has
/// none, so the type is only named here for the callers that ask.
class UsageAnalytics;

/// The usage-statistics service of the platform the program runs on: none on Linux.
std::shared_ptr<UsageAnalytics> usageAnalyticsForPlatform();

/// The home shell's consent hook for `service`: none without a service (the shell then skips
/// it). A service cannot exist in this build; one would fail here loudly, since this build
/// has no consent dialog to show.
std::function<QFuture<void>(QWidget* context)> usageConsentHook(
    const std::shared_ptr<UsageAnalytics>& service);

}  // namespace reelvane::feedback
