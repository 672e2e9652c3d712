// How the key of a transposed tune stands out in its metadata texts.
#pragma once

#include "core/theme/brightness.h"
#include "core/theme/styled_text.h"

#include <QRgb>
#include <QString>
#include <QStringList>

namespace reelvane::theme {

class TransposedTuneStyle {
public:
    TransposedTuneStyle() = delete;

    static constexpr QRgb lightKeyColor = 0xFFA93232;
    static constexpr QRgb darkKeyColor = 0xFFF4ABAB;

    /// `text` with the note letter (and its "#", "b", "♯" or "♭") of every whole-word occurrence
    /// of one of `keys` coloured, longest key first. A whole word is not next to a letter, digit,
    /// "_", "#", "♯" or "♭" and not right after "=". One plain run when nothing is coloured.
    static StyledText metadataSpan(Brightness brightness, const QStringList& keys,
                                   const QString& text);
};

}  // namespace reelvane::theme
