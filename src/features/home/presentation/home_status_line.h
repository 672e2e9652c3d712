// The one line under the home shell's page: the playback error or notice, a failed save with
// its retry button, or the newest warning not yet dismissed. Only the playback notice passes
// after a few seconds; an error or a warning stays until the user dismisses it or its cause is
// gone, and a failed save until a write succeeds, above an open sheet too.
#pragma once

#include "core/state/state_health.h"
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
/// while one failed), so each failed write shows the line again; no text, no line.
///
/// Only the playback notice passes (3 seconds, then the line shows what lies under it). A
/// playback error stays until dismissed ("home-status-dismiss") or the controller clears it; a
/// failed write until a later write succeeds. Warnings stay until dismissed: the line shows the
/// newest and, with "home-status-details" (which reads how many there are), opens the list of
/// every one of them in full (`showWarningsDialog`).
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
    QToolButton* detailsButton() const { return details_; }
    QToolButton* dismissButton() const { return dismiss_; }
    /// What the line shows now.
    state::StatusLine::Kind kind() const { return line_.kind; }
    /// The same line is drawn over the sheet that covers this one: this one keeps its place
    /// but draws nothing, so the page under the sheet does not show it a second time.
    void setCovered(bool covered);
    /// The page on screen (practice, player) tells a playback failure over its own controls:
    /// the line leaves it to the page and shows what lies under it.
    void setPlaybackFailureOnPage(bool onPage);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    void dismissLine();

    state::AppState& state_;
    QWidget* row_ = nullptr;
    widgets::ElidedLabel* label_ = nullptr;
    QToolButton* details_ = nullptr;
    QToolButton* dismiss_ = nullptr;
    QToolButton* retry_ = nullptr;
    state::StatusLine line_;
    state::StatusLineSeen seen_;
    bool covered_ = false;
    bool playbackFailureOnPage_ = false;
    QString text_;
    bool error_ = false;
    bool saveFailed_ = false;
    int saveFailures_ = 0;
    bool shownOnce_ = false;
};

/// The failed-save line where the shell's own line cannot be seen: over an open sheet or
/// dialog, or in the practice focus view. A row 22 high with the failed-save text
/// ("home-status-overlay-text") and the retry button ("home-status-overlay-retry") in the
/// surface colour, across the foot of `window` (the widget that holds the route stack), above
/// its routes, and above the window's transient notice while one shows. Shown while a write
/// failed and the shell says its line is covered; the owner calls `refresh` when either may
/// have changed. UI thread only.
class HomeStatusOverlay : public QWidget {
    Q_OBJECT

public:
    HomeStatusOverlay(state::AppState& state, QWidget* window);

    /// Whether the shell's own line is out of sight now.
    void setCovered(bool covered);
    /// Reads the state again; shows, places and raises the line, or hides it.
    void refresh();

    QLabel* label() const;
    QToolButton* retryButton() const { return retry_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyLook();
    void place();

    state::AppState& state_;
    QWidget* window_ = nullptr;
    widgets::ElidedLabel* label_ = nullptr;
    QToolButton* retry_ = nullptr;
    bool covered_ = false;
};

}  // namespace reelvane::home
