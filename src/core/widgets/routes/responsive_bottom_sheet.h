// Opens every modal sheet of the program: on the window's route stack, at the layout policy's
// width, in the theme of the page that opened it.
#pragma once

#include "core/foundation/errors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/modal_sheet_route.h"
#include "core/widgets/routes/route_handle.h"
#include "core/widgets/routes/route_stack.h"

#include <QFuture>
#include <QVariant>

#include <functional>
#include <optional>

namespace reelvane::widgets {

/// Pushes a `ModalSheetRoute` holding what `builder` makes onto the route stack of `context`'s
/// window. The future gives the value the sheet was closed with, none when it was dismissed.
/// Throws StateError when no enclosing widget has a route stack.
template <class T>
QFuture<std::optional<T>> showResponsiveBottomSheet(
    QWidget* context, const std::function<QWidget*(RouteHandle<T>)>& builder,
    SheetOptions options = {}) {
    RouteStack* stack = RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the sheet's page");
    auto* route = new ModalSheetRoute(std::move(options));
    // A page inside a themed subtree (the settings preview) hands its theme on; elsewhere the
    // sheet follows the installed theme.
    const theme::AppTheme pageTheme = theme::AppTheme::of(context);
    if (!(pageTheme == theme::AppTheme::current())) theme::ThemeScope::set(route, pageTheme);
    route->setContent(builder(RouteHandle<T>(route)));
    return stack->push(route).then([](const QVariant& value) -> std::optional<T> {
        if (!value.isValid()) return std::nullopt;
        return value.template value<T>();
    });
}

}  // namespace reelvane::widgets
