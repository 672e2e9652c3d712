/*
 * Computes new tempos for a set without touching the one it is given: an operation returns a
 * number, a flag or a changed copy. Tempo wishes run through one path, where `planBpm` clamps the
 * wish into a family range, works out a target rate per entry and lets `retimed` turn the rates
 * into multipliers. `singleForExport` rescales a multiplier by the same kind of ratio.
 * `resumeQuarter` stands apart: it leaves tempo alone and walks the passes, adding up their
 * lengths in quarters. No state is kept between calls.
 */
#include "features/player/domain/player_queue_adjustments.h"

#include "core/accompaniment/pickup_transition.h"
#include "core/audio/dance_bpm_defaults.h"
#include "core/audio/dance_tempo_profiles.h"
#include "core/foundation/errors.h"
#include "core/foundation/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <sstream>
#include <string>

namespace reelvane::player {
namespace {

using accompaniment::PickupTransition;
using accompaniment::TransitionPlan;
using audio::DanceBpmDefaults;
using audio::DanceTempoProfiles;
using set_builder::SetEntry;
using set_builder::TradSet;

/// A clamp by less than this is not reported.
constexpr double kLimitTolerance = 1e-6;
/// How far before a pass's end a resume point may fall.
constexpr double kPassEndMargin = 0.001;

/// The index, checked against the set's entries.
int checkedIndex(const TradSet& set, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= set.entries().size()) {
        throw RangeError("Set entry index " + std::to_string(index) + " is outside the " +
                         std::to_string(set.entries().size()) + " entries.");
    }
    return index;
}

QString familyOf(const SetEntry& entry) {
    return DanceTempoProfiles::family(entry.tune().rhythm());
}

// Rounds inwards so that both bounds stay inside the allowed span: limits of 95.5 and 130.7 would
// give 96 to 130.
std::pair<int, int> familyRange(QStringView family) {
    return {static_cast<int>(std::ceil(DanceBpmDefaults::minimum(family))),
            static_cast<int>(std::floor(DanceBpmDefaults::maximum(family)))};
}

double clampInto(double value, std::pair<int, int> range) {
    return std::clamp(value, static_cast<double>(range.first), static_cast<double>(range.second));
}

/// `set` with entry k's multiplier scaled so that it plays at `rates[k]` where given; every
/// entry keeps its stable id.
TradSet retimed(const TradSet& set, const std::vector<std::optional<double>>& rates) {
    const std::vector<QString> ids = set.stableEntryIds();
    std::vector<SetEntry> entries;
    entries.reserve(set.entries().size());
    for (std::size_t k = 0; k < set.entries().size(); ++k) {
        const SetEntry& entry = set.entries()[k];
        if (!rates[k]) {
            entries.push_back(entry);
            continue;
        }
        // The ratio relies on the pulse rate being proportional to the multiplier: 1.5 at a
        // current 100 with a wish of 120 becomes 1.8.
        const double current = set.pulseBpmForEntry(static_cast<int>(k));
        entries.push_back(entry.copyWith(
            {.entryId = ids[k], .tempoMultiplier = entry.tempoMultiplier() * *rates[k] / current}));
    }
    return set.copyWith({.entries = std::move(entries)});
}

/// The map's "duration" in quarters.
double durationOf(const nlohmann::ordered_json& map) {
    if (map.is_object()) {
        const auto found = map.find("duration");
        if (found != map.end() && found->is_number()) return found->get<double>();
    }
    throw TypeError("A playback map's \"duration\" must be a number.");
}

std::string describe(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

double PlayerQueueAdjustments::bpm(const TradSet& set, std::optional<int> index) {
    if (set.entries().empty() && !index) return set.sessionPulseBpm();
    return set.pulseBpmForEntry(checkedIndex(set, index.value_or(0)));
}

std::pair<int, int> PlayerQueueAdjustments::range(const TradSet& set, std::optional<int> index) {
    if (set.entries().empty() && !index) return familyRange(u"unknown");
    const int k = checkedIndex(set, index.value_or(0));
    return familyRange(familyOf(set.entries()[static_cast<std::size_t>(k)]));
}

bool PlayerQueueAdjustments::isMixed(const TradSet& set) {
    std::set<QString> keys;
    for (const SetEntry& entry : set.entries()) {
        QString key = familyOf(entry);
        if (key == u"unknown") {
            key = QStringLiteral("unknown:") + text::trim(entry.tune().rhythm()).toLower();
        }
        keys.insert(std::move(key));
        if (keys.size() > 1) return true;
    }
    return false;
}

PlayerTempoChange PlayerQueueAdjustments::planBpm(const TradSet& set, std::optional<int> index,
                                                  double wantedBpm,
                                                  const std::optional<TradSet>& tempoReference) {
    // Runs before the empty-set return, so a bad rate throws even where nothing would change. NaN
    // has to be caught here, since `std::clamp` would let it through to the multipliers.
    if (!std::isfinite(wantedBpm) || wantedBpm <= 0.0) {
        throw ArgumentError("Wanted BPM must be finite and above 0: " + describe(wantedBpm));
    }
    const std::size_t count = set.entries().size();
    if (index) {
        const int i = checkedIndex(set, *index);
        const double v = clampInto(wantedBpm, range(set, i));
        std::vector<std::optional<double>> rates(count);
        rates[static_cast<std::size_t>(i)] = v;
        return PlayerTempoChange(retimed(set, rates), {});
    }
    if (count == 0) return PlayerTempoChange(set, {});

    const TradSet& reference = tempoReference ? *tempoReference : set;
    if (reference.entries().size() < count) {
        throw RangeError("The tempo reference has " + std::to_string(reference.entries().size()) +
                         " entries; the set has " + std::to_string(count) + ".");
    }
    const double v = clampInto(wantedBpm, range(set));
    const bool mixed = isMixed(set);
    const double referenceBpm = bpm(reference);
    // `retimed` later reads its current rates from `shown`, not from `set`, so each entry is
    // scaled towards its planned rate from whatever pulse rate this step left it with.
    const TradSet shown = set.withFirstDisplayBpm(v);

    std::vector<std::optional<double>> rates(count);
    std::vector<PlayerTempoLimit> limits;
    for (std::size_t k = 0; k < count; ++k) {
        const int entry = static_cast<int>(k);
        // In a mixed set the ratios to the first tune carry over: with v at 120, a first reference
        // rate of 100 and 80 for this entry, the wish is 120 / 100 * 80 = 96.
        const double wanted = mixed ? v / referenceBpm * reference.pulseBpmForEntry(entry) : v;
        const double applied = clampInto(wanted, range(set, entry));
        // The first entry of a mixed set is divided and multiplied by the same reference rate,
        // which can leave a rounding error just beyond the range edge; the tolerance keeps that
        // out of the limits.
        if (std::abs(applied - wanted) > kLimitTolerance)
            limits.emplace_back(entry, wanted, applied);
        rates[k] = applied;
    }
    return PlayerTempoChange(retimed(shown, rates), std::move(limits));
}

TradSet PlayerQueueAdjustments::withBpm(const TradSet& set, double wantedBpm) {
    return planBpm(set, std::nullopt, wantedBpm).set();
}

TradSet PlayerQueueAdjustments::singleForExport(const TradSet& set, int index) {
    const SetEntry& entry = set.entries()[static_cast<std::size_t>(checkedIndex(set, index))];
    const TradSet alone = set.copyWith({.name = entry.tune().title(), .entries = {{entry}}});
    // Should the entry play at another rate once it stands alone, the multiplier makes up the
    // difference: 1.0 at 120 in the set but 100 alone becomes 1.2.
    const double multiplier =
        entry.tempoMultiplier() * set.pulseBpmForEntry(index) / alone.pulseBpmForEntry(0);
    return alone.copyWith({.entries = {{entry.copyWith({.tempoMultiplier = multiplier})}}});
}

double PlayerQueueAdjustments::resumeQuarter(const TradSet& set, const PlaybackMaps& maps,
                                             int repeat, int entryIndex, double offset) {
    const std::vector<SetEntry>& entries = set.entries();
    if (maps.size() != entries.size()) {
        throw RangeError("Expected " + std::to_string(entries.size()) + " playback maps, got " +
                         std::to_string(maps.size()) + ".");
    }
    for (const auto& map : maps) {
        if (!map) throw ArgumentError("A playback map is missing.");
        durationOf(*map);
    }
    // `std::clamp` would return NaN unchanged. Infinite offsets need no such care, as they clamp
    // to an end of the pass.
    const double wantedOffset = std::isnan(offset) ? 0.0 : offset;
    double sum = 0.0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const int repeats = entries[k].repeats();
        // Such an entry adds no pass, and the clamp into 1..repeats below would have crossed
        // bounds.
        if (repeats < 1) continue;
        const nlohmann::ordered_json& map = *maps[k];
        const double duration = durationOf(map);
        const int wantedPass = std::clamp(repeat, 1, repeats);
        for (int pass = 1; pass <= repeats; ++pass) {
            // A repeated pass follows its own map, a first pass the map of the entry before, and
            // the first pass of entry 0 follows nothing.
            const nlohmann::ordered_json* previous =
                pass > 1 ? &map : (k > 0 ? maps[k - 1].get() : nullptr);
            const TransitionPlan plan = PickupTransition::plan(map, set.guitarStyle(), previous);
            const double length = duration - plan.startQuarter();
            // The gap before the target pass counts too: with 32 quarters already summed, a gap of
            // 0.5 and an offset of 4, playback resumes at 36.5. The inner maximum keeps the clamp
            // bounds in order for a pass shorter than the margin.
            if (static_cast<int>(k) == entryIndex && pass == wantedPass) {
                return sum + plan.gapQuarters() +
                       std::clamp(wantedOffset, 0.0, std::max(0.0, length - kPassEndMargin));
            }
            sum += plan.gapQuarters() + length;
        }
    }
    // Also reached when the wanted entry has fewer than one repeat.
    return 0.0;
}

}  // namespace reelvane::player
