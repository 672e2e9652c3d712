// The one line under the home shell's page: the playback error or notice, a failed save with
// its retry button, or the newest warning, shown for a few seconds after it changes.
#pragma once

#include "core/widgets/notices/expiring_notice.h"

class QLabel;
class QToolButton;

namespace reelvane::state {
class AppState;
}

namespace reelvane::widgets {
class ElidedLabel;
}

namespace reelvane::home {

/// An `ExpiringNotice` over a row 22 high: the text through `runtimeMessage`, one line cut with
/// an ellipsis, in the error colour when the playback reports an error or a save failed; while
/// a save failed, the retry button (icon 17, 28 × 22, "home-status-retry") that asks the state
/// to write everything again. Its token is (text, error, save failed, the count of failed writes
/// while one failed), so each failed write shows the line again; an error shows for 5 seconds,
/// anything else for 3; no text, no line.
class HomeStatusLine : public widgets::ExpiringNotice {
    Q_OBJECT

public:
    static constexpr int rowHeight = 22;

    HomeStatusLine(state::AppState& state, concurrency::TimerSource* timers = nullptr,
                   QWidget* parent = nullptr);

    /// Reads the state again.
    void refresh();

    /// The text as chosen (before it is cut); empty when there is none.
    QString text() const { return text_; }
    bool isError() const { return error_; }
    QLabel* label() const;
    QToolButton* retryButton() const { return retry_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    state::AppState& state_;
    widgets::ElidedLabel* label_ = nullptr;
    QToolButton* retry_ = nullptr;
    QString text_;
    bool error_ = false;
    bool saveFailed_ = false;
    int saveFailures_ = 0;
    bool shownOnce_ = false;
};

}  // namespace reelvane::home
