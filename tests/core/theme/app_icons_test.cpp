/*
 * Checks the icon set from three sides: every icon drawn as a tinted pixmap, the two-way mapping
 * between an icon and its name, and the themed icon a push button wears. The drawing tests
 * register the shell assets before they ask for a picture. The button test reads its colours back
 * through inkOf, and since it replaces the installed theme it saves the current one first and puts
 * it back as its last step.
 */
#include "core/theme/app_icons.h"

#include "core/theme/app_theme.h"
#include "core/widgets/controls/app_icon_view.h"
#include "support/shell_specimens.h"

#include <QCoreApplication>
#include <QPushButton>

#include <QImage>

#include <gtest/gtest.h>

namespace reelvane::theme::app_icons_tests {
namespace {

TEST(AppIcons, PaintEveryDrawnPixelInTheColourAsked) {
    testing::registerShellAssets();
    ASSERT_EQ(AppIcons::keys().size(), static_cast<qsizetype>(AppIcons::all().size()));
    for (AppIcon icon : AppIcons::all()) {
        // 24 logical pixels at a device ratio of 2.0 make the 48 × 48 image checked below.
        const QImage image =
            AppIcons::pixmap(icon, 24, QColor(0xA9, 0x32, 0x32), 2.0).toImage().convertToFormat(
                QImage::Format_ARGB32);
        EXPECT_EQ(image.size(), QSize(48, 48));
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Antialiased edge pixels are only partly covered, so just the fully opaque ones
                // are compared exactly.
                if (c.alpha() < 255) continue;
                ++drawn;
                EXPECT_EQ(c.rgb(), qRgb(0xA9, 0x32, 0x32)) << AppIcons::key(icon).toStdString();
            }
        }
        // Without this floor a blank picture would pass, as the loop above would compare nothing.
        EXPECT_GT(drawn, 20) << AppIcons::key(icon).toStdString();
        // The corners stay clear.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << AppIcons::key(icon).toStdString();
    }
}

TEST(AppIcons, AreLookedUpByTheNameOfTheirAsset) {
    EXPECT_EQ(AppIcons::key(AppIcon::settingsOutlined),
              QStringLiteral("assets/icons/settings_outlined.svg"));
    EXPECT_EQ(AppIcons::key(AppIcon::play), QStringLiteral("assets/icons/play.svg"));
    // The round trip would fail if two icons shared a name.
    for (AppIcon icon : AppIcons::all()) EXPECT_EQ(AppIcons::named(AppIcons::name(icon)), icon);
    EXPECT_EQ(AppIcons::named(u"skip_next"), AppIcon::skipNext);
    EXPECT_EQ(AppIcons::named(u"⌨"), std::nullopt);
    EXPECT_EQ(AppIcons::named(u""), std::nullopt);
}

/// The colour of the most opaque pixel of `icon`'s picture.
QRgb inkOf(const QIcon& icon, QIcon::Mode mode) {
    const QImage image = icon.pixmap(QSize(24, 24), 1.0, mode).toImage().convertToFormat(
        QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The strict comparison keeps the first of equally opaque pixels; an empty picture
            // gives transparent.
            if (c.alpha() > best.alpha()) best = c;
        }
    }
    return best.rgba();
}

// A button's icon takes the theme's colour, a faded one when disabled, and follows the theme
// when it changes.
TEST(AppIcons, AButtonsIconFollowsTheTheme) {
    testing::registerShellAssets();
    const AppTheme kept = AppTheme::current();
    AppTheme::install(AppTheme::light());
    QPushButton button;
    widgets::setThemedIcon(&button, AppIcon::keyboard, widgets::IconInk::onSurfaceVariant, 24);
    EXPECT_EQ(widgets::themedIcon(&button), AppIcon::keyboard);
    EXPECT_EQ(inkOf(button.icon(), QIcon::Normal), AppTheme::light().scheme().onSurfaceVariant);
    // Disabled: the on-surface colour at 38 %, as disabled text.
    EXPECT_NEAR(qAlpha(inkOf(button.icon(), QIcon::Disabled)), 97, 2);

    AppTheme::install(AppTheme::dark());
    // Posted events run before the icon is read again, so a refresh queued by the install has been
    // delivered.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(inkOf(button.icon(), QIcon::Normal), AppTheme::dark().scheme().onSurfaceVariant);
    AppTheme::install(kept);
}

}  // namespace
}  // namespace reelvane::theme::app_icons_tests
