/*
 * Wraps Qt's event delivery in a catch-all and reports what it catches. notify passes each
 * delivery to deliverGuarded, which hands a failure to reportFailure; that logs it at once and
 * leaves the notice to a later turn of the event loop. Every failure is logged, but notices are
 * limited in rate.
 */
#include "app/reelvane_application.h"

#include "core/l10n/app_localizations.h"
#include "core/widgets/controls/wheel_focus_guard.h"
#include "core/widgets/notices/notice_host.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace reelvane::app {
namespace {

// An exception_ptr cannot be read directly, so it is rethrown to reach its text; a type not
// derived from std::exception has none to give.
QString describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Asks each visible top-level window, then its direct children but nothing deeper; nullptr when no
// host is found.
widgets::NoticeHost* noticeHost() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        if (widgets::NoticeHost* host = widgets::NoticeHost::of(window)) return host;
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (widgets::NoticeHost* host = widgets::NoticeHost::of(child)) return host;
        }
    }
    return nullptr;
}

}  // namespace

ReelVaneApplication::ReelVaneApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The wheel scrolls a page wherever the pointer stands in it.
    widgets::WheelFocusGuard::install();
}

bool ReelVaneApplication::notify(QObject* receiver, QEvent* event) {
    return deliverGuarded([&] { return QApplication::notify(receiver, event); });
}

bool ReelVaneApplication::deliverGuarded(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (...) {
        reportFailure(std::current_exception());
        return false;
    }
}

void ReelVaneApplication::reportFailure(std::exception_ptr failure) {
    qWarning("ReelVane event handling failed: %s", qPrintable(describe(std::move(failure))));
    // One notice for a burst of failures (a paint that fails fails again at the next frame).
    static QElapsedTimer lastNotice;
    // Failures at 0, 2 and 6 seconds give notices for the first and third. A suppressed failure
    // does not restart the clock, so a steady stream still shows one from time to time.
    if (lastNotice.isValid() && lastNotice.elapsed() < 5000) return;
    lastNotice.start();
    // Shown from the event loop, not from inside the delivery that failed.
    QTimer::singleShot(0, qApp, [] {
        // A standard exception thrown while showing the notice ends here as a log line, so it does
        // not come back as a new failure to report.
        try {
            if (widgets::NoticeHost* host = noticeHost()) {
                host->show(widgets::failureNotice(l10n::tr(u"操作未能完成，详情已写入日志。"),
                                                  QStringLiteral("event-handling")));
            }
        } catch (const std::exception& error) {
            qWarning("ReelVane failure notice failed: %s", error.what());
        }
    });
}

}  // namespace reelvane::app
