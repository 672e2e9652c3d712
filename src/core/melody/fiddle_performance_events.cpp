// Intonation, slides, scoops, vibrato and fingered figures of the natural-bow fiddle.
#include "core/melody/fiddle_performance_events.h"

#include "core/arrangement/seeded_variation.h"
#include "core/audio/tempo_map.h"
#include "core/melody/fiddle_bow_expression.h"
#include "core/melody/wind_controller_values.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace reelvane::melody {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using set_builder::FiddleLegatoStyle;
using set_builder::OrnamentIntensity;

namespace {

constexpr int kExpressionController = 11;
constexpr std::int64_t kGroupOnsetMilliseconds = 4;

// `rich` implies `session`, as the builder sets them, so a test of `session` covers both ornament
// levels.
struct Switches {
    bool session;
    bool rich;
    bool legato;
};

// The dance name lower-cased with everything outside a..z removed.
QString lettersOnly(const QString& rhythm) {
    QString letters;
    for (const QChar c : rhythm.toLower()) {
        if (c >= u'a' && c <= u'z') letters.append(c);
    }
    return letters;
}

// Eases from 0 to 1 with a flat start and end for x in 0..1: 0.25 gives about 0.16, 0.5 gives 0.5.
double smoothstep(double x) { return x * x * (3.0 - 2.0 * x); }

// These techniques keep their pitch unbent: `writeBends` gives them no intonation offset, slide,
// scoop or vibrato. The match is exact and case-sensitive.
bool isRolled(const std::optional<QString>& technique) {
    if (!technique) return false;
    return *technique == QLatin1String("roll") || *technique == QLatin1String("longRoll") ||
           *technique == QLatin1String("cut") || *technique == QLatin1String("bowedTriplet");
}

// Appends events to the caller's vector in whatever order the passes produce them; the builder
// sorts them afterwards. It holds references, so the tempo map and the vector must outlive it.
class Writer {
public:
    Writer(const audio::TempoMap& tempoMap, std::int64_t seed,
           std::vector<MidiPerformanceEvent>& events)
        : tempoMap_(tempoMap), seed_(seed), events_(events) {}

    std::int64_t ms(double quarter) const { return roundToInt(tempoMap_.millisecondsAt(quarter)); }
    // A draw is keyed by tag and serial, not by call order, so a skipped draw does not shift the
    // others. A new kind of draw needs a tag of its own.
    double draw(int tag, std::int64_t serial) const {
        return arrangement::seededVariation(seed_, {tag, serial});
    }
    void bend(std::int64_t time, int channel, double cents) {
        events_.emplace_back(time, MidiPerformanceEventType::pitchBend, channel, 0,
                             pitchBendForCents(cents));
    }
    // Takes a raw bend value instead of cents, for the reset to the centre.
    void bendValue(std::int64_t time, int channel, int value) {
        events_.emplace_back(time, MidiPerformanceEventType::pitchBend, channel, 0, value);
    }
    void expression(std::int64_t time, int channel, int value) {
        events_.emplace_back(time, MidiPerformanceEventType::controlChange, channel,
                             kExpressionController, value);
    }

private:
    const audio::TempoMap& tempoMap_;
    std::int64_t seed_;
    std::vector<MidiPerformanceEvent>& events_;
};

// One group's span: the lead's onset d and the last millisecond f it writes at.
struct GroupSpan {
    const FiddleEventNote* lead;
    std::int64_t d;
    // Always greater than `d`, because the builder skips shorter groups.
    std::int64_t f;
};

// The CC 11 dips of the second and third articulation and the finger blip after the second.
void writeFingeredFigure(Writer& out, const GroupSpan& group, const FingeredFigure& figure) {
    const FiddleEventNote& lead = *group.lead;
    const std::int64_t t2 = out.ms(figure.second);
    const std::int64_t t3 = out.ms(figure.third);
    const std::int64_t gap = t3 - t2;
    // One draw serves both dips, so their floors move together: v = 0.2 gives 101 and 92.
    const double v = out.draw(821, lead.serial());
    struct Articulation {
        std::int64_t at;
        double k1;
        double k2;
        double floorBase;
        bool second;
    };
    for (const Articulation& articulation :
         {Articulation{t2, 0.12, 0.15, 100.0, true}, Articulation{t3, 0.14, 0.17, 91.0, false}}) {
        const std::int64_t ta = articulation.at;
        // The reach on each side follows the gap between the articulations and is cut to stay
        // inside the group. A gap of 100 ms gives 12 ms before and 15 after the second
        // articulation, 14 and 17 around the third.
        const std::int64_t before = std::min(
            ta - group.d - 1, std::clamp<std::int64_t>(roundToInt(articulation.k1 * gap), 8, 24));
        const std::int64_t after = std::min(
            group.f - ta - 1, std::clamp<std::int64_t>(roundToInt(articulation.k2 * gap), 8, 28));
        // With so little room the four steps on a side would crowd together, so the dip is
        // dropped, and the finger blip with it. This also catches an articulation that lies
        // outside the group, where a reach turns negative.
        if (before <= 3 || after <= 3) continue;
        const double floor = static_cast<double>(roundToInt(5.0 * v + articulation.floorBase));
        // Nine points form the dip: full level 127 at both ends, the floor at the articulation
        // itself. With a floor of 101, k = -2 and k = 2 give 101 + 26 * 0.5 = 114.
        for (int k = -4; k <= 4; ++k) {
            const std::int64_t reach = k < 0 ? before : after;
            const std::int64_t time = ta + roundToInt(k * static_cast<double>(reach) / 4.0);
            const double level = floor + (127.0 - floor) * smoothstep(std::abs(k) / 4.0);
            out.expression(time, lead.channel(), roundedWithin(level, 0, 127));
        }
        if (!articulation.second) continue;
        // The blip rises to half depth, peaks on the articulation, falls back to half and then to
        // zero. A gap of 100 ms gives a flick of 4, so its points lie at -4, 0, 4 and 6 ms.
        const std::int64_t flick = std::clamp<std::int64_t>(roundToInt(0.04 * gap), 3, 7);
        for (const auto& [offset, factor] :
             {std::pair{-flick, 0.5}, std::pair<std::int64_t, double>{0, 1.0},
              std::pair{flick, 0.5}, std::pair{flick + 2, 0.0}}) {
            const std::int64_t time = t2 + offset;
            if (group.d < time && time < group.f) {
                out.bend(time, lead.channel(), figure.cents * factor);
            }
        }
    }
}

// `multi` and `allOrnament` describe the whole group, while `pitch` is the lead's first pitch, or
// none when the lead has no pitches.
struct GroupFacts {
    bool multi;
    bool allOrnament;
    std::optional<int> pitch;
};

// Intonation, slide, scoop, vibrato and reset of a group without a fingered figure.
void writeBends(Writer& out, const GroupSpan& group, const GroupFacts& facts,
                std::optional<int> previousPitch, const Switches& on) {
    const FiddleEventNote& lead = *group.lead;
    const std::int64_t d = group.d;
    const std::int64_t f = group.f;
    const std::int64_t span = f - d;
    const double t = lead.duration();
    const int channel = lead.channel();
    const std::int64_t serial = lead.serial();
    const QString dance = lettersOnly(lead.rhythm());
    const bool reel = dance.contains(QLatin1String("reel"));
    const bool reelOrJig = reel || dance.contains(QLatin1String("jig"));
    const bool slow = dance.contains(QLatin1String("air")) ||
                      dance.contains(QLatin1String("waltz")) ||
                      dance.contains(QLatin1String("mazurka"));

    const bool repeated = facts.pitch && previousPitch && *facts.pitch == *previousPitch;
    // Stays 0 when either pitch is unknown, so the first group cannot pass a test that needs a
    // leap.
    const int leap = facts.pitch && previousPitch ? std::abs(*facts.pitch - *previousPitch) : 0;
    const bool longNote = t >= 1.0;
    const bool rolled = isRolled(lead.technique());
    // Slide, scoop and vibrato all need this: one distinct pitch in the group, at least one melody
    // note and no rolled technique.
    const bool free = !facts.multi && !facts.allOrnament && !rolled;

    double spread = 0.0;
    if (on.rich) {
        spread = repeated ? 5.0 : (longNote ? 6.0 : 4.0);
    } else if (on.session) {
        spread = repeated ? 3.0 : (longNote ? 4.0 : 2.0);
    }
    // Maps a draw in 0..1 to -spread..spread cents: 0.75 with a spread of 6 gives 3. The spread is
    // 0 without session or rich ornaments, which leaves the note in tune.
    const double x = !facts.allOrnament && !rolled
                         ? std::clamp((2.0 * out.draw(812, serial) - 1.0) * spread, -8.0, 8.0)
                         : 0.0;
    // Bends are set one millisecond ahead so that the note already sounds at the right pitch on
    // its onset; the floor of 0 covers a note at the very start.
    const std::int64_t before = std::max<std::int64_t>(d - 1, 0);

    const bool slide = on.legato && lead.slurred() && lead.slideLength() >= 1 && free;
    bool scoop = false;
    if (slide) {
        out.bend(before, channel, lead.slideCents());
        // A slide length of 200 half percents would be the whole span. A length of 20 gives a
        // share of 0.10, or 40 ms of a 400 ms span, and the share is held to at most a quarter.
        const double share = std::clamp(lead.slideLength() / 200.0, 0.01, 0.25);
        // The slide lands on the intonation offset, not on zero, so the rest of the note keeps its
        // own tuning.
        out.bend(std::min(f, d + roundToInt(span * share)), channel, x);
    } else {
        // In reels a scoop needs a slurred note after a leap of more than 2 semitones, in other
        // dances an unslurred note. Reels and jigs also need a length of at least one quarter. The
        // draw comes last and passes more often in slow dances.
        scoop = on.rich && !lead.embellished() &&
                (reel ? lead.slurred() && leap > 2 : !lead.slurred()) && free &&
                (!reelOrJig || longNote) && (lead.phraseStart() || leap > 4 || longNote) &&
                span >= 80 && out.draw(813, serial) < (slow ? 0.42 : 0.28);
        if (scoop) {
            const double u = out.draw(814, serial);
            // At u = 0.5 the note starts 3 cents under its offset in a reel and 11.5 in other
            // dances, then rises over 8 % or 18 % of the span.
            const double depth = reel ? 2.0 + 2.0 * u : 8.0 + 7.0 * u;
            out.bend(before, channel, x - depth);
            out.bend(std::min(f, d + roundToInt(span * (reel ? 0.08 : 0.18))), channel, x);
        } else if (on.session) {
            out.bend(before, channel, x);
        }
    }
    // Slow dances may put vibrato on notes shorter than a quarter, but every dance needs 300 ms,
    // which leaves room for the late entry.
    if (on.rich && lead.phraseEnd() && (longNote || slow) && (!reelOrJig || longNote) && free &&
        span >= 300) {
        // Vibrato enters after 60 to 70 % of the span and leaves a short tail free. A span of 400
        // ms with a draw of 0.5 gives a delay of 260, a tail of 10 and so a width of 130 ms.
        const std::int64_t delay = roundToInt((0.6 + 0.1 * out.draw(816, serial)) * span);
        const std::int64_t tail = std::max<std::int64_t>(roundToInt(0.025 * span), 1);
        const double depth = std::clamp(4.0 + 2.0 * out.draw(817, serial), 0.0, 6.0);
        const double quarters = std::max(t, 0.25);
        const double width = static_cast<double>(f - tail - d - delay);
        for (int j = 0; j < 24; ++j) {
            const std::int64_t time = d + delay + roundToInt(width * j / 24.0);
            // The swing is centred on the offset `x` and makes five cycles per quarter of written
            // length, so a one-quarter note fits five cycles into the 24 points.
            out.bend(time, channel,
                     x + depth * std::sin(2.0 * std::numbers::pi * 5.0 * quarters * j / 24.0));
        }
    }
    // Without this reset the bend would carry over into the next group on the channel. When
    // neither condition holds, no bend was written above.
    if (on.session || slide) out.bendValue(f, channel, pitchBendCentre);
}

}  // namespace

std::vector<MidiPerformanceEvent> buildNaturalFiddlePerformanceEvents(
    const std::vector<FiddleEventNote>& notes, FiddleLegatoStyle legato,
    OrnamentIntensity intensity, std::int64_t seed, const audio::TempoMap& tempoMap,
    bool bowExpression) {
    const Switches on{
        .session = intensity == OrnamentIntensity::session || intensity == OrnamentIntensity::rich,
        .rich = intensity == OrnamentIntensity::rich,
        .legato = legato == FiddleLegatoStyle::session || legato == FiddleLegatoStyle::expressive};
    const bool anyFigure = std::any_of(notes.begin(), notes.end(), [](const FiddleEventNote& note) {
        return note.fingeredFigure().has_value();
    });
    // A fingered figure is written whatever the style and intensity, so a single one is enough to
    // keep the pass running.
    if (!bowExpression && !on.session && !on.legato && !anyFigure) return {};

    std::vector<const FiddleEventNote*> sorted;
    sorted.reserve(notes.size());
    for (const FiddleEventNote& note : notes) sorted.push_back(&note);
    // Grouping looks at the latest group alone, so notes of one serial must end up next to each
    // other; the serial breaks ties between equal starts.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FiddleEventNote* a, const FiddleEventNote* b) {
                         if (a->start() != b->start()) return a->start() < b->start();
                         return a->serial() < b->serial();
                     });

    std::vector<MidiPerformanceEvent> events;
    Writer out(tempoMap, seed, events);

    // Groups as [first, end) index ranges of the sorted notes.
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    std::vector<std::int64_t> onsets(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        onsets[i] = out.ms(sorted[i]->start());
        if (!groups.empty()) {
            const FiddleEventNote& first = *sorted[groups.back().first];
            // The onset is compared with the group's first note, not its latest. With one serial
            // and channel, onsets 100, 103 and 105 give a group of the first two, and 105 opens a
            // new one.
            if (sorted[i]->channel() == first.channel() && sorted[i]->serial() == first.serial() &&
                std::abs(onsets[i] - onsets[groups.back().first]) <= kGroupOnsetMilliseconds) {
                groups.back().second = i + 1;
                continue;
            }
        }
        groups.emplace_back(i, i + 1);
    }

    std::optional<int> previousPitch;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto [begin, end] = groups[g];
        // The first melody note leads; a group made up of ornaments alone keeps its first note.
        const FiddleEventNote* lead = sorted[begin];
        for (std::size_t i = begin; i < end; ++i) {
            if (!sorted[i]->ornament()) {
                lead = sorted[i];
                break;
            }
        }
        const std::int64_t d = out.ms(lead->start());
        // The group ends with its earliest-ending note, so no bend is written after one of its
        // notes has stopped.
        double earliestEnd = sorted[begin]->start() + sorted[begin]->duration();
        std::set<int> pitches;
        bool allOrnament = true;
        for (std::size_t i = begin; i < end; ++i) {
            earliestEnd = std::min(earliestEnd, sorted[i]->start() + sorted[i]->duration());
            pitches.insert(sorted[i]->pitches().begin(), sorted[i]->pitches().end());
            allOrnament = allOrnament && sorted[i]->ornament();
        }
        const std::int64_t e = out.ms(earliestEnd);
        // Without a later group on this channel the group's own end is the limit.
        std::int64_t n = e;
        for (std::size_t later = g + 1; later < groups.size(); ++later) {
            if (sorted[groups[later].first]->channel() == lead->channel()) {
                n = onsets[groups[later].first];
                break;
            }
        }
        // Stops 1 ms before the next group but leaves at least 1 ms if the note lasts that long.
        // With d = 1000 and e = 1500, a next onset of 1400 gives 1399, 1600 gives 1500 and 1000
        // gives 1001.
        const std::int64_t f = std::min(e, std::max(d + 1, n - 1));
        // A group of no length writes nothing and leaves `previousPitch` as it was.
        if (f <= d) continue;

        const GroupSpan span{lead, d, f};
        const GroupFacts facts{.multi = pitches.size() > 1,
                               .allOrnament = allOrnament,
                               .pitch = lead->pitches().empty()
                                            ? std::nullopt
                                            : std::optional<int>(lead->pitches().front())};
        if (lead->fingeredFigure()) {
            writeFingeredFigure(out, span, *lead->fingeredFigure());
        } else {
            writeBends(out, span, facts, previousPitch, on);
        }
        // Kept across channels in time order; a group without a pitch leaves the older value in
        // place.
        if (facts.pitch) previousPitch = facts.pitch;
    }

    if (bowExpression) applyWebBowExpression(notes, tempoMap, events);
    // Stability matters at group borders: when the next group starts at 1400, the reset of this
    // one and the first bend of the next both fall on 1399, and the reset must stay first.
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiPerformanceEvent& a, const MidiPerformanceEvent& b) {
                         return a.timeMilliseconds() < b.timeMilliseconds();
                     });
    return events;
}

}  // namespace reelvane::melody
