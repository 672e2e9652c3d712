/*
 * Works out what a live change does to a playing or paused take and when it takes effect. For a
 * tempo-only change, liveTempoEntries and withLiveTempo build the set with its new tempo,
 * livePulseBoundary picks the pulse to switch on, and liveRetimedMilliseconds carries later times
 * from the old tempo map to the new one. liveBarBoundary places the changes that wait for a bar
 * line. The functions compute from their arguments, and an empty optional tells the caller that
 * the change does not fit.
 */
#include "core/playback/live_playback_settings.h"

#include <algorithm>
#include <cmath>

#include "core/arrangement/texture_plan.h"
#include "core/audio/performance_timing_map.h"
#include "core/audio/tempo_map.h"
#include "core/audio/tempo_policy.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::playback::detail {

namespace {

/// Guards the pulse search against quarters that miss a pulse by rounding.
constexpr double kPulseTolerance = 1e-8;

/// Milliseconds of a performance quarter on the audio timeline: rounded half away from zero,
/// the lead-in added when above 0.
std::int64_t liveTimelineMilliseconds(const audio::TempoMap& tempoMap, double quarter,
                                      std::int64_t leadIn) {
    // Rounding comes before the test, so 0.4 ms counts as 0 and stays there without the lead-in;
    // with a lead-in of 200, 1000.5 ms gives 1201.
    const std::int64_t t = std::llround(tempoMap.millisecondsAt(quarter));
    return t > 0 ? t + leadIn : 0;
}

}  // namespace

std::optional<std::vector<set_builder::SetEntry>> liveTempoEntries(
    const set_builder::TradSet& base, const set_builder::TradSet& given,
    const std::vector<int>& playable) {
    const std::vector<set_builder::SetEntry>& baseEntries = base.entries();
    const std::vector<set_builder::SetEntry>& givenEntries = given.entries();
    if (playable.size() != baseEntries.size()) return std::nullopt;
    std::vector<set_builder::SetEntry> entries;
    entries.reserve(baseEntries.size());
    for (std::size_t i = 0; i < baseEntries.size(); ++i) {
        const int j = playable[i];
        // One entry that fails to match rejects the whole change, so a result covers every base
        // entry in order.
        if (j < 0 || j >= static_cast<int>(givenEntries.size())) return std::nullopt;
        const set_builder::SetEntry& from = givenEntries[static_cast<std::size_t>(j)];
        const set_builder::SetEntry& kept = baseEntries[i];
        if (from.tune().assetPath() != kept.tune().assetPath() ||
            from.repeats() != kept.repeats()) {
            return std::nullopt;
        }
        // Starts from the playing entry's fields and overwrites two, so the rest still describes
        // the take being played.
        set_builder::SetEntry::Fields fields = kept.fields();
        fields.pulseBpmOverride = from.pulseBpmOverride();
        fields.tempoMultiplier = from.tempoMultiplier();
        entries.emplace_back(std::move(fields));
    }
    return entries;
}

set_builder::TradSet withLiveTempo(const set_builder::TradSet& set,
                                   const set_builder::TradSet& source,
                                   std::vector<set_builder::SetEntry> entries) {
    set_builder::TradSet::Changes changes;
    changes.entries = std::move(entries);
    if (audio::TempoPolicy::isJigReferencePolicy(source.tempoPolicyVersion()))
        changes.tempoScale = source.tempoScale();
    else if (source.tempoPolicyVersion() == audio::TempoPolicy::legacyQuarterPolicy)
        changes.baseQuarterBpm = source.baseQuarterBpm();
    else
        changes.masterPulseBpm = source.sessionPulseBpm();
    return set.copyWith(changes);
}

std::optional<std::int64_t> liveBarBoundary(const arrangement::TexturePlan* plan,
                                            const audio::PerformanceTimingMap& timingMap,
                                            const audio::TempoMap& tempoMap,
                                            std::int64_t leadIn, std::int64_t position,
                                            std::int64_t stopAt) {
    const std::int64_t limit = position + liveBarLeadMilliseconds;
    const std::int64_t latest = stopAt - liveEndMarginMilliseconds;
    if (plan != nullptr) {
        for (const arrangement::TextureEvent& bar : plan->events()) {
            const std::int64_t t = liveTimelineMilliseconds(
                tempoMap, timingMap.scoreToPerformance(bar.start()), leadIn);
            if (t < limit) continue;
            // Bars must come in time order: once one is too late, the rest are too. At position
            // 1000 with stop 1500 the limits are 1035 and 1490, so a bar at 1480 is used, while
            // one at 1495 ends the search and 1035 is returned.
            if (t <= latest) return t;
            break;
        }
    }
    if (limit <= latest) return limit;
    return std::nullopt;
}

std::optional<LivePulseBoundary> livePulseBoundary(const audio::TempoMap& tempoMap,
                                                   std::int64_t leadIn, std::int64_t position,
                                                   std::int64_t stopAt, std::int64_t lead) {
    const std::int64_t limit = position + lead;
    const double q = tempoMap.quarterAtMilliseconds(
        static_cast<double>(std::max<std::int64_t>(0, limit - leadIn)));
    for (const audio::TempoSpan& span : tempoMap.spans()) {
        if (!(q < span.endQuarter())) continue;
        const double step = span.pulseQuarters();
        // Counts whole pulses from the span's start, rounding up. With start 4, pulse 1.5 and q 6,
        // the ratio 1.33 gives k 2 and pulse 7; the tolerance keeps a ratio of 2.000000001 at 2
        // rather than 3.
        const double k =
            std::max(0.0, std::ceil((q - span.startQuarter()) / step - kPulseTolerance));
        const double pulse = span.startQuarter() + k * step;
        // A pulse on the span's end belongs to the next span, where it is pulse 0.
        if (pulse >= span.endQuarter() - kPulseTolerance) continue;
        const std::int64_t t = liveTimelineMilliseconds(tempoMap, pulse, leadIn);
        if (t < limit) continue;
        if (t < stopAt) return LivePulseBoundary{.milliseconds = t, .quarter = pulse};
        return std::nullopt;
    }
    return std::nullopt;
}

std::int64_t liveRetimedMilliseconds(std::int64_t time, std::int64_t boundary,
                                     std::int64_t leadIn, const audio::TempoMap& oldMap,
                                     const audio::TempoMap& newMap) {
    if (time <= boundary) return time;
    const double music = static_cast<double>(time - leadIn);
    // Time past the old map's end is added back unscaled; before the end this is 0. With a lead-in
    // of 200, time 5200 is 5000 of music, and if that quarter lies at 4500 in the new map the
    // result is 4700.
    const double overhang = std::max(0.0, music - oldMap.durationMilliseconds());
    return leadIn + std::llround(newMap.millisecondsAt(oldMap.quarterAtMilliseconds(music))) +
           std::llround(overhang);
}

const std::vector<int>& liveAlignedControllers(int logicalProgram) {
    // Static, because the caller receives a reference that must outlive the call.
    static const std::vector<int> gain{102};
    static const std::vector<int> gains{102, 103};
    static const std::vector<int> none;
    switch (logicalProgram) {
        case 21:
        case 110:
            return gain;
        case 78:
            return gains;
        default:
            return none;
    }
}

}  // namespace reelvane::playback::detail
