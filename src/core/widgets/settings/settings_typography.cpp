/*
 * Derives the text styles of settings rows from the app theme and marks a page whose rows should
 * use them. The mark is a dynamic property on the page widget; a row finds it by walking up its
 * parents, so rows need no registration of their own.
 */
#include "core/widgets/settings/settings_typography.h"

#include "core/theme/app_theme.h"
#include "core/widgets/settings/settings_list_tile.h"

#include <QWidget>

namespace reelvane::widgets {

namespace {

constexpr const char* kTypographyProperty = "reelvaneSettingsListTypography";

}  // namespace

theme::TextStyle settingsItemStyle(const QWidget* context) {
    theme::TextStyle style = theme::AppTheme::of(context).text().titleMedium;
    style.size = 16.0;
    style.weight = 700;
    return style;
}

theme::TextStyle settingsDescriptionStyle(const QWidget* context) {
    const theme::AppTheme& appTheme = theme::AppTheme::of(context);
    theme::TextStyle style = appTheme.text().bodySmall;
    style.size = 12.0;
    style.weight = 400;
    const theme::ColorScheme& scheme = appTheme.scheme();
    // A colour value of 0 counts as not set and falls back to onSurface.
    style.color = scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface;
    return style;
}

theme::TextStyle settingsValueStyle(const QWidget* context) {
    const theme::AppTheme& appTheme = theme::AppTheme::of(context);
    theme::TextStyle style = appTheme.text().titleMedium;
    style.size = 15.0;
    style.weight = 500;
    style.color = appTheme.scheme().onSurface;
    return style;
}

QWidget* settingsListTypography(QWidget* page) {
    if (page == nullptr) return page;
    // Set before the loop, because refreshTypography() looks for this property.
    page->setProperty(kTypographyProperty, true);
    // Rows already inside take the typography now; later ones when they are shown.
    for (auto* tile : page->findChildren<SettingsListTile*>()) tile->refreshTypography();
    return page;
}

bool hasSettingsListTypography(const QWidget* widget) {
    // Starts at the widget itself, so the marked page counts as inside; a null widget gives false.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->property(kTypographyProperty).toBool()) return true;
    }
    return false;
}

}  // namespace reelvane::widgets
