/*
 * Turns a compiled melody into a bass line and a chord part. `harmonyParts` takes positions in
 * quarters, converts notes and boundaries to ticks for the analyser, and gets back a chord list
 * that both generators read. The bass walks the bar grid and looks up the chord at each step,
 * while the chord part walks the chord list itself. Both write their records through
 * `appendPlainPart`, in quarters again. The pitch helpers at the end keep no state and work on
 * plain semitone numbers.
 */
#include "features/library/data/abc/abc_harmony_parts.h"

#include "core/audio/harmony_analyzer.h"
#include "core/audio/midi_sequence.h"
#include "core/foundation/json.h"
#include "core/foundation/rounding.h"
#include "features/library/data/playback_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kTicksPerQuarter = audio::MidiSequence::standardTicksPerQuarter;

using json::appendMember;

// Notes, bar edges, window edges and chord lookups share this rounding, so positions that differ
// only by floating-point noise normally land on the same tick and compare equal.
int tickOf(double quarters) {
    return static_cast<int>(roundHalfAwayFromZero(quarters * kTicksPerQuarter));
}

// Sorting must come first, because `std::unique` drops only neighbouring duplicates, such as the
// end of one bar and the start of the next.
void sortUnique(std::vector<int>& ticks) {
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
}

std::vector<audio::MidiNote> melodyNotes(const std::vector<AbcScoreEvent>& events) {
    std::vector<audio::MidiNote> notes;
    notes.reserve(events.size());
    for (const AbcScoreEvent& e : events) {
        if (e.isRest) continue;
        // The end is kept at least one tick after the start, so a very short note does not round
        // to zero length.
        const int start = tickOf(e.start);
        // A chord written in the melody contributes its first note only.
        notes.emplace_back(start, std::max(start + 1, tickOf(e.start + e.duration)), e.pitch);
    }
    return notes;
}

// The harmonic window: a dotted quarter in compound time, the whole bar in 3/4, else at most
// a half note.
double windowStep(audio::Meter meter, double barLength) {
    // A 6/8 bar of 3 quarters gives two windows of 1.5; a 4/4 bar gives two of 2; a 5/4 bar gives
    // 2, 2 and a remainder of 1.
    if (meter.denominator == 8 && meter.numerator % 3 == 0) return 1.5;
    if (meter.numerator == 3 && meter.denominator == 4) return barLength;
    return std::min(barLength, 2.0);
}

std::vector<int> windowBoundaries(const std::vector<AbcGridBar>& bars, double total, double step) {
    std::vector<int> ticks{0, tickOf(total)};
    for (const AbcGridBar& grid : bars) {
        const AbcBar& bar = grid.bar;
        ticks.push_back(tickOf(bar.start));
        ticks.push_back(tickOf(bar.end));
        // Windows count from the bar's origin, so a pickup keeps the phase of a whole bar. A 4/4
        // pickup from 0 to 3 has origin -1: with step 2, q runs -1, 1, and only 1 is added. The
        // step must be above zero or the loop would not end.
        for (double q = bar.origin; q < bar.end - 0.001; q += step) {
            if (q > bar.start) ticks.push_back(tickOf(q));
        }
    }
    sortUnique(ticks);
    return ticks;
}

std::vector<int> barBoundaries(const std::vector<AbcGridBar>& bars) {
    std::vector<int> ticks;
    ticks.reserve(bars.size() * 2);
    for (const AbcGridBar& grid : bars) {
        ticks.push_back(tickOf(grid.bar.start));
        ticks.push_back(tickOf(grid.bar.end));
    }
    sortUnique(ticks);
    return ticks;
}

// The chord sounding at ascending positions; the cursor never moves back.
class ChordCursor {
public:
    // Keeps a reference, so the chord list must outlive the cursor, be sorted by start and hold at
    // least one chord.
    explicit ChordCursor(const std::vector<audio::HarmonyChord>& chords) : chords_(chords) {}

    // Positions must not decrease between calls. A chord starting exactly on the tick already
    // counts, and a position before the first chord gets the first chord.
    const audio::HarmonyChord& at(double quarters) {
        const int tick = tickOf(quarters);
        while (next_ + 1 < chords_.size() && chords_[next_ + 1].startTick() <= tick) ++next_;
        return chords_[next_];
    }

private:
    const std::vector<audio::HarmonyChord>& chords_;
    std::size_t next_ = 0;
};

// Appends one runtime-note record to `part`, built in place: no temporary record or pitch
// list is made and copied.
void appendPlainPart(Json::array_t& part, const int* pitches, std::size_t count, int velocity,
                     double start, double length, double strength, const char* kind) {
    auto& members = part.emplace_back(Json::value_t::object).get_ref<Json::object_t&>();
    // Room for the ten members below, which `ordered_json` keeps in insertion order.
    members.reserve(10);
    appendMember(members, "o", round6(start));
    appendMember(members, "d", round6(length));
    auto& list = appendMember(members, "p", Json::value_t::array).get_ref<Json::array_t&>();
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) list.emplace_back(pitches[i]);
    appendMember(members, "k", kind);
    appendMember(members, "b", strength);
    appendMember(members, "a", 0);
    appendMember(members, "v", velocity);
    appendMember(members, "ov", velocity);
    appendMember(members, "c2", Json::value_t::array);
    appendMember(members, "c3", Json::value_t::array);
}

void appendSingleNote(Json::array_t& part, int pitch, int velocity, double start, double length,
                      double strength) {
    appendPlainPart(part, &pitch, 1, velocity, start, length, strength, NoteKey::kindNote);
}

// Root on even steps, fifth on odd ones, on every step of every bar from its grid origin.
Json bassLine(const std::vector<AbcGridBar>& bars, ChordCursor& chords, audio::Meter meter,
              double total) {
    Json part = Json::array();
    auto& list = part.get_ref<Json::array_t&>();
    const double step = meter.denominator == 8 ? 0.5 : 1.0;
    list.reserve(static_cast<std::size_t>(std::max(0.0, total / step)) + bars.size());
    for (const AbcGridBar& grid : bars) {
        const AbcBar& bar = grid.bar;
        // Counts steps from the origin, skipped ones included, so root and fifth keep their places
        // in a pickup. With a one-quarter 4/4 pickup, origin -3, steps 0 to 2 are skipped and the
        // note at 0 is step 3: a fifth, at the weaker velocity.
        int l = 0;
        for (double q = bar.origin; q < bar.end - 0.001; q += step, ++l) {
            if (q < bar.start - 0.001) continue;
            const int root = chords.at(q).root();
            const int pitchClass = l % 2 == 0 ? root : (root + 7) % 12;
            // Sounds for 78% of the step, leaving a gap before the next note, and is cut at the
            // tune's end but never below 0.08 quarters.
            const double length = std::max(std::min(0.78 * step, total - q), 0.08);
            appendSingleNote(list, AbcHarmonyParts::pitchClassInRange(pitchClass, 40, 51),
                             l == 0 ? 64 : 56, q, length, l == 0 ? 1.0 : 0.25);
        }
    }
    return part;
}

std::array<int, 3> triad(int root, bool minor) {
    // The root lies in 48..59, so D minor gives 50, 53, 57.
    const int r = AbcHarmonyParts::pitchClassInRange(root, 48, 59);
    return {r, r + (minor ? 3 : 4), r + 7};
}

void appendChord(Json::array_t& part, int root, bool minor, double start, double length,
                 double strength) {
    // The range 36..47 puts this bass note exactly one octave below the triad's root. It is a
    // separate record with the same onset, hence two records per chord.
    appendSingleNote(part, AbcHarmonyParts::pitchClassInRange(root, 36, 47), 53, start, length,
                     strength);
    const std::array<int, 3> tones = triad(root, minor);
    appendPlainPart(part, tones.data(), tones.size(), 46, start, length, strength,
                    NoteKey::kindChord);
}

// One bass note and one triad per analysed chord; the tonic chord over the whole tune when
// no chord starts inside it.
Json chordPart(const std::vector<audio::HarmonyChord>& chords, const audio::HarmonyKey& key,
               double total, double barLength) {
    Json part = Json::array();
    auto& list = part.get_ref<Json::array_t&>();
    list.reserve(2 * chords.size());
    for (const audio::HarmonyChord& chord : chords) {
        const double w = static_cast<double>(chord.startTick()) / kTicksPerQuarter;
        if (w >= total - 0.001) continue;
        const double end = static_cast<double>(chord.endTick()) / kTicksPerQuarter;
        const double length = std::max(std::min(total, end) - w, 0.08);
        double offset = std::fmod(w, barLength);
        if (offset < 0) offset += barLength;
        appendChord(list, chord.root(), chord.minor(), w, length, offset < 0.001 ? 1.0 : 0.5);
    }
    if (list.empty()) appendChord(list, key.tonic(), key.mode().minor(), 0, total, 1.0);
    return part;
}

}  // namespace

AbcAccompanimentParts AbcHarmonyParts::harmonyParts(const QString& keyText, const QString& rhythm,
                                                    const std::vector<AbcScoreEvent>& events,
                                                    audio::Meter meter,
                                                    const std::vector<AbcGridBar>& bars,
                                                    double total, double barLength) {
    const audio::HarmonyKey key = audio::HarmonyKey::fromAbc(keyText);
    const bool minor = key.mode().minor();
    const audio::MidiSequence sequence(kTicksPerQuarter, melodyNotes(events), minor,
                                       meter.numerator, meter.denominator);
    std::vector<audio::HarmonyChord> chords = audio::HarmonyAnalyzer::analyze(
        sequence, barBoundaries(bars), windowBoundaries(bars, total, windowStep(meter, barLength)),
        key, rhythm.toLower().contains(u"reel"));
    // `ChordCursor::at` reads an entry without checking for an empty list, so a tonic chord stands
    // in when the analyser finds none. It lasts at least one tick even if the total rounds to
    // zero.
    if (chords.empty()) chords.emplace_back(0, std::max(1, tickOf(total)), key.tonic(), minor);

    AbcAccompanimentParts parts;
    ChordCursor cursor(chords);
    parts.guitar = bassLine(bars, cursor, meter, total);
    parts.piano = chordPart(chords, key, total, barLength);
    return parts;
}

Json AbcHarmonyParts::plainPart(const std::vector<int>& pitches, int velocity, double start,
                                double length, double strength, const char* kind) {
    // Goes through a one-element list so that single records and generated parts share one layout.
    Json::array_t list;
    appendPlainPart(list, pitches.data(), pitches.size(), velocity, start, length, strength, kind);
    return std::move(list.front());
}

int AbcHarmonyParts::pitchClassInRange(int pitchClass, int low, int high) {
    // The remainder is taken twice because `%` keeps the sign of a negative value: class 0 with
    // low 40 gives -40 % 12 = -4, then 8, so pitch 48. When the range is narrower than an octave,
    // the lowering below can end under `low`: class 11 in 40..45 goes from 47 to 35.
    int p = low + (((pitchClass - low) % 12) + 12) % 12;
    while (p > high) p -= 12;
    return std::clamp(p, 0, 127);
}

int AbcHarmonyParts::diatonicNeighbor(int pitch, const QString& key, int steps) {
    return diatonicNeighbor(pitch, audio::HarmonyKey::fromAbc(key), steps);
}

int AbcHarmonyParts::diatonicNeighbor(int pitch, const audio::HarmonyKey& key, int steps) {
    return diatonicNeighbor(pitch, scaleMask(key), steps);
}

int AbcHarmonyParts::scaleMask(const audio::HarmonyKey& key) {
    int mask = 0;
    // C major sets bits 0, 2, 4, 5, 7, 9 and 11, giving 2741.
    for (const int pitchClass : key.scalePitchClasses()) mask |= 1 << pitchClass;
    return mask;
}

int AbcHarmonyParts::diatonicNeighbor(int pitch, int mask, int steps) {
    const int direction = steps > 0 ? 1 : -1;
    auto inScale = [mask](int p) { return (mask >> (((p % 12) + 12) % 12)) & 1; };
    for (int move = 0; move < std::abs(steps); ++move) {
        // Moves before testing, so a pitch already in the scale still leaves it, and one outside
        // reaches the next scale tone as its first step: in C major, 61 up one step is 62. The
        // bounds also end the walk when the mask is empty.
        do {
            pitch += direction;
        } while (pitch > 0 && pitch < 127 && !inScale(pitch));
    }
    // Steps left over at an edge still move one semitone each, so 127 can become 128 before this
    // brings it back.
    return std::clamp(pitch, 0, 127);
}

}  // namespace reelvane::library
