/*
 * Builds a dialog with two buttons and turns the value it finishes with into a bool. A missing
 * route stack throws at the call itself, before any widget is created, and not through the future.
 */
#include "core/widgets/dialogs/confirm_action.h"

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"

#include <QLabel>
#include <QPushButton>

namespace reelvane::widgets {

QFuture<bool> confirmAction(QWidget* context, const QString& title, const QString& message) {
    RouteStack* stack = RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the confirmation's page");
    auto* body = new QLabel;
    // A message containing something like `<b>` shows those characters instead of being read as
    // markup.
    body->setTextFormat(Qt::PlainText);
    body->setText(message);
    body->setObjectName(QStringLiteral("confirm-action-message"));
    body->setWordWrap(true);
    body->setFont(theme::AppTheme::of(context).text().bodyMedium.font());
    auto* route = new DialogRoute(title, body);
    route
        ->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text,
                    [route] { route->finish(false); })
        ->setObjectName(QStringLiteral("confirm-action-cancel"));
    route
        ->addAction(l10n::tr(u"确认"), theme::ButtonVariant::filled,
                    [route] { route->finish(true); })
        ->setObjectName(QStringLiteral("confirm-action-confirm"));
    // The buttons finish with false or true; a dialog dismissed without a value yields an invalid
    // QVariant, which counts as false.
    return stack->push(route).then(
        [](const QVariant& value) { return value.isValid() && value.toBool(); });
}

}  // namespace reelvane::widgets
