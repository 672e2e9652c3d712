// The colours of the score by theme brightness, as opaque (or, for the highlight, translucent)
// 32-bit ARGB values.
#pragma once

#include "core/theme/brightness.h"
#include "core/theme/transposed_tune_style.h"

#include <QRgb>

namespace reelvane::score {

/// Colours with a playback role.
struct ScorePalette {
    QRgb active;      ///< the sounding event
    QRgb background;  ///< the whole canvas
    QRgb chord;       ///< chord symbols
    QRgb future;      ///< events not yet started; ink without a playback state
    QRgb played;      ///< events already started
};

/// Fixed colours outside the palette.
struct ScoreInk {
    QRgb staffLine;  ///< staff lines, staff bar lines, part-label outline
    QRgb trebleClef;
    QRgb measureNumber;
    QRgb repaired;  ///< notes and meters that playback repair changed
    QRgb accent;
    QRgb sectionTitle;
    QRgb sectionDetails;
    QRgb loop;
    QRgb activeHighlight;
    QRgb textBar;       ///< bar lines of the text notations
    QRgb textBaseline;  ///< baseline of the text notations
};

inline constexpr ScorePalette lightScorePalette{0xFFF57C00, 0xFFFFFDF5, 0xFF8A8D91, 0xFF1F342D,
                                                0xFF168A8A};
inline constexpr ScorePalette darkScorePalette{0xFFFFCC89, 0xFF29343A, 0xFFB8C4BE, 0xFFF0F3EE,
                                               0xFF9DAFD7};

// What repair changed takes the theme's repaired-meter colour, legible as text on the score's
// background in both themes.
inline constexpr ScoreInk lightScoreInk{0xFF536156, 0xFF30343A, 0xFF8A8D91,
                                        theme::TransposedTuneStyle::lightMeterColor,
                                        0xFFE52323, 0xFF34383F, 0xFF536156, 0xFF326B9B,
                                        0x48FFB74D, 0xFF777B80, 0xFFC8C5BD};
inline constexpr ScoreInk darkScoreInk{0xFFA6B2B4, 0xFFF0F3EE, 0xFFB8C4BE,
                                       theme::TransposedTuneStyle::darkMeterColor,
                                       0xFFFF4141, 0xFFF0F5F2, 0xFFBAC7C1, 0xFF81BCE8,
                                       0x48FFB74D, 0xFFA8B5AF, 0xFF52645B};

constexpr const ScorePalette& scorePalette(theme::Brightness brightness) {
    return brightness == theme::Brightness::dark ? darkScorePalette : lightScorePalette;
}

constexpr const ScoreInk& scoreInk(theme::Brightness brightness) {
    return brightness == theme::Brightness::dark ? darkScoreInk : lightScoreInk;
}

}  // namespace reelvane::score
