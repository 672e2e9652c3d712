// Recognisers of short triplets, repeated notes and plain eighths, and the reel's duplets.
#include "core/accompaniment/melody_support_rhythm.h"

#include "core/accompaniment/note_map_fields.h"
#include "core/accompaniment/quarter_tolerance.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace reelvane::accompaniment {

using nlohmann::ordered_json;

namespace {

// Onsets and lengths are often fractions such as 1/3 that binary floating point cannot hold
// exactly, so an exact comparison would tear touching notes apart.
bool near(double a, double b) { return std::abs(a - b) <= kQuarterEpsilon; }

double onset(const ordered_json& note) { return note_map::number(note, "o"); }
double length(const ordered_json& note) { return note_map::number(note, "d"); }

using note_map::singlePitch;

// The last test also serves the callers: once a note has passed here, its single pitch can be
// dereferenced without another check.
bool isPlain(const ordered_json& note) {
    return note_map::hasKind(note, "n") && !note_map::isTrue(note, "g") &&
           !note_map::isTied(note) && singlePitch(note).has_value();
}

// The algorithms read a list through `notes[i]` and `notes.size()`; `Pointers` lets them
// read a list of pointers to maps the same way.
struct Pointers {
    // Borrowed pointers. Each must be non-null, because indexing dereferences it unchecked.
    std::span<const ordered_json* const> list;
    const ordered_json& operator[](std::size_t i) const { return *list[i]; }
    std::size_t size() const { return list.size(); }
};

template <class Notes>
std::optional<double> shortTriplet(const Notes& notes, std::size_t start) {
    // Written as an addition because the size is unsigned: subtracting 2 from a list of one note
    // would wrap round and let the read run past the end.
    if (start + 2 >= notes.size()) return std::nullopt;
    const ordered_json* triplet = note_map::member(notes[start], "triplet");
    if (triplet == nullptr) return std::nullopt;
    const double first = length(notes[start]);
    // A length of 1/3 passes and an eighth of 0.5 fails. Zero lengths are refused here, since
    // three of them on one onset would otherwise count as touching.
    if (!(first > kQuarterEpsilon && first <= MelodySupportRhythm::shortTripletLimit))
        return std::nullopt;
    // Starting from the first onset lets the first note pass the touch test below, so the loop
    // needs no special case.
    double end = onset(notes[start]);
    for (std::size_t i = start; i < start + 3; ++i) {
        const ordered_json& note = notes[i];
        const ordered_json* id = note_map::member(note, "triplet");
        if (id == nullptr || *id != *triplet || !isPlain(note)) return std::nullopt;
        const double noteOnset = onset(note);
        const double noteLength = length(note);
        // The length is held against the first note rather than the previous one, so small
        // differences cannot add up across the figure.
        if (!near(noteOnset, end) || !near(noteLength, first)) return std::nullopt;
        end = noteOnset + noteLength;
    }
    return end - onset(notes[start]);
}

template <class Notes>
std::optional<MelodySupportRhythm::RepeatedRun> repeatedRun(const Notes& notes, std::size_t start,
                                                            double window) {
    if (start >= notes.size()) return std::nullopt;
    const std::optional<int> pitch = singlePitch(notes[start]);
    if (!pitch) return std::nullopt;
    const double first = onset(notes[start]);
    double end = first;
    int count = 0;
    // Greedy: the run grows until one note breaks a condition, and what was gathered so far is
    // kept. If the first note is itself not plain, the count stays 0 and no run is reported.
    for (std::size_t i = start; i < notes.size(); ++i) {
        const ordered_json& note = notes[i];
        if (!isPlain(note) || singlePitch(note) != pitch) break;
        const double noteOnset = onset(note);
        const double noteLength = length(note);
        if (!(noteLength > kQuarterEpsilon) || !near(noteOnset, end)) break;
        // With a window of 1.0 and touching notes of 0.5, the second ends at 1.0 and is kept, the
        // third would end at 1.5 and stops the run, giving a count of 2 and a length of 1.0.
        if (noteOnset + noteLength > first + window + kQuarterEpsilon) break;
        end = noteOnset + noteLength;
        ++count;
    }
    if (count < 2) return std::nullopt;
    return MelodySupportRhythm::RepeatedRun{count, end - first};
}

template <class Notes>
std::optional<std::array<int, 4>> plainEighths(const Notes& notes, std::size_t start) {
    if (notes.size() < start + 4) return std::nullopt;
    const double first = onset(notes[start]);
    std::array<int, 4> pitches{};
    for (std::size_t i = 0; i < 4; ++i) {
        const ordered_json& note = notes[start + i];
        if (!isPlain(note) || note_map::member(note, "triplet") != nullptr) return std::nullopt;
        // Onsets are checked against the grid from the first note, not against the previous end.
        // From 2.0 the notes must fall on 2.0, 2.5, 3.0 and 3.5.
        if (!near(length(note), 0.5) || !near(onset(note), first + 0.5 * static_cast<double>(i))) {
            return std::nullopt;
        }
        pitches[i] = *singlePitch(note);
    }
    return pitches;
}

}  // namespace

std::optional<double> MelodySupportRhythm::shortTripletDurationAt(
    std::span<const ordered_json> notes, std::size_t start) {
    return shortTriplet(notes, start);
}

std::optional<double> MelodySupportRhythm::shortTripletDurationAt(
    std::span<const ordered_json* const> notes, std::size_t start) {
    return shortTriplet(Pointers{notes}, start);
}

std::optional<MelodySupportRhythm::RepeatedRun> MelodySupportRhythm::repeatedPitchWithin(
    std::span<const ordered_json> notes, std::size_t start, double window) {
    return repeatedRun(notes, start, window);
}

std::optional<MelodySupportRhythm::RepeatedRun> MelodySupportRhythm::repeatedPitchWithin(
    std::span<const ordered_json* const> notes, std::size_t start, double window) {
    return repeatedRun(Pointers{notes}, start, window);
}

std::optional<std::array<int, 4>> MelodySupportRhythm::plainEighthsAt(
    std::span<const ordered_json> notes, std::size_t start) {
    return plainEighths(notes, start);
}

std::optional<std::array<int, 4>> MelodySupportRhythm::plainEighthsAt(
    std::span<const ordered_json* const> notes, std::size_t start) {
    return plainEighths(Pointers{notes}, start);
}

std::vector<std::optional<ordered_json>> MelodySupportRhythm::reelLeadDuplets(
    std::span<const ordered_json> notes) {
    // Begins as a full copy. Recognition below keeps reading the untouched input, so a replaced
    // figure cannot influence the search for the next one.
    std::vector<std::optional<ordered_json>> result(notes.begin(), notes.end());
    std::size_t i = 0;
    while (i + 2 < notes.size()) {
        const std::optional<double> span = shortTripletDurationAt(notes, i);
        const std::optional<int> pitch = singlePitch(notes[i]);
        if (span && pitch && singlePitch(notes[i + 1]) == pitch &&
            singlePitch(notes[i + 2]) == pitch) {
            // A triplet of thirds at onset 4.0 spans 1.0, so the two notes land on 4.0 and 4.5
            // with length 0.5 each.
            const double half = *span / 2.0;
            ordered_json first = notes[i];
            first["d"] = half;
            first["reel_duplet"] = true;
            // Built from the third note, so apart from the members set here it keeps that note's
            // own, including its triplet mark.
            ordered_json second = notes[i + 2];
            second["o"] = onset(notes[i]) + half;
            second["d"] = half;
            second["reel_duplet"] = true;
            result[i] = std::move(first);
            result[i + 1] = std::nullopt;
            result[i + 2] = std::move(second);
            // Steps over the whole figure so that no note is used in two duplets.
            i += 3;
        } else {
            ++i;
        }
    }
    return result;
}

}  // namespace reelvane::accompaniment
