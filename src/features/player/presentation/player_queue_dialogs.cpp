/*
 * Asks for confirmation before the player queue is changed and acts on the answer. Each function
 * builds a dialog whose confirming action finishes with true, pushes it on the route stack around
 * the given widget and continues on the value that comes back. Removal and clearing change the
 * player in that continuation, while the repeat question only hands its answer to the caller. The
 * widget must stand inside a route stack, or the call throws before a dialog is built.
 */
#include "features/player/presentation/player_queue_dialogs.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/player/domain/player_queue.h"

namespace reelvane::player {

namespace {

// Throws instead of returning null, so the callers use the reference unchecked. They call it
// before allocating their route, so a throw leaves no dialog behind.
widgets::RouteStack& stackOf(QWidget* context) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the player queue");
    return *stack;
}

// An invalid value counts as a no, so a close that delivers nothing has the same effect as a
// cancel.
bool confirmed(const QVariant& value) { return value.isValid() && value.toBool(); }

}  // namespace

QFuture<void> confirmRemovePlayerItem(QWidget* context, state::AppState& state,
                                      const PlayerQueueBlock& block) {
    widgets::RouteStack& stack = stackOf(context);
    auto* route = new widgets::DialogRoute(
        l10n::tr(u"从队列移除"),
        widgets::dialogBodyText(
            l10n::AppLocalizations::current().confirmRemovePlayerItem(block.title()),
            QStringLiteral("player-item-removal-text"), context));
    route->setObjectName(QStringLiteral("player-item-removal-dialog"));
    route->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text, [route] { route->finish(); })
        ->setObjectName(QStringLiteral("cancel-player-item-removal"));
    QPushButton* confirm = route->addAction(l10n::tr(u"移除"), theme::ButtonVariant::filled,
                                            [route] { route->finish(true); });
    confirm->setObjectName(QStringLiteral("confirm-player-item-removal"));
    widgets::setDestructiveAction(confirm, context);
    // The page and the state may both be destroyed while the dialog is open, so the continuation
    // checks guarded pointers before it touches the player.
    QPointer<QWidget> page(context);
    QPointer<state::AppState> owner(&state);
    // The id is copied because the block is only a reference, which need not outlive the open
    // dialog.
    const QString id = block.id();
    return stack.push(route).then(context, [page, owner, id](const QVariant& value) {
        if (!confirmed(value) || page.isNull() || owner.isNull()) return;
        PlayerState& player = owner->player();
        const auto& queue = *player.playerQueue;
        // The index is resolved only now: a block that stood at index 2 when the question was
        // asked is found at 1 if one before it has gone since. When the id is no longer there,
        // nothing is removed.
        for (std::size_t i = 0; i < queue.size(); ++i) {
            if (queue[i].id() == id) {
                player.removePlayerBlock(static_cast<int>(i));
                // Leaves at once, as the loop's index and list reference belong to the queue
                // before the removal.
                return;
            }
        }
    });
}

QFuture<void> confirmClearPlayerQueue(QWidget* context, state::AppState& state) {
    widgets::RouteStack& stack = stackOf(context);
    auto* route = new widgets::DialogRoute(
        l10n::tr(u"清空队列"),
        widgets::dialogBodyText(l10n::AppLocalizations::current().confirmClearPlayerQueue(),
                                QStringLiteral("player-queue-clear-text"), context));
    route->setObjectName(QStringLiteral("player-queue-clear-dialog"));
    route->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text, [route] { route->finish(); })
        ->setObjectName(QStringLiteral("cancel-player-queue-clear"));
    route->addAction(l10n::tr(u"清空"), theme::ButtonVariant::filled,
                     [route] { route->finish(true); })
        ->setObjectName(QStringLiteral("confirm-player-queue-clear"));
    QPointer<QWidget> page(context);
    QPointer<state::AppState> owner(&state);
    return stack.push(route).then(context, [page, owner](const QVariant& value) {
        // There is no id to look up here: whatever the queue holds at the time of the answer is
        // cleared, including blocks added since the question.
        if (!confirmed(value) || page.isNull() || owner.isNull()) return;
        owner->player().clearPlayerQueue();
    });
}

QFuture<bool> confirmSetRepeats(QWidget* context, int count) {
    widgets::RouteStack& stack = stackOf(context);
    QString text = l10n::tr(u"将组曲内所有曲目的演奏次数改为{count}次，覆盖各曲原有设置。");
    // The number goes in after translation, so a translated text has to keep {count} literally; a
    // count of 3 gives "改为3次".
    text.replace(QStringLiteral("{count}"), QString::number(count));
    auto* route = new widgets::DialogRoute(
        l10n::tr(u"重复次数"),
        widgets::dialogBodyText(text, QStringLiteral("player-set-repeats-text"), context));
    route->setObjectName(QStringLiteral("player-set-repeats-confirmation"));
    route->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text, [route] { route->finish(); })
        ->setObjectName(QStringLiteral("cancel-player-set-repeats"));
    route->addAction(l10n::tr(u"确定"), theme::ButtonVariant::filled,
                     [route] { route->finish(true); })
        ->setObjectName(QStringLiteral("player-confirm-set-repeats"));
    return stack.push(route).then([](const QVariant& value) { return confirmed(value); });
}

}  // namespace reelvane::player
