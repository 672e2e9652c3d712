// The bodhrán player's habits across a whole arrangement: per bar, the stroke habit, where the
// damping hand presses, the two-bar phrase variant and the rich colours, and from them the
// sample key of every stroke a bar pattern leaves unkeyed.
#pragma once

#include "features/set_builder/domain/trad_set_enums.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace reelvane::accompaniment {

/// The compound-stroke habit of the hand in one bar.
enum class BodhranCompoundStroke { alternating, repeated, frontSide, backSide };

/// Where the damping hand presses; a pressed stroke sounds closed key 39 + the ordinal.
enum class BodhranPressurePosition { low, mid, upper };

/// The bodhrán's unit hash: a value in [0, 1) from the low 31 bits of `x`.
double bodhranUnitHash(std::uint32_t x);

/// How one drummed bar is played. Immutable; the default value is the technique of bars that
/// end before the repeat starts (bar -1, alternating, low, no ornament, every flag false).
class BodhranBarTechnique {
public:
    struct Fields {
        std::int64_t bar = -1;
        BodhranCompoundStroke compoundStroke = BodhranCompoundStroke::alternating;
        BodhranPressurePosition pressurePosition = BodhranPressurePosition::low;
        std::optional<int> ornamentKey;  ///< 42 or 43
        bool ornamentEcho = false;
        bool phraseEndAccent = false;
        bool variantOne = false;
        bool variantTwo = false;
        bool fillColour = false;
        bool accentColour = false;

        bool operator==(const Fields&) const = default;
    };

    BodhranBarTechnique() = default;
    explicit BodhranBarTechnique(const Fields& fields) : fields_(fields) {}

    /// The technique of absolute bar `bar` of the arrangement with the given phrase variant
    /// (0 plain, 1 or 2): the habit is drawn per two bars (rich) or four bars, the pressure and
    /// the rich colours per four bars.
    static BodhranBarTechnique forBar(std::int64_t seed, int variant, std::int64_t bar,
                                      set_builder::PercussionVariation variation);

    std::int64_t bar() const { return fields_.bar; }
    BodhranCompoundStroke compoundStroke() const { return fields_.compoundStroke; }
    BodhranPressurePosition pressurePosition() const { return fields_.pressurePosition; }
    std::optional<int> ornamentKey() const { return fields_.ornamentKey; }
    bool ornamentEcho() const { return fields_.ornamentEcho; }
    bool phraseEndAccent() const { return fields_.phraseEndAccent; }
    bool variantOne() const { return fields_.variantOne; }
    bool variantTwo() const { return fields_.variantTwo; }
    bool fillColour() const { return fields_.fillColour; }
    bool accentColour() const { return fields_.accentColour; }
    const Fields& fields() const { return fields_; }

    /// The closed key of a pressed stroke: 39, 40 or 41.
    int closedKey() const;

    /// The key of an unkeyed stroke outside the jig families. `compoundMeter`: denominator 8
    /// with a numerator divisible by 3; `upish`: an up or pressed-up stroke.
    int articulationFor(bool compoundMeter, bool pressed, bool upish, double barLength,
                        double offset) const;

    /// The key of an unkeyed stroke in a jig bar ("jig", "single_jig", "compound_duple").
    int jigArticulationFor(bool phraseEnd, bool pressed, bool variantOneFlag, double offset) const;

    bool operator==(const BodhranBarTechnique&) const = default;

private:
    Fields fields_;
};

/// The one technique schedule of an arrangement: it hands out bar techniques across every
/// entry and repeat of a set and remembers the last reel figures for the next reel plan.
/// Shared by reference through the whole arrangement, so it cannot be copied.
class BodhranTechniqueSchedule {
public:
    explicit BodhranTechniqueSchedule(std::int64_t seed) : seed_(seed) {}
    BodhranTechniqueSchedule(const BodhranTechniqueSchedule&) = delete;
    BodhranTechniqueSchedule& operator=(const BodhranTechniqueSchedule&) = delete;

    /// The technique of the next drummed bar, with its played-bar ordinal in the repeat (0 for
    /// the first) and the repeat's phrase seed. A new run of phrases starts at ordinal 0, when
    /// the phrase seed or the variation changes, or when the ordinal goes back; two phrases in
    /// a row never take the same non-plain variant.
    BodhranBarTechnique nextBar(set_builder::PercussionVariation variation, int ordinal,
                                std::int64_t phraseSeed);

    /// Keeps the last three bars' worth of reel figure codes; a different figure count per bar
    /// starts the memory afresh.
    void rememberReelFigures(const std::vector<int>& codes, int figuresPerBar);

    std::int64_t seed() const { return seed_; }
    std::int64_t barCount() const { return barCount_; }
    int phraseIndex() const { return phraseIndex_; }
    int phraseVariant() const { return phraseVariant_; }
    std::optional<set_builder::PercussionVariation> lastVariation() const { return lastVariation_; }
    std::optional<std::int64_t> phraseSeed() const { return phraseSeed_; }
    const std::vector<int>& reelFigures() const { return reelFigures_; }
    int reelFiguresPerBar() const { return reelFiguresPerBar_; }

private:
    std::int64_t seed_;
    std::int64_t barCount_ = 0;
    int phraseIndex_ = -1;
    int phraseVariant_ = 0;
    std::optional<set_builder::PercussionVariation> lastVariation_;
    std::optional<std::int64_t> phraseSeed_;
    std::vector<int> reelFigures_;
    int reelFiguresPerBar_ = 0;
};

}  // namespace reelvane::accompaniment
