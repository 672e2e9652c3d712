// Test entry for widget tests: a QApplication on the offscreen platform, no display needed.
#include <QApplication>

#include <gtest/gtest.h>

#include "core/concurrency/thread_order_marks.h"
#include "core/widgets/controls/wheel_focus_guard.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    reelvane::concurrency::orderEventsAfterFinishedTasks(application);
    // The wheel over a scrolling page scrolls it, as in the program's own application.
    reelvane::widgets::WheelFocusGuard::install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
