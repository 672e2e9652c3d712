/*
 * Draws a vinyl record in two ways: a still, theme-coloured one painted directly at each repaint,
 * and a turning one composed from cached pixmaps. While turning, the disc and covers are rendered
 * upright once into layers, and each frame merely rotates them. Setters change the state and call
 * update(); paintEvent() then has the layers rebuilt if size, pixel ratio, label colour or cover
 * changed. Rotation runs while the record is turning, spinning and visible together, and otherwise
 * pauses at its angle. A new cover fades in over the old one, and an optional control sits
 * unrotated at the centre.
 */
#include "features/player/presentation/vinyl_record.h"

#include "core/theme/app_theme.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace reelvane::player {
namespace {

QColor mixed(QRgb a, QRgb b, double t) {
    const QColor x = QColor::fromRgba(a);
    const QColor y = QColor::fromRgba(b);
    // Blends each channel linearly, so red 200 and 100 at 0.45 give 155. Alpha is not carried
    // over: the result is opaque.
    return QColor::fromRgbF(static_cast<float>(x.redF() + (y.redF() - x.redF()) * t),
                            static_cast<float>(x.greenF() + (y.greenF() - x.greenF()) * t),
                            static_cast<float>(x.blueF() + (y.blueF() - x.blueF()) * t));
}

}  // namespace

VinylRecord::VinylRecord(double referenceSize, QWidget* parent)
    : QWidget(parent), referenceSize_(referenceSize) {
    setObjectName(QStringLiteral("vinyl-record"));
    // Clicks fall through to what lies beneath until setTurning() switches this off.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize VinylRecord::sizeHint() const {
    const int side = static_cast<int>(std::lround(referenceSize_));
    return {side, side};
}

void VinylRecord::paint(QPainter& painter, const QRectF& rect, const theme::AppTheme& theme,
                        double referenceSize) {
    const double side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    const QPointF centre = rect.center();
    const double radius = side / 2.0;
    // Line widths and the hole follow the drawn size relative to the reference size, with lower
    // bounds that keep them visible on a small record. The 1.0 rules out a division by zero.
    const double scale = side / std::max(1.0, referenceSize);
    const theme::ColorScheme& scheme = theme.scheme();
    const bool dark = scheme.brightness == theme::Brightness::dark;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The disc: near black in both themes, a shade lighter on a dark surface.
    const QColor disc = dark ? QColor(0x2A, 0x2A, 0x2E) : QColor(0x1E, 0x1E, 0x22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(centre, radius, radius);

    // Grooves: thin rings between the rim and the label.
    const double label = radius * 0.36;
    QPen groove(QColor(255, 255, 255, dark ? 34 : 26));
    groove.setWidthF(std::max(0.5, 0.6 * scale));
    painter.setPen(groove);
    painter.setBrush(Qt::NoBrush);
    const int rings = 5;
    for (int i = 1; i <= rings; ++i) {
        // Dividing by rings + 1 keeps the rings clear of both ends: they run from about 0.46 to
        // 0.84 of the radius, touching neither the label at 0.36 nor the 0.94 mark.
        const double r = label + (radius * 0.94 - label) * i / (rings + 1.0);
        painter.drawEllipse(centre, r, r);
    }
    // A soft sheen across the disc.
    QPen sheen(QColor(255, 255, 255, 40));
    sheen.setWidthF(std::max(0.8, 1.4 * scale));
    sheen.setCapStyle(Qt::RoundCap);
    painter.setPen(sheen);
    const double sheenRadius = radius * 0.8;
    const QRectF arc(centre.x() - sheenRadius, centre.y() - sheenRadius, 2 * sheenRadius,
                     2 * sheenRadius);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. These
    // two span 30° to 70° and 210° to 250°, opposite each other.
    painter.drawArc(arc, 30 * 16, 40 * 16);
    painter.drawArc(arc, 210 * 16, 40 * 16);

    // The label in the theme's muted tone.
    painter.setPen(Qt::NoPen);
    painter.setBrush(mixed(scheme.surfaceContainerHighest, scheme.outline, 0.45));
    painter.drawEllipse(centre, label, label);

    // The spindle hole, in the colour of the box the record lies in.
    const double hole = std::max(1.0, 2.2 * scale);
    // A colour value of 0 is fully transparent and would leave no hole to see, so the surface
    // colour steps in.
    painter.setBrush(QColor::fromRgba(scheme.surfaceContainerHighest != 0
                                          ? scheme.surfaceContainerHighest
                                          : scheme.surface));
    painter.drawEllipse(centre, hole, hole);
    painter.restore();
}

// Paints from back to front, and the order matters: the label covers the middle of the disc, and
// its lines and the spindle go on top of it.
void VinylPainter::paint(QPainter& painter, QSizeF size) const {
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    // One pixel is held back so that the rim's pen, which reaches half its width beyond the
    // circle, is not cut off at the edge.
    const double r = std::min(size.width(), size.height()) / 2.0 - 1.0;
    if (r <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // An arc from `start` sweeping `sweep` (radians, clockwise on the screen).
    const auto arc = [&](double radius, double start, double sweep) {
        const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
        const double toDegrees = 180.0 / std::numbers::pi;
        QPainterPath path;
        // QPainterPath counts angles in degrees counter-clockwise, hence the minus signs for a
        // clockwise sweep.
        path.arcMoveTo(box, -start * toDegrees);
        path.arcTo(box, -start * toDegrees, -sweep * toDegrees);
        painter.drawPath(path);
    };

    // 1. The disc.
    QRadialGradient gradient(c, r);
    gradient.setColorAt(0.0, QColor::fromRgba(0xFF242424));
    gradient.setColorAt(0.5, QColor::fromRgba(0xFF0C0C0C));
    gradient.setColorAt(1.0, QColor::fromRgba(0xFF202020));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(c, r, r);
    painter.setBrush(Qt::NoBrush);
    // 2. The rim.
    QPen pen(QColor::fromRgba(0xFF505050), 1.0);
    painter.setPen(pen);
    painter.drawEllipse(c, r, r);
    // 3. The grooves.
    pen = QPen(QColor::fromRgba(0xFF393939), 0.55);
    painter.setPen(pen);
    // The spacing is fixed in pixels, so a larger record has more grooves, not wider gaps. With r
    // = 100 there are 24, from 37 to 94.5, starting just outside the label's 0.33 r.
    for (double radius = 0.37 * r; radius < 0.97 * r; radius += 2.5)
        painter.drawEllipse(c, radius, radius);
    // 4. The sheen.
    QColor sheen = QColor::fromRgba(0xFF707070);
    sheen.setAlphaF(0.22f);
    pen = QPen(sheen, 0.15 * r);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    arc(0.65 * r, -0.9, 0.65);
    // Half a turn further on, so the two bands of light face each other across the centre.
    arc(0.65 * r, std::numbers::pi - 0.9, 0.65);
    // 5. The glint.
    pen = QPen(QColor::fromRgba(0xFFC2C8C6), std::max(2.0, 0.04 * r));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    arc(0.87 * r, -0.8, 0.42);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFFE2E8E5));
    const double dot = std::max(2.0, 0.035 * r);
    // The dot lies at the angle where the glint begins, further in at 0.72 r.
    painter.drawEllipse(QPointF(c.x() + 0.72 * r * std::cos(-0.8), c.y() + 0.72 * r * std::sin(-0.8)),
                        dot, dot);
    // 6. The label.
    painter.setBrush(QColor::fromRgba(labelColor));
    painter.drawEllipse(c, 0.33 * r, 0.33 * r);
    // 7. The label's lines of text.
    QColor ink = QColor::fromRgba(0xFFF0EAD6);
    ink.setAlphaF(0.8f);
    pen = QPen(ink, std::max(0.8, 0.014 * r));
    painter.setPen(pen);
    for (int i = 0; i < 3; ++i) {
        // The lines stand 0.17, 0.115 and 0.06 r above the centre, so even the lowest clears the
        // spindle's radius of 0.055 r.
        const double y = c.y() - (0.17 - 0.055 * i) * r;
        painter.drawLine(QPointF(c.x() - 0.12 * r, y), QPointF(c.x() + 0.12 * r, y));
    }
    // 8. The spindle.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFFB6B6B6));
    painter.drawEllipse(c, 0.055 * r, 0.055 * r);
    painter.setBrush(QColor::fromRgba(0xFF101010));
    painter.drawEllipse(c, 0.025 * r, 0.025 * r);
    painter.restore();
}

void VinylRecord::setTurning(bool turning) {
    if (turning_ == turning) return;
    turning_ = turning;
    // The turning record takes clicks for its centre control.
    setAttribute(Qt::WA_TransparentForMouseEvents, !turning);
    // Both animations are made together on the first turn and then kept, so a record that has
    // never turned has neither. Other methods rely on this by testing the pointers for null.
    if (turning && turns_ == nullptr) {
        turns_ = new QVariantAnimation(this);
        turns_->setStartValue(0.0);
        turns_->setEndValue(1.0);
        turns_->setDuration(kTurnMilliseconds);
        turns_->setLoopCount(-1);
        connect(turns_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        fade_ = new QVariantAnimation(this);
        fade_->setStartValue(0.0);
        fade_->setEndValue(1.0);
        fade_->setDuration(kFadeMilliseconds);
        fade_->setEasingCurve(QEasingCurve::InOutCubic);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        // Once the fade has run out the old cover is no longer drawn, so its image and its layer
        // are released.
        connect(fade_, &QVariantAnimation::finished, this, [this] {
            outgoing_.reset();
            outgoingPixmap_ = QPixmap();
            update();
        });
    }
    invalidateLayers();
    updateAnimation();
}

void VinylRecord::setSpinning(bool spinning) {
    if (spinning_ == spinning) return;
    spinning_ = spinning;
    updateAnimation();
}

void VinylRecord::setRecordSize(double size) {
    // The cached layers need no invalidation here: ensureLayers() compares the diameter itself.
    if (size_ == size) return;
    size_ = size;
    placeCenterControl();
    update();
}

void VinylRecord::setCenterControl(QWidget* control) {
    if (centerControl_ == control) return;
    // The former control is hidden, not deleted, and stays a child of the record. One that has
    // since been given another parent is left untouched.
    if (centerControl_ && centerControl_->parentWidget() == this) centerControl_->hide();
    centerControl_ = control;
    if (control) {
        control->setParent(this);
        // setParent() hides a widget, so it has to be shown again.
        control->show();
    }
    placeCenterControl();
    update();
}

void VinylRecord::setCoverImage(std::optional<QImage> cover) {
    // Two empty covers are the same, as are two images with equal pixels. The cache key is tried
    // first because it is cheap, and the pixel comparison keeps a freshly loaded copy of the same
    // picture from starting a fade.
    const bool same = cover.has_value() == cover_.has_value() &&
                      (!cover || cover->cacheKey() == cover_->cacheKey() || *cover == *cover_);
    if (same) return;
    // The old cover must move out before the new one takes its place. During a running fade this
    // replaces the earlier outgoing cover, so the next fade starts from the latest one.
    outgoing_ = std::move(cover_);
    cover_ = std::move(cover);
    invalidateLayers();
    if (fade_ != nullptr) {
        fade_->stop();
        // A hidden record has no one to show a fade to: the cover is swapped at once and the old
        // one dropped.
        if (isVisible()) {
            fade_->start();
        } else {
            outgoing_.reset();
        }
    } else {
        outgoing_.reset();
    }
    // The control's scale depends on whether there is a cover, so it is placed anew.
    placeCenterControl();
    update();
}

double VinylRecord::diameter() const {
    // A size of zero or less means filling the widget. A set size is still held to the widget's
    // bounds: 300 in a widget of 400 × 250 gives 250.
    const double limit = size_ > 0 ? size_ : std::min(width(), height());
    return std::max(0.0, std::min({limit, static_cast<double>(width()),
                                   static_cast<double>(height())}));
}

QRectF VinylRecord::recordRect() const {
    const double d = diameter();
    return {(width() - d) / 2.0, (height() - d) / 2.0, d, d};
}

double VinylRecord::turns() const {
    // A paused animation still answers with its own value, which keeps the record at the angle
    // where it halted. heldTurns_ counts only while the animation is stopped or not yet made. The
    // unit is whole turns.
    if (turns_ != nullptr && turns_->state() != QAbstractAnimation::Stopped)
        return turns_->currentValue().toDouble();
    return heldTurns_;
}

bool VinylRecord::isAnimationRunning() const {
    return turns_ != nullptr && turns_->state() == QAbstractAnimation::Running;
}

double VinylRecord::coverFade() const {
    return isFading() ? fade_->currentValue().toDouble() : 1.0;
}

bool VinylRecord::isFading() const {
    return fade_ != nullptr && fade_->state() == QAbstractAnimation::Running;
}

double VinylRecord::centerScale() const {
    // Over a cover the control shrinks to a fixed size, given as a share of the reference size;
    // without a cover it keeps its full scale.
    return cover_ ? kCoveredControlSize / std::max(1.0, referenceSize_) : 1.0;
}

void VinylRecord::updateAnimation() {
    if (turns_ == nullptr) return;
    // The three conditions are judged afresh at each call, so callers may change them in any
    // order.
    const bool run = turning_ && spinning_ && isVisible();
    if (run) {
        if (turns_->state() == QAbstractAnimation::Paused) {
            turns_->resume();
        } else if (turns_->state() == QAbstractAnimation::Stopped) {
            turns_->start();
            // Starting a stopped animation rewinds it to zero, so the seek has to follow start().
            // A held turn of 0.25 resumes a quarter of the way through the cycle.
            turns_->setCurrentTime(static_cast<int>(std::lround(heldTurns_ * kTurnMilliseconds)));
        }
    } else if (turns_->state() == QAbstractAnimation::Running) {
        turns_->pause();
    }
}

void VinylRecord::placeCenterControl() {
    if (!centerControl_) return;
    QSize size = centerControl_->size();
    // A control that was never given a size of its own takes its size hint.
    if (size.isEmpty() || !centerControl_->testAttribute(Qt::WA_Resized))
        size = centerControl_->sizeHint();
    const QRectF square = recordRect();
    centerControl_->setGeometry(QRect(QPoint(static_cast<int>(std::lround(square.center().x() -
                                                                          size.width() / 2.0)),
                                             static_cast<int>(std::lround(square.center().y() -
                                                                          size.height() / 2.0))),
                                      size));
    const double scale = centerScale();
    // The scale and the backdrop are handed over as dynamic properties for the control to read.
    // They are written and repainted on a change alone; an unset property reads as 0 or false, so
    // a first scale of 1.0 counts as one.
    if (centerControl_->property("vinylScale").toDouble() != scale ||
        centerControl_->property("vinylCoverBackdrop").toBool() != cover_.has_value()) {
        centerControl_->setProperty("vinylScale", scale);
        centerControl_->setProperty("vinylCoverBackdrop", cover_.has_value());
        centerControl_->update();
    }
    centerControl_->raise();
}

void VinylRecord::invalidateLayers() { layersValid_ = false; }

QRgb VinylRecord::labelColor() const { return theme::AppTheme::of(this).scheme().primary; }

QPixmap VinylRecord::coverLayer(const QImage& image, double side, double ratio) const {
    // Rounding up leaves no uncovered strip: a side of 150.5 at ratio 1.5 needs 225.75 pixels and
    // gets 226. The lower bound avoids a null pixmap.
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * ratio)));
    QPixmap layer(pixels, pixels);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    if (image.isNull()) return layer;
    QPainter painter(&layer);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The cover stops 1.5 % short of each edge, which leaves the disc's rim visible around it.
    const double inset = 0.015 * side;
    const QRectF circle(inset, inset, side - 2 * inset, side - 2 * inset);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    // Scaled to cover the circle, centred.
    const double scale = std::max(circle.width() / image.width(), circle.height() / image.height());
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    painter.drawImage(QRectF(circle.center().x() - drawn.width() / 2,
                             circle.center().y() - drawn.height() / 2, drawn.width(),
                             drawn.height()),
                      image);
    return layer;
}

void VinylRecord::ensureLayers() {
    const double side = diameter();
    const double ratio = devicePixelRatioF();
    const QRgb label = labelColor();
    // A new cover shows in none of these three values, so setCoverImage() clears the flag instead.
    // A theme change is caught through the label colour.
    if (layersValid_ && side == cachedSide_ && ratio == cachedRatio_ && label == cachedLabel_)
        return;
    cachedSide_ = side;
    cachedRatio_ = ratio;
    cachedLabel_ = label;
    layersValid_ = true;
    ++layerDraws_;
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * ratio)));
    disc_ = QPixmap(pixels, pixels);
    disc_.setDevicePixelRatio(ratio);
    disc_.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the disc is copied below.
        QPainter painter(&disc_);
        VinylPainter{label}.paint(painter, QSizeF(side, side));
    }
    coverPixmap_ = cover_ ? coverLayer(*cover_, side, ratio) : QPixmap();
    outgoingPixmap_ = outgoing_ ? coverLayer(*outgoing_, side, ratio) : QPixmap();
    // Disc and cover are merged on a copy, so a frame without a fade draws a single pixmap. The
    // bare disc_ stays intact for the fades.
    settled_ = disc_.copy();
    settled_.setDevicePixelRatio(ratio);
    if (!coverPixmap_.isNull()) {
        QPainter painter(&settled_);
        painter.drawPixmap(QPointF(0, 0), coverPixmap_);
    }
}

void VinylRecord::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!turning_) {
        paint(painter, QRectF(rect()), theme::AppTheme::of(this), referenceSize_);
        return;
    }
    const QRectF square = recordRect();
    const double d = square.width();
    if (d <= 0) return;
    ensureLayers();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.save();
    // The origin moves to the record's centre before the rotation, so the record turns about its
    // own middle and not about the widget's corner.
    painter.translate(square.center());
    painter.rotate(turns() * 360.0);
    const QPointF corner(-d / 2.0, -d / 2.0);
    if (isFading()) {
        const double t = coverFade();
        // The disc stays opaque beneath both covers, whose opacities add up to one: at 0.25 the
        // old cover has 0.75 and the new one 0.25. Where one of them is missing, the fade goes
        // from or to the bare disc.
        painter.drawPixmap(corner, disc_);
        if (!outgoingPixmap_.isNull()) {
            painter.setOpacity(1.0 - t);
            painter.drawPixmap(corner, outgoingPixmap_);
        }
        if (!coverPixmap_.isNull()) {
            painter.setOpacity(t);
            painter.drawPixmap(corner, coverPixmap_);
        }
    } else {
        painter.drawPixmap(corner, settled_);
    }
    painter.restore();
    if (!centerControl_) {
        // The spindle hole, not turning.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(0xFF353535), 0.6));
        painter.setBrush(QColor::fromRgba(0xFF050505));
        // The radius is 0.09 of the record's, 9 pixels at a diameter of 200, which is enough to
        // hide the turning spindle painted into the disc.
        const double hole = 0.09 * d / 2.0;
        painter.drawEllipse(square.center(), hole, hole);
    }
}

void VinylRecord::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCenterControl();
}

void VinylRecord::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateAnimation();
}

void VinylRecord::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Pausing rather than stopping preserves the angle, and showEvent() resumes from there through
    // updateAnimation(). The pause is made directly, so it does not hang on what isVisible()
    // answers during this event.
    if (turns_ != nullptr && turns_->state() == QAbstractAnimation::Running) {
        turns_->pause();
    }
}

void VinylRecord::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A repaint is enough: the still record reads the theme as it paints, and the turning one has
    // ensureLayers() compare the label colour.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
}

}  // namespace reelvane::player
