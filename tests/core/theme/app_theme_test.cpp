/*
 * Pins the look of the program: the colours of the light and dark themes, the sizes and mouse
 * behaviour that widgets get from them, the fonts chosen per locale and the text scale. Many tests
 * install a theme first, because widgets and text styles read the installed one, while ThemeScope
 * overrides it for a single widget subtree. The installed theme and the scale factor outlive a
 * test, so the quote test and the scale test save the earlier value and set it again at the end.
 */
#include "core/theme/app_theme.h"

#include "core/foundation/errors.h"
#include "core/theme/app_style.h"
#include "core/theme/text_scale.h"
#include "support/shell_specimens.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolTip>

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace reelvane::theme::app_theme_tests {
namespace {

TEST(AppTheme, CarriesTheProgramsPalette) {
    const AppTheme light = AppTheme::light();
    const AppTheme dark = AppTheme::dark();
    EXPECT_EQ(light.scheme().primary, 0xFF194D3Du);
    EXPECT_EQ(dark.scheme().primary, 0xFFF1A85Cu);
    EXPECT_EQ(light.scheme().error, 0xFFB3261Eu);
    EXPECT_EQ(light.pageBackground(), 0xFFFBF6E9u);
    EXPECT_EQ(dark.pageBackground(), 0xFF20292Eu);
    EXPECT_EQ(dark.text().labelLarge.color, 0xFFF0F3EEu);
    // The design system's default label colour in the light theme.
    EXPECT_EQ(light.text().labelLarge.color, light.scheme().onSurface);
    // Roles the table leaves out take their fallbacks.
    EXPECT_EQ(light.scheme().tertiary, light.scheme().secondary);
    // On a dark theme the inverse pair is the ordinary pair swapped: the text colour becomes the
    // surface and the surface becomes the text.
    EXPECT_EQ(dark.scheme().inverseSurface, dark.scheme().onSurface);
    EXPECT_EQ(dark.scheme().onInverseSurface, dark.scheme().surface);
    EXPECT_EQ(light.brightness(), Brightness::light);
    EXPECT_EQ(dark.brightness(), Brightness::dark);
    EXPECT_EQ(light.palette().color(QPalette::Window).rgba(), 0xFFFBF6E9u);
}

TEST(AppTheme, ButtonsKeepTheirMinimumSizes) {
    testing::registerShellAssets();
    AppTheme::install(AppTheme::light());
    QPushButton filled(QStringLiteral("OK"));
    AppStyle::setButtonVariant(&filled, ButtonVariant::filled);
    QPushButton text(QStringLiteral("OK"));
    AppStyle::setButtonVariant(&text, ButtonVariant::text);
    EXPECT_GE(filled.sizeHint().width(), 72);
    EXPECT_GE(filled.sizeHint().height(), 44);
    // The label is short enough for a text button to sit exactly at its minimum, so this is an
    // equality where the filled button only has a lower bound.
    EXPECT_EQ(text.sizeHint(), QSize(72, 40));
    QPushButton segment(QStringLiteral("A"));
    AppStyle::setButtonVariant(&segment, ButtonVariant::segmented);
    // Nothing here calls setCheckable: choosing the segmented variant is what makes the button
    // checkable.
    EXPECT_TRUE(segment.isCheckable());
    EXPECT_GE(segment.sizeHint().height(), 44);
}

TEST(AppTheme, ALeftClickPutsTheSliderWhereItLands) {
    AppTheme::install(AppTheme::light());
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.resize(220, 40);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    // 165 of 220 pixels is 0.75, which is 75 in the range 0 to 100. The tolerance of 4 absorbs the
    // ends of the groove that the thumb's centre can't reach.
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(165, 20));
    // Three quarters along the groove, within the thumb's half width at the ends.
    EXPECT_NEAR(slider.value(), 75, 4);
}

TEST(AppTheme, ShowsTooltipsAboveTheirTarget) {
    AppTheme::install(AppTheme::light());
    QWidget window;
    window.resize(400, 300);
    QPushButton button(QStringLiteral("OK"), &window);
    button.move(150, 150);
    button.setToolTip(QStringLiteral("tip"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The help event is sent by hand, so the test needn't hover and wait. It carries the same
    // point twice, in the button's coordinates and in global ones.
    QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), button.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&button, &event);
    QWidget* tip = nullptr;
    // Qt shows a tooltip in a top-level window of its private class QTipLabel, which has no public
    // accessor, so it is found by class name among the visible windows.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    }
    ASSERT_NE(tip, nullptr);
    // Both sides are in global coordinates: the tip's last row may not lie below the button's top
    // edge, and the centres must agree within 2 pixels.
    EXPECT_LE(tip->geometry().bottom(), button.mapToGlobal(QPoint(0, 0)).y());
    EXPECT_NEAR(tip->geometry().center().x(), button.mapToGlobal(button.rect().center()).x(), 2);
    QToolTip::hideText();
}

TEST(AppTheme, ScopesThemeASubtree) {
    AppTheme::install(AppTheme::light());
    QWidget outside;
    QWidget preview;
    QWidget inner(&preview);
    // The scope is set after inner was made, so it has to reach children that already exist, in
    // their palette as well as in the theme lookup.
    ThemeScope::set(&preview, AppTheme::dark());
    EXPECT_EQ(AppTheme::of(&inner).brightness(), Brightness::dark);
    EXPECT_EQ(inner.palette().color(QPalette::Window).rgba(), 0xFF20292Eu);
    EXPECT_EQ(AppTheme::of(&outside).brightness(), Brightness::light);
    // With the scope gone, inner falls back to the installed light theme.
    ThemeScope::clear(&preview);
    EXPECT_EQ(AppTheme::of(&inner).brightness(), Brightness::light);
}

// What a locale does to the fonts: own leaves the theme as it is, japanese gives every style the
// Japanese family, and latin only puts the Latin face first.
enum class Face { own, japanese, latin };

// One locale and the result expected of it. The name becomes the suffix of the test's name, so it
// may hold only letters, digits and underscores.
struct LocaleCase {
    const char* name;
    const char* locale;
    Face face;
};

class ForLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

// Gathers the text theme's styles, then those of the four button variants, then the two titles.
// The order is fixed, so the lists of two themes can be compared index by index. The text theme is
// copied first because forEach hands out mutable references.
std::vector<TextStyle> allStyles(const AppTheme& theme) {
    TextTheme text = theme.text();
    std::vector<TextStyle> styles;
    text.forEach([&styles](TextStyle& style) { styles.push_back(style); });
    for (ButtonVariant variant : {ButtonVariant::filled, ButtonVariant::outlined,
                                  ButtonVariant::text, ButtonVariant::segmented}) {
        styles.push_back(theme.button(variant).textStyle);
    }
    styles.push_back(theme.topBar().titleStyle);
    styles.push_back(theme.dialog().titleStyle);
    return styles;
}

TEST_P(ForLocaleTest, OnlyJapaneseAndEnglishChangeTheFonts) {
    for (const AppTheme& theme : {AppTheme::light(), AppTheme::dark()}) {
        const AppTheme adjusted = AppTheme::forLocale(theme, QLocale(GetParam().locale));
        EXPECT_EQ(adjusted.latinTextFirst(), GetParam().face == Face::latin);
        if (GetParam().face == Face::own) {
            EXPECT_EQ(adjusted, theme);
            continue;
        }
        if (GetParam().face == Face::latin) {
            // Only the text face changes, for every style that has no family of its own.
            EXPECT_EQ(allStyles(adjusted), allStyles(theme));
            continue;
        }
        const std::vector<TextStyle> before = allStyles(theme);
        const std::vector<TextStyle> after = allStyles(adjusted);
        // Six of the 21 are the four button styles and two titles, so the text theme supplies 15.
        // The fixed count also keeps the loop below from passing on an empty list.
        ASSERT_EQ(after.size(), 21u);
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].family, QStringLiteral("Noto Sans CJK JP")) << i;
            EXPECT_EQ(after[i].fallbacks,
                      QStringList({"Hiragino Kaku Gothic ProN", "Noto Sans JP", "sans-serif"}));
            // palt is the OpenType feature for proportional alternate widths, which sets Japanese
            // characters closer together.
            EXPECT_EQ(after[i].features, QStringList{QStringLiteral("palt")});
            // Only the font changes for Japanese; colour and size must come through from the
            // unadjusted theme.
            EXPECT_EQ(after[i].color, before[i].color) << i;
            EXPECT_EQ(after[i].size, before[i].size) << i;
        }
        EXPECT_EQ(adjusted.scheme(), theme.scheme());
        EXPECT_EQ(adjusted.card(), theme.card());
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, ForLocaleTest,
                         ::testing::Values(LocaleCase{"english", "en", Face::latin},
                                           LocaleCase{"simplified_chinese", "zh_CN", Face::own},
                                           LocaleCase{"traditional_chinese", "zh_TW", Face::own},
                                           LocaleCase{"korean", "ko", Face::own},
                                           LocaleCase{"japanese", "ja", Face::japanese}),
                         [](const auto& info) { return std::string(info.param.name); });

// The text face is a CJK face: its curly quotes are full width. English sentences quote names
// ('Delete “Reel Set 2”?'), so English text takes the Latin face's narrow quotes, and Chinese
// names inside it still draw.
TEST(TextStyle, EnglishTextDrawsNarrowQuotesAndStillDrawsChinese) {
    testing::registerShellAssets();
    const AppTheme kept = AppTheme::current();
    // Chinese leaves the fonts alone, so the widths measured next are those of the CJK text face
    // and serve as the yardstick for the English half.
    AppTheme::install(AppTheme::forLocale(AppTheme::light(), QLocale(QStringLiteral("zh_CN"))));
    const QFontMetricsF cjk(AppTheme::current().text().bodyMedium.font());
    const double han = cjk.horizontalAdvance(QStringLiteral("中"));
    // Confirms the premise: if this face already had narrow quotes, the comparison with the Latin
    // face would show nothing.
    ASSERT_GT(cjk.horizontalAdvance(QStringLiteral("“")), 0.8 * han);

    AppTheme::install(AppTheme::forLocale(AppTheme::light(), QLocale(QStringLiteral("en"))));
    // The theme's styles and a style made on the spot both take the Latin face.
    TextStyle own;
    // Only a size is set. With no family of its own the style takes the installed theme's face, so
    // its font is asked for after the install above.
    own.size = 13;
    for (const QFont& english : {AppTheme::current().text().bodyMedium.font(), own.font()}) {
        // QFontInfo reports the font that was really matched, not the one requested, so a missing
        // Latin face would show up here.
        EXPECT_EQ(QFontInfo(english).family(), AppFonts::latinSansFamily());
        const QFontMetricsF latin(english);
        for (const QString& quote : {QStringLiteral("“"), QStringLiteral("”"), QStringLiteral("’")}) {
            EXPECT_LT(latin.horizontalAdvance(quote), 0.5 * han) << quote.toStdString();
        }
        EXPECT_GT(latin.horizontalAdvance(QStringLiteral("中")), 0.0);
    }
    AppTheme::install(kept);
}

TEST(TextStyle, ScalesSizesKeepingFractions) {
    TextStyle style;
    style.size = 13;
    style.family = QStringLiteral("Noto Sans CJK JP");
    style.fallbacks = {QStringLiteral("sans-serif")};
    const QFont font = style.font(1.4);
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // 13 × 1.4 = 18.2 pixels. The size is held in points because QFont takes pixel sizes only as
    // whole numbers; at 96 dpi this is 13.65 points, and multiplying by dpi / 72 leads back to
    // 18.2.
    EXPECT_NEAR(font.pointSizeF() * dpi / 72.0, 18.2, 0.01);
    // "sans-serif" stands for the packed text family.
    EXPECT_EQ(font.families(), QStringList({"Noto Sans CJK JP", AppFonts::textFamily()}));
}

TEST(TextScale, KeepsTheFactorItIsGiven) {
    EXPECT_DOUBLE_EQ(TextScale::defaultFactor, 1.4);
    const double before = TextScale::factor();
    TextScale::set(1.75);
    EXPECT_DOUBLE_EQ(TextScale::scaled(16), 28.0);
    EXPECT_THROW(TextScale::set(0.0), StateError);
    // The rejected zero must leave the earlier 1.75 in force: 16 × 1.75 = 28 was measured with it.
    EXPECT_DOUBLE_EQ(TextScale::factor(), 1.75);
    TextScale::set(before);
}

}  // namespace
}  // namespace reelvane::theme::app_theme_tests
