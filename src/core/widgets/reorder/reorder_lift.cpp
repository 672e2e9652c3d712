/*
 * Paints a raised copy of a list row from a pixmap: shadow, rounded fill, the row itself and a
 * border. animateTo() moves one progress value linearly with a repeating timer, and t() eases it
 * when read. The widget is larger than the row by margin() on each side, leaving room for growth
 * and shadow, and placeRowAt() subtracts that margin so that callers position the row itself.
 */
#include "core/widgets/reorder/reorder_lift.h"

#include "core/theme/app_theme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace reelvane::widgets {

// Without a given timer source the lift creates its own, and timers_ refers to it; ownTimers_ must
// therefore be declared before timers_.
ReorderLift::ReorderLift(QPixmap row, concurrency::TimerSource* timers, QWidget* parent)
    : QWidget(parent),
      row_(std::move(row)),
      ownTimers_(timers == nullptr ? std::make_unique<concurrency::QtTimerSource>() : nullptr),
      timers_(timers != nullptr ? *timers : *ownTimers_) {
    setObjectName(QStringLiteral("reorder-floating-surface"));
    // Mouse events pass through to what lies beneath the lift.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSize rowSize = row_.deviceIndependentSize().toSize();
    resize(rowSize.width() + 2 * margin(), rowSize.height() + 2 * margin());
}

// Stops the timer before the members, among them a timer source of its own, are destroyed.
ReorderLift::~ReorderLift() { timer_.reset(); }

double ReorderLift::t() const {
    // The easing is fast at first: a progress of 0.5 gives 1 - 0.5³ = 0.875.
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(animation_, 0.0, 1.0));
}

void ReorderLift::setAnimation(double value) {
    animation_ = std::clamp(value, 0.0, 1.0);
    update();
}

void ReorderLift::animateTo(double target) {
    // Starting from the present value lets a change of direction midway continue without a jump;
    // the run takes the full duration however short the way.
    from_ = animation_;
    to_ = target;
    elapsed_ = 0;
    timer_.reset();
    QPointer<ReorderLift> self(this);
    constexpr int kFrame = 16;
    timer_ = timers_.startRepeating(std::chrono::milliseconds(kFrame), [self] {
        if (self.isNull()) return;
        // Counts ticks of 16 ms, not clock time, so late ticks lengthen the animation.
        self->elapsed_ += kFrame;
        const double progress = std::min(1.0, double(self->elapsed_) / double(kDuration.count()));
        self->setAnimation(self->from_ + (self->to_ - self->from_) * progress);
        if (progress >= 1.0) self->timer_.reset();
    });
}

int ReorderLift::margin() const {
    const QSizeF rowSize = row_.deviceIndependentSize();
    // Half of a 1.5 % growth falls on each side, taken from the longer edge: a row 400 wide needs
    // 3, to which the greatest elevation is added for the shadow.
    const double growth = std::max(rowSize.width(), rowSize.height()) * 0.015 / 2.0;
    return int(std::ceil(growth + kMaxElevation));
}

void ReorderLift::placeRowAt(const QPoint& topLeft) {
    move(topLeft - QPoint(margin(), margin()));
}

void ReorderLift::paintEvent(QPaintEvent*) {
    const theme::AppTheme& appTheme = theme::AppTheme::of(this);
    const theme::ColorScheme& scheme = appTheme.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QSizeF rowSize = row_.deviceIndependentSize();
    const double s = scale();
    // Scaling about the centre makes the row grow evenly on all sides.
    const QPointF centre(margin() + rowSize.width() / 2.0, margin() + rowSize.height() / 2.0);
    const QRectF surface(centre.x() - rowSize.width() * s / 2.0,
                         centre.y() - rowSize.height() * s / 2.0, rowSize.width() * s,
                         rowSize.height() * s);

    // The shadow: layers spreading with the elevation, half-opaque at their sum.
    const double elevation = this->elevation();
    if (elevation > 0.0) {
        QColor shadow = QColor::fromRgba(scheme.shadow != 0 ? scheme.shadow : 0xFF000000);
        const int layers = 6;
        // Goes from the widest layer to the narrowest; their overlap is darkest near the row. At
        // an elevation of 6 the widest reaches 3 to each side, 1.5 up and 4.5 down.
        for (int i = layers; i >= 1; --i) {
            const double spread = elevation * i / layers;
            shadow.setAlphaF(0.5 / layers);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow);
            painter.drawRoundedRect(surface.adjusted(-spread / 2, -spread / 4, spread / 2,
                                                     spread * 0.75),
                                    kRadius + spread / 2, kRadius + spread / 2);
        }
    }

    const QRgb fill = scheme.primaryContainer != 0 ? scheme.primaryContainer : scheme.primary;
    QPainterPath shape;
    shape.addRoundedRect(surface, kRadius, kRadius);
    painter.fillPath(shape, QColor::fromRgba(fill));
    painter.save();
    // The clip rounds the pixmap's corners, and the restore below lifts it again before the border
    // is drawn.
    painter.setClipPath(shape);
    // The source rectangle is in the pixmap's device pixels and the target in logical units, so a
    // high-density pixmap is drawn whole.
    painter.drawPixmap(surface, row_, QRectF(row_.rect()));
    painter.restore();

    QColor border = QColor::fromRgba(scheme.primary);
    border.setAlphaF(border.alphaF() * borderOpacity());
    painter.setPen(QPen(border, kBorderWidth));
    painter.setBrush(Qt::NoBrush);
    // Insets the border by half the pen's width, so the stroke stays inside the surface.
    const double half = kBorderWidth / 2.0;
    painter.drawRoundedRect(surface.adjusted(half, half, -half, -half), kRadius, kRadius);
}

// Starts the lift animation at once, but leaves placing and showing the widget to the caller.
ReorderLift* buildReorderLift(const QPixmap& row, concurrency::TimerSource* timers,
                              QWidget* parent) {
    auto* lift = new ReorderLift(row, timers, parent);
    lift->animateTo(1.0);
    return lift;
}

}  // namespace reelvane::widgets
