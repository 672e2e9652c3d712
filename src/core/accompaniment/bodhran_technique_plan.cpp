// Bodhrán bar techniques: seeded habits per group of bars and the stroke keys they imply.
#include "core/accompaniment/bodhran_technique_plan.h"

#include "core/foundation/rounding.h"

#include <array>
#include <cmath>

namespace reelvane::accompaniment {

using set_builder::PercussionVariation;

namespace {

constexpr std::uint32_t kGroupMultiplier = 668265261U;

// Truncating division and a remainder that is never negative, so negative positions fold onto
// the same pattern as positive ones.
std::int64_t floorMod(std::int64_t value, std::int64_t divisor) {
    const std::int64_t r = value % divisor;
    return r < 0 ? r + divisor : r;
}

// The low 32 bits of index × multiplier XOR seed XOR tag.
std::uint32_t groupHashInput(std::int64_t index, std::int64_t seed, std::uint32_t tag) {
    // Unsigned arithmetic wraps modulo 2^32, so large or negative indices and seeds are well
    // defined and hash the same everywhere.
    return (static_cast<std::uint32_t>(index) * kGroupMultiplier) ^
           static_cast<std::uint32_t>(seed) ^ tag;
}

BodhranCompoundStroke strokeHabit(double draw, PercussionVariation variation) {
    struct Thresholds {
        double alternating, repeated, frontSide;
    };
    // The thresholds are cumulative: for session a draw of 0.75 is repeated, 0.80 frontSide and
    // 0.95 backSide. Draws stay below 1, so the remaining case, with its 1.0 limits, never reaches
    // either side stroke.
    const Thresholds t = variation == PercussionVariation::rich      ? Thresholds{0.55, 0.70, 0.85}
                         : variation == PercussionVariation::session ? Thresholds{0.70, 0.78, 0.89}
                                                                     : Thresholds{0.80, 1.0, 1.0};
    if (draw < t.alternating) return BodhranCompoundStroke::alternating;
    if (draw < t.repeated) return BodhranCompoundStroke::repeated;
    if (draw < t.frontSide) return BodhranCompoundStroke::frontSide;
    return BodhranCompoundStroke::backSide;
}

// Twice the offset to the nearest eighth, halves away from zero.
std::int64_t eighthIndex(double offset) { return roundToInt(2.0 * offset); }

// Keys for the three eighths of a group. The second row swaps 36 and 38 so that strokes keep
// alternating from one group into the next; the third ends on 37.
constexpr std::array<int, 3> kPlainEighths{36, 38, 36};
constexpr std::array<int, 3> kOffEighths{38, 36, 38};
constexpr std::array<int, 3> kEdgeEighths{36, 38, 37};

}  // namespace

// Only 16 bits survive, so the result is a multiple of 1/65536 from 0 up to just below 1. The
// strict comparisons against thresholds rely on that upper limit.
double bodhranUnitHash(std::uint32_t x) {
    x &= 0x7fffffffU;
    std::uint32_t y = (x ^ (x >> 16)) * 73244475U;
    y &= 0x7fffffffU;
    return static_cast<double>((y ^ (y >> 16)) & 0xffffU) / 65536.0;
}

BodhranBarTechnique BodhranBarTechnique::forBar(std::int64_t seed, int variant, std::int64_t bar,
                                                PercussionVariation variation) {
    const bool rich = variation == PercussionVariation::rich;
    Fields f;
    f.bar = bar;
    // Rich changes habit every two bars, the others every four. Division truncates towards zero,
    // so small negative bars share group 0.
    const std::int64_t habitGroup = rich ? bar / 2 : bar / 4;
    f.compoundStroke =
        strokeHabit(bodhranUnitHash(groupHashInput(habitGroup, seed, 0x7101U)), variation);

    // One group value XORed with a different tag per trait gives separate draws that stay the same
    // for all four bars of the group.
    const std::uint32_t g = groupHashInput(bar / 4, seed, 0U);
    const double pressure = bodhranUnitHash(g ^ 0x7102U);
    f.pressurePosition = pressure < 0.6   ? BodhranPressurePosition::mid
                         : pressure < 0.8 ? BodhranPressurePosition::low
                                          : BodhranPressurePosition::upper;
    if (rich) {
        // One draw settles three things: below 0.12 the ornament is key 43 and the fill is
        // coloured, from 0.12 it is 42, and from 0.24 to 0.36 it is 42 with an echo. The ornament
        // needs the chosen slot, the second or third bar of the group, while the fill colour holds
        // for all four bars.
        const double o = bodhranUnitHash(g ^ 0x7103U);
        const double a = bodhranUnitHash(g ^ 0x7105U);
        const int slot = bodhranUnitHash(g ^ 0x7104U) < 0.5 ? 1 : 2;
        const bool inSlot = floorMod(bar, 4) == slot;
        const bool ornament = o < 0.36 && inSlot;
        if (ornament) f.ornamentKey = o < 0.12 ? 43 : 42;
        f.ornamentEcho = ornament && o >= 0.24;
        f.fillColour = o < 0.12;
        f.phraseEndAccent = a < 0.16;
        f.accentColour = a < 0.16 && inSlot;
    }
    f.variantOne = variant == 1;
    f.variantTwo = variant == 2;
    return BodhranBarTechnique(f);
}

// The enumerator's numeric value picks the key, so the order of BodhranPressurePosition matters
// and its values must stay within 0 to 2 to land on 39 to 41.
int BodhranBarTechnique::closedKey() const {
    return 39 + static_cast<int>(fields_.pressurePosition);
}

int BodhranBarTechnique::articulationFor(bool compoundMeter, bool pressed, bool upish,
                                         double barLength, double offset) const {
    if (pressed) return closedKey();
    // A negative bar number marks a neutral technique: only the stroke direction counts, and no
    // habit applies.
    if (fields_.bar < 0) return upish ? 38 : 36;

    const BodhranCompoundStroke habit = fields_.compoundStroke;
    const std::int64_t e = eighthIndex(offset);
    // The three-eighth patterns apply only to strokes on an eighth. With a bar length of 3, offset
    // 2.5 gives e = 5, group 1, position 2: alternating plays 38, repeated 36 and backSide 37, as
    // group 1 is the last. An incomplete final group counts as a group through the ceil.
    if (compoundMeter && std::abs(2.0 * offset - static_cast<double>(e)) < 0.001) {
        const std::int64_t group = e / 3;
        const auto position = static_cast<std::size_t>(floorMod(e, 3));
        const auto lastGroup = static_cast<std::int64_t>(std::ceil(barLength / 1.5)) - 1;
        if ((habit == BodhranCompoundStroke::frontSide && group == 0) ||
            (habit == BodhranCompoundStroke::backSide && group == lastGroup)) {
            return kEdgeEighths[position];
        }
        if (habit == BodhranCompoundStroke::repeated || group % 2 == 0) {
            return kPlainEighths[position];
        }
        return kOffEighths[position];
    }

    std::optional<double> edge;
    if (habit == BodhranCompoundStroke::frontSide) edge = 0.5;
    if (habit == BodhranCompoundStroke::backSide) edge = barLength - 0.5;
    // The side stroke must fall halfway between quarters: a bar of 4 has it at 3.5 for backSide,
    // while a bar of 3.5 would put it at 3.0 and gets none.
    if (edge && *edge > 0.0 && std::abs(offset - *edge) < 0.001 &&
        std::abs(std::fmod(*edge, 1.0) - 0.5) < 0.001) {
        return 37;
    }
    return upish ? 38 : 36;
}

int BodhranBarTechnique::jigArticulationFor(bool phraseEnd, bool pressed, bool variantOneFlag,
                                            double offset) const {
    const std::int64_t e = eighthIndex(offset);
    // Tested before `pressed`, so this phrase-end stroke keeps 37 even when pressed.
    if (variantOneFlag && phraseEnd && e == 3) return 37;
    if (pressed) return closedKey();
    const auto position = static_cast<std::size_t>(floorMod(e, 3));
    if (variantOneFlag) return kEdgeEighths[position];
    // The first three eighths are plain and later ones swapped, unless the habit repeats: offset
    // 1.5 gives e = 3 and key 38 instead of 36.
    if (fields_.compoundStroke == BodhranCompoundStroke::repeated || e < 3) {
        return kPlainEighths[position];
    }
    return kOffEighths[position];
}

BodhranBarTechnique BodhranTechniqueSchedule::nextBar(PercussionVariation variation, int ordinal,
                                                      std::int64_t phraseSeed) {
    // Every call uses up one bar number, which drives the habits and ornaments, so call once per
    // bar in playing order; an extra call shifts all later bars.
    const std::int64_t bar = barCount_++;
    const int half = ordinal / 2;
    const bool changed = lastVariation_ != variation;
    // Restarts the walk over two-bar phrases. The last variant survives unless the variation
    // changed, so a new repeat cannot open with the variant that the previous one ended on.
    if (changed || phraseSeed_ != phraseSeed || half < phraseIndex_ || ordinal == 0) {
        phraseIndex_ = -1;
        if (changed) phraseVariant_ = 0;
        lastVariation_ = variation;
        phraseSeed_ = phraseSeed;
    }

    const double p1 = variation == PercussionVariation::rich      ? 0.25
                      : variation == PercussionVariation::session ? 0.21
                                                                  : 0.10;
    const double p2 = variation == PercussionVariation::rich      ? 0.25
                      : variation == PercussionVariation::session ? 0.21
                                                                  : 0.16;
    // A variant equal to the one before is turned into 0 below, which would make variants rarer
    // than intended. Drawing with p / (1 - p) makes up for it: 0.25 becomes 1/3, and in the long
    // run the share settles at 0.25 again.
    const double odds1 = p1 / (1.0 - p1);
    const double odds2 = p2 / (1.0 - p2);
    // Visits every phrase up to the current one, even if ordinals were skipped, because each
    // result depends on the one before. Three draws of variant 1 in a row give 1, 0, 1.
    while (phraseIndex_ < half) {
        const int i = ++phraseIndex_;
        const double w = bodhranUnitHash(groupHashInput(i, phraseSeed, 0x7106U));
        int variant = w < odds1 ? 1 : w < odds1 + odds2 ? 2 : 0;
        if (variant != 0 && variant == phraseVariant_) variant = 0;
        phraseVariant_ = variant;
    }
    return BodhranBarTechnique::forBar(seed_, phraseVariant_, bar, variation);
}

void BodhranTechniqueSchedule::rememberReelFigures(const std::vector<int>& codes,
                                                   int figuresPerBar) {
    std::vector<int> figures;
    // Figures of another bar size cannot be cut into the same bars, so the old memory is dropped
    // when the size changes.
    if (reelFiguresPerBar_ == figuresPerBar) figures = reelFigures_;
    figures.insert(figures.end(), codes.begin(), codes.end());
    // Three bars are enough, since the pair search looks back no further; a size of 0 or less
    // keeps nothing.
    const auto keep = static_cast<std::size_t>(std::max(0, figuresPerBar)) * 3;
    if (figures.size() > keep) {
        figures.erase(figures.begin(), figures.end() - static_cast<std::ptrdiff_t>(keep));
    }
    reelFigures_ = std::move(figures);
    reelFiguresPerBar_ = figuresPerBar;
}

}  // namespace reelvane::accompaniment
