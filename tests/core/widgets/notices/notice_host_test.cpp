/*
 * Checks a window's notices: passing ones are shown one at a time from a queue, while failures are
 * held in a list until they are dismissed, acted on or replaced. The fixture builds a 900 by 600
 * window on a fake clock, so durations are checked to the millisecond by advancing the time by
 * hand. Passing notices share one bar, whereas each held one has its own, stacked upwards from the
 * foot of the window with the passing bar above them.
 */
#include "core/widgets/notices/notice_host.h"

#include "core/concurrency/fake_time.h"
#include "core/widgets/routes/route_stack.h"
#include "support/shell_specimens.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace reelvane::widgets::notice_host_tests {
namespace {

using namespace std::chrono_literals;

class NoticeHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        Route::setAnimationsEnabled(false);
        window = testing::shell_specimens::specimenWindow(theme::AppTheme::light(), {900, 600},
                                                          &time);
        host = NoticeHost::of(window.get());
        window->show();
    }
    void TearDown() override { Route::setAnimationsEnabled(true); }

    static NoticeAction edit(std::function<void()> callback) {
        return {QStringLiteral("Edit"), std::move(callback)};
    }
    // A passing notice without an action, so that the duration asked for is the one that counts.
    static AppSnackBar notice(const char* text,
                              NoticeDuration duration = NoticeDuration::threeSeconds) {
        return {QString::fromUtf8(text), duration, std::nullopt, {}};
    }

    // Declared before window and so destroyed after it, as the window is built with a pointer to
    // this clock.
    concurrency::FakeTime time;
    std::unique_ptr<QWidget> window;
    NoticeHost* host = nullptr;
};

// waiting() leaves out the notice on show, hence 1 after two calls. The second one's 5000 ms start
// when the first ends, so the bar empties at 3000 + 5000 = 8000.
TEST_F(NoticeHostTest, ShowsOneNoticeAtATimeForItsDuration) {
    host->show(notice("first"));
    host->show(notice("second", NoticeDuration::fiveSeconds));
    EXPECT_EQ(host->currentText(), QStringLiteral("first"));
    EXPECT_EQ(host->waiting(), 1);
    time.advanceBy(2999ms);
    EXPECT_EQ(host->currentText(), QStringLiteral("first"));
    time.advanceBy(1ms);
    EXPECT_EQ(host->currentText(), QStringLiteral("second"));
    time.advanceBy(4999ms);
    EXPECT_EQ(host->currentText(), QStringLiteral("second"));
    time.advanceBy(1ms);
    EXPECT_EQ(host->currentText(), std::nullopt);
    EXPECT_TRUE(host->bar()->isHidden());
}

// Running out is not the same as pressing: the callback must stay uncalled when time ends the
// notice.
TEST_F(NoticeHostTest, ANoticeWithAnActionLeavesAfterFiveSeconds) {
    int pressed = 0;
    // Asked for 3 seconds, a notice with an action still stays 5.
    host->show({QStringLiteral("added"), NoticeDuration::threeSeconds,
                edit([&pressed] { ++pressed; }), {}});
    time.advanceBy(4999ms);
    EXPECT_TRUE(host->currentText().has_value());
    time.advanceBy(1ms);
    EXPECT_FALSE(host->currentText().has_value());
    EXPECT_EQ(pressed, 0);
}

// A press runs the callback once and ends the notice, so the next one is on show with no time
// advanced. The bar is used again for it, and the button found earlier is still there but hidden,
// since the next notice has no action.
TEST_F(NoticeHostTest, TheActionRunsAndEndsTheNotice) {
    int pressed = 0;
    host->show(testing::shell_specimens::noticeSpecimen(edit([&pressed] { ++pressed; })));
    host->show(notice("next"));
    auto* action = host->bar()->findChild<QPushButton*>(QStringLiteral("app-snack-bar-action"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(host->currentText(), QStringLiteral("next"));
    EXPECT_TRUE(action->isHidden());
}

// The second notice comes up at 1000 and ends at 4000, not at 3000.
TEST_F(NoticeHostTest, HideCurrentShowsTheNextAtOnce) {
    host->show(notice("first"));
    host->show(notice("second"));
    time.advanceBy(1000ms);
    host->hideCurrent();
    EXPECT_EQ(host->currentText(), QStringLiteral("second"));
    // The next one has its whole duration from now.
    time.advanceBy(2999ms);
    EXPECT_EQ(host->currentText(), QStringLiteral("second"));
    time.advanceBy(1ms);
    EXPECT_EQ(host->currentText(), std::nullopt);
}

// The bar has to stay above a route pushed after the notice as well as one opened before it, and
// keep to the foot and the full width when the window is resized.
TEST_F(NoticeHostTest, SitsAtTheFootAboveTheRoutes) {
    QFuture<std::optional<int>> sheet =
        testing::shell_specimens::openSheet(window.get(), testing::shell_specimens::sheetOptionSets()[0].options);
    host->show(notice("over the sheet"));
    RouteStack::of(window.get())->push(new Route);
    const QWidget* bar = host->bar();
    EXPECT_EQ(bar->geometry(), QRect(0, 600 - bar->height(), 900, bar->height()));
    const QObjectList& order = window->children();
    // Qt stacks sibling widgets in the order of the children list, so the higher index means that
    // the bar lies over the routes' overlay.
    EXPECT_GT(order.indexOf(const_cast<QWidget*>(bar)),
              order.indexOf(RouteStack::of(window.get())->overlay()));
    window->resize(700, 500);
    EXPECT_EQ(bar->geometry().bottom(), 499);
    EXPECT_EQ(bar->width(), 700);
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("over the sheet"));
}

// A failure's reason is read in full: a notice longer than the window is wide wraps and the bar
// grows to hold it, still at the foot; a short one keeps the single row.
TEST_F(NoticeHostTest, ALongNoticeWrapsInATallerBarInsteadOfBeingCut) {
    host->show(notice("Saved"));
    // Taken while the window is 900 wide, as the height that the wrapped text has to exceed once
    // the window is 420.
    const int oneRow = host->bar()->height();
    host->hideCurrent();
    window->resize(420, 600);
    host->show(notice("MP3 export failed: The SoundFont is not ready yet. Please try again in a "
                      "moment, once the sounds have loaded."));
    const QWidget* bar = host->bar();
    EXPECT_GT(bar->height(), oneRow);
    EXPECT_EQ(bar->geometry().bottom(), 599);
    QImage drawn(bar->size(), QImage::Format_ARGB32);
    const_cast<QWidget*>(bar)->render(&drawn);
    // The lower half of a two-line bar holds text too (the bar's fill alone would be one colour).
    const QRgb fill = drawn.pixel(2, bar->height() - 2);
    bool lowerText = false;
    // Looks for a single pixel unlike the fill, starting 2 px below the middle. The outer 16 px at
    // the sides and 8 px at the foot are left out, so the bar's edges are not taken for text.
    for (int x = 16; x < bar->width() - 16 && !lowerText; ++x) {
        for (int y = bar->height() / 2 + 2; y < bar->height() - 8 && !lowerText; ++y)
            lowerText = drawn.pixel(x, y) != fill;
    }
    EXPECT_TRUE(lowerText);
}

// A failure stays until the user dismisses it or the same work reports again: several are
// listed, the newest at the foot, none replaced by a later one of other work; a confirmation
// still passes above them.
TEST_F(NoticeHostTest, AFailureStaysListedUntilDismissedOrTheSameWorkReportsAgain) {
    // The second argument is the key of the work. Another key adds a notice to the list; the same
    // key, as with backup further down, ends the notice it had.
    host->show(failureNotice(QStringLiteral("Backup failed"), QStringLiteral("backup")));
    host->show(failureNotice(QStringLiteral("MP3 export failed"), QStringLiteral("mp3")));
    host->show(notice("Saved"));
    time.advanceBy(60s);
    EXPECT_EQ(host->heldTexts(),
              (QStringList{QStringLiteral("Backup failed"), QStringLiteral("MP3 export failed")}));
    // With no passing notice on show, currentText() gives the newest of the held ones.
    EXPECT_EQ(host->currentText(), QStringLiteral("MP3 export failed"))
        << "the confirmation passed, the failures did not";
    const QList<QWidget*> bars = window->findChildren<QWidget*>(QStringLiteral("app-snack-bar-held"));
    ASSERT_EQ(bars.size(), 2);
    // The order of findChildren is no guide to position, so the two bars are told apart by their
    // text.
    const QWidget* older = bars[0]->accessibleName() == QStringLiteral("Backup failed") ? bars[0] : bars[1];
    const QWidget* newer = older == bars[0] ? bars[1] : bars[0];
    EXPECT_EQ(newer->geometry().bottom(), 599);
    // QRect::bottom() is the last row inside the rectangle, so top() - 1 means that the bars touch
    // without a gap or an overlap.
    EXPECT_EQ(older->geometry().bottom(), newer->geometry().top() - 1);

    // A passing notice shows above the list, not over it.
    host->show(notice("Copied"));
    EXPECT_EQ(host->bar()->geometry().bottom(), older->geometry().top() - 1);
    // top() is the upper edge of the whole pile, which is the passing bar while one shows.
    EXPECT_EQ(host->top(), host->bar()->y());
    time.advanceBy(3s);

    // The same work failing again takes its own notice's place; succeeding ends it.
    host->show(failureNotice(QStringLiteral("Backup failed again"), QStringLiteral("backup")));
    // The repeated failure goes to the end of the list as the newest, not into the slot of the one
    // it replaces.
    EXPECT_EQ(host->heldTexts(), (QStringList{QStringLiteral("MP3 export failed"),
                                              QStringLiteral("Backup failed again")}));
    host->dismiss(QStringLiteral("backup"));
    EXPECT_EQ(host->heldTexts(), QStringList{QStringLiteral("MP3 export failed")});

    // The close button of the bar.
    // The bars ended before wait for their deletion: the one on screen.
    QToolButton* close = nullptr;
    for (QToolButton* button : window->findChildren<QToolButton*>(QStringLiteral("app-snack-bar-dismiss"))) {
        if (button->isVisible()) close = button;
    }
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), QStringLiteral("关闭"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(host->heldTexts().isEmpty());
    EXPECT_EQ(host->currentText(), std::nullopt);
    // With nothing on show, top() is the window's height, the foot from which the pile would
    // start.
    EXPECT_EQ(host->top(), 600);
}

TEST_F(NoticeHostTest, AFailuresActionRunsAndEndsIt) {
    int runs = 0;
    host->show(failureNotice(QStringLiteral("Export failed"), QStringLiteral("export"),
                             edit([&runs] { ++runs; })));
    // Well past the 5 seconds that a passing notice with an action gets, so the failure has to be
    // held even though it has one.
    time.advanceBy(30s);
    auto* action = window->findChild<QPushButton*>(QStringLiteral("app-snack-bar-action"));
    const QList<QPushButton*> actions =
        window->findChildren<QPushButton*>(QStringLiteral("app-snack-bar-action"));
    // The bar for passing notices can have an action button of the same name, so the one on screen
    // has to be picked.
    for (QPushButton* button : actions) {
        if (button->isVisible()) action = button;
    }
    ASSERT_NE(action, nullptr);
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(host->heldTexts().isEmpty());
}

}  // namespace
}  // namespace reelvane::widgets::notice_host_tests
