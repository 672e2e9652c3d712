/*
 * Checks the pieces of a settings row: text styles derived from the theme, a list tile that
 * changes its look inside a typography scope, and a field with its label in a column on the left.
 * The widgets are shown where input or geometry matters, then compared with exact pixel values.
 * The style functions tested first also supply the expected fonts for the tile and the font that
 * measures the labels.
 */
#include "core/widgets/settings/settings_list_tile.h"
#include "core/widgets/settings/settings_typography.h"
#include "core/widgets/settings/side_labeled_field.h"

#include "core/theme/app_theme.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace reelvane::widgets::settings_rows_tests {
namespace {

TEST(SettingsStylesTest, DeriveFromTheTheme) {
    QWidget context;
    const theme::AppTheme& appTheme = theme::AppTheme::of(&context);
    const theme::TextStyle item = settingsItemStyle(&context);
    EXPECT_EQ(item.size, 16.0);
    EXPECT_EQ(item.weight, 700);
    EXPECT_EQ(item.color, appTheme.text().titleMedium.color);
    const theme::TextStyle description = settingsDescriptionStyle(&context);
    EXPECT_EQ(description.size, 12.0);
    EXPECT_EQ(description.weight, 400);
    EXPECT_EQ(description.color, appTheme.scheme().onSurfaceVariant);
    const theme::TextStyle value = settingsValueStyle(&context);
    EXPECT_EQ(value.size, 15.0);
    EXPECT_EQ(value.weight, 500);
    EXPECT_EQ(value.color, appTheme.scheme().onSurface);
}

TEST(SettingsListTileTest, InsideTheTypographyItTakesTheSettingsStylesAndNoPadding) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* outside = new SettingsListTile(QStringLiteral("Language"), QStringLiteral("English"));
    column->addWidget(outside);
    EXPECT_EQ(outside->layout()->contentsMargins().left(), 16);

    QWidget list;
    settingsListTypography(&list);
    auto* rows = new QVBoxLayout(&list);
    int activated = 0;
    // The tile is built without a parent and joins the list only through the layout, after the
    // typography was set there.
    auto* tile = new SettingsListTile(QStringLiteral("Language"), QStringLiteral("English"),
                                      nullptr, nullptr, [&] { ++activated; });
    rows->addWidget(tile);
    list.show();
    // The side padding is gone, 0 where the tile outside has 16 on its left, but 8 remain above
    // and below.
    EXPECT_EQ(tile->layout()->contentsMargins(), QMargins(0, 8, 0, 8));
    EXPECT_EQ(tile->titleLabel()->font(), settingsItemStyle(tile).font());
    EXPECT_EQ(tile->subtitleLabel()->font(), settingsDescriptionStyle(tile).font());
    QTest::mouseClick(tile, Qt::LeftButton);
    QTest::keyClick(tile, Qt::Key_Return);
    EXPECT_EQ(activated, 2);
}

TEST(SideLabeledFieldTest, TheLabelColumnIsAFractionUpTo168) {
    // 500 * 0.37 is 185 and is capped at 168, while 400 * 0.37 is 148 and stays. Just below the
    // cap, 450 gives 166.5 and comes out as 166, so a half is not rounded up.
    EXPECT_EQ(SideLabeledField::labelColumnWidthFor(500, 0.37), 168);
    EXPECT_EQ(SideLabeledField::labelColumnWidthFor(400, 0.37), 148);
    EXPECT_EQ(SideLabeledField::labelColumnWidthFor(455, 0.37), 168);
    EXPECT_EQ(SideLabeledField::labelColumnWidthFor(450, 0.37), 166);

    auto* edit = new QLineEdit;
    SideLabeledField field(QStringLiteral("标题"), edit, 0.37);
    field.resize(400, 60);
    field.show();
    EXPECT_EQ(field.labelColumnWidth(), 148);
    EXPECT_EQ(edit->geometry().left(), 148);
    // The field takes all that the column leaves, 400 - 148 = 252, with no gap.
    EXPECT_EQ(edit->geometry().width(), 252);
    EXPECT_EQ(edit->geometry().top(), 0);
    EXPECT_EQ(edit->accessibleName(), QStringLiteral("标题"));
    EXPECT_TRUE(field.labelColumn()->accessibleName().isEmpty());
}

// In a narrow window a 0.3 column would break "Member ID" and clip its second line: a short
// label takes its own width from the field, a long one wraps and the row grows to show it.
TEST(SideLabeledFieldTest, ALabelIsShownWholeInANarrowRow) {
    struct Case {
        QString label;
        bool oneLine;
    };
    const Case cases[] = {
        {QStringLiteral("Member ID"), true},
        {QStringLiteral("A label far too long to stand on one line beside any field"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        auto* field = new SideLabeledField(c.label, new QLineEdit, 0.3);
        column->addWidget(field);
        // The stretch takes the page's spare height; without it the field could be pulled taller
        // and hide a clipped label.
        column->addStretch(1);
        page.resize(348, 400);
        page.show();
        // Layout requests are posted events, so they are delivered before any geometry is read.
        QCoreApplication::processEvents();

        const QFontMetrics metrics(settingsItemStyle(field).font());
        // The text gets the column less 8 pixels. The height of 10000 leaves the wrapping bounded
        // by width alone.
        const int room = field->labelColumnWidth() - 8;
        const QRect needed = metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap,
                                                  c.label);
        EXPECT_EQ(metrics.horizontalAdvance(c.label) <= room, c.oneLine);
        EXPECT_LE(11 + needed.height(), field->height());
        EXPECT_LE(field->labelColumnWidth(), 348 / 2);
        EXPECT_EQ(field->field()->geometry().left(), field->labelColumnWidth());
        // QRect::right() is left + width - 1, so a field that reaches the row's edge ends at
        // width() - 1.
        EXPECT_EQ(field->field()->geometry().right(), field->width() - 1);
    }
}

}  // namespace
}  // namespace reelvane::widgets::settings_rows_tests
