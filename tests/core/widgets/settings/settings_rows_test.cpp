#include "core/widgets/settings/settings_list_tile.h"
#include "core/widgets/settings/settings_typography.h"
#include "core/widgets/settings/side_labeled_field.h"

#include "core/theme/app_theme.h"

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
    auto* tile = new SettingsListTile(QStringLiteral("Language"), QStringLiteral("English"),
                                      nullptr, nullptr, [&] { ++activated; });
    rows->addWidget(tile);
    list.show();
    EXPECT_EQ(tile->layout()->contentsMargins(), QMargins(0, 8, 0, 8));
    EXPECT_EQ(tile->titleLabel()->font(), settingsItemStyle(tile).font());
    EXPECT_EQ(tile->subtitleLabel()->font(), settingsDescriptionStyle(tile).font());
    QTest::mouseClick(tile, Qt::LeftButton);
    QTest::keyClick(tile, Qt::Key_Return);
    EXPECT_EQ(activated, 2);
}

TEST(SideLabeledFieldTest, TheLabelColumnIsAFractionUpTo168) {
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
    EXPECT_EQ(edit->geometry().width(), 252);
    EXPECT_EQ(edit->geometry().top(), 0);
    EXPECT_EQ(edit->accessibleName(), QStringLiteral("标题"));
    EXPECT_TRUE(field.labelColumn()->accessibleName().isEmpty());
}

}  // namespace
}  // namespace reelvane::widgets::settings_rows_tests
