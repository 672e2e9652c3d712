// The bodhrán bar of the even four-beat dances (barn dance, strathspey): a stroke per beat, a
// damped offbeat inside each beat, and seeded two-bar pairs that leave some offbeats out.
#pragma once

#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace reelvane::accompaniment {

/// One stroke of a four-beat bar.
struct FourBeatDrumHit {
    double offset = 0.0;  ///< quarters from the bar's origin
    int velocity = 0;     ///< MIDI velocity
    bool pressed = false;
    bool upStroke = false;

    bool operator==(const FourBeatDrumHit&) const = default;
};

/// The draw of whether two-bar pair `pair` is varied: a value in [0, 1) from the pair, the
/// framework's seed and the family's tag (1213 barn dance, 1451 otherwise).
double fourBeatPairDraw(std::int64_t pair, std::int64_t seed, std::uint32_t tag);

/// The four-beat bars of one played repeat. The varied-pair flags are drawn lazily per family
/// and variation and kept, so they do not depend on the order in which bars ask for them.
class FourBeatDrumFramework {
public:
    explicit FourBeatDrumFramework(std::int64_t seed) : seed_(seed) {}

    /// The seed of a repeat's framework: entry × 1451 XOR take seed XOR repeat × 1213.
    static std::int64_t seedFor(std::int64_t takeSeed, std::int64_t entryNumber,
                                std::int64_t repeatNumber);

    /// The hits of one bar in creation order, each beat followed by its offbeat.
    /// `sortedEvents` are the tune's event maps in ascending "start_quarter".
    std::vector<FourBeatDrumHit> build(int ordinal, bool variableBar, const QString& family,
                                       std::span<const nlohmann::ordered_json> sortedEvents,
                                       set_builder::PercussionVariation variation, double barLength,
                                       double barOrigin, bool phraseEnd);

    /// Whether the two-bar pair of the bar with this ordinal is varied. Pair 0 never is, nor a
    /// pair right after a varied one.
    bool variation(const QString& family, set_builder::PercussionVariation variation, int ordinal);

    std::int64_t seed() const { return seed_; }
    /// Flags drawn so far under "family:variation name" keys.
    const std::map<QString, std::vector<bool>>& variationCache() const { return variationCache_; }

private:
    std::int64_t seed_;
    std::map<QString, std::vector<bool>> variationCache_;
};

}  // namespace reelvane::accompaniment
