/*
 * Builds a column of three menu rows, the middle one disabled, and checks how the focus keys
 * travel, which rows Return clicks and what sizes the rows ask for. Keys are sent to the focused
 * row, and those it leaves unhandled go up to the column, which moves the focus.
 */
#include "core/theme/app_theme.h"
#include "core/widgets/menus/menu_row_button.h"
#include "support/shell_specimens.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace reelvane::widgets::menu_row_button_tests {
namespace {

/// A column of rows that moves its focus with the shared keys, as the sheets' bodies do.
class Column : public QWidget {
protected:
    // moveMenuRowFocus tells whether it used the key. Other keys have to go on to QWidget, which
    // ignores them so that they can travel further up.
    void keyPressEvent(QKeyEvent* event) override {
        if (!moveMenuRowFocus(this, event)) QWidget::keyPressEvent(event);
    }
};

class MenuRowButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const char* name : {"first", "off", "last"}) {
            // A divider goes before each row but the first, so three rows get two.
            if (!rows.empty()) layout->addWidget(menuRowDivider(&column, QStringLiteral("divider")));
            auto* row = new MenuRowButton(QString::fromLatin1(name), &column);
            row->setObjectName(QString::fromLatin1(name));
            layout->addWidget(row);
            rows.push_back(row);
        }
        rows[1]->setEnabled(false);
        column.resize(320, 200);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        QApplication::setActiveWindow(&column);
    }

    QWidget* focused() const { return QApplication::focusWidget(); }

    Column column;
    // Owned by column as its children; index 1 is the disabled row.
    std::vector<MenuRowButton*> rows;
};

TEST_F(MenuRowButtonTest, UpAndDownSkipDisabledRowsAndWrapRound) {
    rows[0]->setFocus();
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused(), rows[2]) << "the disabled row is passed over";
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused(), rows[0]) << "from the last row Down wraps to the first";
    QTest::keyClick(focused(), Qt::Key_Up);
    EXPECT_EQ(focused(), rows[2]) << "from the first row Up wraps to the last";
}

// Return and Enter each make one click, hence 2 for the first row.
TEST_F(MenuRowButtonTest, ReturnClicksOnlyAnEnabledRow) {
    QSignalSpy first(rows[0], &QAbstractButton::clicked);
    QSignalSpy off(rows[1], &QAbstractButton::clicked);
    QTest::keyClick(rows[0], Qt::Key_Return);
    QTest::keyClick(rows[0], Qt::Key_Enter);
    QTest::keyClick(rows[1], Qt::Key_Return);
    EXPECT_EQ(first.count(), 2);
    EXPECT_EQ(off.count(), 0);
}

// A row is 56 high by default. setRowHeight sets a lower bound and not a fixed height: at 52, a
// label of size 40 still pushes the hint past it. The minimum width does not follow the label in
// this way.
TEST_F(MenuRowButtonTest, RowsKeepTheirLeastHeightAndGrowWithTheirLabel) {
    EXPECT_EQ(rows[0]->height(), 56);
    rows[0]->setRowHeight(52);
    EXPECT_EQ(rows[0]->sizeHint().height(), 52);
    rows[0]->setLabelSize(40, 400);
    EXPECT_GT(rows[0]->sizeHint().height(), 52) << "a tall label is not squeezed";
    EXPECT_LE(rows[0]->minimumSizeHint().width(), 2 * MenuRowButton::kSide)
        << "a long label is elided, not a reason to widen the sheet";
}

}  // namespace
}  // namespace reelvane::widgets::menu_row_button_tests
