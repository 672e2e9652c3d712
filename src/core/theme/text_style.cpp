/*
 * Turns a style value into a QFont and a line height. Families are resolved first, then the size
 * is scaled and converted from pixels to points. A line height not set in the style is measured on
 * that same font.
 */
#include "core/theme/text_style.h"

#include "core/theme/app_fonts.h"
#include "core/theme/text_scale.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

namespace reelvane::theme {
namespace {

const QString kGenericSans = QStringLiteral("sans-serif");

/// Logical pixels per point: point sizes carry the fraction that pixel sizes drop.
double pointsPerPixel() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    // At 96 dpi a pixel is 0.75 point: size 14 at scale 1.4 is 19.6 pixels, so 14.7 points.
    return 72.0 / (dpi > 0.0 ? dpi : 96.0);
}

QStringList resolvedFamilies(const QString& family) {
    if (family.isEmpty() || family == kGenericSans) return AppFonts::textFamilies();
    return {family};
}

}  // namespace

QStringList TextStyle::families() const {
    QStringList result = resolvedFamilies(family);
    for (const QString& fallback : fallbacks) {
        for (const QString& resolved : resolvedFamilies(fallback)) {
            // A face already listed keeps its first place, so an empty family with a "sans-serif"
            // fallback names the text faces once.
            if (!result.contains(resolved)) result.append(resolved);
        }
    }
    return result;
}

QFont TextStyle::font(double textScale) const {
    QFont result;
    result.setFamilies(families());
    result.setPointSizeF(size * textScale * pointsPerPixel());
    result.setWeight(static_cast<QFont::Weight>(weight));
    return result;
}

QFont TextStyle::font() const { return font(TextScale::factor()); }

double TextStyle::lineHeight(double textScale) const {
    if (height) return size * textScale * *height;
    return QFontMetricsF(font(textScale)).height();
}

TextStyle TextStyle::withColor(QRgb value) const {
    TextStyle copy = *this;
    copy.color = value;
    return copy;
}

TextStyle TextStyle::withSize(double value) const {
    TextStyle copy = *this;
    copy.size = value;
    return copy;
}

}  // namespace reelvane::theme
