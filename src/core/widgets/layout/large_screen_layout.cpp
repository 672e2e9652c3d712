/*
 * Derives sheet widths and the landscape choice from the sizes passed in, and keeps one
 * process-wide flag that stays false until the host's answer is stored.
 */
#include "core/widgets/layout/large_screen_layout.h"

#include "core/platform/files_channel.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace reelvane::widgets {
namespace {

// Atomic, so the answer may be stored on one thread and read on another.
std::atomic<bool>& hostFlag() {
    static std::atomic<bool> value{false};
    return value;
}

}  // namespace

QFuture<void> LargeScreenLayout::initializeHost(platform::FilesChannel& files) {
    return files.isIOSAppOnMac().then([](bool answer) { hostFlag().store(answer); });
}

bool LargeScreenLayout::runsAsIOSAppOnMac() { return hostFlag().load(); }

bool LargeScreenLayout::isLargeScreen(QSize) { return true; }

bool LargeScreenLayout::isPadLandscape(QSize window) {
    return isLargeScreen(window) && window.width() > window.height();
}

int LargeScreenLayout::sheetConstraints(QSize window, QMargins safeArea) {
    const int limit = window.width() > window.height() ? 800 : 640;
    // Without a safe area, 1200 × 800 gives 1168, cut to 800; 600 × 900 gives 568; a width below
    // 32 gives 0.
    return std::clamp(window.width() - safeArea.left() - safeArea.right() - 32, 0, limit);
}

double LargeScreenLayout::contentWidth(QSize, bool, bool) {
    return std::numeric_limits<double>::infinity();
}

}  // namespace reelvane::widgets
