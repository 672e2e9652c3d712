// The desktop's share platform: a generated file is saved through the host's save dialog.
#pragma once

#include <memory>

#include "core/platform/files_channel.h"
#include "core/platform/share_platform.h"

namespace reelvane::channels {
class BinaryMessenger;
}

namespace reelvane::app {

/// Saves exactly one shared file through the file channel's "saveSharedFile"; a request
/// without files goes to the fallback unchanged.
class DesktopFileShare : public platform::SharePlatform {
public:
    DesktopFileShare(channels::BinaryMessenger& messenger,
                     std::unique_ptr<platform::SharePlatform> fallback);

    /// One file: success with the chosen path, or dismissed with an empty raw value; channel
    /// errors fail the future. Several files fail it with ArgumentError.
    QFuture<platform::ShareResult> share(const platform::ShareRequest& request) override;

    /// Hands the fallback back (when the desktop share is taken out again).
    std::unique_ptr<platform::SharePlatform> releaseFallback() { return std::move(fallback_); }

private:
    platform::FilesChannel files_;
    std::unique_ptr<platform::SharePlatform> fallback_;
};

/// Installs a `DesktopFileShare` around the share platform installed now.
void installDesktopFileShare(channels::BinaryMessenger& messenger);
/// Puts the platform it replaced back, when the installed one is a `DesktopFileShare`.
void uninstallDesktopFileShare();

}  // namespace reelvane::app
