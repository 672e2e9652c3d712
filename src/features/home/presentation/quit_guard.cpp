/*
 * Holds back a quit while the state has a recorded save error. A close event or a session's end
 * leads to ask, which retries the save; askAfterRetry then either closes the window or puts the
 * question, whose answer may close it. Two flags steer this: asking_ keeps a second request from
 * starting another retry or dialog, and allowed_ lets the guard's own close pass its own filter.
 */
#include "features/home/presentation/quit_guard.h"

#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"

namespace reelvane::home {

// The window is looked up once, here, so `root` must already sit in the window whose close is to
// be watched.
QuitGuard::QuitGuard(state::AppState& state, QWidget* root)
    : QObject(root), state_(state), root_(root), window_(root->window()) {
    setObjectName(QStringLiteral("quit-guard"));
    if (window_ != nullptr) window_->installEventFilter(this);
#if QT_CONFIG(sessionmanager)
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& session) {
            if (!unsaved()) return;
            // Only a session that lets the program ask may be held up; it ends otherwise.
            if (!session.allowsInteraction()) return;
            session.cancel();
            // Ends the interaction that allowsInteraction granted, so that the session manager
            // need not wait: the question comes later, after the asynchronous retry.
            session.release();
            ask();
        });
    }
#endif
}

widgets::DialogRoute* QuitGuard::dialog() const { return dialog_.data(); }

// Disposal is tested before health is read, so a disposed state never holds up a quit.
bool QuitGuard::unsaved() const {
    return !allowed_ && !state_.isDisposed() && state_.health().saveError.has_value();
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && unsaved()) {
        // Ignoring the event makes the close fail, and returning true keeps it from the window's
        // own handler. A further close while asking_ is set is swallowed the same way, without a
        // second dialog.
        event->ignore();
        ask();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QuitGuard::ask() {
    if (asking_) return;
    asking_ = true;
    QPointer<QuitGuard> self(this);
    // The chain's tail never fails; the outcome is the state's recorded error.
    state_.retrySave().then(this, [self] {
        if (self) self->askAfterRetry();
    });
}

void QuitGuard::askAfterRetry() {
    // The retry's outcome is read from saveError, not from the future. asking_ stays set from ask
    // until the question is answered or quit runs.
    if (state_.isDisposed() || !state_.health().saveError) {
        quit();
        return;
    }
    widgets::RouteStack* stack = root_ != nullptr ? widgets::RouteStack::of(root_) : nullptr;
    if (stack == nullptr) {
        // Nowhere to ask: the user's quit stands.
        qWarning("ReelVane quit with a change that could not be saved");
        quit();
        return;
    }
    widgets::DialogRoute* route = nullptr;
    QFuture<QVariant> answered = askUnsaved(root_, &route);
    dialog_ = route;
    QPointer<QuitGuard> self(this);
    // An invalid answer means the dialog closed without a choice and counts as staying, as does
    // false; only true quits. Clearing asking_ lets the next close start a new retry.
    answered.then(this, [self](const QVariant& answer) {
        if (!self) return;
        self->dialog_ = nullptr;
        self->asking_ = false;
        if (answer.isValid() && answer.toBool()) self->quit();
    });
}

QFuture<QVariant> QuitGuard::askUnsaved(QWidget* context, widgets::DialogRoute** shown) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    // askAfterRetry checks for a stack first, so this is for other callers.
    if (stack == nullptr) throw StateError("No route stack encloses the quit question");
    auto* route = new widgets::DialogRoute(
        l10n::tr(u"更改尚未保存"),
        widgets::dialogBodyText(
            l10n::tr(u"最近的更改仍然无法保存，可能是磁盘已满。现在退出，这些更改将会丢失。留下来可以先腾出空间，再点状态栏右侧的按钮重试保存。"),
            QStringLiteral("quit-unsaved-message"), context));
    route->setObjectName(QStringLiteral("quit-unsaved-dialog"));
    route->addAction(l10n::tr(u"退出并放弃更改"), theme::ButtonVariant::text,
                     [route] { route->finish(true); })
        ->setObjectName(QStringLiteral("quit-unsaved-quit"));
    QPushButton* stay = route->addAction(l10n::tr(u"留下"), theme::ButtonVariant::filled,
                                         [route] { route->finish(false); });
    stay->setObjectName(QStringLiteral("quit-unsaved-stay"));
    route->setInitialFocus(stay);
    // Handed out separately because the returned future carries only the answer, not the route.
    if (shown != nullptr) *shown = route;
    return stack->push(route);
}

void QuitGuard::quit() {
    asking_ = false;
    // Must be set before close(), which delivers the close event at once: with saveError still
    // recorded, eventFilter would otherwise hold back this close as well.
    allowed_ = true;
    if (window_ != nullptr) window_->close();
}

}  // namespace reelvane::home
