// The dynamic range of an ensemble's velocities, a per-set setting, and the phrase swell and
// accent gain it gives each note.
#pragma once

#include <QString>
#include <QStringView>

#include <iosfwd>
#include <optional>

namespace reelvane::performance {

/// How far velocities swell and follow accents: low keeps them flat, high widens them most.
/// Members in index order (low 0, medium 1, high 2).
enum class DynamicRange { low, medium, high };

/// The stored member name ("low", "medium", "high").
QString dynamicRangeName(DynamicRange range);

/// The member with the stored name, or none for any other text.
std::optional<DynamicRange> dynamicRangeFromName(QStringView name);

std::ostream& operator<<(std::ostream& out, DynamicRange range);

/// The constants of one range. `stabilizerWindow` bounds how far a fiddle note's velocity may
/// move from the previous note's.
struct DynamicProfile {
    double swellDepth = 0.0;
    double accentGain = 1.0;
    int stabilizerWindow = 0;

    bool operator==(const DynamicProfile&) const = default;
};

/// A note's dynamics: the renderer makes a velocity v into
/// clamp(round(v x velocityFactor) + velocityOffset, 1, 127), halves away from zero.
struct DynamicExpression {
    double velocityFactor = 1.0;
    int velocityOffset = 0;

    bool operator==(const DynamicExpression&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DynamicExpression& expression);

/// Static, pure phrase dynamics.
class DynamicEngine {
public:
    DynamicEngine() = delete;

    static const DynamicProfile& profileFor(DynamicRange range);

    /// How strongly a part follows the dynamics: fiddle 1.0, flute 0.9, whistle 0.8, pipes or
    /// a drone 0.2, bodhrán 0.3, anything else 0.7 (tested in that order).
    static double instrumentScale(int program, QStringView role);

    /// A swell that is zero at both ends of the phrase group (`phrasePosition` 0 to 1) and
    /// largest in its middle, and an offset of the note's accent; neutral for the range low.
    static DynamicExpression expression(int accent, int program, DynamicRange range,
                                        QStringView role, double phrasePosition);
};

}  // namespace reelvane::performance
