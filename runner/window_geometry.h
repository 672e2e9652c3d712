// The window's first and smallest sizes, from the work area.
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

/// The window's smallest size: 1000 × 640 logical pixels, never more than the work area
/// (`workAreaPixels` at `scale`, in logical pixels, truncated), so that a large text scale on a
/// small screen never makes a window wider or taller than the screen. What does not fit then
/// scrolls inside the window.
constexpr QSize minimumWindowSize(QSize workAreaPixels, double scale) {
    const int width = static_cast<int>(workAreaPixels.width() / scale);
    const int height = static_cast<int>(workAreaPixels.height() / scale);
    return QSize(width < 1000 ? width : 1000, height < 640 ? height : 640);
}

}  // namespace reelvane::runner
