/*
 * Draws and drives the widgets that version and set rows are built from: a row that acts on a
 * click or key, and a round check button. Both only store state and ask for a repaint, and their
 * paint events derive the look from that state, the theme, the focus and the pointer. Whether a
 * row has a tap handler decides its focus policy, cursor, hover wash and response to input
 * together. Two helpers give the sheets a common title and scroll area.
 */
#include "features/set_builder/presentation/contents/version_row.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "core/theme/app_style.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"

namespace reelvane::set_builder {

TappableRow::TappableRow(QWidget* parent) : QWidget(parent) {
    // A new row has no handler yet, so it can't take the focus until setOnTap receives one.
    setFocusPolicy(Qt::NoFocus);
    // Makes Qt repaint when the pointer enters or leaves, which the hover wash in paintEvent
    // relies on.
    setAttribute(Qt::WA_Hover);
}

void TappableRow::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
}

void TappableRow::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    // Focus and cursor follow the handler, so clearing it also takes the row out of the tab order.
    setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TappableRow::setDivider(bool divider) {
    divider_ = divider;
    update();
}

void TappableRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const theme::ColorScheme& scheme = theme.scheme();
    // A fill means selected; the keyboard's place is an outline, so that a row that merely
    // has the focus (an editor gives its first row the focus) never reads as chosen.
    if (highlighted_) {
        // A container colour of 0 counts as unset and falls back to the primary colour.
        painter.fillRect(rect(), QColor::fromRgba(scheme.primaryContainer ? scheme.primaryContainer
                                                                          : scheme.primary));
    } else if (onTap_ && underMouse()) {
        QColor wash = QColor::fromRgba(scheme.onSurface);
        wash.setAlphaF(0.04);
        painter.fillRect(rect(), wash);
    }
    if (hasFocus()) {
        // Saved and restored so that antialiasing and the outline's pen don't carry over to the
        // divider.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor::fromRgba(scheme.primary));
        pen.setWidthF(1.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 px because the 1.5 px pen reaches 0.75 px outside its path and would be
        // clipped at the edge. A 200 by 48 row gets a 198 by 46 outline.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        painter.restore();
    }
    if (divider_) {
        painter.setPen(QPen(QColor::fromRgba(theme.dividerColor()), 1));
        // The last pixel row inside the widget: y is 47 for a height of 48.
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
}

void TappableRow::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the row doesn't tap, so a press can be abandoned by dragging away.
    if (event->button() == Qt::LeftButton && onTap_ && rect().contains(event->position().toPoint())) {
        // Runs a copy, since the handler may replace onTap_ or destroy the row while it is
        // running. No member is touched afterwards.
        const auto tap = onTap_;
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TappableRow::keyPressEvent(QKeyEvent* event) {
    if (onTap_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                   event->key() == Qt::Key_Space)) {
        // Copied for the same reason as in mouseReleaseEvent.
        const auto tap = onTap_;
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TappableRow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TappableRow::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

CheckCircleButton::CheckCircleButton(bool filled, QWidget* parent)
    : QAbstractButton(parent), filled_(filled) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void CheckCircleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
    // Everything is placed around the centre, so at 40 by 40 the focus ring spans 1 to 39 on both
    // axes.
    const QPointF centre = QRectF(rect()).center();
    const double radius = 10.0;
    if (hasFocus()) {
        theme::AppStyle::paintFocusRing(painter, QRectF(centre.x() - 19, centre.y() - 19, 38, 38),
                                        19, this);
    }
    const QRectF tickBox(centre.x() - 7, centre.y() - 7, 14, 14);
    if (filled_) {
        // The mark of what is in use: drawn alike whether or not the button can be pressed
        // (the exact version in use cannot), so it never reads as the choice not taken.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(scheme.primary));
        painter.drawEllipse(centre, radius, radius);
        // Without registered icons the filled circle alone marks the choice.
        if (theme::AppIcons::registered())
            theme::AppIcons::paint(painter, tickBox, theme::AppIcon::check,
                                   QColor::fromRgba(scheme.onPrimary));
        return;
    }
    // Any other choice is an empty ring: nothing is ticked that is not in use. The pointer over
    // it shows the tick it would take.
    QColor ring = QColor::fromRgba(isEnabled() ? scheme.onSurfaceVariant : scheme.onSurface);
    if (!isEnabled()) ring.setAlphaF(0.38);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    // The 2 px pen is centred on a radius of 9, so its outer edge lies at 10, level with the
    // filled circle.
    painter.drawEllipse(centre, radius - 1, radius - 1);
    // A disabled button shows no hint, since pressing it would do nothing.
    if (isEnabled() && underMouse() && theme::AppIcons::registered()) {
        QColor hint = QColor::fromRgba(scheme.primary);
        hint.setAlphaF(0.6);
        theme::AppIcons::paint(painter, tickBox, theme::AppIcon::check, hint);
    }
}

QLabel* contentsSheetTitle(const QString& text, const QString& key, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(key);
    QFont font = title->font();
    font.setPixelSize(17);
    font.setBold(true);
    title->setFont(font);
    return title;
}

void setUpContentsScroll(QScrollArea* scroll, QWidget* body, const QString& key) {
    scroll->setObjectName(key);
    scroll->setWidget(body);
    // Lets the body follow the viewport's width, which suits the hidden horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns the body's background filling on; otherwise the body
    // would cover the sheet's colour.
    body->setAutoFillBackground(false);
}

}  // namespace reelvane::set_builder
