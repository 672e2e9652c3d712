/*
 * Paints the grip of a reorderable row and keeps its accessible name and tooltip text in the
 * current language. It takes no mouse action of its own: a press and its hold are left to an event
 * filter such as the one ReorderableRows installs. The painting is a static routine, so a delegate
 * with no handle widget draws the same icon.
 */
#include "core/widgets/reorder/reorder_touch_handle.h"

#include "core/l10n/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"

#include <QEvent>
#include <QPainter>

namespace reelvane::widgets {

ReorderTouchHandle::ReorderTouchHandle(int index, QWidget* parent)
    : QWidget(parent), index_(index) {
    setObjectName(QStringLiteral("reorder-touch-handle"));
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(l10n::tr(u"调整顺序"));
    // Its tooltip is shown only when asked for, never on hover.
    setToolTip(accessibleName());
    setCursor(Qt::OpenHandCursor);
}

void ReorderTouchHandle::paintHandle(QPainter& painter, const QRectF& rect, const QColor& color) {
    // In the widget's own 60 by 56 rectangle the centre is (30, 28), so the 24 pixel icon starts
    // at (18, 16).
    const QRectF icon(rect.center().x() - kIconSize / 2.0, rect.center().y() - kIconSize / 2.0,
                      kIconSize, kIconSize);
    theme::AppIcons::paint(painter, icon, theme::AppIcon::dragHandle, color);
}

bool ReorderTouchHandle::event(QEvent* event) {
    // QWidget::event would pop the tip up on hover, so the event is consumed before it gets there.
    if (event->type() == QEvent::ToolTip) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::LanguageChange) {
        setAccessibleName(l10n::tr(u"调整顺序"));
        setToolTip(accessibleName());
    }
    return QWidget::event(event);
}

void ReorderTouchHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::AppTheme& appTheme = theme::AppTheme::of(this);
    paintHandle(painter, QRectF(rect()), QColor::fromRgba(appTheme.scheme().onSurfaceVariant));
    if (hasFocus()) {
        QColor ring = QColor::fromRgba(appTheme.scheme().primary);
        ring.setAlphaF(0.5);
        painter.setPen(QPen(ring, 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(6, 6, -6, -6), 8, 8);
    }
}

}  // namespace reelvane::widgets
