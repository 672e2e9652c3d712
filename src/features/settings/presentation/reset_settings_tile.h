// The last row of the information page: after a confirmation it puts every setting back to its
// factory value, keeping the player's collections, ratings and imported scores.
#pragma once

#include <QFuture>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class SettingsListTile;
}

namespace reelvane::settings {

/// "重置设置" in bold in the error colour ("reset-settings"). Activated, it asks
/// ("reset-settings-dialog"), then resets through the state; while that runs the row shows a
/// 20 × 20 progress indicator and is disabled, as it is while the state reports a reset. A
/// reset that succeeded closes every sheet and dialog down to the home shell and shows
/// "设置已重置"; one that failed shows "重置失败，请重试".
class ResetSettingsTile : public QWidget {
    Q_OBJECT

public:
    explicit ResetSettingsTile(state::AppState& state, QWidget* parent = nullptr);

    /// The dialog, then the reset. Completes when both have ended.
    QFuture<void> confirm();
    bool busy() const { return busy_; }
    widgets::SettingsListTile* row() const { return row_; }

private:
    void refresh();

    state::AppState& state_;
    bool busy_ = false;
    widgets::SettingsListTile* row_ = nullptr;
    QWidget* chevron_ = nullptr;
    QProgressBar* progress_ = nullptr;

    friend class ResetSettingsFlow;
};

}  // namespace reelvane::settings
