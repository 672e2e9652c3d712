/*
 * Checks how long a notice stays for its token, on a fake clock that the tests advance by hand. A
 * new token or a changed long flag starts the time afresh, 3000 ms or, with the flag, 5000 ms.
 * Repeating the same token does not, and holding the notice keeps it from running out.
 */
#include "core/widgets/notices/expiring_notice.h"

#include "core/concurrency/fake_time.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>

namespace reelvane::widgets::expiring_notice_tests {
namespace {

using namespace std::chrono_literals;

class ExpiringNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&page);
        layout->addWidget(new QLabel(QStringLiteral("above"), &page));
        notice = new ExpiringNotice(&time, &page);
        notice->setChild(new QLabel(QStringLiteral("status")));
        layout->addWidget(notice);
        page.show();
    }

    bool shown() const { return notice->isShowing() && notice->isVisibleTo(&page); }

    // Declared before page and so destroyed after it: the notice is a child of page and was given
    // a pointer to this clock.
    concurrency::FakeTime time;
    QWidget page;
    ExpiringNotice* notice = nullptr;
};

// The second token comes at 2000 and starts its own 3000 ms, so the notice ends at 5000 and not at
// 3000.
TEST_F(ExpiringNoticeTest, ANewTokenStaysItsFullTime) {
    EXPECT_FALSE(shown());
    notice->setToken(QStringLiteral("saved"));
    time.advanceBy(2000ms);
    notice->setToken(QStringLiteral("exported"));
    time.advanceBy(2999ms);
    EXPECT_TRUE(shown());
    time.advanceBy(1ms);
    EXPECT_FALSE(shown());
    // Hidden, it gives its space back to the layout.
    EXPECT_TRUE(notice->isHidden());
}

// The loop makes 187 steps of 16 ms and stops at 2992; 7 more give 2999, still shown, and 1 more
// 3000. After that the same token must not bring the notice back, but a new one does.
TEST_F(ExpiringNoticeTest, TheSameTokenEveryFrameExpiresOnce) {
    const QVariant token = QStringLiteral("saved");
    while (time.elapsedMilliseconds() < 2992) {
        notice->setToken(token);
        time.advanceBy(16ms);
    }
    notice->setToken(token);
    time.advanceBy(7ms);
    EXPECT_TRUE(shown()) << time.elapsedMilliseconds();
    time.advanceBy(1ms);
    EXPECT_EQ(time.elapsedMilliseconds(), 3000);
    EXPECT_FALSE(shown());
    for (int frame = 0; frame < 100; ++frame) {
        notice->setToken(token);
        time.advanceBy(16ms);
        ASSERT_FALSE(shown()) << frame;
    }
    notice->setToken(QStringLiteral("saved again"));
    EXPECT_TRUE(shown());
}

// The time runs in full from the release: two minutes of holding use up none of the 5000 ms.
TEST_F(ExpiringNoticeTest, AHeldNoticeStaysUntilLetGoThenRunsItsTime) {
    notice->setToken(QStringLiteral("failed"), true);
    notice->setHeld(true);
    time.advanceBy(60s);
    EXPECT_TRUE(shown());
    // A new token while held is held too.
    notice->setToken(QStringLiteral("failed again"), true);
    time.advanceBy(60s);
    EXPECT_TRUE(shown());
    notice->setHeld(false);
    time.advanceBy(4999ms);
    EXPECT_TRUE(shown());
    time.advanceBy(1ms);
    EXPECT_FALSE(shown());
    // Held again after it expired: shown again.
    notice->setHeld(true);
    EXPECT_TRUE(shown());
}

// The flag changes at 1000, so the notice ends at 1000 + 5000 = 6000.
TEST_F(ExpiringNoticeTest, ChangingOnlyTheLongFlagRestartsTheTimer) {
    notice->setToken(1);
    time.advanceBy(1000ms);
    notice->setToken(1, true);
    time.advanceBy(4999ms);
    EXPECT_TRUE(shown());
    time.advanceBy(1ms);
    EXPECT_FALSE(shown());
}

TEST_F(ExpiringNoticeTest, RemovingItCancelsTheTimer) {
    notice->setToken(1);
    EXPECT_EQ(time.activeTimerCount(), 1);
    delete notice;
    EXPECT_EQ(time.activeTimerCount(), 0);
    // Goes past the moment the timer was due, when a timer left behind would call into a deleted
    // notice.
    time.advanceBy(5000ms);
}

}  // namespace
}  // namespace reelvane::widgets::expiring_notice_tests
