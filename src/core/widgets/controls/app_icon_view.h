// The program's icons on screen: a small widget that shows one, and buttons whose icon follows
// the theme. Both take the icon by name from `theme::AppIcons` and the colour from the theme in
// force, so a page never draws a sign of its own or writes a character in its place.
#pragma once

#include "core/theme/app_icons.h"

#include <QColor>
#include <QWidget>

class QAbstractButton;

namespace reelvane::theme {
class AppTheme;
}

namespace reelvane::widgets {

/// The theme colour an icon is painted in.
enum class IconInk { onSurfaceVariant, onSurface, primary, onPrimary, error };

/// `ink` in `theme`; disabled, the on-surface colour at 38 %, as disabled text.
QColor iconColor(const theme::AppTheme& theme, IconInk ink, bool enabled = true);

/// One icon, `size` pixels square, centred in the widget and painted in the theme in force.
class AppIconView : public QWidget {
    Q_OBJECT

public:
    AppIconView(theme::AppIcon icon, int size, IconInk ink = IconInk::onSurfaceVariant,
                QWidget* parent = nullptr);

    theme::AppIcon icon() const { return icon_; }
    void setIcon(theme::AppIcon icon);
    IconInk ink() const { return ink_; }
    void setInk(IconInk ink);
    int iconSize() const { return size_; }

    QSize sizeHint() const override { return {size_, size_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    theme::AppIcon icon_;
    int size_;
    IconInk ink_;
};

/// The leading icon of a list row (20 pixels in a cell 28 wide), named "row-icon-<name>".
AppIconView* rowIcon(theme::AppIcon icon);
/// The chevron that ends a row which opens a page (18 pixels in a cell 24 wide).
AppIconView* rowChevron();

/// Gives `button` `icon` in `ink` (and the disabled colour for its disabled state) at `size`,
/// and gives it again whenever the theme changes. Calling it again replaces the icon.
void setThemedIcon(QAbstractButton* button, theme::AppIcon icon,
                   IconInk ink = IconInk::onSurfaceVariant, int size = 20);
/// The icon `setThemedIcon` last gave `button`, if any.
std::optional<theme::AppIcon> themedIcon(const QAbstractButton* button);

}  // namespace reelvane::widgets
