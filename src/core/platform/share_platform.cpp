/*
 * Keeps the process-wide share platform in one owning pointer that is never left null: taking it
 * out or installing null puts the unavailable one in its place, so a share request always has a
 * receiver.
 */
#include "core/platform/share_platform.h"

#include <QFileInfo>

#include <utility>

namespace reelvane::platform {

namespace {

// Created at first use, so it does not depend on the order of static initialisation.
std::unique_ptr<SharePlatform>& installed() {
    static std::unique_ptr<SharePlatform> platform = std::make_unique<UnavailableSharePlatform>();
    return platform;
}

}  // namespace

QString ShareFile::fileName() const { return name.isEmpty() ? QFileInfo(path).fileName() : name; }

SharePlatform& SharePlatform::instance() { return *installed(); }

std::unique_ptr<SharePlatform> SharePlatform::takeInstance() {
    return std::exchange(installed(), std::make_unique<UnavailableSharePlatform>());
}

// Destroys the previous platform, so references obtained earlier from instance() must not be used
// afterwards.
void SharePlatform::setInstance(std::unique_ptr<SharePlatform> platform) {
    installed() = platform ? std::move(platform) : std::make_unique<UnavailableSharePlatform>();
}

QFuture<ShareResult> UnavailableSharePlatform::share(const ShareRequest&) {
    return QtFuture::makeReadyFuture(ShareResult{ShareResult::Status::unavailable, QString()});
}

}  // namespace reelvane::platform
