// The version line under the product name: "v" and the program's version.
#pragma once

#include <QFuture>
#include <QWidget>

#include <optional>

#include "core/platform/package_info.h"

namespace reelvane::home {

/// One line in the theme's small body style (11, weight 500, the on-surface-variant colour),
/// cut with an ellipsis when the space is short; it may shrink to nothing. Named
/// "header-app-version".
class AppVersionText : public QWidget {
    Q_OBJECT

public:
    /// The version the build gives when nothing better is known.
    static constexpr const char* fallbackVersion = "1.0.0";

    /// Shows the version `packageInfo` answers; "1.0.0" until it does, and for good when it
    /// fails or knows no version.
    explicit AppVersionText(QWidget* parent = nullptr,
                            QFuture<platform::PackageInfo> packageInfo =
                                platform::PackageInfo::fromPlatform());

    /// The whole line, as it reads before any cut.
    QString text() const;
    /// "v" and the version, no prefix in Japanese; "1.0.0" for an unknown version.
    static QString versionLine(const std::optional<platform::PackageInfo>& info, bool japanese);
    /// The full form: the version line, " · ", the looked-up "构建", a blank and the build
    /// number; the version line alone while no build number is known.
    static QString fullLine(const std::optional<platform::PackageInfo>& info, bool japanese);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// Distance from the top of the line to its baseline.
    double ascent() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont lineFont() const;

    std::optional<platform::PackageInfo> info_;
};

}  // namespace reelvane::home
