// The information and feedback page: the installed version, the release check, the licences,
// the web site, the feedback entry and the reset of every setting.
#pragma once

#include <QFuture>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/platform/package_info.h"
#include "features/feedback/domain/feedback_context.h"
#include "features/feedback/domain/musical_settings.h"
#include "features/settings/presentation/website_info_tile.h"

namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class SettingsListTile;
}

namespace reelvane::settings {

/// What the feedback page is given: the tune that plays or is paused, and the tempo and
/// instrumentation, each only when there is one.
struct FeedbackInputs {
    std::optional<feedback::FeedbackContext> context;
    std::optional<feedback::MusicalSettings> settings;
};

/// Reads them from the state: a tune and its display BPM only while playing or paused; the
/// name of the accompaniment profile the defaults link to, when one matches.
FeedbackInputs feedbackInputs(state::AppState& state);

/// The rows of the page that other features build, and what the page opens.
struct InformationOpeners {
    /// The release check's row, made with the installed release's check; unset: no such row.
    std::function<QWidget*(state::AppState& state)> checkForUpdatesTile;
    /// Opens the feedback page; unset: the feedback feature's own opener.
    std::function<void(QWidget* context, state::AppState& state, const FeedbackInputs& inputs)>
        feedback;
    /// Opens the web site; unset: the desktop's browser.
    WebsiteInfoTile::UrlLauncher launcher;
    /// The installed version and build; unset: `PackageInfo::fromPlatform()`.
    std::function<QFuture<platform::PackageInfo>()> packageInfo;
};

/// Heading "信息与反馈" over the rows, each two apart by a thin divider: "app-version-info", the
/// release check (when given), "tune-source-notice", the web site, "send-feedback-setting" and
/// the reset.
class InformationPage : public QWidget {
    Q_OBJECT

public:
    InformationPage(state::AppState& state, InformationOpeners openers = {},
                    QWidget* parent = nullptr);

    /// The version row's subtitle as shown now.
    QString versionText() const;
    /// The feedback row's action.
    void openFeedback();
    /// The licences row's action.
    void openLicenses();

private:
    state::AppState& state_;
    InformationOpeners openers_;
    widgets::SettingsListTile* version_ = nullptr;
};

/// Opens the information page as a settings sub-page over `context`'s window.
void openInformationPage(QWidget* context, state::AppState& state,
                         InformationOpeners openers = {});

}  // namespace reelvane::settings
