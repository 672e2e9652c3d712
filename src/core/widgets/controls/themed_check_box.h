// A check box drawn in the theme's colours: an outlined square when clear, a filled primary
// square with its tick when set. The platform's box is drawn from the system palette and all
// but vanishes on the dark theme's surfaces.
#pragma once

#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/theme/app_theme.h"

namespace reelvane::widgets {

class ThemedCheckBox : public QCheckBox {
public:
    static constexpr int kSide = 18;
    static constexpr int kTarget = 24;

    /// A box without its own text: its title stands beside it (and names it for assistive
    /// technology through the accessible name).
    explicit ThemedCheckBox(QWidget* parent = nullptr) : QCheckBox(parent) {
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override { return {kTarget, kTarget}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& point) const override { return rect().contains(point); }

    void changeEvent(QEvent* event) override {
        QCheckBox::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) update();
    }

    void paintEvent(QPaintEvent*) override {
        const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(0.38);
        const QRectF box((width() - kSide) / 2.0, (height() - kSide) / 2.0, kSide, kSide);
        if (hasFocus()) {
            QColor ring = QColor::fromRgba(scheme.primary);
            ring.setAlphaF(0.35f);
            painter.setPen(QPen(ring, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 5, 5);
        }
        if (checkState() == Qt::Unchecked) {
            painter.setPen(QPen(QColor::fromRgba(scheme.onSurfaceVariant), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(scheme.primary));
        painter.drawRoundedRect(box, 2, 2);
        QPen tick(QColor::fromRgba(scheme.onPrimary), 2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter.setPen(tick);
        painter.setBrush(Qt::NoBrush);
        const QPointF o = box.topLeft();
        if (checkState() == Qt::PartiallyChecked) {
            painter.drawLine(o + QPointF(4.5, 9), o + QPointF(13.5, 9));
            return;
        }
        QPainterPath path(o + QPointF(4, 9.5));
        path.lineTo(o + QPointF(7.5, 13));
        path.lineTo(o + QPointF(14, 5.5));
        painter.drawPath(path);
    }
};

}  // namespace reelvane::widgets
