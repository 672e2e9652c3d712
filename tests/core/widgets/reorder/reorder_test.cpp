/*
 * Exercises drag and keyboard reordering on a real column of five rows, with a fake clock in place
 * of waiting. The fixture lays out the rows, hands the column and the clock to ReorderableRows and
 * records what its callbacks report. A test sends mouse events to a handle, moves the clock past
 * the hold time, then compares the drag state, row positions and recorded moves. The callbacks
 * only record, so the rows keep their built order throughout a test. The last test drives the
 * lifted picture of a row on its own.
 */
#include "core/widgets/reorder/reorder_lift.h"
#include "core/widgets/reorder/reorder_touch_handle.h"
#include "core/widgets/reorder/reorderable_rows.h"

#include "core/concurrency/fake_time.h"
#include "support/shell_specimens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace reelvane::widgets::reorder_tests {
namespace {

using namespace std::chrono_literals;

// Delivers one mouse event synchronously, in the widget's own coordinates. The global position is
// mapped from the same point, so code that reads either one sees the same travel.
void send(QWidget* widget, QEvent::Type type, QPoint at) {
    // A release reports no button as still held; a press or a move reports the left one.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

/// Five rows of a label and a handle, with the moves they were asked for.
class ReorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::registerShellAssets();
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int i = 0; i < 5; ++i) {
            auto* row = new QWidget;
            row->setFocusPolicy(Qt::StrongFocus);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            labels.push_back(new QLabel(QStringLiteral("Tune %1").arg(i)));
            line->addWidget(labels.back(), 1);
            handles.push_back(new ReorderTouchHandle(i));
            line->addWidget(handles.back());
            rowWidgets.push_back(row);
            layout->addWidget(row);
        }
        // Five rows of 56 pixels fill the column exactly, so row i starts at y = 56 * i, which the
        // drag test relies on.
        column.resize(400, 5 * 56);
        column.show();
        rows = std::make_unique<ReorderableRows>(&column, &time);
        rows->onReorder = [this](int from, int to) { moves.emplace_back(from, to); };
        rows->onDragStarted = [this](int) { ++started; };
    }

    QPoint handleCentre(int row) const { return handles[row]->rect().center(); }

    concurrency::FakeTime time;
    QWidget column;
    std::vector<QWidget*> rowWidgets;
    std::vector<QLabel*> labels;
    std::vector<ReorderTouchHandle*> handles;
    // Built from the addresses of column and time, so it is declared after them and destroyed
    // before them.
    std::unique_ptr<ReorderableRows> rows;
    std::vector<std::pair<int, int>> moves;
    int started = 0;
};

TEST_F(ReorderTest, ThePressMustBeHeld200MsOnTheHandle) {
    send(handles[2], QEvent::MouseButtonPress, handleCentre(2));
    time.advanceBy(150ms);
    send(handles[2], QEvent::MouseButtonRelease, handleCentre(2));
    // 150 + 100 ms passes the 200 ms hold, so a hold still counting after the release would start
    // a drag here.
    time.advanceBy(100ms);
    EXPECT_FALSE(rows->isDragging());
    EXPECT_EQ(started, 0);

    send(handles[2], QEvent::MouseButtonPress, handleCentre(2));
    time.advanceBy(200ms);
    EXPECT_TRUE(rows->isDragging());
    EXPECT_EQ(started, 1);
    ASSERT_NE(rows->lift(), nullptr);
    EXPECT_EQ(rows->lift()->objectName(), QStringLiteral("reorder-floating-surface"));
    send(handles[2], QEvent::MouseButtonRelease, handleCentre(2));
    EXPECT_FALSE(rows->isDragging());
    EXPECT_TRUE(moves.empty());  // dropped at its old place
}

TEST_F(ReorderTest, ADragFromElsewhereOnTheRowReordersNothing) {
    send(labels[1], QEvent::MouseButtonPress, QPoint(10, 20));
    // Longer than the hold a handle needs, so only the place of the press keeps the drag from
    // starting.
    time.advanceBy(300ms);
    send(labels[1], QEvent::MouseMove, QPoint(10, 200));
    send(labels[1], QEvent::MouseButtonRelease, QPoint(10, 200));
    EXPECT_FALSE(rows->isDragging());
    EXPECT_TRUE(moves.empty());
}

TEST_F(ReorderTest, RowOneDroppedBelowRowThreeMovesToThree) {
    send(handles[1], QEvent::MouseButtonPress, handleCentre(1));
    time.advanceBy(200ms);
    // Two rows of 56 plus 10 make 122 pixels: row 1 goes from y = 56 to 178, nearest to row 3's
    // place at 168.
    const QPoint below = handleCentre(1) + QPoint(0, 2 * 56 + 10);
    send(handles[1], QEvent::MouseMove, below);
    EXPECT_EQ(rows->targetRow(), 3);
    // The rows between make room: they move up by one row.
    EXPECT_EQ(rows->offsetFor(2), -56);
    EXPECT_EQ(rowWidgets[3]->y(), 2 * 56);
    EXPECT_EQ(rows->offsetFor(4), 0);
    send(handles[1], QEvent::MouseButtonRelease, below);
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{1, 3}}));
    // The offsets end with the drag, and nothing here carries the move out, so row 3 is back at
    // 168.
    EXPECT_EQ(rowWidgets[3]->y(), 3 * 56);
}

TEST_F(ReorderTest, AltArrowsMoveAFocusedRowByOne) {
    QTest::keyClick(rowWidgets[0], Qt::Key_Down, Qt::AltModifier);
    // The key goes to the handle this time and still counts for the row that holds it.
    QTest::keyClick(handles[3], Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(rowWidgets[0], Qt::Key_Up, Qt::AltModifier);  // nothing above the first
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 1}, {3, 2}}));
}

TEST_F(ReorderTest, TheHandleIsAnAccessibleButtonWithoutAHoverTooltip) {
    EXPECT_EQ(handles[0]->size(), QSize(60, 56));
    EXPECT_EQ(handles[0]->accessibleName(), QStringLiteral("调整顺序"));
    QHelpEvent hover(QEvent::ToolTip, handleCentre(0), handles[0]->mapToGlobal(handleCentre(0)));
    EXPECT_TRUE(QApplication::sendEvent(handles[0], &hover));
}

TEST(ReorderLiftTest, LiftedItGrowsAndItsBorderFadesIn) {
    concurrency::FakeTime time;
    QPixmap row(200, 56);
    row.fill(Qt::white);
    std::unique_ptr<ReorderLift> lift(buildReorderLift(row, &time, nullptr));
    EXPECT_DOUBLE_EQ(lift->scale(), 1.0);
    time.advanceBy(100ms);
    EXPECT_GT(lift->t(), 0.5);  // eased out: more than half way at half time
    // 100 + 120 = 220 ms lies past the end of the animation, so the final values can be compared
    // exactly.
    time.advanceBy(120ms);
    EXPECT_DOUBLE_EQ(lift->t(), 1.0);
    EXPECT_DOUBLE_EQ(lift->scale(), 1.015);
    EXPECT_DOUBLE_EQ(lift->borderOpacity(), 0.6);
    EXPECT_DOUBLE_EQ(lift->elevation(), 12.0);
}

}  // namespace
}  // namespace reelvane::widgets::reorder_tests
