// The program's version and build number, as the header, the share files, the release check
// and the feedback page show them.
#pragma once

#include <QFuture>
#include <QString>

namespace reelvane::platform {

struct PackageInfo {
    QString version;      ///< "1.0.4"
    QString buildNumber;  ///< "270"

    /// The running program's, looked up once a process (later calls share the answer).
    static QFuture<PackageInfo> fromPlatform();
    /// The stand-in for tests: version and build number "unknown".
    static PackageInfo unknown();

    bool operator==(const PackageInfo&) const = default;
};

}  // namespace reelvane::platform
