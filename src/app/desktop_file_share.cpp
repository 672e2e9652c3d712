/*
 * Turns a share request into a save through the file channel, and swaps this platform in and out
 * of the process-wide slot. The platform it displaces travels with it as the fallback, so
 * uninstalling puts that same object back.
 */
#include "app/desktop_file_share.h"

#include <exception>

#include "channels/binary_messenger.h"
#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"

namespace reelvane::app {

using platform::ShareResult;

DesktopFileShare::DesktopFileShare(channels::BinaryMessenger& messenger,
                                   std::unique_ptr<platform::SharePlatform> fallback)
    : files_(messenger),
      fallback_(fallback ? std::move(fallback)
                         : std::make_unique<platform::UnavailableSharePlatform>()) {}

QFuture<ShareResult> DesktopFileShare::share(const platform::ShareRequest& request) {
    if (request.files.isEmpty()) return fallback_->share(request);
    if (request.files.size() > 1) {
        return concurrency::failedFuture<ShareResult>(
            std::make_exception_ptr(ArgumentError("Desktop export expects one generated file")));
    }
    const platform::ShareFile& file = request.files.front();
    // A failed save skips the continuation and its error reaches the caller. Launch::Sync adds no
    // thread change of its own.
    return files_.saveSharedFile(file.path, file.fileName())
        .then(QtFuture::Launch::Sync, [](const platform::SharedFileSaveResult& saved) {
            if (saved.status == platform::SharedFileSaveResult::Status::dismissed)
                return ShareResult{ShareResult::Status::dismissed, QString()};
            return ShareResult{ShareResult::Status::success, saved.rawValue};
        });
}

void installDesktopFileShare(channels::BinaryMessenger& messenger) {
    // Taking the current platform out first moves its ownership here, so setInstance cannot
    // destroy it.
    std::unique_ptr<platform::SharePlatform> current = platform::SharePlatform::takeInstance();
    platform::SharePlatform::setInstance(
        std::make_unique<DesktopFileShare>(messenger, std::move(current)));
}

void uninstallDesktopFileShare() {
    // A platform that someone else installed since is left in place. The fallback is moved out
    // before setInstance replaces its holder.
    auto* desktop = dynamic_cast<DesktopFileShare*>(&platform::SharePlatform::instance());
    if (desktop != nullptr) platform::SharePlatform::setInstance(desktop->releaseFallback());
}

}  // namespace reelvane::app
