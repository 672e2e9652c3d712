/*
 * Draws the player's round buttons and turns Return into a click for them. Both classes take their
 * colours from the theme at each paint, so a state change needs only a stored value and a repaint.
 * Their signs go through paintPlayerGlyph, which maps the player's own enumeration to the shared
 * icon set. The transport button also reads two dynamic properties while painting, which lets the
 * record that holds it change its look without a call into this class.
 */
#include "features/player/presentation/circle_mode_button.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace reelvane::player {
namespace {

/// Return and Enter click the button once, without repeating while held.
bool clickedByReturn(QAbstractButton& button, QKeyEvent* event) {
    // A false result leaves the event untouched, so the callers pass it to the base class, which
    // handles Space.
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) ||
        event->isAutoRepeat())
        return false;
    button.click();
    event->accept();
    return true;
}

// Zero counts as a colour the scheme leaves unset: or_(0, 0xff202020) gives the fallback. Fully
// transparent black therefore cannot be chosen as a value.
QColor or_(QRgb value, QRgb fallback) { return QColor::fromRgba(value != 0 ? value : fallback); }

theme::AppIcon iconOf(PlayerGlyph glyph) {
    using theme::AppIcon;
    switch (glyph) {
        case PlayerGlyph::play: return AppIcon::play;
        case PlayerGlyph::pause: return AppIcon::pause;
        case PlayerGlyph::previous: return AppIcon::skipPrevious;
        case PlayerGlyph::next: return AppIcon::skipNext;
        case PlayerGlyph::playList: return AppIcon::playList;
        case PlayerGlyph::repeatOne: return AppIcon::repeatOne;
        case PlayerGlyph::repeat: return AppIcon::repeat;
        case PlayerGlyph::repeatOn: return AppIcon::repeatOn;
        case PlayerGlyph::shuffle: return AppIcon::shuffle;
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new sign is left out above.
    return AppIcon::play;
}

}  // namespace

void paintPlayerGlyph(QPainter& painter, const QRectF& rect, PlayerGlyph glyph,
                      const QColor& color) {
    // Without registered icons no sign is drawn, and the buttons still show their circles.
    if (!theme::AppIcons::registered()) return;
    // The sign keeps square proportions in any rectangle: one of 30 × 20 gives a side of 20,
    // centred with 5 px free on the left and right.
    const double s = std::min(rect.width(), rect.height());
    theme::AppIcons::paint(painter,
                           QRectF(rect.center().x() - s / 2.0, rect.center().y() - s / 2.0, s, s),
                           iconOf(glyph), color);
}

CircleModeButton::CircleModeButton(PlayerGlyph glyph, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
    setFixedSize(42, 42);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void CircleModeButton::setGlyph(PlayerGlyph glyph) {
    // An unchanged sign costs no repaint, so callers may set it on each refresh.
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
    // The half pixel keeps the 1 px ring inside the widget: its path runs from 0.5 to 41.5 and the
    // stroke covers 0 to 42.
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
    // Only the sign fades when disabled; the fill and the ring keep their strength.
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

// An unset property means full size. The lower bound keeps the painter's transform invertible: 0
// is painted at 0.05, and 1.3 at 1.0.
double PlayerIconButton::paintScale() const {
    const QVariant scale = property("vinylScale");
    return scale.isValid() ? std::clamp(scale.toDouble(), 0.05, 1.0) : 1.0;
}

void PlayerIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
    const double scale = paintScale();
    // With the origin at the centre the button shrinks evenly towards it: a 72 px button at scale
    // 0.5 paints a 36 px circle. What follows is therefore drawn in coordinates around zero.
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
    // This comes after the tonal or filled choice and before the disabled one, so a cover
    // overrides the first and disabling overrides both. Setting either property does not repaint
    // by itself; whoever sets it must call update().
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
        // The inset of 1.5 puts the 2 px stroke between 0.5 and 2.5 px inside the edge, before
        // scaling.
        painter.drawEllipse(circle.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    paintPlayerGlyph(painter, QRectF(-iconSize_ / 2.0, -iconSize_ / 2.0, iconSize_, iconSize_),
                     glyph_, ink);
}

void PlayerIconButton::keyPressEvent(QKeyEvent* event) {
    if (!clickedByReturn(*this, event)) QAbstractButton::keyPressEvent(event);
}

}  // namespace reelvane::player
