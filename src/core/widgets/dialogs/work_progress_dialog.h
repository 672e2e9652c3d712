// Waiting for background work behind a dialog with its progress and a Cancel.
#pragma once

#include <QFuture>
#include <QString>

#include <chrono>
#include <memory>

class QWidget;

namespace reelvane::concurrency {
class TimerSource;
class WorkProgress;
}  // namespace reelvane::concurrency

namespace reelvane::widgets {

/// How long work runs before its dialog opens: quick work shows none.
inline constexpr std::chrono::milliseconds kWorkDialogDelay{200};
/// How often the dialog's bar reads the work's progress.
inline constexpr std::chrono::milliseconds kWorkDialogRefresh{50};

/// Waits for `work`, which counts its steps on `progress`. Once it has run for `showAfter`, a
/// dialog ("work-progress-dialog") on `context`'s route stack shows `title`, a bar
/// ("work-progress-bar", busy while the work does not know its total) and "done / total"
/// ("work-progress-count"), refreshed from `timers`, with a Cancel action
/// ("work-progress-cancel"); Escape cancels too, a press beside the card does not. A cancel
/// sets `progress`'s flag and ends the wait at once: the work stops at its next step and its
/// result is left unread. The returned future finishes, never failing, once the work ended or
/// the user cancelled, and the dialog is closed by then; `progress->isCancelled()` tells which.
/// Fails when `context` has no route stack.
QFuture<void> waitWithProgress(QWidget* context, const QString& title,
                               std::shared_ptr<concurrency::WorkProgress> progress,
                               QFuture<void> work, concurrency::TimerSource& timers,
                               std::chrono::milliseconds showAfter = kWorkDialogDelay);

}  // namespace reelvane::widgets
