// The lagged breath envelope and the breath-driven pitch bends of the whistle.
#include "core/melody/whistle_breath_pitch.h"

#include "core/melody/wind_controller_values.h"
#include "core/performance/ensemble_timing_humanizer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace reelvane::melody {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

namespace {

// Time constant of the lag: after a step in the breath, about 63% of the change has come through
// 180 ms later.
constexpr double kLagMilliseconds = 180.0;
constexpr double kNeutralBreath = 110.0;
constexpr double kSharpRange = 17.0;  // 127 sharpens by the full depth
constexpr double kFlatRange = 24.0;   // 86 flattens by the full depth
constexpr std::int64_t kVoiceTailMilliseconds = 28;
// The reset to centre is written 1 ms after a span's end, so a voice starting at that very time
// must join the span; otherwise its first bend and the reset would collide.
constexpr std::int64_t kJoinMilliseconds = 1;
constexpr std::int64_t kSampleMilliseconds = 20;
constexpr int kBreathController = 11;

bool isBreath(const MidiPerformanceEvent& event) {
    return event.type() == MidiPerformanceEventType::controlChange &&
           event.controller() == kBreathController;
}

bool isBend(const MidiPerformanceEvent& event) {
    return event.type() == MidiPerformanceEventType::pitchBend;
}

// The pitch shift in cents at full pressure. The session case breaks out of the switch and takes
// the 10 below it.
double depthCents(performance::EnsembleHumanFeel feel) {
    switch (feel) {
        case performance::EnsembleHumanFeel::tight:
            return 5.0;
        case performance::EnsembleHumanFeel::loose:
            return 15.0;
        case performance::EnsembleHumanFeel::session:
            break;
    }
    return 10.0;
}

// The response of the lag, from lagged value `lagged` at a point of value `value`, to a line
// of slope `slope` after `elapsed` milliseconds.
double lagResponse(double elapsed, double slope, double value, double lagged) {
    // The first part is the line itself, followed 180 ms late; the second is the initial distance
    // from it, dying away exponentially. At elapsed 0 the sum is exactly `lagged`. With slope 0,
    // value 127 and lagged 110, 180 ms give 127 - 17 * 0.368, about 120.7.
    return (elapsed - kLagMilliseconds) * slope + value +
           (lagged - value + kLagMilliseconds * slope) * std::exp(-elapsed / kLagMilliseconds);
}

// Voices of one channel that touch (within 1 ms, counting the tail) form one span.
struct VoiceSpan {
    std::int64_t start;
    // Includes the tail and is itself still part of the span: a bend may fall on it, and the reset
    // follows 1 ms later.
    std::int64_t end;
};

// Compares each voice with the newest span alone, so the voices must be sorted by start. A voice
// from 0 to 100 ends its span at 128: a next start at 129 joins it, one at 130 opens a new span.
std::vector<VoiceSpan> spansOf(const std::vector<WhistleBreathVoice>& sortedVoices) {
    std::vector<VoiceSpan> spans;
    for (const WhistleBreathVoice& voice : sortedVoices) {
        const std::int64_t end = voice.endMilliseconds() + kVoiceTailMilliseconds;
        if (!spans.empty() && voice.startMilliseconds() <= spans.back().end + kJoinMilliseconds) {
            // A long voice may outlast a later, shorter one, so the end must not move back.
            spans.back().end = std::max(spans.back().end, end);
        } else {
            spans.push_back({voice.startMilliseconds(), end});
        }
    }
    return spans;
}

// The first of the bends (sorted by time) at or after a time.
std::vector<MidiPerformanceEvent>::const_iterator firstBendFrom(
    const std::vector<MidiPerformanceEvent>& bends, std::int64_t time) {
    return std::lower_bound(bends.begin(), bends.end(), time,
                            [](const MidiPerformanceEvent& bend, std::int64_t t) {
                                return bend.timeMilliseconds() < t;
                            });
}

// The value of the last bend at or before a time; 8192 before the first.
int baseBendAt(const std::vector<MidiPerformanceEvent>& bends, std::int64_t time) {
    // Searching for the first bend strictly later makes a bend exactly at `time` count as already
    // in force.
    const auto after = std::upper_bound(bends.begin(), bends.end(), time,
                                        [](std::int64_t t, const MidiPerformanceEvent& bend) {
                                            return t < bend.timeMilliseconds();
                                        });
    return after == bends.begin() ? pitchBendCentre : std::prev(after)->value();
}

// Appends one channel's rebuilt bends to `out`, span by span. They are not merged with the events
// already there; couple sorts the whole list afterwards.
void coupleChannel(int channel, const std::vector<MidiPerformanceEvent>& breath,
                   const std::vector<MidiPerformanceEvent>& bends,
                   std::vector<WhistleBreathVoice> voices, double depth,
                   std::vector<MidiPerformanceEvent>& out) {
    const BreathEnvelope envelope(breath);
    const std::vector<MidiPerformanceEvent> base = WhistleBreathPitch::uniqueTimes(bends);
    std::stable_sort(voices.begin(), voices.end(),
                     [](const WhistleBreathVoice& a, const WhistleBreathVoice& b) {
                         return a.startMilliseconds() < b.startMilliseconds();
                     });

    // Carries on from span to span. The voices are sorted and a new span starts at least 2 ms
    // after the previous end, so the loop below takes exactly the voices of the current span.
    std::size_t nextVoice = 0;
    for (const VoiceSpan& span : spansOf(voices)) {
        std::vector<std::int64_t> times{span.start, span.end};
        for (std::int64_t t = span.start + kSampleMilliseconds; t < span.end;
             t += kSampleMilliseconds) {
            times.push_back(t);
        }
        std::vector<std::int64_t> voiceStarts;
        while (nextVoice < voices.size() && voices[nextVoice].startMilliseconds() <= span.end) {
            voiceStarts.push_back(voices[nextVoice].startMilliseconds());
            ++nextVoice;
        }
        times.insert(times.end(), voiceStarts.begin(), voiceStarts.end());
        // Sampling at the old bends' own times keeps short finger gestures from slipping between
        // two 20 ms steps. Bends before the span add no time but still count through baseBendAt.
        for (auto bend = firstBendFrom(base, span.start);
             bend != base.end() && bend->timeMilliseconds() <= span.end; ++bend) {
            times.push_back(bend->timeMilliseconds());
        }
        std::sort(times.begin(), times.end());
        // std::unique drops adjacent equals only, hence the sort first. Without this, a voice
        // start that is also a grid time would be written twice.
        times.erase(std::unique(times.begin(), times.end()), times.end());

        // Empty at the start of each span, so the first time writes a bend whatever its value.
        std::optional<int> lastValue;
        for (const std::int64_t time : times) {
            const double height = envelope.valueAt(static_cast<double>(time)) - kNeutralBreath;
            // The two sides scale differently: a lagged breath of 98 gives -12 / 24 = -0.5, one of
            // 118.5 gives 8.5 / 17 = 0.5. Before the first breath point the height is 0 and the
            // old bend stays as it was.
            const double pressure =
                std::clamp(height >= 0.0 ? height / kSharpRange : height / kFlatRange, -1.0, 1.0);
            // The distance from centre to full bend is taken as 200 cents. At full pressure and 10
            // cents, a centre of 8192 gains 8192 / 20 = 409.6 steps.
            const int value = roundedWithin(
                baseBendAt(base, time) + pressure * depth * pitchBendCentre / 200.0, 0, 16383);
            // Unchanged values are skipped, except at a voice start, where the bend is stated
            // again for the new note.
            if (value != lastValue ||
                std::binary_search(voiceStarts.begin(), voiceStarts.end(), time)) {
                out.emplace_back(time, MidiPerformanceEventType::pitchBend, channel, 0, value);
                lastValue = value;
            }
        }
        out.emplace_back(span.end + 1, MidiPerformanceEventType::pitchBend, channel, 0,
                         pitchBendCentre);
    }
}

}  // namespace

// Works out the lagged value at each point from the one before, so that valueAt needs a single
// step from the nearest earlier point.
BreathEnvelope::BreathEnvelope(const std::vector<MidiPerformanceEvent>& breath) {
    const std::vector<MidiPerformanceEvent> points = WhistleBreathPitch::uniqueTimes(breath);
    times_.reserve(points.size());
    values_.reserve(points.size());
    lagged_.reserve(points.size());
    for (const MidiPerformanceEvent& point : points) {
        const auto time = static_cast<double>(point.timeMilliseconds());
        const auto value = static_cast<double>(point.value());
        if (times_.empty()) {
            // The lag starts settled: at the first point it already equals the breath, with no
            // glide up from neutral.
            lagged_.push_back(value);
        } else {
            const double elapsed = time - times_.back();
            // uniqueTimes leaves no two points at one time, so `elapsed` is above zero here.
            const double slope = (value - values_.back()) / elapsed;
            lagged_.push_back(lagResponse(elapsed, slope, values_.back(), lagged_.back()));
        }
        times_.push_back(time);
        values_.push_back(value);
    }
}

double BreathEnvelope::valueAt(double milliseconds) const {
    const auto after = std::upper_bound(times_.begin(), times_.end(), milliseconds);
    if (after == times_.begin()) return kNeutralBreath;
    const auto k = static_cast<std::size_t>(after - times_.begin()) - 1;
    // Past the last point the breath holds its value (slope 0), and the lagged value keeps
    // approaching it.
    const double slope =
        k + 1 < times_.size() ? (values_[k + 1] - values_[k]) / (times_[k + 1] - times_[k]) : 0.0;
    return lagResponse(milliseconds - times_[k], slope, values_[k], lagged_[k]);
}

std::vector<MidiPerformanceEvent> WhistleBreathPitch::uniqueTimes(
    const std::vector<MidiPerformanceEvent>& events) {
    std::vector<MidiPerformanceEvent> sorted = events;
    // The sort must be stable: events at one time keep their given order, so the overwrite below
    // leaves the last one.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MidiPerformanceEvent& a, const MidiPerformanceEvent& b) {
                         return a.timeMilliseconds() < b.timeMilliseconds();
                     });
    std::vector<MidiPerformanceEvent> unique;
    unique.reserve(sorted.size());
    for (const MidiPerformanceEvent& event : sorted) {
        if (!unique.empty() && unique.back().timeMilliseconds() == event.timeMilliseconds()) {
            unique.back() = event;
        } else {
            unique.push_back(event);
        }
    }
    return unique;
}

std::vector<MidiPerformanceEvent> WhistleBreathPitch::couple(
    const std::vector<MidiPerformanceEvent>& events, const std::vector<WhistleBreathVoice>& voices,
    performance::EnsembleHumanFeel feel) {
    if (voices.empty()) return events;

    std::vector<int> channels;
    std::map<int, std::vector<WhistleBreathVoice>> voicesByChannel;
    for (const WhistleBreathVoice& voice : voices) {
        auto& own = voicesByChannel[voice.channel()];
        // Notes each channel once, at its first voice.
        if (own.empty()) channels.push_back(voice.channel());
        own.push_back(voice);
    }
    std::map<int, std::vector<MidiPerformanceEvent>> breath;
    std::map<int, std::vector<MidiPerformanceEvent>> bends;
    for (const MidiPerformanceEvent& event : events) {
        // Channels without voices are not collected, so they get no entry in `breath` and their
        // bends pass through below.
        if (!voicesByChannel.contains(event.channel())) continue;
        if (isBreath(event)) breath[event.channel()].push_back(event);
        if (isBend(event)) bends[event.channel()].push_back(event);
    }

    std::vector<MidiPerformanceEvent> out;
    out.reserve(events.size());
    for (const MidiPerformanceEvent& event : events) {
        // Old bends go only where coupleChannel writes new ones; a voice channel without breath
        // keeps its own.
        if (!(isBend(event) && breath.contains(event.channel()))) out.push_back(event);
    }
    const double depth = depthCents(feel);
    for (const int channel : channels) {
        const auto channelBreath = breath.find(channel);
        if (channelBreath == breath.end()) continue;
        // For a channel without old bends, `bends[channel]` makes an empty list, and the base is
        // then the centre throughout.
        coupleChannel(channel, channelBreath->second, bends[channel], voicesByChannel[channel],
                      depth, out);
    }
    // Needed because the rebuilt bends were appended behind the other events. Stability keeps the
    // given order of events equal in time, type and channel, such as two controllers.
    std::stable_sort(out.begin(), out.end(),
                     [](const MidiPerformanceEvent& a, const MidiPerformanceEvent& b) {
                         if (a.timeMilliseconds() != b.timeMilliseconds()) {
                             return a.timeMilliseconds() < b.timeMilliseconds();
                         }
                         if (a.type() != b.type()) return a.type() < b.type();
                         return a.channel() < b.channel();
                     });
    return out;
}

}  // namespace reelvane::melody
