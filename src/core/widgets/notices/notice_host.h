// The window's presenter of transient notices: one at a time, at the foot of the window above
// the routes, the rest waiting in turn.
#pragma once

#include "core/widgets/notices/app_snack_bar.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>
#include <optional>

class QWidget;

namespace reelvane::concurrency {
class Timer;
class TimerSource;
}  // namespace reelvane::concurrency

namespace reelvane::widgets {

class NoticeBar;

/// One per window. Shows a notice as a one-line bar across the foot of the window in the
/// inverse-surface colours, announces it to accessibility, and ends it after its duration.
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

    /// Shows `notice` now, or once the notices before it have ended.
    void show(AppSnackBar notice);
    /// Ends the notice on screen at once; the next one waiting shows.
    void hideCurrent();

    /// The text on screen; none when no notice shows.
    std::optional<QString> currentText() const;
    int waiting() const { return static_cast<int>(queue_.size()); }
    /// The bar (hidden while no notice shows).
    QWidget* bar() const;

signals:
    /// A notice appeared or ended.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NoticeHost(QWidget* window, concurrency::TimerSource* timers);
    void present(AppSnackBar notice);
    void place();

    QPointer<QWidget> window_;
    std::unique_ptr<concurrency::TimerSource> ownTimers_;
    concurrency::TimerSource& timers_;
    NoticeBar* bar_ = nullptr;
    std::optional<AppSnackBar> current_;
    std::deque<AppSnackBar> queue_;
    std::unique_ptr<concurrency::Timer> timer_;
};

}  // namespace reelvane::widgets
