#include "core/theme/app_icons.h"

#include "support/shell_specimens.h"

#include <QImage>

#include <gtest/gtest.h>

namespace reelvane::theme::app_icons_tests {
namespace {

TEST(AppIcons, PaintEveryDrawnPixelInTheColourAsked) {
    testing::registerShellAssets();
    ASSERT_EQ(AppIcons::keys().size(), static_cast<qsizetype>(AppIcons::all().size()));
    for (AppIcon icon : AppIcons::all()) {
        const QImage image =
            AppIcons::pixmap(icon, 24, QColor(0xA9, 0x32, 0x32), 2.0).toImage().convertToFormat(
                QImage::Format_ARGB32);
        EXPECT_EQ(image.size(), QSize(48, 48));
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 255) continue;
                ++drawn;
                EXPECT_EQ(c.rgb(), qRgb(0xA9, 0x32, 0x32)) << AppIcons::key(icon).toStdString();
            }
        }
        EXPECT_GT(drawn, 20) << AppIcons::key(icon).toStdString();
        // The corners stay clear.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << AppIcons::key(icon).toStdString();
    }
}

TEST(AppIcons, NameTheirAssets) {
    EXPECT_EQ(AppIcons::key(AppIcon::settingsOutlined),
              QStringLiteral("assets/icons/settings_outlined.svg"));
    EXPECT_EQ(AppIcons::key(AppIcon::play), QStringLiteral("assets/icons/play.svg"));
}

}  // namespace
}  // namespace reelvane::theme::app_icons_tests
