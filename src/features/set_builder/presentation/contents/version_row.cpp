#include "features/set_builder/presentation/contents/version_row.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"

namespace reelvane::set_builder {

TappableRow::TappableRow(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void TappableRow::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
}

void TappableRow::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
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
    if (highlighted_) {
        painter.fillRect(rect(), QColor::fromRgba(scheme.primaryContainer ? scheme.primaryContainer
                                                                          : scheme.primary));
    } else if (hasFocus() || (onTap_ && underMouse())) {
        QColor wash = QColor::fromRgba(scheme.onSurface);
        wash.setAlphaF(hasFocus() ? 0.10 : 0.04);
        painter.fillRect(rect(), wash);
    }
    if (divider_) {
        painter.setPen(QPen(QColor::fromRgba(theme.dividerColor()), 1));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
}

void TappableRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onTap_ && rect().contains(event->position().toPoint())) {
        const auto tap = onTap_;
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TappableRow::keyPressEvent(QKeyEvent* event) {
    if (onTap_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                   event->key() == Qt::Key_Space)) {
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
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void CheckCircleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
    QColor ink = QColor::fromRgba(isEnabled() ? scheme.primary : scheme.onSurface);
    if (!isEnabled()) ink.setAlphaF(0.38);
    const QPointF centre = QRectF(rect()).center();
    const double radius = 10.0;
    if (hasFocus()) {
        QColor focus = QColor::fromRgba(scheme.onSurface);
        focus.setAlphaF(0.10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(focus);
        painter.drawEllipse(centre, 19, 19);
    }
    QColor tick = ink;
    if (filled_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(centre, radius, radius);
        tick = QColor::fromRgba(isEnabled() ? scheme.onPrimary : scheme.surface);
    } else {
        painter.setPen(QPen(ink, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, radius - 1, radius - 1);
    }
    if (theme::AppIcons::registered()) {
        theme::AppIcons::paint(painter, QRectF(centre.x() - 7, centre.y() - 7, 14, 14),
                               theme::AppIcon::check, tick);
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
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
}

}  // namespace reelvane::set_builder
