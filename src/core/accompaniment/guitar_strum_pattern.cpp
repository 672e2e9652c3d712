// Strum patterns per dance family, their seeded jig variants and the rich fill-in.
#include "core/accompaniment/guitar_strum_pattern.h"

#include "core/accompaniment/quarter_tolerance.h"
#include "core/arrangement/texture_plan.h"
#include "core/foundation/errors.h"
#include "core/foundation/rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <span>

namespace reelvane::accompaniment {
namespace {

using arrangement::TexturePlan;
using set_builder::AccompanimentRichness;

// Offsets count quarters from the bar's start. The braces fill GuitarStroke by field position,
// with the up flag second, so reordering its fields would break both helpers.
constexpr GuitarStroke down(double offset, GuitarStringSet set, int accent) {
    return {offset, false, set, accent};
}
constexpr GuitarStroke up(double offset, GuitarStringSet set, int accent) {
    return {offset, true, set, accent};
}

using enum GuitarStringSet;

// The fixed tables ignore the real bar length; guitarPattern cuts off what does not fit, and
// nothing repeats a table to fill a longer bar.
constexpr std::array kPolka = {down(0, full, 7), up(0.5, top, -4), down(1.0, full, 4),
                               up(1.5, top, -4)};
constexpr std::array kWaltz = {down(0, bass, 6), down(1, middle, -1), up(2, top, -2)};
constexpr std::array kMazurka = {down(0, bass, 6), down(1, middle, 4), up(2, top, 2)};
constexpr std::array kAir = {down(0, full, 0)};
constexpr std::array kReel = {down(0, full, 7),   down(1.0, middle, -1), up(1.5, top, -3),
                              down(2.0, full, 5), down(3.0, middle, -1), up(3.5, top, -3)};

bool isOneOf(QStringView family, std::initializer_list<const char16_t*> names) {
    return std::any_of(names.begin(), names.end(),
                       [family](const char16_t* name) { return family == QStringView(name); });
}

bool isJigFamily(QStringView family) {
    return isOneOf(family, {u"jig", u"single_jig", u"compound_duple"});
}

// Copies a constant table into a vector that guitarPattern can then trim or extend.
std::vector<GuitarStroke> listOf(std::span<const GuitarStroke> strokes) {
    return {strokes.begin(), strokes.end()};
}

// Stable, so strokes on the same offset keep the order in which they were added.
void sortByOffset(std::vector<GuitarStroke>& strokes) {
    std::stable_sort(
        strokes.begin(), strokes.end(),
        [](const GuitarStroke& a, const GuitarStroke& b) { return a.offset < b.offset; });
}

// The jig variant of the bar: drawn for bar 0, then moved on by one or two steps at every
// even bar number.
int jigVariant(int barNumber, AccompanimentRichness richness, std::int64_t seed) {
    if (richness == AccompanimentRichness::conservative) return 0;
    int variant = static_cast<int>(std::floor(TexturePlan::variation({seed, 24, 1172}) * 3));
    // Replays every step from bar 0, so the result depends on the seed and bar number, not on the
    // order of calls. Bars 0 and 1, and negative bars, take no step.
    for (int i = 1; i <= barNumber / 2; ++i) {
        // The step is 1 or 2, never 0 modulo 3, so the variant changes at each even bar. From
        // variant 2, a draw of 0.6 gives floor(1.2) + 1 = 2, and (2 + 2) % 3 = 1.
        variant =
            (variant +
             static_cast<int>(std::floor(TexturePlan::variation({seed, i, 24, 1174}) * 2)) + 1) %
            3;
    }
    return variant;
}

std::vector<GuitarStroke> jigPattern(int barNumber, AccompanimentRichness richness,
                                     std::int64_t seed) {
    const int variant = jigVariant(barNumber, richness, seed);
    std::vector<GuitarStroke> strokes = {down(0, full, 7)};
    if (variant != 2) strokes.push_back(up(1.0, top, -2));
    strokes.push_back(down(1.5, full, 5));
    strokes.push_back(up(2.5, top, -3));
    // Variant 0 is the basic four strokes, variant 2 drops the one at 1.0, and variant 1 adds one
    // at 0.5. These additions are appended out of order, hence the sort below.
    if (variant == 1) {
        strokes.push_back(up(0.5, top, -6));
        if (richness == AccompanimentRichness::rich) strokes.push_back(up(2.0, top, -6));
    }
    sortByOffset(strokes);
    return strokes;
}

// A down-stroke on every dotted quarter, each followed by an up-stroke a quarter later.
std::vector<GuitarStroke> compoundPattern(double barLength) {
    std::vector<GuitarStroke> strokes;
    // A bar of 4.5 quarters gets downs at 0, 1.5 and 3 and ups at 1, 2.5 and 4. In a bar of 4 the
    // last up lands on the bar's end, and guitarPattern removes it.
    for (int k = 0; k * 1.5 < barLength - kQuarterEpsilon; ++k) {
        const double e = k * 1.5;
        strokes.push_back(down(e, full, k == 0 ? 7 : 3));
        strokes.push_back(up(e + 1, top, -3));
    }
    return strokes;
}

std::vector<GuitarStroke> marchPattern(double barLength) {
    // Bars under four quarters get two strokes, half a bar apart: a length of 3 gives 0 and 1.5. A
    // length of 0 makes the step 0, but the loop condition fails at once.
    const double step = barLength >= 4 ? 1.0 : barLength / 2;
    std::vector<GuitarStroke> strokes;
    for (int k = 0; k * step < barLength - kQuarterEpsilon; ++k) {
        strokes.push_back(k == 0 ? down(0, full, 7) : down(k * step, middle, 1));
    }
    return strokes;
}

std::vector<GuitarStroke> familyPattern(QStringView family, int barNumber,
                                        AccompanimentRichness richness, std::int64_t seed,
                                        double barLength) {
    if (isJigFamily(family)) return jigPattern(barNumber, richness, seed);
    if (isOneOf(family, {u"slip_jig", u"compound_triple", u"slide", u"compound_quadruple"})) {
        return compoundPattern(barLength);
    }
    if (isOneOf(family, {u"polka", u"simple_duple"})) return listOf(kPolka);
    if (family == u"mazurka") return listOf(kMazurka);
    if (isOneOf(family, {u"waltz", u"triple"})) return listOf(kWaltz);
    if (family == u"air") return listOf(kAir);
    if (family == u"march") return marchPattern(barLength);
    // Reels and every family name not matched above share this pattern.
    return listOf(kReel);
}

// Up-strokes on the off-beat eighths that no stroke holds yet.
void addRichFill(std::vector<GuitarStroke>& strokes, double barLength) {
    std::vector<double> taken;
    // Rounded offsets are compared so that tiny floating-point differences do not hide a stroke
    // already there. A four-quarter reel holds 1.5 and 3.5, so it gains 0.5 and 2.5; a two-quarter
    // polka gains nothing.
    for (const GuitarStroke& stroke : strokes) taken.push_back(round4(stroke.offset));
    for (int k = 0; k + 0.5 < barLength - kQuarterEpsilon; ++k) {
        const double e = k + 0.5;
        if (std::find(taken.begin(), taken.end(), round4(e)) == taken.end()) {
            strokes.push_back(up(e, top, -5));
        }
    }
    sortByOffset(strokes);
}

}  // namespace

QString guitarStringSetName(GuitarStringSet set) {
    switch (set) {
        case GuitarStringSet::full:
            return QStringLiteral("full");
        case GuitarStringSet::middle:
            return QStringLiteral("middle");
        case GuitarStringSet::top:
            return QStringLiteral("top");
        case GuitarStringSet::bass:
            return QStringLiteral("bass");
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, const GuitarStroke& stroke) {
    return out << stroke.offset << ' ' << guitarStringSetName(stroke.stringSet).toStdString()
               << (stroke.up ? " up " : " down ") << stroke.accent;
}

std::vector<GuitarStroke> guitarPattern(QStringView family, int barNumber,
                                        AccompanimentRichness richness, std::int64_t seed,
                                        double barLength) {
    // Must come before the pattern is built: with an infinite length the loops that count up to
    // the bar's end would have no end to reach.
    if (!std::isfinite(barLength)) {
        throw FormatException("The guitar bar length is not a finite number of quarters");
    }
    std::vector<GuitarStroke> strokes = familyPattern(family, barNumber, richness, seed, barLength);
    // A stroke on the bar's end, or within the tolerance before it, is dropped. The reel table in
    // a two-quarter bar keeps 0, 1.0 and 1.5.
    std::erase_if(strokes, [barLength](const GuitarStroke& stroke) {
        return !(stroke.offset < barLength - kQuarterEpsilon);
    });
    if (richness == AccompanimentRichness::conservative) {
        // Leaves the down-strokes alone: a jig keeps 0 and 1.5, a waltz 0 and 1.
        std::erase_if(strokes, [](const GuitarStroke& stroke) { return stroke.up; });
        return strokes;
    }
    if (richness != AccompanimentRichness::rich) return strokes;
    // Jigs already got their extra rich stroke in jigPattern.
    if (isJigFamily(family) || barLength < 2) return strokes;
    // The draw is keyed by seed and bar number, so the same bar gets the same decision on each
    // call.
    if (TexturePlan::variation({seed, barNumber, 24, 2401}) < 0.55) addRichFill(strokes, barLength);
    return strokes;
}

double round4(double value) { return roundTo(value, 4); }

}  // namespace reelvane::accompaniment
