// Where the painted ink of the header's word mark and of its gear icon ends, measured once per
// style, text size, direction and locale by painting each into an image and scanning it.
#pragma once

#include "core/theme/text_style.h"

#include <QFuture>
#include <QLocale>
#include <QSizeF>

#include <functional>

class QPainter;

namespace reelvane::theme {

/// Logical pixels from the top of each box to the bottom of its lowest painted row.
struct HeaderInkMetrics {
    /// Of the word mark's text box.
    double brandInkBottom = 0.0;
    /// Of a 25.2-high box with the gear glyph centred in it.
    double gearInkBottom = 0.0;

    bool operator==(const HeaderInkMetrics&) const = default;

    static constexpr double gearBoxSize = 25.2;

    /// The word mark "ReelVane" in `style` at `textScale` and the outlined settings icon.
    /// Equal keys (style, 17 × scale, direction, locale) share one measurement for the life of
    /// the program, also while it runs; it runs from the event loop of the UI thread, never
    /// inside the call. Needs the icons registered; a failure reaches the future. UI thread
    /// only.
    static QFuture<HeaderInkMetrics> measure(Qt::LayoutDirection direction, const QLocale& locale,
                                             double textScale, const TextStyle& style);

    /// Measurements started so far (cache misses).
    static int measurementCount();
};

namespace detail {

/// The bottom of the lowest row with alpha above 31 of a picture of `size` that `paint`
/// draws at (0, 0), scanned at four times the scale with a margin of 4; `size.height()` when
/// nothing qualifies.
double inkBottom(QSizeF size, const std::function<void(QPainter&)>& paint);

}  // namespace detail
}  // namespace reelvane::theme
