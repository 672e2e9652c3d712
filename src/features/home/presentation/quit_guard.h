// Asking to quit while a change could not be saved: the write is tried once more, and when it
// still fails the user chooses between staying (to free space and retry) and quitting knowing
// what is lost.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QVariant>

class QEvent;
class QWidget;

namespace reelvane::state {
class AppState;
}

namespace reelvane::widgets {
class DialogRoute;
}

namespace reelvane::home {

/// Watches the close of `root`'s window (its close button, Ctrl+Q) and the desktop session's
/// end. While the state holds a failed write (`saveError`) the close is held back: the state
/// writes everything again, and if that succeeds the window closes; if it fails, the dialog
/// "quit-unsaved-dialog" on the root's route stack says so and offers "留下" (filled, Return;
/// also Escape and a press beside it) and "退出并放弃更改" ("quit-unsaved-quit"), which
/// closes the window without asking again. Without a failed write the close goes through
/// untouched (and so does it where no route stack can hold the question). The end of the session is cancelled, when the session lets the program ask,
/// and the same question follows. A quit that closes no window (SIGTERM) is not watched.
/// A child of `root`; UI thread only.
class QuitGuard : public QObject {
    Q_OBJECT

public:
    QuitGuard(state::AppState& state, QWidget* root);

    /// Pushes the question on the route stack of `context`'s window; true when the user chose
    /// to quit, false or none to stay. Throws StateError when no route stack encloses `context`.
    static QFuture<QVariant> askUnsaved(QWidget* context, widgets::DialogRoute** shown = nullptr);

    /// Whether a retry or the question is under way.
    bool asking() const { return asking_; }
    /// The question while it is open, else null.
    widgets::DialogRoute* dialog() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Whether a quit now would lose a change that failed to save.
    bool unsaved() const;
    /// Retries the failed write; then closes the window or asks.
    void ask();
    void askAfterRetry();
    void quit();

    state::AppState& state_;
    QPointer<QWidget> root_;
    QPointer<QWidget> window_;
    QPointer<widgets::DialogRoute> dialog_;
    bool asking_ = false;
    bool allowed_ = false;
};

}  // namespace reelvane::home
