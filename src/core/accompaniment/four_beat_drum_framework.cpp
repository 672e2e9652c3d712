// Four-beat bodhrán bars: beats, offbeats at the melody's own division, varied two-bar pairs.
#include "core/accompaniment/four_beat_drum_framework.h"

#include "core/accompaniment/bodhran_event_fields.h"
#include "core/foundation/json.h"
#include "core/foundation/rounding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace reelvane::accompaniment {

using set_builder::PercussionVariation;

namespace {

// Builds a bar beat by beat: each beat gets a hit, and unless the part is stable an offbeat
// follows where the melody splits that beat. Offbeats are left out at a phrase end and in bars of
// a varied pair. Which pairs vary comes from a repeatable draw on the seed, and the answers are
// cached per dance family and variation level, so a bar comes out the same whenever it is asked
// for.
constexpr std::array<int, 4> kBeatVelocities{70, 65, 65, 60};
constexpr std::array<int, 4> kOffbeatVelocities{60, 60, 55, 55};
constexpr std::array<double, 5> kMelodyDivisions{0.25, 0.5, 0.75, 1.0 / 3.0, 2.0 / 3.0};

bool isBarnDance(const QString& family) { return family == u"barn_dance"; }

// Where inside the beat the offbeat falls: the melody's own split when exactly two notes fill
// the beat at one of the usual divisions, else the dance's default.
double offbeatFraction(std::span<const nlohmann::ordered_json> events, const QString& family,
                       double beatStart, double beat) {
    // The events must be sorted by start. Searching from slightly before the beat still finds a
    // note that rounding placed just ahead of it.
    const std::size_t first = detail::firstStartingAtOrAfter(events, 0, beatStart - 0.001);
    const nlohmann::ordered_json* notes[2] = {nullptr, nullptr};
    int count = 0;
    for (std::size_t i = first; i < events.size(); ++i) {
        const nlohmann::ordered_json& event = events[i];
        if (detail::eventStart(event) >= beatStart + beat - 0.001) break;
        if (detail::eventFlag(event, "is_rest")) continue;
        // Only two notes are kept, but counting goes on, so a beat with three or more is not
        // mistaken for an even split.
        if (count < 2) notes[count] = &event;
        ++count;
    }
    if (count == 2) {
        const double s1 = detail::eventStart(*notes[0]);
        const double s2 = detail::eventStart(*notes[1]);
        const double d2 = detail::eventDuration(*notes[1]);
        // Notes at 8 and 8.5 in a beat of 1 quarter starting at 8 give 0.5, provided the second
        // one lasts until 9.
        const double f = (s2 - beatStart) / beat;
        const bool fillsBeat =
            std::abs(s1 - beatStart) < 0.002 && std::abs(s2 + d2 - beatStart - beat) < 0.002;
        const bool usual = std::any_of(kMelodyDivisions.begin(), kMelodyDivisions.end(),
                                       [f](double d) { return std::abs(f - d) <= 0.002; });
        if (fillsBeat && usual) return f;
    }
    return isBarnDance(family) ? 2.0 / 3.0 : 0.5;
}

}  // namespace

// The arithmetic is unsigned, so overflow wraps in a defined way and equal arguments give equal
// draws. Only the low 32 bits of the pair and seed count. The result lies from 0 up to, but not
// including, 1.
double fourBeatPairDraw(std::int64_t pair, std::int64_t seed, std::uint32_t tag) {
    std::uint32_t x =
        (static_cast<std::uint32_t>(pair) * 73244475U) ^ static_cast<std::uint32_t>(seed);
    x = (x ^ tag) & 0x7fffffffU;
    std::uint32_t y = (x ^ (x >> 16)) * 73244475U;
    y &= 0x7fffffffU;
    return static_cast<double>(y & 0xffffU) / 65536.0;
}

std::int64_t FourBeatDrumFramework::seedFor(std::int64_t takeSeed, std::int64_t entryNumber,
                                            std::int64_t repeatNumber) {
    // Multiplication binds tighter than the exclusive or. For take seed 0, entry 1 and repeat 1
    // this is 1451 ^ 1213 = 278. Unsigned values keep large inputs from overflowing a signed type.
    const std::uint64_t mixed = static_cast<std::uint64_t>(entryNumber) * 1451U ^
                                static_cast<std::uint64_t>(takeSeed) ^
                                static_cast<std::uint64_t>(repeatNumber) * 1213U;
    return static_cast<std::int64_t>(mixed);
}

std::vector<FourBeatDrumHit> FourBeatDrumFramework::build(
    int ordinal, bool variableBar, const QString& family,
    std::span<const nlohmann::ordered_json> sortedEvents, PercussionVariation variation,
    double barLength, double barOrigin, bool phraseEnd) {
    const bool stable = variation == PercussionVariation::stable;
    // The parameter hides the method of the same name, hence the explicit this.
    const bool varied =
        !stable && variableBar && this->variation(family, variation, ordinal) && !phraseEnd;

    // A length of 3.9 gives four beats of 0.975, and one of 0.4 still gives one beat, so the
    // division below never meets 0.
    const int n = static_cast<int>(std::clamp<double>(roundHalfAwayFromZero(barLength), 1, 8));
    const double beat = barLength / n;
    std::vector<FourBeatDrumHit> hits;
    hits.reserve(static_cast<std::size_t>(2 * n));
    for (int i = 0; i < n; ++i) {
        const double e = i * beat;
        const auto slot = static_cast<std::size_t>(i % 4);
        hits.push_back({e, kBeatVelocities[slot], i == n - 1, i % 2 == 1});
        if (stable) continue;
        // With four beats a plain bar has 8 hits, a phrase end 7, a varied bar 6 and a stable one
        // 4.
        if ((phraseEnd && i == n - 1) || (varied && i % 2 == 1)) continue;
        // Melody events are looked up by their place in the tune, so the bar's origin is added
        // here, while the hits are timed from the bar's start.
        const double f = offbeatFraction(sortedEvents, family, barOrigin + e, beat);
        hits.push_back({e + f * beat, kOffbeatVelocities[slot], true, i % 2 == 0});
    }
    return hits;
}

bool FourBeatDrumFramework::variation(const QString& family, PercussionVariation variation,
                                      int ordinal) {
    const int pair = ordinal / 2;
    if (pair < 0) return false;
    const bool rich = variation == PercussionVariation::rich;
    const double share = isBarnDance(family) ? (rich ? 0.2 : 0.1) : (rich ? 0.35 : 0.2);
    const std::uint32_t tag = isBarnDance(family) ? 1213U : 1451U;
    std::vector<bool>& flags =
        variationCache_[family + u':' + set_builder::percussionVariationName(variation)];
    // Each flag depends on the one before, so the list is filled from its end up to the wanted
    // pair. Asking for pair 5 first gives the same answers as asking in order.
    while (static_cast<std::size_t>(pair) >= flags.size()) {
        const auto d = static_cast<std::int64_t>(flags.size());
        // Pair 0 is never varied, and neither is a pair right after a varied one. That rule would
        // lower the overall share, so the chance for the remaining pairs is raised: a share of 0.2
        // needs 0.2 / 0.8 = 0.25.
        const bool varied =
            d > 0 && !flags.back() && fourBeatPairDraw(d, seed_, tag) < share / (1.0 - share);
        flags.push_back(varied);
    }
    return flags[static_cast<std::size_t>(pair)];
}

}  // namespace reelvane::accompaniment
