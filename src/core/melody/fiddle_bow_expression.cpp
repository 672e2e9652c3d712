// Bow strokes, their gain curves on controllers 102 and 103, and finger pitch dips.
#include "core/melody/fiddle_bow_expression.h"

#include "core/audio/musical_context.h"
#include "core/audio/tempo_map.h"
#include "core/melody/fiddle_fingering.h"
#include "core/melody/fiddle_performance_events.h"
#include "core/melody/wind_controller_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <utility>

namespace reelvane::melody {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

namespace {

constexpr int kFirstGain = 102;
constexpr int kSecondGain = 103;
constexpr std::int64_t kShortestStroke = 73;
constexpr std::int64_t kLongStroke = 341;
constexpr std::int64_t kFirstSample = 20;
constexpr std::int64_t kSampleStep = 12;
// Milliseconds between the onsets of two strokes that carry a dip, counted over the channels
// together.
constexpr std::int64_t kDipSpacing = 1221;
constexpr std::int64_t kDipStep = 8;

// Milliseconds from the later note's onset, for an overlap of 54 ms, against decibels. The times
// must rise, because reelJoinGain() takes the first point not below x, and the zero ends keep the
// gain from jumping at the edges.
constexpr std::array<std::pair<double, double>, 15> kReelJoinCurve{{{-17, 0.0},
                                                                    {-7, -0.7},
                                                                    {3, -1.9},
                                                                    {13, -2.16},
                                                                    {23, -2.23},
                                                                    {33, -1.98},
                                                                    {43, -1.71},
                                                                    {53, -0.78},
                                                                    {63, 1.37},
                                                                    {73, 1.92},
                                                                    {83, 1.35},
                                                                    {93, 0.58},
                                                                    {103, -0.03},
                                                                    {113, -0.2},
                                                                    {126, 0.0}}};

double smoothstep(double x) { return x * x * (3.0 - 2.0 * x); }

double unitClamp(double x) { return std::clamp(x, 0.0, 1.0); }

// A join inside a reel run: the onset of the later note and how long the earlier one sounds on.
struct Join {
    std::int64_t at;
    std::int64_t overlap;
};

// The pitch starts `cents` low and is back on the channel's curve after `length` milliseconds.
struct Dip {
    int cents;
    std::int64_t length;
    std::int64_t start;
};

class Clock {
public:
    explicit Clock(const audio::TempoMap& tempoMap) : tempoMap_(tempoMap) {}
    std::int64_t ms(double quarter) const { return roundToInt(tempoMap_.millisecondsAt(quarter)); }
    std::int64_t onset(const FiddleEventNote& note) const {
        return ms(note.start()) - note.audioAdvance();
    }
    std::int64_t off(const FiddleEventNote& note) const {
        // The end moves earlier with the onset, except for a released note, whose end stays put. A
        // note from 1000 to 1250 ms with an advance of 30 runs from 970 to 1220, or from 970 to
        // 1250 when released.
        return ms(note.start() + note.duration()) - (note.released() ? 0 : note.audioAdvance());
    }

private:
    const audio::TempoMap& tempoMap_;
};

// Writes a channel gain only when its rounded value changes; every gain starts at 0 dB.
class GainWriter {
public:
    explicit GainWriter(std::vector<MidiPerformanceEvent>& events) : events_(events) {}

    void control(std::int64_t time, int channel, int controller, double decibels) {
        // Eight steps per decibel around 64: -2.23 dB gives 46.16, written as 46. The range 0 to
        // 127 covers -8 to just under +8 dB.
        const int value = roundedWithin(decibels * 8.0 + 64.0, 0, 127);
        // A new channel and controller pair starts at 64, so a first value of 0 dB writes nothing.
        // The memory follows the order of the calls, so strokes must be written in playing order.
        auto [slot, added] = memory_.try_emplace({channel, controller}, 64);
        if (slot->second == value) return;
        slot->second = value;
        events_.emplace_back(time, MidiPerformanceEventType::controlChange, channel, controller,
                             value);
    }

private:
    std::vector<MidiPerformanceEvent>& events_;
    std::map<std::pair<int, int>, int> memory_;
};

bool sameEntryAndRepeat(const FiddleEventNote& a, const FiddleEventNote& b) {
    if (!a.texture() || !b.texture()) return !a.texture() && !b.texture();
    return a.texture()->entryIndex() == b.texture()->entryIndex() &&
           a.texture()->repeat() == b.texture()->repeat();
}

bool isOpenString(int pitch) {
    return std::find(std::begin(FiddleFingering::openStrings),
                     std::end(FiddleFingering::openStrings),
                     pitch) != std::end(FiddleFingering::openStrings);
}

// Whether a finger lands on the string the previous note was played on.
bool sameString(int pitch, std::optional<int> previous) {
    if (isOpenString(pitch)) return false;
    if (!previous) return true;
    if (*previous == pitch || std::abs(*previous - pitch) >= 8) return false;
    // Both pitches must lie within 7 semitones above one and the same open string. With open
    // strings at 55 and 62, 66 after 64 passes, while 66 after 60 fails although they are only 6
    // apart.
    return std::any_of(std::begin(FiddleFingering::openStrings),
                       std::end(FiddleFingering::openStrings), [&](int open) {
                           return open <= *previous && *previous <= open + 7 && open < pitch &&
                                  pitch <= open + 7;
                       });
}

double distanceToWhole(double value) { return std::abs(value - std::round(value)); }

using Stroke = std::vector<const FiddleEventNote*>;

std::vector<Stroke> bowStrokes(const std::vector<const FiddleEventNote*>& sorted) {
    std::vector<Stroke> strokes;
    for (const FiddleEventNote* note : sorted) {
        // Skipping notes without pitches here is what lets later code read the front pitch of a
        // stroke's notes unchecked.
        if (note->ornament() || note->companion() || note->pitches().empty()) continue;
        if (!strokes.empty()) {
            const FiddleEventNote& last = *strokes.back().back();
            // Notes with the same serial stay in one stroke even when the later one is not
            // connected. The gap may be an eighth at most; an overlap makes it negative and
            // passes.
            if ((note->connected() || note->serial() == last.serial()) &&
                note->upBow() == last.upBow() && sameEntryAndRepeat(*note, last) &&
                note->start() - (last.start() + last.duration()) <= 0.5) {
                strokes.back().push_back(note);
                continue;
            }
        }
        strokes.push_back({note});
    }
    return strokes;
}

// Notes that start under the previous note on their channel, or just before the next one.
std::set<const FiddleEventNote*> crowdedNotes(const std::vector<const FiddleEventNote*>& sorted,
                                              const Clock& clock) {
    std::map<int, std::vector<const FiddleEventNote*>> byChannel;
    for (const FiddleEventNote* note : sorted) byChannel[note->channel()].push_back(note);
    std::set<const FiddleEventNote*> crowded;
    for (const auto& [channel, list] : byChannel) {
        std::int64_t runningEnd = -1;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::int64_t onset = clock.onset(*list[i]);
            // Overlaps of up to 12 ms are let pass. With an onset of 1000, an earlier note ending
            // at 1013 marks the note, as does a next onset at 1076, while 1012 and 1077 do not.
            if (onset + 12 < runningEnd ||
                (i + 1 < list.size() && clock.onset(*list[i + 1]) < onset + 77)) {
                crowded.insert(list[i]);
            }
            runningEnd = std::max(runningEnd, clock.off(*list[i]));
        }
    }
    return crowded;
}

// Times are in milliseconds. jigBeat is set for a whole jig bar bowed in one stroke and reelJoins
// for four running reel eighths; without them the stroke gets the plain curve.
struct StrokeShape {
    std::int64_t onset;
    std::int64_t end;
    std::vector<int> channels;
    bool up;
    double scale;
    std::optional<std::int64_t> jigBeat;
    std::optional<std::vector<Join>> reelJoins;
};

void writeGainCurve(const StrokeShape& stroke, GainWriter& gains) {
    const std::int64_t o = stroke.onset;
    const std::int64_t E = stroke.end;
    const double len = static_cast<double>(E - o);
    const bool longStroke = E - o >= kLongStroke;
    // A 200 ms stroke is sampled at 20, 32 and so on up to 188 ms, and the reset to 0 dB follows
    // at 200.
    for (std::int64_t tau = o + kFirstSample; tau < E; tau += kSampleStep) {
        const double e = static_cast<double>(tau - o);
        const double p = e / len;
        const double rest = static_cast<double>(E - tau);
        // Fades in from 20 ms over a quarter of the stroke, at most 54 ms, and out over its last
        // 21 percent, at most 58 ms. For a 200 ms stroke that is 50 and 42 ms.
        const double envelope = smoothstep(unitClamp((e - 20.0) / std::min(0.25 * len, 54.0))) *
                                smoothstep(unitClamp(rest / std::min(0.21 * len, 58.0)));
        // p stays between 0 and 1, so the sine is not negative and the fractional power is
        // defined.
        const double s = std::pow(std::sin(std::numbers::pi * p), 0.85);
        const double swell = std::exp(-0.5 * std::pow((p - 0.75) / 0.15, 2.0));
        double a = 0.0;
        double b = 0.0;
        if (!stroke.up) {
            a = 0.45 * (1.0 - p) - 0.9 * s + (longStroke ? 2.05 : 0.55) * swell;
            b = 0.9 * (1.0 - p) + 0.35 * s + 1.1 * swell;
        } else {
            a = -0.65 * s + (longStroke ? 2.65 : 1.15) * swell;
            b = -1.35 * s + (longStroke ? 2.4 : 1.5) * swell;
        }
        double g102 = a * envelope * stroke.scale;
        double g103 = b * envelope * stroke.scale;
        if (stroke.jigBeat) {
            // Peaks at 0.55 dB, 12 ms after the fourth note's onset. It is added after the
            // envelope and the scale, so neither weakens it.
            g102 += 0.55 * std::exp(-0.5 * std::pow((tau - *stroke.jigBeat - 12.0) / 22.0, 2.0));
        }
        if (stroke.reelJoins) {
            const double r = smoothstep(unitClamp(e / 32.0)) * smoothstep(unitClamp(rest / 31.0));
            // Away from the stroke's ends r is 1, which leaves 12 percent of the stroke curve on
            // the first gain and 32 percent on the second, under the join curves added below.
            g102 *= 1.0 - 0.88 * r;
            g103 *= 1.0 - 0.68 * r;
            for (const Join& join : *stroke.reelJoins) {
                if (join.overlap < 1) continue;
                // Fits the curve to the real overlap: 27 ms doubles its speed, so it runs from 8.5
                // ms before the onset to 63 ms after. Overlaps below 15 or above 80 count as those
                // limits.
                const double w = reelJoinGain(54.0 * static_cast<double>(tau - join.at) /
                                              std::clamp<double>(join.overlap, 15.0, 80.0));
                g102 += w;
                g103 += 0.085 * std::min(w, 0.0);
            }
        }
        for (const int channel : stroke.channels) {
            gains.control(tau, channel, kFirstGain, g102);
            gains.control(tau, channel, kSecondGain, g103);
        }
    }
    for (const int channel : stroke.channels) {
        gains.control(E, channel, kFirstGain, 0.0);
        gains.control(E, channel, kSecondGain, 0.0);
    }
}

// Glides each dip back onto the channel's existing bend curve, replacing the bends inside it.
void renderDips(int channel, const std::vector<Dip>& dips,
                std::vector<MidiPerformanceEvent>& events) {
    std::map<std::int64_t, int> base;
    for (const MidiPerformanceEvent& event : events) {
        if (event.type() == MidiPerformanceEventType::pitchBend && event.channel() == channel) {
            base[event.timeMilliseconds()] = event.value();
        }
    }
    // Existing bend times join the 8 ms grid, so a bend inside a dip is rewritten with the dip
    // taken off, and one before it still sets `current`.
    std::set<std::int64_t> times;
    for (const auto& [time, value] : base) times.insert(time);
    for (const Dip& dip : dips) {
        for (std::int64_t time = dip.start; time < dip.start + dip.length; time += kDipStep) {
            times.insert(time);
        }
        times.insert(dip.start + dip.length);
    }
    int current = pitchBendCentre;
    std::size_t index = 0;
    std::set<std::int64_t> replaced;
    std::vector<MidiPerformanceEvent> dipped;
    for (const std::int64_t tau : times) {
        if (const auto own = base.find(tau); own != base.end()) current = own->second;
        while (index < dips.size() && dips[index].start + dips[index].length < tau) ++index;
        if (index == dips.size()) break;
        const Dip& dip = dips[index];
        if (tau < dip.start) continue;
        const double x =
            dip.length > 0
                ? unitClamp(static_cast<double>(tau - dip.start) / static_cast<double>(dip.length))
                : 1.0;
        // 200 cents span 8192 bend steps. A 33-cent dip begins 1352 steps below the curve, is 676
        // below it halfway through and reaches 0 at its end.
        const std::int64_t drop = roundToInt(dip.cents * (1.0 - smoothstep(x)) * 8192.0 / 200.0);
        dipped.emplace_back(tau, MidiPerformanceEventType::pitchBend, channel, 0,
                            static_cast<int>(std::clamp<std::int64_t>(current - drop, 0, 16383)));
        replaced.insert(tau);
    }
    // The old bends go before the new ones are added, since both have the same times and the
    // filter would remove them together.
    std::erase_if(events, [&](const MidiPerformanceEvent& event) {
        return event.type() == MidiPerformanceEventType::pitchBend && event.channel() == channel &&
               replaced.contains(event.timeMilliseconds());
    });
    events.insert(events.end(), dipped.begin(), dipped.end());
}

}  // namespace

double reelJoinGain(double x) {
    if (x <= kReelJoinCurve.front().first || x >= kReelJoinCurve.back().first) return 0.0;
    for (std::size_t i = 1; i < kReelJoinCurve.size(); ++i) {
        const auto [x1, y1] = kReelJoinCurve[i];
        if (x <= x1) {
            const auto [x0, y0] = kReelJoinCurve[i - 1];
            // Halfway between the points at 53 and 63, x = 58 gives -0.78 + 2.15 * 0.5 = 0.295 dB.
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
    }
    return 0.0;
}

void applyWebBowExpression(const std::vector<FiddleEventNote>& notes,
                           const audio::TempoMap& tempoMap,
                           std::vector<MidiPerformanceEvent>& events) {
    if (notes.empty()) return;
    const Clock clock(tempoMap);
    std::vector<const FiddleEventNote*> sorted;
    sorted.reserve(notes.size());
    for (const FiddleEventNote& note : notes) sorted.push_back(&note);
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const FiddleEventNote* a, const FiddleEventNote* b) { return a->start() < b->start(); });
    std::set<std::int64_t> decorated;
    for (const FiddleEventNote* note : sorted) {
        // One ornament or fingered figure bars its serial from dips, and with it the main note
        // that shares the serial.
        if (note->ornament() || note->fingeredFigure()) decorated.insert(note->serial());
    }
    const std::set<const FiddleEventNote*> crowded = crowdedNotes(sorted, clock);
    const std::vector<Stroke> strokes = bowStrokes(sorted);

    GainWriter gains(events);
    std::vector<std::pair<int, std::vector<Dip>>> dipsByChannel;
    std::optional<int> previousPitch;
    std::int64_t lastDip = -2000;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const Stroke& stroke = strokes[i];
        const FiddleEventNote& first = *stroke.front();
        // The scale cycles through 0.89, 1.0 and 1.11 by stroke index, so neighbouring strokes
        // differ in depth.
        StrokeShape shape{.onset = clock.onset(first),
                          .end = 0,
                          .channels = {},
                          .up = first.upBow(),
                          .scale = 1.0 + 0.11 * (static_cast<double>(i % 3) - 1.0),
                          .jigBeat = std::nullopt,
                          .reelJoins = std::nullopt};
        std::int64_t end = clock.off(first);
        for (const FiddleEventNote* note : stroke) {
            end = std::max(end, clock.off(*note));
            if (std::find(shape.channels.begin(), shape.channels.end(), note->channel()) ==
                shape.channels.end()) {
                shape.channels.push_back(note->channel());
            }
        }
        // Stops the curve at the next stroke's onset; otherwise the two could write by turns to a
        // shared channel. This can leave the end before the onset, and the length test below then
        // drops the curve.
        if (i + 1 < strokes.size()) end = std::min(end, clock.onset(*strokes[i + 1].front()));
        shape.end = end;
        const std::int64_t o = shape.onset;
        const double a = first.sourceStart() - (first.texture() ? first.texture()->origin() : 0.0);
        const QString dance = audio::MusicalContext::normalizeDance(first.rhythm());

        // The distance is in half bars, so 0.02 allows 0.04 of a quarter note, the same slack as
        // the spacing test below.
        if (dance == QLatin1String("reel") && stroke.size() == 4 &&
            distanceToWhole(a / 2.0) < 0.02) {
            bool run = true;
            for (std::size_t k = 1; k < 4 && run; ++k) {
                const FiddleEventNote& note = *stroke[k];
                run = note.connected() &&
                      std::abs(note.sourceStart() - first.sourceStart() - 0.5 * k) < 0.04 &&
                      note.pitches().front() != stroke[k - 1]->pitches().front();
            }
            if (run) {
                std::vector<Join> joins;
                for (std::size_t k = 1; k < 4; ++k) {
                    const std::int64_t at = clock.onset(*stroke[k]);
                    // Positive when the previous note still sounds: an off time of 1014 and an
                    // onset of 1000 give 14.
                    joins.push_back({at, clock.off(*stroke[k - 1]) - at});
                }
                shape.reelJoins = std::move(joins);
            }
        }
        if (dance == QLatin1String("jig") && stroke.size() == 6 && std::abs(a) < 0.025 &&
            std::abs(stroke[3]->sourceStart() - first.sourceStart() - 1.5) < 0.025) {
            shape.jigBeat = clock.onset(*stroke[3]);
        }
        if (end - o >= kShortestStroke) writeGainCurve(shape, gains);

        const int pitch = first.pitches().front();
        const bool slow = dance == QLatin1String("air") || dance == QLatin1String("waltz") ||
                          dance == QLatin1String("mazurka") || dance == QLatin1String("slow air");
        const double beat = dance == QLatin1String("jig") || dance == QLatin1String("slip jig") ||
                                    dance == QLatin1String("slide")
                                ? 1.5
                                : 2.0;
        const std::int64_t sounding = clock.off(first) - o;
        // `sounding` covers the stroke's first note alone. On a beat 200 ms is enough instead of
        // 268; the slow dances need 385 wherever the note falls.
        const bool onBeat = !slow && distanceToWhole(a / beat) < 0.015 && sounding >= 200;
        // A pitch bend acts on the whole channel, so crowded notes are left out: their dip could
        // bend a neighbour too.
        if (!first.connected() && !crowded.contains(&first) && first.pitches().size() == 1 &&
            !decorated.contains(first.serial()) && sameString(pitch, previousPitch) &&
            o - lastDip >= kDipSpacing && (sounding >= (slow ? 385 : 268) || onBeat)) {
            // A 268 ms reel note dips for 62 ms. The pitch modulo 3 varies the depth: 33, 35 or 37
            // cents, and 49, 51 or 53 in the slow dances. The dip starts at the onset before the
            // advance is taken off.
            const Dip dip{.cents = (slow ? 49 : 33) + 2 * (pitch % 3),
                          .length = roundToInt(
                              std::min(0.23 * static_cast<double>(sounding), slow ? 112.0 : 67.0)),
                          .start = clock.ms(first.start())};
            auto own =
                std::find_if(dipsByChannel.begin(), dipsByChannel.end(),
                             [&](const auto& entry) { return entry.first == first.channel(); });
            if (own == dipsByChannel.end()) {
                own = dipsByChannel.insert(dipsByChannel.end(), {first.channel(), {}});
            }
            own->second.push_back(dip);
            lastDip = o;
        }
        // Updated for strokes without a dip too, and from the last note, since that is the pitch
        // the next stroke follows.
        previousPitch = stroke.back()->pitches().front();
    }
    // Dips are gathered per channel first, because renderDips() walks a channel's dips together
    // and in time order.
    for (const auto& [channel, dips] : dipsByChannel) renderDips(channel, dips, events);
}

}  // namespace reelvane::melody
