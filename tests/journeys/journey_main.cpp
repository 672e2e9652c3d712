// Entry of the journey tests: a QApplication named as the runner names it (so the program's
// folders are the ones a user has), on the offscreen platform.
#include <QApplication>

#include <gtest/gtest.h>

#include "core/concurrency/thread_order_marks.h"
#include "core/widgets/controls/wheel_focus_guard.h"

#include "core/foundation/build_info.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    reelvane::concurrency::orderEventsAfterFinishedTasks(application);
    // The wheel over a scrolling page scrolls it, as in the program's own application.
    reelvane::widgets::WheelFocusGuard::install();
    QApplication::setApplicationName(QString::fromLatin1(reelvane::build::kProductName));
    QApplication::setOrganizationName(QStringLiteral("Kestrow"));
    QApplication::setApplicationVersion(QString::fromLatin1(reelvane::build::kVersion));
    // A journey closes the window and starts the program again in the same process; the
    // program's own quit is announced by the journey, not by the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
