/*
 * Checks that a callback handed to afterNextFrame waits for the event loop and is dropped if its
 * guard object is destroyed before then.
 */
#include "core/widgets/after_next_frame.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace reelvane::widgets::after_next_frame_tests {
namespace {

TEST(AfterNextFrame, RunsLaterAndOnlyWhileItsGuardLives) {
    auto kept = std::make_unique<QObject>();
    auto dropped = std::make_unique<QObject>();
    int ran = 0;
    // The steps of 1 and 10 tell the callbacks apart: a total of 11 would mean the dropped one ran
    // too.
    afterNextFrame(kept.get(), [&ran] { ran += 1; });
    afterNextFrame(dropped.get(), [&ran] { ran += 10; });
    EXPECT_EQ(ran, 0);
    dropped.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace reelvane::widgets::after_next_frame_tests
