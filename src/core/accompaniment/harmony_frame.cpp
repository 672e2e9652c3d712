// Harmony frames read from the harmony block or derived from the guitar part.
#include "core/accompaniment/harmony_frame.h"

#include "core/accompaniment/map_numbers.h"
#include "core/audio/pitch_class.h"
#include "core/foundation/json.h"

#include <algorithm>
#include <ostream>

namespace reelvane::accompaniment {
namespace {

using audio::pitchClass;
using nlohmann::ordered_json;

// The member when present and not null, checked to be of the kind the caller reads.
const ordered_json* member(const ordered_json& object, const char* key) {
    const ordered_json* value = json::find(object, key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

// Returns nullptr as soon as a level is absent or null, while a level of the wrong kind raises. An
// events list that is present but empty is returned as it is, and harmonyFrames treats it like a
// missing one.
const ordered_json* harmonyEvents(const ordered_json& source) {
    const ordered_json* runtime = member(source, "runtime");
    if (runtime == nullptr) return nullptr;
    const ordered_json* harmony = member(json::asObject(*runtime, "runtime"), "harmony");
    if (harmony == nullptr) return nullptr;
    const ordered_json* events = member(json::asObject(*harmony, "harmony"), "events");
    return events == nullptr ? nullptr : &json::asArray(*events, "events");
}

// The root is read from its own member and is not added to the classes, so a frame's class list
// may lack its root.
HarmonyFrame eventFrame(const ordered_json& event) {
    json::asObject(event, "harmony event");
    std::vector<int> classes;
    for (const ordered_json& value :
         json::asArray(json::at(event, "pitchClasses"), "pitchClasses")) {
        classes.push_back(pitchClass(wholeNumber(value, "pitchClasses")));
    }
    return HarmonyFrame(
        json::getNumber(event, "startQuarter"), json::getNumber(event, "endQuarter"),
        pitchClass(wholeNumber(json::at(event, "rootPitchClass"), "rootPitchClass")),
        std::move(classes));
}

// Sorts the notes by onset first, because each chord's end is read from its successor in that
// order. Pitchless notes stay in the sorted list for the same reason.
std::vector<HarmonyFrame> partFrames(const ordered_json& notes, double duration) {
    struct Onset {
        double onset;
        const ordered_json* note;
    };
    // The entries point into the caller's JSON, which has to stay unchanged while the frames are
    // built.
    std::vector<Onset> sorted;
    for (const ordered_json& note : json::asArray(notes, "guitar part")) {
        sorted.push_back({json::getNumber(json::asObject(note, "guitar note"), "o"), &note});
    }
    // Notes with equal onsets keep their written order; the earlier one then gets a frame of zero
    // length.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Onset& a, const Onset& b) { return a.onset < b.onset; });
    std::vector<HarmonyFrame> frames;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const ordered_json* pitches = member(*sorted[i].note, "p");
        if (pitches == nullptr || json::asArray(*pitches, "p").empty()) continue;
        std::vector<int> classes;
        for (const ordered_json& pitch : *pitches) {
            const int value = pitchClass(wholeNumber(pitch, "p"));
            if (std::find(classes.begin(), classes.end(), value) == classes.end()) {
                classes.push_back(value);
            }
        }
        // With chords at 0 and 2 and a duration of 8, the frames span 0..2 and 2..8.
        const double end = i + 1 < sorted.size() ? sorted[i + 1].onset : duration;
        // The root is the first pitch as written, which need not be the lowest one.
        const int root = pitchClass(wholeNumber(pitches->front(), "p"));
        frames.emplace_back(sorted[i].onset, end, root, std::move(classes));
    }
    return frames;
}

}  // namespace

// A G major frame prints as HarmonyFrame(0..4 root 7 classes 7 11 2).
std::ostream& operator<<(std::ostream& out, const HarmonyFrame& frame) {
    out << "HarmonyFrame(" << frame.start() << ".." << frame.end() << " root " << frame.root()
        << " classes";
    for (const int value : frame.classes()) out << ' ' << value;
    return out << ')';
}

std::vector<HarmonyFrame> harmonyFrames(const ordered_json& source,
                                        const ordered_json& guitarPartNotes, double duration) {
    std::vector<HarmonyFrame> frames;
    if (const ordered_json* events = harmonyEvents(source)) {
        for (const ordered_json& event : *events) frames.push_back(eventFrame(event));
    }
    // The two sources are never mixed: a single harmony event is enough to leave the guitar part
    // unread.
    if (!frames.empty()) return frames;
    if (guitarPartNotes.is_null()) return frames;
    return partFrames(guitarPartNotes, duration);
}

}  // namespace reelvane::accompaniment
