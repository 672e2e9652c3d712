// The strum of one guitar bar: where each stroke falls, its direction, strings and accent.
#pragma once

#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace reelvane::accompaniment {

/// Which strings a stroke strikes.
enum class GuitarStringSet { full, middle, top, bass };

/// "full", "middle", "top" or "bass".
QString guitarStringSetName(GuitarStringSet set);

/// One stroke of a bar's strum: its place in quarters from the bar's origin, its direction,
/// its strings and the velocity offset added to the stroke's base velocity.
struct GuitarStroke {
    double offset = 0.0;
    bool up = false;
    GuitarStringSet stringSet = GuitarStringSet::full;
    int accent = 0;

    bool operator==(const GuitarStroke&) const = default;
};

std::ostream& operator<<(std::ostream& out, const GuitarStroke& stroke);

/// The strokes of one bar, ascending by offset, for a bar dance family ("jig", "reel",
/// "slip_jig", ...), a bar number (0 or more), the richness, a seed and the bar length in
/// quarters. Jig bars vary between three strums in pairs of bars; conservative richness keeps
/// only down-strokes; rich richness may fill the off-beat eighths of other bars with up-strokes.
/// FormatException when the bar length is not finite.
std::vector<GuitarStroke> guitarPattern(QStringView family, int barNumber,
                                        set_builder::AccompanimentRichness richness,
                                        std::int64_t seed, double barLength);

/// Rounded to 4 decimals, halves away from zero.
double round4(double value);

}  // namespace reelvane::accompaniment
