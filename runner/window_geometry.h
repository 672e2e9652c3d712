// The window's first size: 80 % of the work area.
#pragma once

#include <QRect>
#include <QSize>

namespace reelvane::runner {

/// 80 % of the physical work area (`workAreaPixels`) in logical pixels at `scale`, each step
/// truncated: pixels × 0.8, then ÷ scale. Not raised to the window's minimum.
constexpr QSize initialWindowGeometry(QSize workAreaPixels, double scale) {
    const int width = static_cast<int>(workAreaPixels.width() * 0.8);
    const int height = static_cast<int>(workAreaPixels.height() * 0.8);
    return QSize(static_cast<int>(width / scale), static_cast<int>(height / scale));
}

}  // namespace reelvane::runner
