// Test entry for widget tests: a QApplication on the offscreen platform, no display needed.
#include <QApplication>

#include <gtest/gtest.h>

#include "core/concurrency/thread_order_marks.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    reelvane::concurrency::orderEventsAfterFinishedTasks(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
