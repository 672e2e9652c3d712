#include "features/player/presentation/vinyl_record.h"

#include "core/theme/app_theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace reelvane::player {
namespace {

QColor mixed(QRgb a, QRgb b, double t) {
    const QColor x = QColor::fromRgba(a);
    const QColor y = QColor::fromRgba(b);
    return QColor::fromRgbF(static_cast<float>(x.redF() + (y.redF() - x.redF()) * t),
                            static_cast<float>(x.greenF() + (y.greenF() - x.greenF()) * t),
                            static_cast<float>(x.blueF() + (y.blueF() - x.blueF()) * t));
}

}  // namespace

VinylRecord::VinylRecord(double referenceSize, QWidget* parent)
    : QWidget(parent), referenceSize_(referenceSize) {
    setObjectName(QStringLiteral("vinyl-record"));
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
    painter.drawArc(arc, 30 * 16, 40 * 16);
    painter.drawArc(arc, 210 * 16, 40 * 16);

    // The label in the theme's muted tone.
    painter.setPen(Qt::NoPen);
    painter.setBrush(mixed(scheme.surfaceContainerHighest, scheme.outline, 0.45));
    painter.drawEllipse(centre, label, label);

    // The spindle hole, in the colour of the box the record lies in.
    const double hole = std::max(1.0, 2.2 * scale);
    painter.setBrush(QColor::fromRgba(scheme.surfaceContainerHighest != 0
                                          ? scheme.surfaceContainerHighest
                                          : scheme.surface));
    painter.drawEllipse(centre, hole, hole);
    painter.restore();
}

void VinylRecord::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), theme::AppTheme::of(this), referenceSize_);
}

}  // namespace reelvane::player
