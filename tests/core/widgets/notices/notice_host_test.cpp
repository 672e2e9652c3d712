#include "core/widgets/notices/notice_host.h"

#include "core/concurrency/fake_time.h"
#include "core/widgets/routes/route_stack.h"
#include "support/shell_specimens.h"

#include <QImage>
#include <QPushButton>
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
    static AppSnackBar notice(const char* text,
                              NoticeDuration duration = NoticeDuration::threeSeconds) {
        return {QString::fromUtf8(text), duration, std::nullopt};
    }

    concurrency::FakeTime time;
    std::unique_ptr<QWidget> window;
    NoticeHost* host = nullptr;
};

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

TEST_F(NoticeHostTest, ANoticeWithAnActionLeavesAfterFiveSeconds) {
    int pressed = 0;
    // Asked for 3 seconds, a notice with an action still stays 5.
    host->show({QStringLiteral("added"), NoticeDuration::threeSeconds,
                edit([&pressed] { ++pressed; })});
    time.advanceBy(4999ms);
    EXPECT_TRUE(host->currentText().has_value());
    time.advanceBy(1ms);
    EXPECT_FALSE(host->currentText().has_value());
    EXPECT_EQ(pressed, 0);
}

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

TEST_F(NoticeHostTest, SitsAtTheFootAboveTheRoutes) {
    QFuture<std::optional<int>> sheet =
        testing::shell_specimens::openSheet(window.get(), testing::shell_specimens::sheetOptionSets()[0].options);
    host->show(notice("over the sheet"));
    RouteStack::of(window.get())->push(new Route);
    const QWidget* bar = host->bar();
    EXPECT_EQ(bar->geometry(), QRect(0, 600 - bar->height(), 900, bar->height()));
    const QObjectList& order = window->children();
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
    for (int x = 16; x < bar->width() - 16 && !lowerText; ++x) {
        for (int y = bar->height() / 2 + 2; y < bar->height() - 8 && !lowerText; ++y)
            lowerText = drawn.pixel(x, y) != fill;
    }
    EXPECT_TRUE(lowerText);
}

}  // namespace
}  // namespace reelvane::widgets::notice_host_tests
