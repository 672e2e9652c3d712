#include "core/widgets/controls/wheel_focus_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace reelvane::widgets {
namespace {

/// A control that changes its value under the wheel; a scroll bar is the wheel's own.
bool takesWheel(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget) != nullptr) return false;
    return qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr;
}

/// The viewport of the nearest scroll area that holds `widget`, or null.
QWidget* scrollingViewport(const QWidget* widget) {
    for (QWidget* at = widget->parentWidget(); at != nullptr && !at->isWindow();
         at = at->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(at->parentWidget());
        if (area != nullptr && area->viewport() == at) return at;
    }
    return nullptr;
}

/// Passes a wheel meant for an unfocused control in a scrolling page on to the page.
class WheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!takesWheel(widget) || !WheelFocusGuard::passesWheelOn(widget)) return false;
        // Handed to the scroll area's viewport, where the page scrolls, as if the control were
        // not there.
        QWidget* viewport = scrollingViewport(widget);
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWheelEvent passed(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                           wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                           wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                           wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport, &passed);
        event->setAccepted(passed.isAccepted());
        return true;
    }
};

QPointer<WheelFilter>& installed() {
    static QPointer<WheelFilter> filter;
    return filter;
}

}  // namespace

void WheelFocusGuard::install() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || installed() != nullptr) return;
    installed() = new WheelFilter(application);
    application->installEventFilter(installed());
}

bool WheelFocusGuard::passesWheelOn(const QWidget* control) {
    return control != nullptr && !control->hasFocus() && scrollingViewport(control) != nullptr;
}

}  // namespace reelvane::widgets
