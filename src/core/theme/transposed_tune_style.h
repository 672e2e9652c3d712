// How the key of a transposed tune and a repaired meter stand out in one-line tune metadata.
#pragma once

#include "core/theme/brightness.h"
#include "core/theme/styled_text.h"

#include <QRgb>
#include <QString>
#include <QStringList>

class QColor;
class QFont;
class QPainter;
class QRectF;

namespace reelvane::theme {

class TransposedTuneStyle {
public:
    TransposedTuneStyle() = delete;

    static constexpr QRgb lightKeyColor = 0xFFA93232;
    static constexpr QRgb darkKeyColor = 0xFFF4ABAB;
    // A dark amber: at least 4.5:1 against every light surface, as text needs.
    static constexpr QRgb lightMeterColor = 0xFF8A5A00;
    static constexpr QRgb darkMeterColor = 0xFFFFDF29;

    static QRgb keyColor(Brightness brightness);
    static QRgb meterColor(Brightness brightness);

    /// `text` with the note letter (and its "#", "b", "♯" or "♭") of every whole-word occurrence
    /// of one of `keys` coloured, longest key first. Word characters are A–Z, a–z, 0–9, "_",
    /// "#", "♯" and "♭"; a key next to one, or right after "=", stays plain. One plain run when
    /// nothing is coloured.
    static StyledText metadataSpan(Brightness brightness, const QStringList& keys,
                                   const QString& text);

    /// `metadataSpan` when `highlight` is set, else the plain text.
    static StyledText metadataText(bool highlight, const QStringList& keys, const QString& text,
                                   Brightness brightness);

    /// `text` with `meter`, which the caller put at `index`, in the repaired-meter colour and
    /// the keys around it as `metadataSpan` colours them. When `meter` is not at `index` the
    /// text is styled as `metadataSpan` alone.
    static StyledText repairedMeterSpan(const QString& text, qsizetype index,
                                        const QString& meter, const QStringList& keys,
                                        Brightness brightness);
};

/// Draws `text` in `rect` from its top left, wrapped at word boundaries, in `color` where a run
/// has none; beyond `maxLines` lines (at least one) the last shown line ends in "…". Answers
/// whether the text was cut.
bool drawStyledText(QPainter& painter, const QRectF& rect, const StyledText& text,
                    const QFont& font, const QColor& color, int maxLines = 1);

}  // namespace reelvane::theme
