// Live changes of a playing or paused take: what is asked for, what is prepared for it, and the
// pure rules that place its switch on the take's time line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/arrangement/pc_arrangement.h"
#include "core/harmony/harmony_models.h"

namespace reelvane::audio {
class PerformanceTimingMap;
class TempoMap;
}  // namespace reelvane::audio

namespace reelvane::arrangement {
class TexturePlan;
}

namespace reelvane::set_builder {
class SetEntry;
class TradSet;
}  // namespace reelvane::set_builder

namespace reelvane::playback {

struct PreparedLiveTake;

/// The complete set a take should play now, and the harmony its score sources are asked for.
/// A pending request is held by pointer; the pointer is its identity.
struct LiveSettingsRequest {
    harmony::HarmonyRequest request;
    std::shared_ptr<const set_builder::TradSet> set;
};

/// A take prepared for a live request: the arrangement to publish and the score sources it was
/// made from (one per set entry).
struct LiveSnapshot {
    std::shared_ptr<const arrangement::PcArrangement> base;
    std::vector<arrangement::PcArrangementHarmonySource> sources;
    std::shared_ptr<const LiveSettingsRequest> target;
};

/// A prepared snapshot waiting for its switch. A toggle only adds or removes accompaniment
/// instruments and is spliced into the running take on the next tick; anything else switches at
/// a bar line.
struct StagedLiveChange {
    bool toggle = false;
    std::shared_ptr<const LiveSnapshot> snapshot;
    /// The snapshot made ready to publish, when it was prepared ahead.
    std::shared_ptr<const PreparedLiveTake> prepared;
};

namespace detail {

/// How far ahead of the position a staged change's bar boundary lies at least.
inline constexpr std::int64_t liveBarLeadMilliseconds = 35;
/// A boundary later than the stop point minus this is not used.
inline constexpr std::int64_t liveEndMarginMilliseconds = 10;

/// The entries of `base` with the tempo of `given`'s entries, when `given` still plays the
/// take's entries: `playable[i]` is the index in `given` of base entry i, whose tune (by asset
/// path) and repeat count must be the same. Each entry keeps its tune, repeats, numbered basis
/// and id and takes the pulse override and tempo multiplier of its given entry. None when the
/// counts differ or an entry no longer matches.
std::optional<std::vector<set_builder::SetEntry>> liveTempoEntries(
    const set_builder::TradSet& base, const set_builder::TradSet& given,
    const std::vector<int>& playable);

/// `set` with `entries` and the one tempo field that `source`'s tempo policy uses, taken from
/// `source`: the scale under the jig-reference policy, the quarter rate under
/// "legacy_quarter_v3", else the pulse rate (the source's session pulse).
set_builder::TradSet withLiveTempo(const set_builder::TradSet& set,
                                   const set_builder::TradSet& source,
                                   std::vector<set_builder::SetEntry> entries);

/// The bar line at which a staged change switches, for a tick at `position`: the first bar
/// of the texture plan at least 35 ms ahead (its start through the timing and tempo maps,
/// rounded half away from zero, plus the lead-in when above 0); else `position` + 35. A
/// candidate later than `stopAt` − 10 is not used; none when neither is left.
std::optional<std::int64_t> liveBarBoundary(const arrangement::TexturePlan* plan,
                                            const audio::PerformanceTimingMap& timingMap,
                                            const audio::TempoMap& tempoMap,
                                            std::int64_t leadIn, std::int64_t position,
                                            std::int64_t stopAt);

/// Where a tempo-only change switches: a pulse of the tempo map and its time.
struct LivePulseBoundary {
    std::int64_t milliseconds = 0;
    double quarter = 0.0;

    friend bool operator==(const LivePulseBoundary&, const LivePulseBoundary&) = default;
};

/// The first pulse of the tempo map at least `lead` ms after `position` (8 ms native, 1 ms
/// in-app), before `stopAt`; none when there is no such pulse.
std::optional<LivePulseBoundary> livePulseBoundary(const audio::TempoMap& tempoMap,
                                                   std::int64_t leadIn, std::int64_t position,
                                                   std::int64_t stopAt, std::int64_t lead);

/// A time of the playing audio timeline on the timeline retimed at `boundary`: unchanged up to
/// it; later, the lead-in plus the new map's milliseconds (rounded half away from zero) at the
/// old map's quarter of the time, a time past the old map's end keeping its distance from it.
std::int64_t liveRetimedMilliseconds(std::int64_t time, std::int64_t boundary,
                                     std::int64_t leadIn, const audio::TempoMap& oldMap,
                                     const audio::TempoMap& newMap);

/// The instrument controllers a splice aligns, by logical program: 102 for the button
/// accordion (21) and the fiddle (110), 102 and 103 for the whistle (78), none otherwise.
const std::vector<int>& liveAlignedControllers(int logicalProgram);

}  // namespace detail

}  // namespace reelvane::playback
