// Whistle tongue dips over the breath curve.
#include "core/melody/whistle_tongue_envelope.h"

#include "core/melody/wind_controller_values.h"

#include <algorithm>
#include <array>
#include <map>

namespace reelvane::melody {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

namespace {

// Lowers the breath controller for a moment at each tongued attack. softenWhistleTongue indexes
// the given events in BreathSteps and the attacks in AttackScales, both per channel, then scales
// the breath events already there and appends extra points that draw the dip between them. Both
// passes take their breath values from the unscaled input, so a dip is applied once and not on top
// of itself. The result is out of time order, so a caller that needs order has to sort afterwards.
constexpr int kBreathController = 11;
constexpr double kBreathWithoutCurve = 106.0;
constexpr double kDip = 2.0 / 3.0;
// The points mark the corners of the dip plus the middle of its rise. A 30 ms window gives points
// at 0, 10, 20, 25 and 30 ms with factors 2/3, 2/3, 2/3, 5/6 and 1.
constexpr std::array<double, 5> kDrawnFractions{0.0, 1.0 / 3.0, 2.0 / 3.0, 5.0 / 6.0, 1.0};

bool isBreath(const MidiPerformanceEvent& event) {
    return event.type() == MidiPerformanceEventType::controlChange &&
           event.controller() == kBreathController;
}

// Per channel, the breath as a step function of its CC 11 events.
class BreathSteps {
public:
    explicit BreathSteps(const std::vector<MidiPerformanceEvent>& events) {
        for (const MidiPerformanceEvent& event : events) {
            if (isBreath(event)) byChannel_[event.channel()].push_back(event);
        }
        for (auto& [channel, breath] : byChannel_) {
            // The sort has to be stable: of several breath events at one time, valueAt then
            // returns the one that came last in the input.
            std::stable_sort(breath.begin(), breath.end(),
                             [](const MidiPerformanceEvent& a, const MidiPerformanceEvent& b) {
                                 return a.timeMilliseconds() < b.timeMilliseconds();
                             });
        }
    }

    double valueAt(int channel, std::int64_t time) const {
        const auto found = byChannel_.find(channel);
        if (found == byChannel_.end()) return kBreathWithoutCurve;
        const std::vector<MidiPerformanceEvent>& breath = found->second;
        const auto after = std::upper_bound(
            breath.begin(), breath.end(), time,
            [](std::int64_t t, const MidiPerformanceEvent& e) { return t < e.timeMilliseconds(); });
        // An event exactly at the asked time already counts. Before the channel's first event
        // there is nothing to step back to, so the default applies.
        return after == breath.begin() ? kBreathWithoutCurve : std::prev(after)->value();
    }

private:
    std::map<int, std::vector<MidiPerformanceEvent>> byChannel_;
};

// Per channel, the attacks by start; only the latest attack at a time shapes it.
class AttackScales {
public:
    explicit AttackScales(const std::vector<WhistleTongueAttack>& attacks) {
        for (const WhistleTongueAttack& attack : attacks) {
            byChannel_[attack.channel()].push_back(attack);
        }
        for (auto& [channel, own] : byChannel_) {
            std::stable_sort(own.begin(), own.end(),
                             [](const WhistleTongueAttack& a, const WhistleTongueAttack& b) {
                                 return a.startMilliseconds() < b.startMilliseconds();
                             });
        }
    }

    double scaleAt(int channel, std::int64_t time) const {
        const auto found = byChannel_.find(channel);
        if (found == byChannel_.end()) return 1.0;
        const std::vector<WhistleTongueAttack>& own = found->second;
        const auto after = std::upper_bound(
            own.begin(), own.end(), time,
            [](std::int64_t t, const WhistleTongueAttack& a) { return t < a.startMilliseconds(); });
        // A new attack replaces the dip of the one before it, even if that dip was still running;
        // the factors of two attacks are not multiplied.
        return after == own.begin() ? 1.0 : std::prev(after)->scaleAt(static_cast<double>(time));
    }

private:
    std::map<int, std::vector<WhistleTongueAttack>> byChannel_;
};

// The floor of 1 keeps a scaled breath from reaching 0. The default breath in a dip gives 106 *
// 2/3 = 70.67, written as 71.
int breathValue(double value) { return roundedWithin(value, 1, 127); }

}  // namespace

std::int64_t WhistleTongueAttack::windowMilliseconds() const {
    // The division drops the remainder: 100 ms gives 33, 2 ms gives 0 and is raised to 1, and 135
    // ms or more gives 45. The minimum of 1 also keeps scaleAt from dividing by zero.
    return std::clamp<std::int64_t>(lengthMilliseconds_ / 3, 1, longestWindowMilliseconds);
}

double WhistleTongueAttack::scaleAt(double milliseconds) const {
    const double elapsed = milliseconds - static_cast<double>(startMilliseconds_);
    const auto window = static_cast<double>(windowMilliseconds());
    if (elapsed < 0.0 || elapsed >= window) return 1.0;
    const double held = 2.0 * window / 3.0;
    if (elapsed <= held) return kDip;
    // With a 45 ms window the hold lasts 30 ms; at 39 ms the rise is 9/15 done, which gives 0.6 /
    // 3 + 2/3, about 0.87.
    return (elapsed - held) / (window - held) / 3.0 + kDip;
}

std::vector<MidiPerformanceEvent> softenWhistleTongue(
    const std::vector<MidiPerformanceEvent>& events,
    const std::vector<WhistleTongueAttack>& attacks) {
    if (attacks.empty()) return events;
    const BreathSteps breath(events);
    const AttackScales scales(attacks);

    std::vector<MidiPerformanceEvent> out;
    out.reserve(events.size() + attacks.size() * kDrawnFractions.size());
    for (const MidiPerformanceEvent& event : events) {
        if (!isBreath(event)) {
            out.push_back(event);
            continue;
        }
        const double scale = scales.scaleAt(event.channel(), event.timeMilliseconds());
        out.emplace_back(event.timeMilliseconds(), event.type(), event.channel(),
                         event.controller(), breathValue(event.value() * scale));
    }
    for (const WhistleTongueAttack& attack : attacks) {
        const auto window = static_cast<double>(attack.windowMilliseconds());
        for (const double fraction : kDrawnFractions) {
            const std::int64_t time = attack.startMilliseconds() + roundToInt(fraction * window);
            // The last point lies on the window's end, where the factor is 1 again, so it restores
            // the full breath unless a later attack on the channel has begun by then.
            const double value =
                breath.valueAt(attack.channel(), time) * scales.scaleAt(attack.channel(), time);
            out.emplace_back(time, MidiPerformanceEventType::controlChange, attack.channel(),
                             kBreathController, breathValue(value));
        }
    }
    return out;
}

}  // namespace reelvane::melody
