/*
 * Turns a note's accent and its place in the phrase into a velocity factor and offset.
 * `expression` takes the constants of the range from `profileFor` and weighs them by the part's
 * `instrumentScale`; the caller applies the result. The name functions carry a range to its stored
 * text and back. No state is kept between calls.
 */
#include "core/performance/dynamic_engine.h"

#include "core/foundation/rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <ostream>

namespace reelvane::performance {

namespace {

// `dynamicRangeFromName` searches this list, so a member left out of it could be written but not
// read back.
constexpr std::array<DynamicRange, 3> kRanges{DynamicRange::low, DynamicRange::medium,
                                              DynamicRange::high};

const DynamicProfile kLow{0.0, 1.0, 3};
const DynamicProfile kMedium{0.03, 1.2, 6};
const DynamicProfile kHigh{0.05, 1.5, 9};

}  // namespace

QString dynamicRangeName(DynamicRange range) {
    switch (range) {
        case DynamicRange::low:
            return QStringLiteral("low");
        case DynamicRange::medium:
            return QStringLiteral("medium");
        case DynamicRange::high:
            return QStringLiteral("high");
    }
    return QStringLiteral("medium");
}

std::optional<DynamicRange> dynamicRangeFromName(QStringView name) {
    for (const DynamicRange range : kRanges) {
        if (name == dynamicRangeName(range)) return range;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, DynamicRange range) {
    return out << dynamicRangeName(range).toStdString();
}

std::ostream& operator<<(std::ostream& out, const DynamicExpression& expression) {
    return out << "DynamicExpression(" << expression.velocityFactor << ", "
               << expression.velocityOffset << ")";
}

const DynamicProfile& DynamicEngine::profileFor(DynamicRange range) {
    switch (range) {
        case DynamicRange::low:
            return kLow;
        case DynamicRange::medium:
            return kMedium;
        case DynamicRange::high:
            return kHigh;
    }
    return kMedium;
}

double DynamicEngine::instrumentScale(int program, QStringView role) {
    // Program tests come before the role, so a fiddle with the role drone still gets 1.0.
    if (program == 110) return 1.0;
    if (program == 73) return 0.9;
    if (program == 78) return 0.8;
    if (program == 109) return 0.2;
    if (role == u"drone") return 0.2;
    if (program == -1) return 0.3;
    return 0.7;
}

DynamicExpression DynamicEngine::expression(int accent, int program, DynamicRange range,
                                            QStringView role, double phrasePosition) {
    if (range == DynamicRange::low) return DynamicExpression{1.0, 0};
    const DynamicProfile& profile = profileFor(range);
    const double weight = instrumentScale(program, role);
    // The half sine is 0 at both ends and 1 at 0.5, so a fiddle in the high range peaks at 1.05.
    // Clamping keeps an outlying position from making the swell negative.
    const double factor = 1.0 + std::sin(std::numbers::pi * std::clamp(phrasePosition, 0.0, 1.0)) *
                                    profile.swellDepth * weight;
    // Accent 3 on a fiddle in the high range gives 3 x 0.5 x 1.0 = 1.5, rounded to 2.
    const double offset = roundHalfAwayFromZero(accent * (profile.accentGain - 1.0) * weight);
    return DynamicExpression{factor, static_cast<int>(offset)};
}

}  // namespace reelvane::performance
