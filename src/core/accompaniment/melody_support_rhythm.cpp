// Recognisers of short triplets, repeated notes and plain eighths, and the reel's duplets.
#include "core/accompaniment/melody_support_rhythm.h"

#include "core/foundation/json.h"

#include <cmath>
#include <string_view>

namespace reelvane::accompaniment {

using nlohmann::ordered_json;

namespace {

constexpr double kEpsilon = 0.001;

bool near(double a, double b) { return std::abs(a - b) <= kEpsilon; }

double onset(const ordered_json& note) { return json::getNumber(note, "o"); }
double length(const ordered_json& note) { return json::getNumber(note, "d"); }

// The member, or nullptr when it is absent or null.
const ordered_json* present(const ordered_json& note, std::string_view key) {
    const ordered_json* value = json::find(note, key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

// The pitch list; nullptr when there is none.
const ordered_json* pitchList(const ordered_json& note) {
    const ordered_json* pitches = present(note, "p");
    return pitches != nullptr && pitches->is_array() ? pitches : nullptr;
}

// The single pitch of a note with exactly one; none otherwise.
std::optional<int> singlePitch(const ordered_json& note) {
    const ordered_json* pitches = pitchList(note);
    if (pitches == nullptr || pitches->size() != 1 || !(*pitches)[0].is_number()) {
        return std::nullopt;
    }
    return static_cast<int>(std::trunc((*pitches)[0].get<double>()));
}

bool isPlain(const ordered_json& note) {
    const ordered_json* kind = present(note, "k");
    if (kind == nullptr || !kind->is_string() || kind->get_ref<const std::string&>() != "n") {
        return false;
    }
    const ordered_json* grace = present(note, "g");
    if (grace != nullptr && grace->is_boolean() && grace->get<bool>()) return false;
    if (present(note, "t") != nullptr) return false;
    return singlePitch(note).has_value();
}

}  // namespace

std::optional<double> MelodySupportRhythm::shortTripletDurationAt(
    std::span<const ordered_json> notes, std::size_t start) {
    if (start + 2 >= notes.size()) return std::nullopt;
    const ordered_json* triplet = present(notes[start], "triplet");
    if (triplet == nullptr) return std::nullopt;
    const double first = length(notes[start]);
    if (!(first > kEpsilon && first <= shortTripletLimit)) return std::nullopt;
    double end = onset(notes[start]);
    for (std::size_t i = start; i < start + 3; ++i) {
        const ordered_json& note = notes[i];
        const ordered_json* id = present(note, "triplet");
        if (id == nullptr || *id != *triplet || !isPlain(note)) return std::nullopt;
        const double noteOnset = onset(note);
        const double noteLength = length(note);
        if (!near(noteOnset, end) || !near(noteLength, first)) return std::nullopt;
        end = noteOnset + noteLength;
    }
    return end - onset(notes[start]);
}

std::optional<MelodySupportRhythm::RepeatedRun> MelodySupportRhythm::repeatedPitchWithin(
    std::span<const ordered_json> notes, std::size_t start, double window) {
    if (start >= notes.size()) return std::nullopt;
    const std::optional<int> pitch = singlePitch(notes[start]);
    if (!pitch) return std::nullopt;
    const double first = onset(notes[start]);
    double end = first;
    int count = 0;
    for (std::size_t i = start; i < notes.size(); ++i) {
        const ordered_json& note = notes[i];
        if (!isPlain(note) || singlePitch(note) != pitch) break;
        const double noteOnset = onset(note);
        const double noteLength = length(note);
        if (!(noteLength > kEpsilon) || !near(noteOnset, end)) break;
        if (noteOnset + noteLength > first + window + kEpsilon) break;
        end = noteOnset + noteLength;
        ++count;
    }
    if (count < 2) return std::nullopt;
    return RepeatedRun{count, end - first};
}

std::optional<std::array<int, 4>> MelodySupportRhythm::plainEighthsAt(
    std::span<const ordered_json> notes, std::size_t start) {
    if (notes.size() < start + 4) return std::nullopt;
    const double first = onset(notes[start]);
    std::array<int, 4> pitches{};
    for (std::size_t i = 0; i < 4; ++i) {
        const ordered_json& note = notes[start + i];
        if (!isPlain(note) || present(note, "triplet") != nullptr) return std::nullopt;
        if (!near(length(note), 0.5) || !near(onset(note), first + 0.5 * static_cast<double>(i))) {
            return std::nullopt;
        }
        pitches[i] = *singlePitch(note);
    }
    return pitches;
}

std::vector<std::optional<ordered_json>> MelodySupportRhythm::reelLeadDuplets(
    std::span<const ordered_json> notes) {
    std::vector<std::optional<ordered_json>> result(notes.begin(), notes.end());
    std::size_t i = 0;
    while (i + 2 < notes.size()) {
        const std::optional<double> span = shortTripletDurationAt(notes, i);
        const std::optional<int> pitch = singlePitch(notes[i]);
        if (span && pitch && singlePitch(notes[i + 1]) == pitch &&
            singlePitch(notes[i + 2]) == pitch) {
            const double half = *span / 2.0;
            ordered_json first = notes[i];
            first["d"] = half;
            first["reel_duplet"] = true;
            ordered_json second = notes[i + 2];
            second["o"] = onset(notes[i]) + half;
            second["d"] = half;
            second["reel_duplet"] = true;
            result[i] = std::move(first);
            result[i + 1] = std::nullopt;
            result[i + 2] = std::move(second);
            i += 3;
        } else {
            ++i;
        }
    }
    return result;
}

}  // namespace reelvane::accompaniment
