// The runner's quit signals: each of SIGTERM, SIGINT and SIGHUP ends a running event loop as a
// normal quit, also while a window would ask before closing, and one that arrives while the
// start still awaits its steps is remembered.
#include "../runner/quit_signals.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <csignal>

#include <gtest/gtest.h>

namespace reelvane::runner {
namespace {

class QuitSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignalsTest, EndsTheRunningLoopNormally) {
    QuitSignals quitSignals;
    ASSERT_TRUE(quitSignals.installed());
    QTimer::singleShot(0, [] { ::raise(GetParam()); });
    // Ends the loop with a failure if the signal does not.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(quitSignals.received());
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                             case SIGTERM: return std::string("sigterm");
                             case SIGINT: return std::string("sigint");
                             default: return std::string("sighup");
                             }
                         });

/// A window that will not close: it holds a change not yet saved and asks first.
class AskingWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

TEST(QuitSignalsWithAWindowThatAsks, StillEndTheLoopNormally) {
    QuitSignals quitSignals;
    ASSERT_TRUE(quitSignals.installed());
    AskingWindow window;
    window.show();
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the window's question held the signal's quit";
}

TEST(QuitSignalsBeforeTheLoop, ASignalReadWhileTheStartAwaitsIsRemembered) {
    QuitSignals quitSignals;
    ASSERT_TRUE(quitSignals.installed());
    EXPECT_FALSE(quitSignals.received());
    ::raise(SIGTERM);
    // The start's awaited steps run the events without the loop.
    for (int i = 0; i < 20 && !quitSignals.received(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(quitSignals.received());
}

}  // namespace
}  // namespace reelvane::runner
