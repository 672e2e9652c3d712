/*
 * Wraps one line edit in a dialog route, pushes it on the stack found from the caller's widget and
 * turns the route's untyped result into an optional string. The actions and the continuation share
 * one convention: finishing without a value means no name.
 */
#include "core/widgets/dialogs/request_name.h"

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route_stack.h"

#include <QLineEdit>
#include <QPushButton>

namespace reelvane::widgets {

QFuture<std::optional<QString>> requestName(QWidget* context, const QString& title,
                                            const QString& initialText) {
    RouteStack* stack = RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the name entry's page");
    auto* field = new QLineEdit(initialText);
    field->setObjectName(QStringLiteral("request-name-field"));
    field->setFont(theme::AppTheme::of(context).text().bodyLarge.font());
    auto* route = new DialogRoute(title, field);
    route->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text, [route] { route->finish(); })
        ->setObjectName(QStringLiteral("request-name-cancel"));
    // Return in the field reaches the dialog, which runs this filled action.
    route
        ->addAction(l10n::tr(u"保存"), theme::ButtonVariant::filled,
                    [route, field] {
                        // A text of blanks only trims to empty, so the press does nothing and the
                        // dialog stays open.
                        const QString name = field->text().trimmed();
                        if (!name.isEmpty()) route->finish(name);
                    })
        ->setObjectName(QStringLiteral("request-name-save"));
    route->setInitialFocus(field);
    return stack->push(route).then([](const QVariant& value) -> std::optional<QString> {
        // Tested first because toString() would turn a close without a value into an empty name.
        if (!value.isValid()) return std::nullopt;
        return value.toString();
    });
}

}  // namespace reelvane::widgets
