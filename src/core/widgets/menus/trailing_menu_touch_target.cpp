/*
 * Paints the dots of a row's menu trigger in a box of fixed size that lets mouse events through to
 * the widget around it.
 */
#include "core/widgets/menus/trailing_menu_touch_target.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"

#include <QPainter>

namespace reelvane::widgets {

TrailingMenuTouchTarget::TrailingMenuTouchTarget(int height, QWidget* parent)
    : QWidget(parent), height_(height) {
    setFixedSize(boxWidth, height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// In a row 48 tall the icon spans x 28 to 52 and y 12 to 36, which leaves 4 free at the right of
// the box.
QRectF TrailingMenuTouchTarget::iconRect() const {
    return {(cellWidth - iconSize) / 2.0 + iconShift, (height_ - iconSize) / 2.0, iconSize,
            iconSize};
}

void TrailingMenuTouchTarget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    theme::AppIcons::paint(painter, iconRect(), theme::AppIcon::more,
                           QColor::fromRgba(theme::AppTheme::of(this).scheme().onSurfaceVariant));
}

}  // namespace reelvane::widgets
