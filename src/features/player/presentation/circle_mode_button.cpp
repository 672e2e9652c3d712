#include "features/player/presentation/circle_mode_button.h"

#include "core/theme/app_theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace reelvane::player {
namespace {

/// Return and Enter click the button once, without repeating while held.
bool clickedByReturn(QAbstractButton& button, QKeyEvent* event) {
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) ||
        event->isAutoRepeat())
        return false;
    button.click();
    event->accept();
    return true;
}

QColor or_(QRgb value, QRgb fallback) { return QColor::fromRgba(value != 0 ? value : fallback); }

/// The loop of the repeat signs: a rounded rectangle of two arrows.
void paintRepeatLoop(QPainter& painter, const QRectF& r, const QColor& color) {
    const double s = r.width();
    QPen pen(color, s * 0.09);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF o = r.topLeft();
    QPainterPath top;
    top.moveTo(o + QPointF(s * 0.2, s * 0.52));
    top.lineTo(o + QPointF(s * 0.2, s * 0.32));
    top.lineTo(o + QPointF(s * 0.74, s * 0.32));
    painter.drawPath(top);
    QPainterPath bottom;
    bottom.moveTo(o + QPointF(s * 0.8, s * 0.48));
    bottom.lineTo(o + QPointF(s * 0.8, s * 0.68));
    bottom.lineTo(o + QPointF(s * 0.26, s * 0.68));
    painter.drawPath(bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    QPainterPath head;
    head.moveTo(o + QPointF(s * 0.7, s * 0.2));
    head.lineTo(o + QPointF(s * 0.86, s * 0.32));
    head.lineTo(o + QPointF(s * 0.7, s * 0.44));
    head.closeSubpath();
    head.moveTo(o + QPointF(s * 0.3, s * 0.56));
    head.lineTo(o + QPointF(s * 0.14, s * 0.68));
    head.lineTo(o + QPointF(s * 0.3, s * 0.8));
    head.closeSubpath();
    painter.drawPath(head);
}

}  // namespace

void paintPlayerGlyph(QPainter& painter, const QRectF& rect, PlayerGlyph glyph,
                      const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double s = std::min(rect.width(), rect.height());
    const QPointF o(rect.center().x() - s / 2.0, rect.center().y() - s / 2.0);
    const auto at = [&](double x, double y) { return o + QPointF(s * x, s * y); };
    switch (glyph) {
        case PlayerGlyph::play: {
            QPainterPath path;
            path.moveTo(at(0.32, 0.2));
            path.lineTo(at(0.8, 0.5));
            path.lineTo(at(0.32, 0.8));
            path.closeSubpath();
            painter.drawPath(path);
            break;
        }
        case PlayerGlyph::pause:
            painter.drawRoundedRect(QRectF(at(0.26, 0.2), QSizeF(s * 0.16, s * 0.6)), s * 0.03,
                                    s * 0.03);
            painter.drawRoundedRect(QRectF(at(0.58, 0.2), QSizeF(s * 0.16, s * 0.6)), s * 0.03,
                                    s * 0.03);
            break;
        case PlayerGlyph::previous:
        case PlayerGlyph::next: {
            const bool next = glyph == PlayerGlyph::next;
            const auto x = [&](double v) { return next ? v : 1.0 - v; };
            QPainterPath path;
            path.moveTo(at(x(0.24), 0.24));
            path.lineTo(at(x(0.64), 0.5));
            path.lineTo(at(x(0.24), 0.76));
            path.closeSubpath();
            painter.drawPath(path);
            const double left = next ? 0.66 : 1.0 - 0.66 - 0.1;
            painter.drawRect(QRectF(at(left, 0.24), QSizeF(s * 0.1, s * 0.52)));
            break;
        }
        case PlayerGlyph::playList: {
            for (int i = 0; i < 3; ++i)
                painter.drawRect(QRectF(at(0.16, 0.24 + i * 0.18), QSizeF(s * 0.42, s * 0.08)));
            QPainterPath path;
            path.moveTo(at(0.66, 0.5));
            path.lineTo(at(0.88, 0.64));
            path.lineTo(at(0.66, 0.78));
            path.closeSubpath();
            painter.drawPath(path);
            break;
        }
        case PlayerGlyph::repeat:
        case PlayerGlyph::repeatOne:
        case PlayerGlyph::repeatOn: {
            paintRepeatLoop(painter, QRectF(o, QSizeF(s, s)), color);
            if (glyph == PlayerGlyph::repeatOn) {
                // The loop with a dot at its centre: the whole queue goes round.
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawEllipse(at(0.5, 0.5), s * 0.08, s * 0.08);
            }
            if (glyph == PlayerGlyph::repeatOne) {
                QPen pen(color, s * 0.07);
                pen.setCapStyle(Qt::RoundCap);
                painter.setPen(pen);
                painter.drawLine(at(0.5, 0.42), at(0.5, 0.58));
                painter.drawLine(at(0.5, 0.42), at(0.45, 0.46));
            }
            break;
        }
        case PlayerGlyph::shuffle: {
            QPen pen(color, s * 0.08);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            QPainterPath a;
            a.moveTo(at(0.14, 0.3));
            a.cubicTo(at(0.45, 0.3), at(0.45, 0.7), at(0.76, 0.7));
            painter.drawPath(a);
            QPainterPath b;
            b.moveTo(at(0.14, 0.7));
            b.cubicTo(at(0.45, 0.7), at(0.45, 0.3), at(0.76, 0.3));
            painter.drawPath(b);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            for (double y : {0.3, 0.7}) {
                QPainterPath head;
                head.moveTo(at(0.72, y - 0.11));
                head.lineTo(at(0.9, y));
                head.lineTo(at(0.72, y + 0.11));
                head.closeSubpath();
                painter.drawPath(head);
            }
            break;
        }
    }
    painter.restore();
}

CircleModeButton::CircleModeButton(PlayerGlyph glyph, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
    setFixedSize(42, 42);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void CircleModeButton::setGlyph(PlayerGlyph glyph) {
    if (glyph_ == glyph) return;
    glyph_ = glyph;
    update();
}

void CircleModeButton::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    update();
}

void CircleModeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill;
    QColor ring;
    QColor ink;
    if (active_) {
        fill = ring = QColor::fromRgba(scheme.primary);
        ink = QColor::fromRgba(scheme.onPrimary);
    } else {
        fill = or_(scheme.surfaceContainerHighest, scheme.surface);
        ring = or_(scheme.outlineVariant, scheme.onBackground);
        ink = or_(scheme.onSurfaceVariant, scheme.onSurface);
    }
    if (!isEnabled()) ink.setAlphaF(0.38f);
    painter.setPen(QPen(ring, 1.0));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (hasFocus()) {
        QColor focus = QColor::fromRgba(scheme.primary);
        painter.setPen(QPen(focus, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    const double icon = 21.0;
    paintPlayerGlyph(painter,
                     QRectF(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon,
                            icon),
                     glyph_, ink);
}

void CircleModeButton::keyPressEvent(QKeyEvent* event) {
    if (!clickedByReturn(*this, event)) QAbstractButton::keyPressEvent(event);
}

PlayerIconButton::PlayerIconButton(PlayerGlyph glyph, int side, int iconSize, bool filled,
                                   QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), side_(side), iconSize_(iconSize), filled_(filled) {
    setFixedSize(side, side);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void PlayerIconButton::setGlyph(PlayerGlyph glyph) {
    if (glyph_ == glyph) return;
    glyph_ = glyph;
    update();
}

double PlayerIconButton::paintScale() const {
    const QVariant scale = property("vinylScale");
    return scale.isValid() ? std::clamp(scale.toDouble(), 0.05, 1.0) : 1.0;
}

void PlayerIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
    const double scale = paintScale();
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    const QRectF circle(-side_ / 2.0, -side_ / 2.0, side_, side_);
    QColor fill;
    QColor ink;
    if (filled_) {
        fill = QColor::fromRgba(scheme.primary);
        ink = QColor::fromRgba(scheme.onPrimary);
    } else {
        fill = or_(scheme.secondaryContainer, scheme.surfaceContainerHigh);
        ink = or_(scheme.onSecondaryContainer, scheme.onSurface);
    }
    if (property("vinylCoverBackdrop").toBool()) {
        fill = QColor::fromRgba(scheme.primary);
        fill.setAlphaF(0.8f);
        ink = QColor::fromRgba(scheme.onPrimary);
    }
    if (!isEnabled()) {
        // Opaque, so that the record does not show through a disabled centre control.
        fill = or_(scheme.surfaceContainerHighest, scheme.surface);
        ink = or_(scheme.onSurface, scheme.onBackground);
        ink.setAlphaF(0.38f);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(scheme.onPrimaryContainer != 0
                                                 ? scheme.onPrimaryContainer
                                                 : scheme.onSurface),
                            2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    paintPlayerGlyph(painter, QRectF(-iconSize_ / 2.0, -iconSize_ / 2.0, iconSize_, iconSize_),
                     glyph_, ink);
}

void PlayerIconButton::keyPressEvent(QKeyEvent* event) {
    if (!clickedByReturn(*this, event)) QAbstractButton::keyPressEvent(event);
}

}  // namespace reelvane::player
