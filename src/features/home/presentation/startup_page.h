// The first screen: the logo, the start-up load's progress, and after a failed load the fixed
// error text with Retry. It carries its own texts in the five interface languages.
#pragma once

#include <QFuture>
#include <QWidget>

#include "core/platform/package_info.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace reelvane::platform {
class AssetBundle;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::home {

/// The page's texts in the language of `locale`: Traditional Chinese for Chinese of Taiwan or
/// Hong Kong (or in the traditional script), English for any language outside the five.
struct StartupTexts {
    QString loading;
    QString error;
    QString retry;

    static StartupTexts forLocale(const QLocale& locale);
};

class StartupPage : public QWidget {
    Q_OBJECT

public:
    static constexpr QRgb kBackground = 0xFF081B27;
    static constexpr QRgb kAccent = 0xFF19C2E8;
    static constexpr const char* kLogoKey = "assets/branding/reelvane-launch-logo.png";

    /// Shows `state`'s load, the logo from `assets` (none when null); the version line waits
    /// for `packageInfo` ("ReelVane" until then, and for good when it fails).
    StartupPage(state::AppState& state, platform::AssetBundle* assets, QWidget* parent = nullptr,
                         QFuture<platform::PackageInfo> packageInfo =
                             platform::PackageInfo::fromPlatform());

    /// The version line as shown now.
    QString versionText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyTexts();

    state::AppState& state_;
    QLabel* logo_ = nullptr;
    QStackedWidget* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* loading_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* version_ = nullptr;
    bool showedError_ = false;
};

}  // namespace reelvane::home
