/*
 * Checks the parts of a tune row: the leading badge with its heart and rating, the two lines of
 * text, the info button and the frame around a collection. Painters are drawn into transparent
 * images and judged by single pixels or pixel counts, while widgets are driven by clicks and keys.
 * The expected rectangles come from the painters' own geometry methods, so samples follow the
 * layout. The tests share a fixture that fixes the text scale, on which the heights depend.
 */
#include "core/widgets/tune_rows/collection_frame.h"
#include "core/widgets/tune_rows/learning_marked_tune_title.h"
#include "core/widgets/tune_rows/tune_info_button.h"
#include "core/widgets/tune_rows/tune_leading_badge.h"
#include "core/widgets/tune_rows/tune_row_extents.h"
#include "core/widgets/tune_rows/tune_two_line_text.h"

#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "support/shell_specimens.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace reelvane::widgets::tune_rows_tests {
namespace {

using library::FavoriteLearningLevel;

// The text scale is static state shared by the whole process. SetUp puts it at 1.3, and TearDown
// restores the default so that tests outside this fixture do not inherit the larger text.
class TuneRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::registerShellAssets();
        theme::TextScale::set(1.3);
    }
    void TearDown() override { theme::TextScale::set(theme::TextScale::defaultFactor); }
};

TEST_F(TuneRowsTest, HeightsFollowTheTextScale) {
    // At scale 1.3 a row of 56 is 72.8 high, the heart line of 22 is 28.6 and the rating line of
    // 19 is 24.7. That leaves 19.5 spare, so the heart line starts at 9.75.
    EXPECT_NEAR(libraryRowExtentFor(), 72.8, 1e-9);
    const TuneLeadingBadgePainter badge;
    const QRectF rect(QPointF(0, 0), badge.sizeHint());
    EXPECT_NEAR(rect.height(), 72.8, 1e-9);
    EXPECT_NEAR(badge.heartLineRect(rect).height(), 28.6, 1e-9);
    EXPECT_NEAR(badge.ratingLineRect(rect).height(), 24.7, 1e-9);
    // The two lines sit in the middle of the badge, as the text column's do.
    EXPECT_NEAR(badge.heartLineRect(rect).top(), (72.8 - 28.6 - 24.7) / 2, 1e-9);
}

TEST_F(TuneRowsTest, ABadgeWithoutAToggleHasNoTooltipAndIgnoresClicks) {
    TuneLeadingBadge plain(true, 0);
    plain.show();
    EXPECT_TRUE(plain.toolTip().isEmpty());
    EXPECT_EQ(plain.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(plain.accessibleDescription(), QStringLiteral("0"));  // a rating of 0 is shown

    int toggles = 0;
    TuneLeadingBadge favorite(true, 3, [&] { ++toggles; });
    favorite.show();
    EXPECT_EQ(favorite.toolTip(), QStringLiteral("移出我的曲子"));
    // Mouse and keyboard must reach the same callback, one toggle each.
    QTest::mouseClick(&favorite, Qt::LeftButton);
    QTest::keyClick(&favorite, Qt::Key_Space);
    EXPECT_EQ(toggles, 2);
    // A new state must also renew the tooltip, which names the action a click would take, not the
    // present state.
    favorite.setState(false, 3, [&] { ++toggles; });
    EXPECT_EQ(favorite.toolTip(), QStringLiteral("加入我的曲子"));
}

TEST_F(TuneRowsTest, TheHeartIsRedOnLightAndSoftRedOnDark) {
    for (const auto& appTheme : {theme::AppTheme::light(), theme::AppTheme::dark()}) {
        const TuneLeadingBadgePainter badge{true, 4, std::nullopt};
        // The badge's 72.8 rounded up to whole pixels.
        QImage image(44, 73, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        badge.paint(painter, QRectF(image.rect()), appTheme);
        // The painter has to let go of the image before its pixels are read.
        painter.end();
        const QPointF centre = badge.heartLineRect(QRectF(image.rect())).center();
        const QRgb expected = appTheme.brightness() == theme::Brightness::dark
                                  ? TuneLeadingBadgePainter::kDarkHeart
                                  : TuneLeadingBadgePainter::kLightHeart;
        // The centre of the heart is away from its antialiased outline, so the colour can be
        // compared exactly.
        EXPECT_EQ(image.pixel(centre.toPoint()), expected);
    }
}

TEST_F(TuneRowsTest, ACurrentTuneAtLearningIsMarkedBoldAndWhiteOnItsChip) {
    const theme::AppTheme& appTheme = theme::AppTheme::current();
    TuneTwoLineTextPainter text;
    text.isCurrent = true;
    text.title = QStringLiteral("The Silver Spear");
    text.metadata = QStringLiteral("Reel · Dmaj · 4/4");
    text.learningLevel = FavoriteLearningLevel::learning;
    const LearningMarkedTuneTitlePainter title = text.titleLine(appTheme);
    // The play mark is an icon before the title, not a character in it.
    EXPECT_EQ(title.text, text.title);
    EXPECT_GT(text.currentMarkWidth(appTheme), 8.0);
    EXPECT_EQ(title.style.weight, 700);
    EXPECT_EQ(learningLevelColor(FavoriteLearningLevel::learning), 0xFF8A6500u);

    QImage image(400, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    text.paint(painter, QRectF(4, 0, 396, 80), appTheme);
    painter.end();
    const double mark = text.currentMarkWidth(appTheme);
    // Rebuilds the title's line as the painter places it: title and metadata are centred together
    // in the height of 80, and the title starts after the play mark.
    const QRectF line(mark, (80 - text.titleLineExtent(appTheme) - text.metadataLineExtent()) / 2,
                      400 - mark, text.titleLineExtent(appTheme));
    const QRectF chip = title.chipRect(line);
    int chipPixels = 0, whitePixels = 0;
    // One pixel is left out on each side, as the chip's edges may be blended with the background.
    // Adding a comparison counts 1 for a match.
    for (int x = int(chip.left()) + 1; x < int(chip.right()) - 1; ++x) {
        for (int y = int(chip.top()) + 1; y < int(chip.bottom()) - 1; ++y) {
            const QRgb pixel = image.pixel(x, y);
            chipPixels += pixel == 0xFF8A6500u;
            whitePixels += pixel == 0xFFFFFFFFu;
        }
    }
    EXPECT_GT(chipPixels, 100);
    // Pure white pixels inside the chip can only come from the title's glyphs.
    EXPECT_GT(whitePixels, 20);
    // The chip is only as wide as its text.
    EXPECT_LT(chip.width(), 250);
}

TEST_F(TuneRowsTest, ALongTitleIsCutAfterOneLine) {
    TuneTwoLineTextPainter text;
    text.title = QStringLiteral("The Humours of Ballyloughlin and the Long Road Home to Ennis");
    text.metadata = QStringLiteral("Jig · Dmaj · 6/8");
    TuneTwoLineText row(text);
    row.resize(180, int(libraryRowExtentFor()));
    // grab() renders the row without showing it, so the text has been laid out at 180 pixels
    // before isTitleCut() is asked.
    row.grab();
    EXPECT_TRUE(row.isTitleCut());
    // The two line heights are added first and rounded up once, so the hint can be a pixel less
    // than two heights rounded separately.
    EXPECT_EQ(row.sizeHint().height(),
              int(std::ceil(tuneLineExtentFor(22) + tuneLineExtentFor(19))));
    text.title = QStringLiteral("Drowsy Maggie");
    row.setText(text);
    row.grab();
    EXPECT_FALSE(row.isTitleCut());
}

TEST_F(TuneRowsTest, InfoButtonAndFrame) {
    int pressed = 0;
    // The button has no parent here, so the pointer owns it and deletes it.
    std::unique_ptr<QPushButton> button(tuneInfoButton(QStringLiteral("preview-tune-info"),
                                                       [&] { ++pressed; }, true));
    EXPECT_EQ(button->text(), QStringLiteral("曲目信息"));
    EXPECT_EQ(button->height(), 32);
    EXPECT_GE(button->minimumWidth(), 72);
    EXPECT_EQ(theme::AppStyle::buttonVariant(button.get()), theme::ButtonVariant::filled);
    // click() runs the handler before it returns, so no event loop is needed.
    button->click();
    EXPECT_EQ(pressed, 1);

    const theme::AppTheme& appTheme = theme::AppTheme::current();
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The border goes on after the surface; in the other order the fill could cover the outline
    // checked on the top edge.
    CollectionFramePainter::paintSurface(painter, QRectF(image.rect()), appTheme);
    CollectionFramePainter::paintBorder(painter, QRectF(image.rect()), appTheme);
    painter.end();
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);  // outside the rounded corner
    EXPECT_EQ(image.pixel(150, 0), appTheme.scheme().outlineVariant);
    EXPECT_EQ(image.pixel(150, 100), appTheme.scheme().surfaceContainerLowest);
    CollectionFrame frame(new QLabel(QStringLiteral("rows")));
    frame.resize(300, 200);
    // The child's corner has to stay masked out, or its rows would paint over the frame's rounded
    // corner.
    EXPECT_FALSE(frame.child()->mask().contains(QPoint(0, 0)));
}

}  // namespace
}  // namespace reelvane::widgets::tune_rows_tests
