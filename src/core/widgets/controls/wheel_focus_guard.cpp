#include "core/widgets/controls/wheel_focus_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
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

/// Ignores a wheel meant for an unfocused control in a scrolling page, so that the application
/// hands it on to the control's parents up to the scroll area.
class WheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
        const auto* widget = static_cast<const QWidget*>(watched);
        if (!takesWheel(widget) || !WheelFocusGuard::passesWheelOn(widget)) return false;
        event->ignore();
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
    if (control == nullptr || control->hasFocus()) return false;
    for (const QWidget* at = control->parentWidget(); at != nullptr && !at->isWindow();
         at = at->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(at->parentWidget());
        if (area != nullptr && area->viewport() == at) return true;
    }
    return false;
}

}  // namespace reelvane::widgets
