// The colour pairs a theme shows, each with the contrast it must reach: text against what it
// sits on, and the parts that show where a control is against its background.
#pragma once

#include <QRgb>
#include <QString>

#include <vector>

namespace reelvane::theme {
class AppTheme;
}

namespace reelvane::gallery {

struct ColourPair {
    QString name;
    QRgb foreground;
    QRgb background;
    /// The least contrast ratio: 4.5 for text, 3 for a control's boundary.
    double floor;
};

/// The contrast ratio of two opaque colours, from 1 to 21 (relative luminance in sRGB).
double contrastRatio(QRgb first, QRgb second);

/// Every pair of `theme` that has a floor.
std::vector<ColourPair> themeColourPairs(const theme::AppTheme& theme);

}  // namespace reelvane::gallery
