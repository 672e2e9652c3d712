#include "core/platform/package_info.h"

#include "core/foundation/build_info.h"

namespace reelvane::platform {

QFuture<PackageInfo> PackageInfo::fromPlatform() {
    // The build writes both into the program: the lookup cannot fail and never waits.
    static const QFuture<PackageInfo> lookup = QtFuture::makeReadyFuture(
        PackageInfo{QString::fromLatin1(build::kVersion), QString::fromLatin1(build::kBuildNumber)});
    return lookup;
}

PackageInfo PackageInfo::unknown() {
    return {QStringLiteral("unknown"), QStringLiteral("unknown")};
}

}  // namespace reelvane::platform
