// Test entry for the services layer: a QCoreApplication so timers, futures and signals work.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "core/concurrency/thread_order_marks.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    reelvane::concurrency::orderEventsAfterFinishedTasks(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
