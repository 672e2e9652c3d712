// Breath curves, per-note bends, breath-pitch coupling and tongue dips of the winds.
#include "core/melody/wind_performance_events.h"

#include "core/arrangement/texture_plan.h"
#include "core/audio/musical_context.h"
#include "core/audio/tempo_map.h"
#include "core/melody/whistle_breath_pitch.h"
#include "core/melody/whistle_finger_expression.h"
#include "core/melody/whistle_tongue_envelope.h"
#include "core/melody/wind_controller_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace reelvane::melody {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

namespace {

// Turns the wind notes into one time-ordered list of controller and pitch-bend events.
// buildWindPerformanceEvents sorts the notes, draws a breath curve per phrase and adds bends per
// note. It then passes the whole list through the breath-pitch coupling and the tongue dips, and
// sorts it last. The helpers share the sorted note list, whose order they rely on, and a Clock
// that turns quarters into whole milliseconds.
constexpr int kWhistleProgram = 78;
constexpr int kFluteProgram = 73;
constexpr int kBreathController = 11;
constexpr double kBlockQuarters = 16.0;
constexpr std::int64_t kFingerExpressionAboveMilliseconds = 124;
constexpr std::int64_t kSlideAboveMilliseconds = 44;

using BreathTable = std::array<double, 4>;

// Milliseconds of a performance quarter, whole, halves away from zero.
class Clock {
public:
    explicit Clock(const audio::TempoMap& tempoMap) : tempoMap_(tempoMap) {}
    // Positions are rounded, not lengths, so a note's end and the next note's start at the same
    // quarter land on the same millisecond.
    std::int64_t at(double quarter) const { return roundToInt(tempoMap_.millisecondsAt(quarter)); }

private:
    // Held by reference, so the tempo map has to outlive the clock.
    const audio::TempoMap& tempoMap_;
};

// Lower case with everything outside a..z removed.
QString lettersOnly(const QString& dance) {
    QString letters;
    for (const QChar c : dance.toLower()) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) letters.append(c);
    }
    return letters;
}

bool isSlowDance(const QString& rhythm) {
    const QString letters = lettersOnly(rhythm);
    // These are substring tests on the reduced name: "Slow Air" becomes "slowair" and matches
    // "air".
    return letters.contains(QLatin1String("air")) || letters.contains(QLatin1String("waltz")) ||
           letters.contains(QLatin1String("mazurka"));
}

bool isSlide(const WindEventNote& note) {
    return note.technique() && *note.technique() == QLatin1String("slide");
}

MidiPerformanceEvent bendAt(std::int64_t time, int channel, double cents) {
    return {time, MidiPerformanceEventType::pitchBend, channel, 0, pitchBendForCents(cents)};
}

// Non-negative remainder.
std::int64_t modulo(std::int64_t value, std::int64_t divisor) {
    // The % operator keeps the sign of a negative value: -1 % 3 is -1, which the added divisor
    // turns into 2.
    return ((value % divisor) + divisor) % divisor;
}

// The channels each program plays on, in order of first use.
std::vector<std::pair<int, std::vector<int>>> channelsByProgram(
    const std::vector<WindEventNote>& notes) {
    std::vector<std::pair<int, std::vector<int>>> programs;
    for (const WindEventNote& note : notes) {
        auto own = std::find_if(programs.begin(), programs.end(),
                                [&](const auto& entry) { return entry.first == note.program(); });
        // The insertion may move the list's storage, so the iterator is replaced with the one that
        // insert returns.
        if (own == programs.end()) own = programs.insert(programs.end(), {note.program(), {}});
        if (std::find(own->second.begin(), own->second.end(), note.channel()) ==
            own->second.end()) {
            own->second.push_back(note.channel());
        }
    }
    return programs;
}

const std::vector<int>& channelsOf(const std::vector<std::pair<int, std::vector<int>>>& programs,
                                   int program) {
    // The search result is used without an end check, so the program has to be in the list. The
    // caller takes it from the same notes the list was built from.
    return std::find_if(programs.begin(), programs.end(),
                        [&](const auto& entry) { return entry.first == program; })
        ->second;
}

// The phrase a note breathes in: its program and its span's entry, repeat and phrase, or its
// program and 16-quarter block.
struct BreathKey {
    int program = 0;
    // Keeps a block key apart from a span key whose entry, repeat and phrase are all 0.
    bool spanned = false;
    int entry = 0;
    int repeat = 0;
    int phrase = 0;
    std::int64_t block = 0;

    bool operator==(const BreathKey&) const = default;
};

BreathKey breathKeyOf(const WindEventNote& note, const arrangement::TexturePlan& plan) {
    const arrangement::TextureEvent* span = plan.at(note.start());
    if (span == nullptr) {
        // A note at 35.5 falls in block 2. floor also puts starts just below 0 in block -1 and not
        // in block 0.
        return {.program = note.program(),
                .block = static_cast<std::int64_t>(std::floor(note.start() / kBlockQuarters))};
    }
    return {.program = note.program(),
            .spanned = true,
            .entry = span->entryIndex(),
            .repeat = span->repeat(),
            .phrase = span->phrase()};
}

// Groups of note indices in the order of their first note.
std::vector<std::vector<std::size_t>> breathGroups(const std::vector<WindEventNote>& notes,
                                                   const arrangement::TexturePlan& plan) {
    // keys and groups run in parallel: the position of a key is the position of its group. A group
    // may take up notes again after another group's notes have come between.
    std::vector<BreathKey> keys;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const BreathKey key = breathKeyOf(notes[i], plan);
        const auto found = std::find(keys.begin(), keys.end(), key);
        if (found == keys.end()) {
            keys.push_back(key);
            groups.push_back({i});
        } else {
            groups[static_cast<std::size_t>(found - keys.begin())].push_back(i);
        }
    }
    return groups;
}

// The four values are the breath at 0, 0.3, 0.7 and 1 of the phrase, so it swells to the third and
// falls off to the last.
BreathTable breathTableFor(const WindEventNote& note) {
    const bool flute = note.program() == kFluteProgram;
    if (isSlowDance(note.rhythm())) {
        return flute ? BreathTable{96, 104, 111, 99} : BreathTable{98, 110, 117, 102};
    }
    return flute ? BreathTable{102, 108, 113, 101} : BreathTable{106, 112, 116, 104};
}

// Interpolates in a straight line between the table's corners. With 106, 112, 116 and 104,
// progress 0.15 gives 109, 0.5 gives 114 and 0.85 gives 110.
double breathLevel(const BreathTable& table, double progress) {
    if (progress <= 0.3)
        return table[0] + (table[1] - table[0]) * std::clamp(progress / 0.3, 0.0, 1.0);
    if (progress <= 0.7) {
        return table[1] + (table[2] - table[1]) * std::clamp((progress - 0.3) / 0.4, 0.0, 1.0);
    }
    return table[2] + (table[3] - table[2]) * std::clamp((progress - 0.7) / 0.3, 0.0, 1.0);
}

void addBreathCurve(const std::vector<WindEventNote>& notes, const std::vector<std::size_t>& group,
                    const std::vector<int>& channels, const Clock& clock,
                    std::vector<MidiPerformanceEvent>& out) {
    double end = notes[group.front()].start() + notes[group.front()].duration();
    // The notes are sorted by start, so an earlier, longer note can end after the last one.
    for (const std::size_t i : group) end = std::max(end, notes[i].start() + notes[i].duration());
    const std::int64_t onset = clock.at(notes[group.front()].start());
    const std::int64_t last = clock.at(end);
    // A phrase that rounds to no length gets no curve; otherwise the progress below would divide
    // by zero.
    if (onset >= last) return;

    const BreathTable table = breathTableFor(notes[group.front()]);
    const std::int64_t length = last - onset;
    // Aims at about 32 steps: 1600 ms gives a step of 50, and from 3200 ms on it stays at 100. The
    // minimum of 1 is needed because a step of 0 would never end the loop.
    const std::int64_t step =
        std::clamp<std::int64_t>(roundToInt(static_cast<double>(length) / 32.0), 1, 100);
    // The curve goes to every channel the program uses in the whole list, including those on which
    // this phrase has no note.
    const auto emitAll = [&](std::int64_t time, int value) {
        for (const int channel : channels) {
            out.emplace_back(time, MidiPerformanceEventType::controlChange, channel,
                             kBreathController, value);
        }
    };
    for (std::int64_t time = onset; time <= last; time += step) {
        const double progress = static_cast<double>(time - onset) / static_cast<double>(length);
        emitAll(time, static_cast<int>(roundToInt(breathLevel(table, progress))));
    }
    // Adds the end value when the steps miss it: 1000 ms in steps of 31 stops at 992, so the last
    // point is written at 1000.
    if (length % step != 0) emitAll(last, static_cast<int>(roundToInt(table[3])));
}

// Writes up to three kinds of bends: a slide up into the note, a sine wobble on long notes of slow
// dances, and a final return to the centre. All variation comes from the serial, so the same note
// gives the same bends each time.
void addFluteBends(const WindEventNote& note, std::int64_t start, std::int64_t end,
                   std::vector<MidiPerformanceEvent>& out) {
    const bool slow = isSlowDance(note.rhythm());
    const int channel = note.channel();
    const std::int64_t length = end - start;
    if (isSlide(note) && length > kSlideAboveMilliseconds) {
        // A 200 ms slide in a dance that is not slow glides for 32 ms: the points at 0, 11, 21 and
        // 32 ms rise from -35 cents to 0 in equal steps.
        const std::int64_t glide = roundToInt(static_cast<double>(length) * (slow ? 0.28 : 0.16));
        const double depth = slow ? -70.0 : -35.0;
        for (int j = 0; j < 4; ++j) {
            out.push_back(bendAt(start + roundToInt(static_cast<double>(glide) * j / 3.0), channel,
                                 depth * (1.0 - j / 3.0)));
        }
    }
    // Leaves out every serial divisible by 3, so some long notes stay straight.
    if (slow && note.duration() >= 1.5 && modulo(note.serial(), 3) != 0) {
        const std::int64_t a = std::abs(note.serial());
        const auto span = static_cast<double>(length);
        // The wobble starts 35 to 45 % into the note. Serial 7 in a 1000 ms note gives an onset at
        // 420 ms, a depth of 14 cents and a rate of 4.7, with the bend back at 0 at 920 ms.
        const std::int64_t onset =
            start + roundToInt((static_cast<double>(a % 11) / 100.0 + 0.35) * span);
        const std::int64_t release = std::max<std::int64_t>(roundToInt(span * 0.08), 1);
        // On very short spans the rounded onset can reach the release point; then there is no room
        // and the wobble is dropped.
        if (onset < end - release) {
            const auto depth = static_cast<double>(a % 8 + 7);
            const double rate = static_cast<double>(a % 11) / 10.0 + 4.0;
            const auto reach = static_cast<double>(end - release - onset);
            for (int j = 0; j < 24; ++j) {
                // The remainder 0 to 6 less 3 makes the factor run from 0.955 to 1.045, changing
                // from point to point so that the wobble is not quite even.
                const double drift =
                    static_cast<double>(modulo(note.serial() + j, 7) - 3) * 0.015 + 1.0;
                // The phase is 0 at the first point, so the wobble sets in from the centre without
                // a jump.
                const double phase =
                    j / 24.0 * note.duration() * 2.0 * std::numbers::pi * rate * drift;
                out.push_back(
                    bendAt(onset + roundToInt(reach * j / 24.0), channel, std::sin(phase) * depth));
            }
            out.push_back(bendAt(end - release, channel, 0.0));
        }
    }
    // In a slow dance each note ends centred, with or without a bend before. Elsewhere only a
    // slide needs this, and it is written even when the slide was too short to glide.
    if (isSlide(note) || slow) out.push_back(bendAt(end, channel, 0.0));
}

void addNoteBends(const std::vector<WindEventNote>& notes, const Clock& clock, bool ornaments,
                  std::vector<MidiPerformanceEvent>& out) {
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const WindEventNote& note = notes[i];
        // An ornament gets no bends itself, but as the next entry in the list it still cuts short
        // the note before it.
        if (note.ornament()) continue;
        const std::int64_t start = clock.at(note.start());
        const std::int64_t end = clock.at(note.start() + note.duration());
        const std::int64_t next = i + 1 < notes.size() ? clock.at(notes[i + 1].start()) : end;
        // Ends the bends 1 ms before the next note of either program, yet at least 1 ms after the
        // start unless the note itself ends sooner. For a note from 1000 to 1500, a next start at
        // 1400 gives 1399, one at 1000 gives 1001 and one at 1600 leaves 1500.
        const std::int64_t clipped = std::min(end, std::max(start + 1, next - 1));
        if (note.program() == kWhistleProgram) {
            // Short whistle notes are skipped only without a technique; one with a technique is
            // passed on at any length.
            if (!note.technique() && clipped - start <= kFingerExpressionAboveMilliseconds) {
                continue;
            }
            const std::vector<MidiPerformanceEvent> expression = whistleFingerExpression(
                {.channel = note.channel(),
                 .dance = audio::MusicalContext::normalizeDance(note.rhythm()),
                 .startMilliseconds = start,
                 .endMilliseconds = clipped,
                 .serial = note.serial(),
                 .phraseEnd = note.phraseEnd(),
                 .pitch = note.pitch(),
                 .ornaments = ornaments,
                 .technique = note.technique()});
            out.insert(out.end(), expression.begin(), expression.end());
        } else if (note.program() == kFluteProgram) {
            addFluteBends(note, start, clipped, out);
        }
    }
}

void sortByTimeAndType(std::vector<MidiPerformanceEvent>& events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiPerformanceEvent& a, const MidiPerformanceEvent& b) {
                         if (a.timeMilliseconds() != b.timeMilliseconds()) {
                             return a.timeMilliseconds() < b.timeMilliseconds();
                         }
                         // At one time the order of the event types decides. Events equal in both
                         // keep the order in which they were added.
                         return a.type() < b.type();
                     });
}

}  // namespace

// The order of the steps matters: the coupling sees the breath curve before the tongue dips are in
// it, and the dips are applied to whatever the coupling returns. An empty note list gives no
// events.
std::vector<MidiPerformanceEvent> buildWindPerformanceEvents(
    const std::vector<WindEventNote>& notes, performance::EnsembleHumanFeel feel,
    const audio::TempoMap& tempoMap, const arrangement::TexturePlan& plan, bool ornaments) {
    if (notes.empty()) return {};
    std::vector<WindEventNote> sorted = notes;
    // The sort makes the first index of each breath group its earliest note and lets addNoteBends
    // find the following note at i + 1. The serial settles equal starts.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const WindEventNote& a, const WindEventNote& b) {
                         if (a.start() != b.start()) return a.start() < b.start();
                         return a.serial() < b.serial();
                     });
    const Clock clock(tempoMap);
    const auto programs = channelsByProgram(sorted);

    std::vector<MidiPerformanceEvent> events;
    for (const std::vector<std::size_t>& group : breathGroups(sorted, plan)) {
        addBreathCurve(sorted, group, channelsOf(programs, sorted[group.front()].program()), clock,
                       events);
    }
    addNoteBends(sorted, clock, ornaments, events);

    std::vector<WhistleBreathVoice> voices;
    std::vector<WhistleTongueAttack> attacks;
    for (const WindEventNote& note : sorted) {
        const std::int64_t start = clock.at(note.start());
        const std::int64_t end = clock.at(note.start() + note.duration());
        // Only whistle notes become voices for the coupling, while a tongued note of any program
        // gets a dip.
        if (note.program() == kWhistleProgram) voices.emplace_back(start, end, note.channel());
        if (note.tongued()) attacks.emplace_back(start, end - start, note.channel());
    }
    events = WhistleBreathPitch::couple(events, voices, feel);
    events = softenWhistleTongue(events, attacks);
    // Has to come last, since the tongue points are appended after all the other events. Because
    // the sort is stable, a breath event that was already there stays ahead of a tongue point at
    // the same time.
    sortByTimeAndType(events);
    return events;
}

}  // namespace reelvane::melody
