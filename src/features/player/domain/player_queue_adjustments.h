// The tempo operations the player applies to the set of a queue block: retime an entry or the
// whole set within each dance family's range, tell whether a set mixes families, cut one
// entry out for export, and find where playback resumes after a retime.
#pragma once

#include "features/set_builder/domain/trad_set.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::player {

/// One entry whose wished pulse rate was cut to the edge of its family's range.
class PlayerTempoLimit {
public:
    PlayerTempoLimit(int entryIndex, double wantedBpm, double appliedBpm)
        : entryIndex_(entryIndex), wantedBpm_(wantedBpm), appliedBpm_(appliedBpm) {}

    int entryIndex() const { return entryIndex_; }
    double wantedBpm() const { return wantedBpm_; }
    double appliedBpm() const { return appliedBpm_; }

    bool operator==(const PlayerTempoLimit&) const = default;

private:
    int entryIndex_;
    double wantedBpm_;
    double appliedBpm_;
};

/// A retimed set and the entries whose wish was clamped, in entry order.
class PlayerTempoChange {
public:
    PlayerTempoChange(set_builder::TradSet set, std::vector<PlayerTempoLimit> limits)
        : set_(std::move(set)), limits_(std::move(limits)) {}

    const set_builder::TradSet& set() const { return set_; }
    const std::vector<PlayerTempoLimit>& limits() const { return limits_; }

private:
    set_builder::TradSet set_;
    std::vector<PlayerTempoLimit> limits_;
};

/// Pure tempo operations over a block's set. Rates are pulse rates as the set's tempo getters
/// give them; an entry is retimed only through its tempo multiplier, so its id, tune, repeats,
/// numbered basis and pulse override stay. An entry index outside the set throws RangeError.
class PlayerQueueAdjustments {
public:
    PlayerQueueAdjustments() = delete;

    /// The pulse rate of entry `index` (entry 0 when none); the session pulse rate of a set
    /// without entries.
    static double bpm(const set_builder::TradSet& set, std::optional<int> index = std::nullopt);

    /// The whole pulse rates the entry's tempo family allows (entry 0 when none; the family
    /// "unknown" for a set without entries): the product minimum rounded up to the product
    /// maximum rounded down. The user's own defaults play no part.
    static std::pair<int, int> range(const set_builder::TradSet& set,
                                     std::optional<int> index = std::nullopt);

    /// True when the entries fall into two or more groups, keyed by tempo family, or for a
    /// tune of unknown family by "unknown:" and its rhythm trimmed and lower-cased. Unlike
    /// `TradSet::isMixedTempo`, the meter plays no part.
    static bool isMixed(const set_builder::TradSet& set);

    /// Retimes towards `wantedBpm`, clamped into `range(set, index)`. With an index only that
    /// entry changes and nothing is reported. Without one, the first tune is shown at the
    /// clamped rate and every entry gets it too (a mixed set: the rate scaled by the entry's
    /// ratio to the first tune in `tempoReference`, which defaults to the set), clamped into
    /// its own range; each clamp by more than 1e-6 is reported. A set without entries comes
    /// back unchanged. Entry ids are kept. Throws ArgumentError for a wanted rate that is not
    /// finite and above 0, RangeError for an index outside the set or a reference with fewer
    /// entries.
    static PlayerTempoChange planBpm(
        const set_builder::TradSet& set, std::optional<int> index, double wantedBpm,
        const std::optional<set_builder::TradSet>& tempoReference = std::nullopt);

    /// The set of `planBpm` over the whole set, without a reference.
    static set_builder::TradSet withBpm(const set_builder::TradSet& set, double wantedBpm);

    /// Entry `index` alone, in a set named after its tune, playing at the rate it had in
    /// `set`.
    static set_builder::TradSet singleForExport(const set_builder::TradSet& set, int index);

    /// One compiled playback map per entry.
    using PlaybackMaps = std::vector<std::shared_ptr<const nlohmann::ordered_json>>;

    /// The score quarter, on the chain of passes the set plays (every entry `repeats` times,
    /// each pass joined to the one before by `PickupTransition::plan`), at which playback
    /// resumes: `offset` quarters into pass `repeat` (clamped into 1..repeats) of entry
    /// `entryIndex`, the offset clamped into the pass. 0 for an entry index outside the set.
    /// Throws RangeError when the map count differs from the entry count, ArgumentError for
    /// a null map and TypeError for a map whose "duration" is not a number.
    static double resumeQuarter(const set_builder::TradSet& set, const PlaybackMaps& maps,
                                int repeat, int entryIndex, double offset);
};

}  // namespace reelvane::player
