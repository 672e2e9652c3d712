/*
 * Measures the content of menu entries and picks the menu's colours from the theme around a given
 * widget. The widths leave out the row padding, which the caller adds.
 */
#include "core/widgets/menus/app_menu_surface.h"

#include "core/theme/app_theme.h"

#include <QFontMetricsF>
#include <QWidget>

namespace reelvane::widgets {

double AppMenuSurface::textWidth(const QString& text, const theme::TextStyle& style) {
    return QFontMetricsF(style.font()).horizontalAdvance(text);
}

double AppMenuSurface::contentWidth(const MenuEntryParts& entry, const theme::TextStyle& style) {
    if (entry.widget != nullptr) return entry.widget->sizeHint().width();
    double width = 0;
    int parts = 0;
    if (entry.icon) {
        width += iconSize;
        ++parts;
    }
    if (!entry.text.isEmpty()) {
        width += textWidth(entry.text, style);
        ++parts;
    }
    // The gap counts only between two parts: an icon with a text 50 wide gives 24 + 50 + 12 = 86,
    // an icon alone 24.
    if (parts > 1) width += iconSpacing;
    return width;
}

QColor AppMenuSurface::color(const QWidget* context) {
    const theme::AppTheme& theme = theme::AppTheme::of(context);
    // A theme colour of 0 counts as not set, and the next one is tried.
    if (theme.menu().color != 0) return QColor::fromRgba(theme.menu().color);
    if (theme.scheme().surfaceContainer != 0)
        return QColor::fromRgba(theme.scheme().surfaceContainer);
    return QColor::fromRgba(theme.scheme().surface);
}

MenuShape AppMenuSurface::shape(const QWidget* context) {
    const theme::ColorScheme& scheme = theme::AppTheme::of(context).scheme();
    MenuShape shape;
    shape.side =
        QColor::fromRgba(scheme.outlineVariant != 0 ? scheme.outlineVariant : scheme.onBackground);
    return shape;
}

}  // namespace reelvane::widgets
