/*
 * Turns a take's tempo map into click notes on the cue channel and hands them to the arrangement
 * as a practice track. withPracticeMetronome walks the map's spans, passes over those it cannot or
 * should not click, and turns the quarter offsets from spanClicks into note-on and note-off pairs
 * in whole milliseconds. The key alone marks a downbeat, and nextPracticeMetronomeDownbeat finds
 * downbeats again by that key and channel. The volume setting acts on click velocity, while
 * cueLevels gives the channel's own volume and gain.
 */
#include "core/playback/practice_metronome.h"

#include "core/arrangement/pc_arrangement.h"
#include "core/foundation/rounding.h"
#include "core/playback/channel_presets.h"
#include "core/playback/practice_count_in.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_set>

namespace reelvane::playback {

using arrangement::MidiAction;
using arrangement::PcArrangement;

namespace {

// Indexed by the enum's value in both directions, so the order must match MetronomeVolume. A
// changed name makes settings stored under the old one read as medium.
constexpr std::array<QStringView, 3> volumeNames{u"low", u"medium", u"high"};
constexpr int countInCueVolume = 58;
constexpr double segmentTolerance = 0.000001;
constexpr double spanEndTolerance = 0.0000001;
// Milliseconds, unlike the count-in's gate limits, which are microseconds.
constexpr std::int64_t minClickGate = 35;
constexpr std::int64_t maxClickGate = 110;
/// Pulse indexes stay far inside the 64-bit range.
constexpr double kMaxPulseIndex = 1e15;

bool isFinitePositive(double value) { return std::isfinite(value) && value > 0.0; }

// The offset is in quarters from the span's start.
struct Click {
    double offset;
    bool downbeat;
};

// An opening pickup bar (the span starts a pass at tune quarter 0 and is shorter than its bar)
// is not clicked.
bool isOpeningPickup(const PcArrangement& arrangement, const audio::TempoSpan& span) {
    const auto& segments = arrangement.segments();
    const auto pass = std::find_if(segments.begin(), segments.end(), [&](const auto& segment) {
        return std::abs(segment.startQuarter() - span.startQuarter()) <= segmentTolerance;
    });
    // Only a pass from the tune's very start qualifies; a short span opening a pass from a later
    // quarter is still clicked.
    return pass != segments.end() && pass->sourceStartQuarter() == 0.0 &&
           span.endQuarter() - span.startQuarter() < span.barQuarters() - segmentTolerance;
}

// The click offsets of one span before the take's end: each written group onset (downbeat on
// the first), else every pulse (downbeat on each bar's first). Pulses that would sound on the
// millisecond of the click before are stepped over, so a span with very many pulses to the
// millisecond costs no more than the take has milliseconds.
std::vector<Click> spanClicks(const audio::TempoSpan& span, const audio::TempoMap& tempoMap,
                              std::int64_t duration) {
    const double start = span.startQuarter();
    // Pulled in slightly so a pulse that rounding puts just short of the end is left out: a span
    // of 4 quarters with a 1-quarter pulse gives clicks at 0 to 3, and the one at 4 belongs to the
    // next span.
    const double end = span.endQuarter() - spanEndTolerance;
    std::vector<Click> clicks;
    if (const auto& onsets = span.groupOffsets()) {
        for (std::size_t i = 0; i < onsets->size(); ++i) {
            const double offset = (*onsets)[i];
            // The onsets must ascend, as the first one past the end stops the loop. The take's end
            // is not tested here; withPracticeMetronome drops clicks beyond it.
            if (!(start + offset < end)) break;
            clicks.push_back({offset, i == 0});
        }
        return clicks;
    }
    const double pulse = span.pulseQuarters();
    const auto perBar = static_cast<std::int64_t>(
        std::clamp(roundHalfAwayFromZero(span.barQuarters() / pulse), 1.0, 32.0));
    for (std::int64_t i = 0;;) {
        const double offset = static_cast<double>(i) * pulse;
        if (!(start + offset < end)) break;
        const double milliseconds = tempoMap.millisecondsAt(start + offset);
        if (!(milliseconds < static_cast<double>(duration))) break;
        clicks.push_back({offset, i % perBar == 0});
        // The first pulse that may round to a later millisecond than this click's.
        const double later =
            tempoMap.quarterAtMilliseconds(roundHalfAwayFromZero(milliseconds) + 0.5);
        // With pulses 0.25 ms apart from time 0, the click at index 0 leads to index 2 (0.5 ms,
        // heard at 1 ms) and that one to index 6 (1.5 ms). At ordinary tempos the skip does not
        // exceed i, so i + 1 is taken; a NaN also ends there, which keeps the loop moving. Skipped
        // pulses still count towards the bar, as downbeats go by index.
        const double skip = std::floor((later - start) / pulse);
        i = skip > static_cast<double>(i) && skip < kMaxPulseIndex ? static_cast<std::int64_t>(skip)
                                                                    : i + 1;
    }
    return clicks;
}

}  // namespace

QString metronomeVolumeName(MetronomeVolume volume) {
    return volumeNames[static_cast<std::size_t>(volume)].toString();
}

MetronomeVolume metronomeVolumeFromStorage(QStringView name) {
    for (std::size_t i = 0; i < volumeNames.size(); ++i)
        if (volumeNames[i] == name) return static_cast<MetronomeVolume>(i);
    return MetronomeVolume::medium;
}

double metronomeLevel(MetronomeVolume volume) {
    switch (volume) {
        case MetronomeVolume::low:
            return 0.7;
        case MetronomeVolume::medium:
            return 0.85;
        case MetronomeVolume::high:
            return 1.0;
    }
    return 0.85;
}

int metronomeVelocity(MetronomeVolume volume, bool downbeat) {
    const int full = downbeat ? countInDownbeatVelocity : countInPulseVelocity;
    // Low gives 67 and 57, medium 82 and 70, high the full 96 and 82.
    return static_cast<int>(roundToInt(full * metronomeLevel(volume)));
}

CueLevels cueLevels(bool metronome) {
    // The gain is the same for both, so the channel volume alone makes the difference here.
    return metronome ? CueLevels{cueVolume, cueGainDb} : CueLevels{countInCueVolume, cueGainDb};
}

PcArrangement withPracticeMetronome(const PcArrangement& arrangement, MetronomeVolume volume) {
    const audio::TempoMap& tempoMap = arrangement.tempoMap();
    const std::int64_t duration = arrangement.durationMilliseconds();
    const auto millisecondsAt = [&](double quarter) -> std::optional<std::int64_t> {
        const double milliseconds = tempoMap.millisecondsAt(quarter);
        // Checked before rounding, since an infinite or NaN time has no integer value.
        if (!std::isfinite(milliseconds)) return std::nullopt;
        return roundToInt(milliseconds);
    };

    std::vector<MidiAction> clicks;
    // Shared by all spans, so where two of them click on one millisecond the earlier span's click
    // stays, with its key and velocity.
    std::unordered_set<std::int64_t> clickTimes;
    for (const audio::TempoSpan& span : tempoMap.spans()) {
        // A span the clicks cannot step through gets none, so no click loop runs away.
        if (!isFinitePositive(span.pulseQuarters()) || !isFinitePositive(span.barQuarters()) ||
            !isFinitePositive(tempoMap.quarterBpmAt(span.startQuarter())))
            continue;
        if (isOpeningPickup(arrangement, span)) continue;
        for (const Click& click : spanClicks(span, tempoMap, duration)) {
            const double quarter = span.startQuarter() + click.offset;
            const std::optional<std::int64_t> time = millisecondsAt(quarter);
            // The insertion comes last, so only times inside the take are recorded as used.
            if (!time || *time < 0 || *time >= duration || !clickTimes.insert(*time).second)
                continue;
            // The gate follows the pulse even where clicks fall on group onsets. A pulse of 240 ms
            // gives 80 ms and one of 500 ms is held at 110; without a finite next time the
            // difference is 0 and the gate 35.
            const std::int64_t next =
                millisecondsAt(quarter + span.pulseQuarters()).value_or(*time);
            const std::int64_t gate = std::clamp((next - *time) / 3, minClickGate, maxClickGate);
            const int key = click.downbeat ? clickDownbeatKey : clickPulseKey;
            clicks.emplace_back(*time, cueChannel, key, true,
                                metronomeVelocity(volume, click.downbeat));
            // Cut at the take's end, so no click's release lies beyond it.
            clicks.emplace_back(std::min(duration, *time + gate), cueChannel, key, false, 0);
        }
    }

    arrangement::ChannelProgramMap programs = arrangement.programs();
    programs.assign(cueChannel, 0);
    return arrangement.withPracticeTrack(std::move(clicks), std::move(programs));
}

std::int64_t nextPracticeMetronomeDownbeat(const std::vector<MidiAction>& actions,
                                           std::int64_t position, std::int64_t fallback) {
    // A downbeat exactly at the position does not count. The list must be in time order for the
    // first match to be the nearest.
    for (const MidiAction& action : actions)
        if (action.isOn() && action.channel() == cueChannel && action.key() == clickDownbeatKey &&
            action.timeMilliseconds() > position)
            return action.timeMilliseconds();
    // One past the fallback, so a strict "before this time" test still covers an event at the
    // fallback itself.
    return fallback + 1;
}

}  // namespace reelvane::playback
