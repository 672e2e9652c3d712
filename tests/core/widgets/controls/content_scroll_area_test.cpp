// The program's scroll area shows its bar exactly while the content is larger than the area,
// without waiting for a scroll, and a sideways row makes room for its bar below the text.
#include "core/widgets/controls/content_scroll_area.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace reelvane::widgets {
namespace {

QWidget* tallBlock(int height) {
    auto* block = new QWidget;
    block->setMinimumHeight(height);
    return block;
}

TEST(ContentScrollAreaTest, TheBarShowsForAsLongAsTheContentIsTallerThanTheArea) {
    QWidget window;
    auto* area = new ContentScrollArea(tallBlock(600), ContentScrollArea::Direction::vertical,
                                       &window);
    area->setGeometry(0, 0, 300, 200);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(area->overflows());
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    area->verticalScrollBar()->setValue(100);
    QTest::qWait(1200);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());

    area->setGeometry(0, 0, 300, 700);
    window.resize(300, 700);
    QTest::qWait(20);
    EXPECT_FALSE(area->overflows());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
}

// A sideways row (a publisher line) is as tall as its text while it fits; narrower than the
// text, it grows by its bar, which shows, and shrinks back when it fits again.
TEST(ContentScrollAreaTest, ASidewaysRowMakesRoomForItsBarWhileTheTextIsWider) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(QStringLiteral("Tune publisher: a member with a long name · ID: 4501"));
    const int textHeight = text->sizeHint().height();
    const int textWidth = text->sizeHint().width();
    auto* row = new ContentScrollArea(text, ContentScrollArea::Direction::sideways);
    column->addWidget(row);
    column->addStretch(1);
    window.resize(textWidth + 40, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(row->height(), textHeight);
    EXPECT_FALSE(row->horizontalScrollBar()->isVisible());

    window.resize(textWidth / 2, 200);
    QTest::qWait(20);
    EXPECT_TRUE(row->overflows());
    EXPECT_TRUE(row->horizontalScrollBar()->isVisible());
    EXPECT_EQ(row->viewport()->height(), textHeight);
    EXPECT_GT(row->height(), textHeight);

    window.resize(textWidth + 40, 200);
    QTest::qWait(20);
    EXPECT_FALSE(row->horizontalScrollBar()->isVisible());
    EXPECT_EQ(row->height(), textHeight);
}

}  // namespace
}  // namespace reelvane::widgets
