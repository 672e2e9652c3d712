// A release of the program: version and build number, as the release check compares them and
// the preferences store them.
#pragma once

#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace reelvane::updates {

/// Four whole numbers, ordered major, minor, patch, build. Immutable.
class AppRelease {
public:
    constexpr AppRelease(int majorVersion, int minorVersion, int patchVersion, int build)
        : major_(majorVersion), minor_(minorVersion), patch_(patchVersion), build_(build) {}

    /// Exactly "major.minor.patch+build", each part one to nine ASCII digits, nothing around
    /// it; none for anything else.
    static std::optional<AppRelease> parse(QStringView text);
    /// The running release from the package's version text ("1.0.4", or "1.0.4.270" with the
    /// build as a fourth part) and build-number text ("270"). The build number wins over a
    /// fourth part; none when neither gives a build or a part is out of range.
    static std::optional<AppRelease> installed(const QString& versionText,
                                               const QString& buildNumberText);

    int majorVersion() const { return major_; }
    int minorVersion() const { return minor_; }
    int patchVersion() const { return patch_; }
    int build() const { return build_; }

    /// "1.0.4"
    QString version() const;
    /// "1.0.4 (270)"
    QString label() const;
    /// "1.0.4+270", the form `parse` reads.
    QString storage() const;

    /// Major, then minor, then patch, then build.
    auto operator<=>(const AppRelease&) const = default;
    bool operator==(const AppRelease&) const = default;

private:
    int major_;
    int minor_;
    int patch_;
    int build_;
};

}  // namespace reelvane::updates
