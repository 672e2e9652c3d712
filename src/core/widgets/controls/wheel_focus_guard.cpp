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

/// The property that marks a page scrolling by the wheel itself.
constexpr const char* kScrollingPage = "reelvaneScrollingPage";

/// A control that changes its value under the wheel; a scroll bar is the wheel's own.
bool takesWheel(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget) != nullptr) return false;
    return qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr;
}

/// Whether `widget` stands inside a page that scrolls under the wheel: a scroll area's
/// viewport (an item view's too) or a page marked as scrolling.
bool inScrollingPage(const QWidget* widget) {
    for (const QWidget* at = widget->parentWidget(); at != nullptr && !at->isWindow();
         at = at->parentWidget()) {
        if (at->property(kScrollingPage).toBool()) return true;
        const auto* area = qobject_cast<const QAbstractScrollArea*>(at->parentWidget());
        if (area != nullptr && area->viewport() == at) return true;
    }
    return false;
}

/// Leaves a wheel meant for an unfocused control in a scrolling page to the page.
class WheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Polish:
                // A control focused by the wheel passing over it would then take the wheel:
                // only a click or the keyboard focuses it.
                if (watched->isWidgetType()) {
                    auto* widget = static_cast<QWidget*>(watched);
                    if (takesWheel(widget) && widget->focusPolicy() == Qt::WheelFocus)
                        widget->setFocusPolicy(Qt::StrongFocus);
                }
                return false;
            case QEvent::Wheel: {
                if (!watched->isWidgetType()) return false;
                auto* widget = static_cast<QWidget*>(watched);
                if (!takesWheel(widget) || !WheelFocusGuard::passesWheelOn(widget)) return false;
                // Not delivered, and left unaccepted: the application hands the wheel on to the
                // control's parents, up to the page, which scrolls.
                event->ignore();
                return true;
            }
            default:
                return false;
        }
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

void WheelFocusGuard::markScrollingPage(QWidget* page) {
    if (page != nullptr) page->setProperty(kScrollingPage, true);
}

bool WheelFocusGuard::passesWheelOn(const QWidget* control) {
    return control != nullptr && !control->hasFocus() && inScrollingPage(control);
}

}  // namespace reelvane::widgets
