// One text style of the theme: size, weight, colour, font families and features, line height.
#pragma once

#include <QFont>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <optional>

namespace reelvane::theme {

/// A value. Sizes are logical pixels before the text scale; `family` empty means the packed text
/// face (`AppFonts::textFamilies()`), and so does "sans-serif" among the fallbacks.
struct TextStyle {

    double size = 14.0;
    /// 100 to 900, as CSS and QFont::Weight count.
    int weight = 400;
    QRgb color = 0xFF000000;
    QString family;
    QStringList fallbacks;
    /// OpenType features the style asks for, recorded: Qt 6.4 has no call that applies them.
    QStringList features;
    /// Line height as a multiple of the size; none: the font's own.
    std::optional<double> height;

    /// The font at `textScale`: size × scale logical pixels, fractions kept.
    QFont font(double textScale) const;
    /// The font at the application's text scale.
    QFont font() const;
    /// The families in order: the family, then the fallbacks, each resolved.
    QStringList families() const;
    /// The line box height at `textScale`: the line height when set, else the font's.
    double lineHeight(double textScale) const;

    TextStyle withColor(QRgb value) const;
    TextStyle withSize(double value) const;

    bool operator==(const TextStyle&) const = default;
};

}  // namespace reelvane::theme
