/*
 * Stores menu settings as dynamic properties on widgets and finds them again by walking up the
 * parents from the widget that asks. The nearest widget carrying the property decides, so an inner
 * scope overrides an outer one.
 */
#include "core/widgets/menus/menu_scopes.h"

#include "core/widgets/routes/modal_sheet_route.h"

#include <QVariant>

namespace reelvane::widgets {
namespace {

const char* const kCompactProperty = "reelvaneMenuCompact";
const char* const kSheetScopeProperty = "reelvaneSheetMenuScope";

}  // namespace

void AppMenuLayoutScope::setCompact(QWidget* widget, bool compact) {
    widget->setProperty(kCompactProperty, compact);
}

bool AppMenuLayoutScope::compactOf(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(kCompactProperty);
        // A stored false is still a valid value and ends the walk; only a property that was never
        // set is passed over.
        if (value.isValid()) return value.toBool();
    }
    return true;
}

AppSheetMenuScope::AppSheetMenuScope(QWidget* body, ModalSheetRoute* route, bool enableDrag)
    : QObject(body), body_(body), route_(route), enableDrag_(enableDrag) {}

AppSheetMenuScope* AppSheetMenuScope::attach(QWidget* body, ModalSheetRoute* route,
                                             bool enableDrag) {
    auto* scope = new AppSheetMenuScope(body, route, enableDrag);
    // Stored as a plain `QObject` pointer, which `of` casts back. The body is also the scope's
    // parent, so both go together.
    body->setProperty(kSheetScopeProperty, QVariant::fromValue<QObject*>(scope));
    return scope;
}

AppSheetMenuScope* AppSheetMenuScope::of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(kSheetScopeProperty);
        if (value.isValid()) return qobject_cast<AppSheetMenuScope*>(value.value<QObject*>());
    }
    return nullptr;
}

ModalSheetRoute* AppSheetMenuScope::route() const {
    // Null once the route has been destroyed, as the guarded pointer clears itself.
    return qobject_cast<ModalSheetRoute*>(route_.data());
}

void AppSheetMenuScope::update(QWidget* dismissTarget, bool landscape) {
    // Repeated calls with the same state emit nothing.
    if (dismissTarget_ == dismissTarget && landscape_ == landscape) return;
    dismissTarget_ = dismissTarget;
    landscape_ = landscape;
    emit changed();
}

}  // namespace reelvane::widgets
