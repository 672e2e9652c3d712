// One line of text in runs, each with its own colour or the colour of the line's base style.
#pragma once

#include <QRgb>
#include <QString>

#include <optional>
#include <vector>

namespace reelvane::theme {

struct StyledRun {
    QString text;
    /// Absent: the base style's colour.
    std::optional<QRgb> color;

    bool operator==(const StyledRun&) const = default;
};

using StyledText = std::vector<StyledRun>;

/// The runs' texts joined.
QString plainText(const StyledText& text);

}  // namespace reelvane::theme
