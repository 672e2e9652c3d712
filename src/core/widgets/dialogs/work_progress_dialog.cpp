/*
 * Lets a caller wait on background work and opens a progress dialog only when the work outlasts a
 * delay. A self-deleting object watches the work's future; one timer opens the dialog and a second
 * keeps its bar current. The end of the work, the Cancel action and a dialog closed in another way
 * all lead to one ending step, which runs once, stops the timers, closes the dialog and then
 * finishes the caller's future.
 */
#include "core/widgets/dialogs/work_progress_dialog.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/concurrency/timer_source.h"
#include "core/concurrency/work_progress.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"

namespace reelvane::widgets {
namespace {

/// One wait: ends once, when the work ends or the user cancels, and then deletes itself.
class WorkWait : public QObject {
public:
    WorkWait(QWidget* context, QString title, std::shared_ptr<concurrency::WorkProgress> progress,
             QFuture<void> work, concurrency::TimerSource& timers,
             std::chrono::milliseconds showAfter)
        : QObject(context),
          context_(context),
          title_(std::move(title)),
          progress_(std::move(progress)),
          timers_(timers) {
        promise_.start();
        watcher_.setFuture(work);
        connect(&watcher_, &QFutureWatcherBase::finished, this, [this] { end(); });
        // Work that is already over needs no timer: the watcher still reports it from the event
        // loop and ends the wait.
        if (work.isFinished()) return;
        QPointer<WorkWait> self(this);
        showTimer_ = timers_.startSingleShot(showAfter, [self] {
            if (self) self->show();
        });
    }

    QFuture<void> future() { return promise_.future(); }

private:
    void show() {
        if (ended_ || context_.isNull()) return;
        RouteStack* stack = RouteStack::of(context_);
        if (stack == nullptr) return;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        bar_ = new QProgressBar(content);
        bar_->setObjectName(QStringLiteral("work-progress-bar"));
        bar_->setTextVisible(false);
        bar_->setFixedHeight(6);
        column->addWidget(bar_);
        count_ = dialogBodyText(QString(), QStringLiteral("work-progress-count"), context_);
        count_->setTextFormat(Qt::PlainText);
        column->addWidget(count_);
        auto* route = new DialogRoute(title_, content);
        route->setObjectName(QStringLiteral("work-progress-dialog"));
        route->setBarrierDismissible(false);
        QPointer<WorkWait> self(this);
        route->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text, [self] {
                 if (self) self->cancel();
             })
            ->setObjectName(QStringLiteral("work-progress-cancel"));
        route_ = route;
        // Fills the bar before the dialog is pushed, so it does not wait for the first timer tick.
        refresh();
        refreshTimer_ = timers_.startRepeating(kWorkDialogRefresh, [self] {
            if (self) self->refresh();
        });
        // Escape closes the dialog without a value: that is a cancel as well.
        stack->push(route).then(this, [self](const QVariant&) {
            if (self) self->cancel();
        });
    }

    void refresh() {
        if (bar_.isNull()) return;
        const int total = progress_->total();
        // Qt draws a range of 0 to 0 as a busy bar. With a total of 10 and 3 done, the range is 0
        // to 10, the value 3 and the count "3 / 10".
        if (total <= 0) {
            bar_->setRange(0, 0);
            count_->clear();
            return;
        }
        bar_->setRange(0, total);
        bar_->setValue(progress_->done());
        count_->setText(QString::number(progress_->done()) + QStringLiteral(" / ") +
                        QString::number(total));
    }

    void cancel() {
        if (ended_) return;
        // The flag is set before end() finishes the future, so a caller's continuation already
        // sees the cancellation.
        progress_->cancel();
        end();
    }

    void end() {
        if (ended_) return;
        // Set before the route is finished, because the route's continuation calls cancel();
        // without the flag, work that ended normally would be marked as cancelled.
        ended_ = true;
        showTimer_.reset();
        refreshTimer_.reset();
        if (!route_.isNull()) route_->finish();
        promise_.finish();
        // Deferred, since this can run inside a signal of watcher_, which is a member of this
        // object.
        deleteLater();
    }

    QPointer<QWidget> context_;
    QString title_;
    std::shared_ptr<concurrency::WorkProgress> progress_;
    // Held by reference: the timer source must outlive the wait.
    concurrency::TimerSource& timers_;
    QFutureWatcher<void> watcher_;
    QPromise<void> promise_;
    std::unique_ptr<concurrency::Timer> showTimer_;
    std::unique_ptr<concurrency::Timer> refreshTimer_;
    QPointer<DialogRoute> route_;
    QPointer<QProgressBar> bar_;
    QPointer<QLabel> count_;
    bool ended_ = false;
};

}  // namespace

QFuture<void> waitWithProgress(QWidget* context, const QString& title,
                               std::shared_ptr<concurrency::WorkProgress> progress,
                               QFuture<void> work, concurrency::TimerSource& timers,
                               std::chrono::milliseconds showAfter) {
    // Checked before the wait is created, so a throw leaves no object behind.
    if (context == nullptr || RouteStack::of(context) == nullptr)
        throw StateError("No route stack encloses the work's progress");
    auto* wait = new WorkWait(context, title, std::move(progress), std::move(work), timers,
                              showAfter);
    return wait->future();
}

}  // namespace reelvane::widgets
