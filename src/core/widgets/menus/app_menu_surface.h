// How the menus measure their entries and what they look like.
#pragma once

#include "core/theme/app_icons.h"
#include "core/theme/text_style.h"

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

namespace reelvane::widgets {

/// The parts of an entry that its width is made of.
struct MenuEntryParts {
    QString text;
    std::optional<theme::AppIcon> icon;
    /// The caller's own entry content (its size hint's width counts).
    QWidget* widget = nullptr;
};

struct MenuShape {
    double radius = 12.0;
    double sideWidth = 1.2;
    QColor side;
};

class AppMenuSurface {
public:
    AppMenuSurface() = delete;

    static constexpr int iconSize = 24;
    /// Between an entry's icon and its text.
    static constexpr int iconSpacing = 12;

    /// `text` on one unbounded line in `style`, under the application's text scale.
    static double textWidth(const QString& text, const theme::TextStyle& style);
    /// The natural width of an entry's content: the caller's widget by its size hint; else the
    /// text, the icon (24), and the spacing between them when both are present.
    static double contentWidth(const MenuEntryParts& entry, const theme::TextStyle& style);
    /// The theme's menu colour, else its surface-container colour, else its surface colour.
    static QColor color(const QWidget* context);
    /// Radius 12, a 1.2 side in outline-variant (on-background when the scheme has none).
    static MenuShape shape(const QWidget* context);
};

}  // namespace reelvane::widgets
