// The window's presenter of notices, at the foot of the window above the routes: passing ones
// one at a time, the rest waiting in turn; those that stay until dismissed listed below them.
#pragma once

#include "core/widgets/notices/app_snack_bar.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace reelvane::concurrency {
class Timer;
class TimerSource;
}  // namespace reelvane::concurrency

namespace reelvane::widgets {

class NoticeBar;

/// One per window. Shows a notice as a bar across the foot of the window in the
/// inverse-surface colours and announces it to accessibility. A passing notice ends after its
/// duration, the next one waiting taking its place. A notice that stays until dismissed
/// (`AppSnackBar::staysUntilDismissed`) gets a bar of its own ("app-snack-bar-held") with a
/// close button ("app-snack-bar-dismiss"): several are listed, the oldest on top, none
/// replaced but by a later one of the same key; the passing notice shows above them.
/// UI thread only.
class NoticeHost : public QObject {
    Q_OBJECT

public:
    /// The host of `window`, made on the first call; `timers` (null: the event loop's) must
    /// outlive it.
    static NoticeHost* install(QWidget* window, concurrency::TimerSource* timers = nullptr);
    /// The host of the nearest enclosing widget that has one; null when none does.
    static NoticeHost* of(const QWidget* widget);

    ~NoticeHost() override;

    /// Shows `notice` now, or once the notices before it have ended; one that stays shows at
    /// once, in place of the one of its key.
    void show(AppSnackBar notice);
    /// Ends the passing notice on screen at once; the next one waiting shows.
    void hideCurrent();
    /// Ends the notice that stays under `key`, if any (the work was done after all).
    void dismiss(const QString& key);

    /// The passing notice on screen, else the newest that stays; none when no notice shows.
    std::optional<QString> currentText() const;
    /// The texts of the notices that stay, oldest first.
    QStringList heldTexts() const;
    int waiting() const { return static_cast<int>(queue_.size()); }
    /// The bar of passing notices (hidden while none shows).
    QWidget* bar() const;
    /// The top edge of the notices shown, in the window's coordinates (its height when none).
    int top() const;

signals:
    /// A notice appeared or ended.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NoticeHost(QWidget* window, concurrency::TimerSource* timers);
    void present(AppSnackBar notice);
    void place();
    void dismissBar(NoticeBar* bar);

    struct Held {
        AppSnackBar notice;
        NoticeBar* bar = nullptr;
    };

    QPointer<QWidget> window_;
    std::unique_ptr<concurrency::TimerSource> ownTimers_;
    concurrency::TimerSource& timers_;
    NoticeBar* bar_ = nullptr;
    std::optional<AppSnackBar> current_;
    std::deque<AppSnackBar> queue_;
    std::vector<Held> held_;
    std::unique_ptr<concurrency::Timer> timer_;
};

}  // namespace reelvane::widgets
