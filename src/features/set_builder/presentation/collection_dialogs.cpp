/*
 * Builds the small dialogs and the notice shared by the collection screens. Each dialog wraps a
 * message label in a new route, wires its buttons to finish that route, and pushes it on the stack
 * found from the context; the future chained on the push turns the route's result into the
 * caller's answer. A dialog without a stack throws, while the notice is dropped without its host.
 */
#include "features/set_builder/presentation/collection_dialogs.h"

#include <QLabel>
#include <QPushButton>

#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"

namespace reelvane::set_builder {

namespace {

// Plain text format shows set or list names holding markup characters literally, where Qt's
// automatic detection could render them as rich text.
QLabel* messageLabel(QWidget* context, const QString& message) {
    auto* body = new QLabel(message);
    body->setObjectName(QStringLiteral("collection-question-message"));
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    body->setFont(theme::AppTheme::of(context).text().bodyMedium.font());
    return body;
}

}  // namespace

QFuture<bool> askCollectionQuestion(QWidget* context, const CollectionQuestion& question) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    // Tested before the route and its label are allocated, so the throw leaves nothing behind.
    if (stack == nullptr) throw StateError("No route stack encloses the collection question");
    auto* route = new widgets::DialogRoute(question.title, messageLabel(context, question.message));
    route->setObjectName(QStringLiteral("collection-question"));
    route
        ->addAction(l10n::tr(u"取消"), theme::ButtonVariant::text,
                    [route] { route->finish(false); })
        ->setObjectName(question.cancelKey);
    route
        ->addAction(question.confirm, theme::ButtonVariant::filled,
                    [route] { route->finish(true); })
        ->setObjectName(question.confirmKey);
    // Only a valid result that reads as true is a yes; a route that ends without a value counts as
    // a refusal.
    return stack->push(route).then(
        [](const QVariant& value) { return value.isValid() && value.toBool(); });
}

QFuture<void> showCollectionMessage(QWidget* context, const QString& title,
                                    const QString& message, const QString& key) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the collection message");
    auto* route = new widgets::DialogRoute(title, messageLabel(context, message));
    // One key names both widgets: "x" gives the route "x" and its button "x-ok".
    route->setObjectName(key);
    route->addAction(l10n::tr(u"确定"), theme::ButtonVariant::filled, [route] { route->finish(); })
        ->setObjectName(key + QStringLiteral("-ok"));
    return stack->push(route).then([](const QVariant&) {});
}

// Null is accepted and means not shown.
bool routeShown(const widgets::Route* route) {
    return route != nullptr && route->stack() != nullptr;
}

void showSetLimitNotice(QWidget* context) {
    widgets::NoticeHost* host = widgets::NoticeHost::of(context);
    if (host == nullptr) return;
    widgets::AppSnackBar notice;
    notice.text = l10n::tr(u"一个组曲最多9首曲子");
    notice.duration = widgets::NoticeDuration::fiveSeconds;
    host->show(std::move(notice));
}

}  // namespace reelvane::set_builder
