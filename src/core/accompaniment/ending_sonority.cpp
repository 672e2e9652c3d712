// The closing chord of a set: derived from the last entry's melody and harmony, voiced for the
// melody instruments.
#include "core/accompaniment/ending_sonority.h"

#include "core/accompaniment/quarter_tolerance.h"
#include "core/audio/harmony_key.h"
#include "core/audio/pitch_class.h"
#include "core/foundation/containers.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/set_builder/domain/instrument_mix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>

namespace reelvane::accompaniment {
namespace {

using audio::pitchClass;
using nlohmann::ordered_json;

// Derives a closing chord from JSON and voices it for one program at a time. fromSource reads
// bars, melody notes, key and harmony events, picks the final melody note, finds the harmony that
// sounds under it, and keeps only root, fifth and third as chord classes. Each input has a
// fallback, so sparse data still gives a chord: whistle notes stand in for events, a piano chord
// for harmony events, and the key or the melody note for the root. The helpers treat absent and
// null members alike. voice then turns the finished sonority into concrete pitches.
constexpr double kSpanEpsilon = 0.00001;
// Tolerance in quarters for treating two lengths, or an end and the next start, as equal.
constexpr double kSameLength = 0.002;
// The range spans 32 semitones, more than two octaves, so every pitch class occurs in it at least
// twice and voice always finds a note.
constexpr int kLowPitch = 48;
constexpr int kHighPitch = 79;
constexpr int kAccordion = 21;

struct MelodyNote {
    double start = 0.0;
    double duration = 0.0;
    int pitch = 0;

    double end() const { return start + duration; }
};

// The span is what the bar covers on the grid, while length is its stated length, which may be
// absent; echoesPickup compares the two to tell whether a bar is full.
struct Bar {
    double start = 0.0;
    double end = 0.0;
    std::optional<double> length;

    double span() const { return end - start; }
};

// The root may be missing even when classes are present. The confidence decides whether the third
// may join the closing chord.
struct ClosingHarmony {
    std::optional<int> root;
    std::vector<int> classes;
    double confidence = 0.0;
};

struct HarmonyEvent {
    double start = 0.0;
    double end = 0.0;
    ClosingHarmony harmony;
};

// Gives nullptr for a non-object, an absent key and a JSON null alike, so callers need one test
// for all three.
const ordered_json* member(const ordered_json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const ordered_json* value = json::find(object, key);
    return value != nullptr && !value->is_null() ? value : nullptr;
}

// Drops the fraction toward zero, so 61.9 reads as 61.
int intValue(const ordered_json& value, std::string_view what) {
    return static_cast<int>(std::trunc(json::asNumber(value, what)));
}

// Rests, grace notes and events without pitches are left out, so none of them can become the final
// note. Of several pitches only the first listed is kept.
std::vector<MelodyNote> eventNotes(const ordered_json& source) {
    std::vector<MelodyNote> notes;
    const ordered_json* events = member(source, "events");
    if (events == nullptr) return notes;
    for (const ordered_json& event : json::asArray(*events, "events")) {
        json::asObject(event, "event");
        if (json::optBool(event, "is_rest").value_or(false)) continue;
        if (json::optBool(event, "is_grace").value_or(false)) continue;
        const ordered_json* pitches = member(event, "midi_pitches");
        if (pitches == nullptr || json::asArray(*pitches, "midi_pitches").empty()) continue;
        notes.push_back({json::getNumber(event, "start_quarter"),
                         json::getNumber(event, "duration_quarter"),
                         intValue(pitches->front(), "midi_pitches")});
    }
    return notes;
}

const ordered_json* part(const ordered_json& block, std::string_view key) {
    const ordered_json* parts = member(block, "parts");
    if (parts == nullptr) return nullptr;
    const ordered_json* notes = member(json::asObject(*parts, "parts"), key);
    return notes != nullptr ? &json::asArray(*notes, "part") : nullptr;
}

// Reads the same kind of notes as eventNotes from the short-named fields of part "78"; fromSource
// uses it only when the events yield no note.
std::vector<MelodyNote> whistleNotes(const ordered_json& block) {
    std::vector<MelodyNote> notes;
    const ordered_json* whistle = part(block, "78");
    if (whistle == nullptr) return notes;
    for (const ordered_json& note : *whistle) {
        json::asObject(note, "note");
        if (json::optBool(note, "g").value_or(false)) continue;
        const ordered_json* pitches = member(note, "p");
        if (pitches == nullptr || json::asArray(*pitches, "p").empty()) continue;
        notes.push_back({json::getNumber(note, "o"), json::getNumber(note, "d"),
                         intValue(pitches->front(), "p")});
    }
    return notes;
}

// The key of the last event goes before the key of the whole source, so a tune that changes key is
// read by where it ends. The emptiness test must come before back().
std::optional<audio::HarmonyKey> readKey(const ordered_json& source) {
    std::optional<QString> text;
    if (const ordered_json* events = member(source, "events");
        events != nullptr && !json::asArray(*events, "events").empty() &&
        events->back().is_object()) {
        text = json::optText(events->back(), "key");
    }
    if (!text && source.is_object()) text = json::optText(source, "key");
    if (!text) return std::nullopt;
    try {
        return audio::HarmonyKey::fromAbc(*text);
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

std::vector<Bar> readBars(const ordered_json& block) {
    std::vector<Bar> bars;
    const ordered_json* grid = member(block, "bar_grid");
    if (grid == nullptr) return bars;
    for (const ordered_json& bar : json::asArray(*grid, "bar_grid")) {
        json::asObject(bar, "bar");
        bars.push_back({json::getNumber(bar, "start"), json::getNumber(bar, "end"),
                        json::optNumber(bar, "length")});
    }
    return bars;
}

// Reads runtime.harmony.events and sorts them by start. The searches in fromSource let the last
// match win, so this order makes that the event that starts latest.
std::vector<HarmonyEvent> harmonyEvents(const ordered_json& source) {
    std::vector<HarmonyEvent> events;
    const ordered_json* runtime = member(source, "runtime");
    const ordered_json* harmony =
        runtime != nullptr ? member(json::asObject(*runtime, "runtime"), "harmony") : nullptr;
    const ordered_json* list =
        harmony != nullptr ? member(json::asObject(*harmony, "harmony"), "events") : nullptr;
    if (list == nullptr) return events;
    for (const ordered_json& event : json::asArray(*list, "harmony events")) {
        json::asObject(event, "harmony event");
        HarmonyEvent read;
        read.start = json::getNumber(event, "startQuarter");
        read.end = json::getNumber(event, "endQuarter");
        if (const ordered_json* classes = member(event, "pitchClasses")) {
            for (const ordered_json& c : json::asArray(*classes, "pitchClasses")) {
                read.harmony.classes.push_back(pitchClass(intValue(c, "pitchClasses")));
            }
        }
        if (const ordered_json* root = member(event, "rootPitchClass")) {
            read.harmony.root = pitchClass(intValue(*root, "rootPitchClass"));
        }
        // A missing confidence counts as 0, which keeps the third out unless the melody itself
        // ends on it.
        read.harmony.confidence = json::optNumber(event, "confidence").value_or(0.0);
        events.push_back(std::move(read));
    }
    std::stable_sort(
        events.begin(), events.end(),
        [](const HarmonyEvent& a, const HarmonyEvent& b) { return a.start < b.start; });
    return events;
}

// Finds the latest chord that starts no later than t, within the tolerance. Notes with fewer than
// three pitches do not count as chords.
std::optional<ClosingHarmony> lastPianoChord(const ordered_json& block, double t) {
    const ordered_json* piano = part(block, "0");
    if (piano == nullptr) return std::nullopt;
    struct Chord {
        double onset;
        std::vector<int> pitches;
    };
    std::vector<Chord> chords;
    for (const ordered_json& note : *piano) {
        json::asObject(note, "note");
        const ordered_json* pitches = member(note, "p");
        if (pitches == nullptr) continue;
        Chord chord{json::getNumber(note, "o"), {}};
        for (const ordered_json& p : json::asArray(*pitches, "p"))
            chord.pitches.push_back(intValue(p, "p"));
        if (chord.pitches.size() >= 3) chords.push_back(std::move(chord));
    }
    std::stable_sort(chords.begin(), chords.end(),
                     [](const Chord& a, const Chord& b) { return a.onset < b.onset; });
    std::optional<ClosingHarmony> found;
    for (const Chord& chord : chords) {
        if (chord.onset >= t + kQuarterEpsilon) continue;
        ClosingHarmony harmony;
        // The root is the first listed pitch, not the lowest one: 50, 54, 57 gives root 2 and
        // classes 2, 6, 9.
        harmony.root = pitchClass(chord.pitches.front());
        for (int p : chord.pitches) harmony.classes.push_back(pitchClass(p));
        // This value lies above the 0.55 that fromSource asks for, so the third of a piano chord
        // is let in.
        harmony.confidence = 0.6;
        found = std::move(harmony);
    }
    return found;
}

// Whether the last bar only repeats the opening pickup.
bool echoesPickup(const std::vector<Bar>& bars, const std::vector<MelodyNote>& notes, double b) {
    // Needs notes sorted by start, because pickup and echo are compared pair by pair. With b = 4,
    // a first bar 0..1 and a last bar 33..34 after a full bar 29..33 match when their notes agree
    // in number, pitch and duration.
    if (bars.size() < 3 || notes.empty()) return false;
    const Bar& first = bars.front();
    const Bar& last = bars.back();
    const Bar& previous = bars[bars.size() - 2];
    // An empty first bar, or one as long as a normal bar, is no pickup.
    if (!(first.span() > 0.0 && first.span() < b - kQuarterEpsilon)) return false;
    if (std::abs(first.span() - last.span()) >= kSameLength) return false;
    if (std::abs(previous.span() - previous.length.value_or(b)) >= kSameLength) return false;
    std::vector<const MelodyNote*> pickup;
    std::vector<const MelodyNote*> echo;
    for (const MelodyNote& note : notes) {
        if (note.start < first.end - kQuarterEpsilon) pickup.push_back(&note);
        if (note.start >= last.start - kQuarterEpsilon) echo.push_back(&note);
    }
    if (pickup.empty() || pickup.size() != echo.size()) return false;
    for (std::size_t i = 0; i < pickup.size(); ++i) {
        if (pickup[i]->pitch != echo[i]->pitch ||
            std::abs(pickup[i]->duration - echo[i]->duration) >= kSameLength) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString endingMelodyContourText(EndingMelodyContour contour) {
    switch (contour) {
        case EndingMelodyContour::ascending:
            return QStringLiteral("EndingMelodyContour.ascending");
        case EndingMelodyContour::descending:
            return QStringLiteral("EndingMelodyContour.descending");
        case EndingMelodyContour::stable:
            return QStringLiteral("EndingMelodyContour.stable");
    }
    // Reached only by a value outside the three enumerators; the result is a null string.
    return {};
}

std::ostream& operator<<(std::ostream& out, EndingMelodyContour contour) {
    return out << endingMelodyContourText(contour).toStdString();
}

EndingSonority::EndingSonority(int sourceMidi, int rootPitchClass, std::set<int> pitchClasses)
    : sourceMidi_(sourceMidi),
      rootPitchClass_(pitchClass(rootPitchClass)),
      pitchClasses_(std::move(pitchClasses)) {
    // The insertions read the members, so the class of the note and the already reduced root are
    // used: note 69 with root 14 adds 9 and 2.
    pitchClasses_.insert(pitchClass(sourceMidi_));
    pitchClasses_.insert(rootPitchClass_);
}

EndingSonority EndingSonority::fromSource(const ordered_json& source,
                                          const ordered_json& runtimeBlock) {
    double total = source.is_object() ? json::optNumber(source, "duration").value_or(0.0) : 0.0;
    const std::vector<Bar> bars = readBars(runtimeBlock);
    double barLength = 4.0;
    // The stated length of the last bar goes first, then the block's bar_length, then 4 quarters.
    if (!bars.empty() && bars.back().length) {
        barLength = *bars.back().length;
    } else if (runtimeBlock.is_object()) {
        barLength = json::optNumber(runtimeBlock, "bar_length").value_or(4.0);
    }

    std::vector<MelodyNote> notes = eventNotes(source);
    if (notes.empty()) notes = whistleNotes(runtimeBlock);
    std::stable_sort(notes.begin(), notes.end(),
                     [](const MelodyNote& a, const MelodyNote& b) { return a.start < b.start; });
    const std::optional<audio::HarmonyKey> key = readKey(source);

    // Moving the end back to the start of the echo keeps its notes out of the closing window below
    // and caps t further down. The notes must already be sorted here.
    if (echoesPickup(bars, notes, barLength)) total = bars.back().start;

    // Collects the notes that start in the last four bars: with total 128 and bars of 4 quarters,
    // starts from 112 up to just before 128. If there are none, the last note of the whole melody
    // serves as the final note.
    std::vector<const MelodyNote*> closing;
    for (const MelodyNote& note : notes) {
        if (note.start < total - kQuarterEpsilon && note.start >= total - 4.0 * barLength) {
            closing.push_back(&note);
        }
    }
    const MelodyNote* finalNote = !closing.empty() ? closing.back()
                                  : !notes.empty() ? &notes.back()
                                                   : nullptr;
    const std::vector<HarmonyEvent> events = harmonyEvents(source);

    // A final note of at most half a quarter gives way when it is outside the chord under it and
    // the note before is a chord note, lasts at least twice as long, joins on directly and lies
    // within two semitones. Over classes 2, 6, 9, a 62 of one quarter followed by a 64 of half a
    // quarter makes 62 the final note.
    if (closing.size() >= 2 && finalNote->duration <= 0.5) {
        const MelodyNote& passing = *finalNote;
        const MelodyNote& before = *closing[closing.size() - 2];
        const HarmonyEvent* under = nullptr;
        for (const HarmonyEvent& event : events) {
            if (event.start <= passing.start + kQuarterEpsilon &&
                event.end > passing.start + kQuarterEpsilon) {
                under = &event;
            }
        }
        if (under != nullptr && !under->harmony.classes.empty() &&
            !contains(under->harmony.classes, pitchClass(passing.pitch)) &&
            contains(under->harmony.classes, pitchClass(before.pitch)) && before.duration >= 0.5 &&
            before.duration >= 2.0 * passing.duration &&
            std::abs(before.end() - passing.start) <= kSameLength &&
            std::abs(before.pitch - passing.pitch) <= 2) {
            finalNote = &before;
        }
    }

    const ordered_json* runtime = member(source, "runtime");
    const ordered_json* ending =
        runtime != nullptr ? member(json::asObject(*runtime, "runtime"), "ending") : nullptr;
    if (ending != nullptr) json::asObject(*ending, "ending");
    // Without any melody note the ending's source_midi is used, and without that the tonic above
    // 60: a tonic of 2 gives 62, no key gives 60.
    int m = 60 + (key ? key->tonic() : 0);
    if (finalNote != nullptr) {
        m = finalNote->pitch;
    } else if (const ordered_json* midi = ending ? member(*ending, "source_midi") : nullptr) {
        m = intValue(*midi, "source_midi");
    }

    // The final note's own span, cut at total, is the window in which a harmony must sound.
    // Without a final note the window runs from 0 to total.
    const double t = finalNote != nullptr ? std::min(total, finalNote->end()) : total;
    const double from = finalNote != nullptr ? finalNote->start : 0.0;
    std::optional<ClosingHarmony> harmony;
    for (const HarmonyEvent& event : events) {
        // The margin on both sides keeps out events that merely touch the window. For a note
        // 126..128, events 124..127 and 127..128 both overlap, and the later one wins.
        if (event.start < t - kSpanEpsilon && event.end > from + kSpanEpsilon)
            harmony = event.harmony;
    }
    if (!harmony) harmony = lastPianoChord(runtimeBlock, t);

    // The root comes from the harmony, then the ending's tonic, then the key, and at last from the
    // melody note itself, so r is always set.
    std::optional<int> root = harmony ? harmony->root : std::nullopt;
    if (!root && ending != nullptr) {
        if (const ordered_json* tonic = member(*ending, "tonic_pitch_class")) {
            root = pitchClass(intValue(*tonic, "tonic_pitch_class"));
        }
    }
    if (!root && key) root = key->tonic();
    const int r = root.value_or(pitchClass(m));
    const std::vector<int> chordClasses = harmony ? harmony->classes : std::vector<int>{};
    const double confidence = harmony ? harmony->confidence : 0.0;

    // The minor third is tried first, so it wins when the chord holds both: for r = 2, class 5
    // goes before class 6.
    std::optional<int> third;
    if (contains(chordClasses, pitchClass(r + 3)))
        third = pitchClass(r + 3);
    else if (contains(chordClasses, pitchClass(r + 4)))
        third = pitchClass(r + 4);

    std::set<int> classes{r};
    const int fifth = pitchClass(r + 7);
    // The fifth must be in the chord; only when no harmony was found does a known key suffice to
    // add it.
    if (contains(chordClasses, fifth) || (!harmony && key)) classes.insert(fifth);
    // A doubtful harmony gets its third only when the melody ends on it: with root 2, classes 2,
    // 6, 9 and confidence 0.4, a final 66 brings in class 6, while a final 62 leaves 2 and 9.
    if (third && (confidence >= 0.55 || pitchClass(m) == *third)) classes.insert(*third);

    // A melody note outside the kept classes would clash with them, so the chord is given up and
    // the note becomes its own root: a final 64 against 2, 6, 9 yields root 4 and class 4 alone.
    if (classes.contains(pitchClass(m))) return EndingSonority(m, r, std::move(classes));
    return EndingSonority(m, pitchClass(m), {pitchClass(m)});
}

std::vector<int> EndingSonority::voice(const EndingSonority& sonority, bool isLead, int program,
                                       double reference) {
    if (isLead || program == set_builder::programs::fiddle) return {sonority.sourceMidi()};
    // Lowers the target to the melody note, so the search for the root does not aim above it; the
    // nearest root can still lie a few semitones higher.
    reference = std::min(reference, static_cast<double>(sonority.sourceMidi()));
    const auto nearest = [](int pitchClassValue, double target) {
        int best = kLowPitch;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (int pitch = kLowPitch; pitch <= kHighPitch; ++pitch) {
            if (pitchClass(pitch) != pitchClassValue) continue;
            const double distance = std::abs(pitch - target);
            // Pitches are tried upwards and only a strictly smaller distance replaces the best, so
            // a tie goes to the lower one: class 0 near 66 gives 60, not 72.
            if (distance < bestDistance) {
                best = pitch;
                bestDistance = distance;
            }
        }
        return best;
    };
    const int rootNote = nearest(sonority.rootPitchClass(), reference);
    std::vector<int> notes{rootNote};
    const int fifth = pitchClass(sonority.rootPitchClass() + 7);
    if (program == kAccordion && sonority.pitchClasses().contains(fifth)) {
        // Aiming five semitones over the root favours the fifth above: root 62 gives 69. When that
        // would pass 79, the one below is taken, as root 74 gives 69, so the notes need the sort
        // that follows.
        notes.push_back(nearest(fifth, rootNote + 5));
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

// The set iterates in ascending order, so equal sonorities print alike, for example
// EndingSonority(62, root 2, {2, 6, 9}).
std::ostream& operator<<(std::ostream& out, const EndingSonority& sonority) {
    out << "EndingSonority(" << sonority.sourceMidi() << ", root " << sonority.rootPitchClass()
        << ", {";
    bool first = true;
    for (int c : sonority.pitchClasses()) {
        out << (first ? "" : ", ") << c;
        first = false;
    }
    return out << "})";
}

}  // namespace reelvane::accompaniment
