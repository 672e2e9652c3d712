// Test helper: the mouse wheel as the window system delivers it.
#pragma once

#include <QCoreApplication>
#include <QPoint>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace reelvane::testing {

/// One notch of the wheel (`angle` eighths of a degree, 120 a notch; negative turns it towards
/// the user, scrolling down) with the pointer at `at` in the top-level `window`. Delivered as
/// the window system delivers it: to the window, which hands it to the widget under the pointer
/// and from there up its parents until one takes it (a wheel sent with `sendEvent` goes to one
/// widget only).
inline void turnWheel(QWidget& window, QPoint at, int angle = -120) {
    window.winId();  // the window the system would deliver to
    QWheelEvent wheel(QPointF(at), window.mapToGlobal(QPointF(at)), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QCoreApplication::instance()->notify(window.windowHandle(), &wheel);
    QCoreApplication::processEvents();

}

}  // namespace reelvane::testing
