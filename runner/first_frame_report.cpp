/*
 * Times start-up by filtering the application's events until a widget paints with loading
 * finished, then prints the elapsed milliseconds once and stops watching.
 */
#include "first_frame_report.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>

namespace reelvane::runner {

bool FirstFrameReport::requested() {
    const QByteArray value = qgetenv("REELVANE_REPORT_FIRST_FRAME");
    return !value.isEmpty() && value != "0";
}

FirstFrameReport::FirstFrameReport(std::function<bool()> loaded, QElapsedTimer since,
                                   QObject* parent)
    : QObject(parent), loaded_(std::move(loaded)), since_(since) {
    QCoreApplication::instance()->installEventFilter(this);
}

FirstFrameReport::~FirstFrameReport() {
    if (!reported_) QCoreApplication::instance()->removeEventFilter(this);
}

bool FirstFrameReport::eventFilter(QObject* watched, QEvent* event) {
    // The loaded check comes last, so it runs only for widget paints; earlier paints leave the
    // filter waiting.
    if (!reported_ && event->type() == QEvent::Paint && watched->isWidgetType() && loaded_()) {
        reported_ = true;
        QCoreApplication::instance()->removeEventFilter(this);
        std::fprintf(stderr, "ReelVane first frame after load: %lld ms\n",
                     static_cast<long long>(since_.elapsed()));
        std::fflush(stderr);
    }
    // False lets the event go on to its widget, so watching never swallows a paint.
    return false;
}

}  // namespace reelvane::runner
