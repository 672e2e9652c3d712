// Key, chord, scale neighbours and companions of a melody note.
#include "core/accompaniment/melody_note_preparation.h"

#include "core/audio/harmony_key.h"
#include "core/audio/harmony_mode.h"
#include "core/foundation/json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace reelvane::accompaniment {

using arrangement::RuntimeNote;
using nlohmann::ordered_json;

namespace {

constexpr double kEpsilon = 0.001;
constexpr std::array<int, 4> kOpenStrings{55, 62, 69, 76};

int pitchClass(long long value) { return static_cast<int>(((value % 12) + 12) % 12); }

bool inMask(unsigned mask, int pitch) { return ((mask >> pitchClass(pitch)) & 1U) != 0; }

// A member that is an object, or nullptr when absent or null; another kind raises TypeError.
const ordered_json* optionalObject(const ordered_json* parent, const char* key) {
    if (parent == nullptr) return nullptr;
    const ordered_json* value = json::find(*parent, key);
    if (value == nullptr || value->is_null()) return nullptr;
    return &json::asObject(*value, key);
}

const ordered_json* optionalArray(const ordered_json* parent, const char* key) {
    if (parent == nullptr) return nullptr;
    const ordered_json* value = json::find(*parent, key);
    if (value == nullptr || value->is_null()) return nullptr;
    return &json::asArray(*value, key);
}

// The classes of a list of numbers, each truncated to an integer and taken mod 12.
unsigned classMask(const ordered_json& values, const char* what) {
    unsigned mask = 0;
    for (const ordered_json& value : json::asArray(values, what)) {
        mask |= 1U << pitchClass(static_cast<long long>(std::trunc(json::asNumber(value, what))));
    }
    return mask;
}

}  // namespace

MelodyNoteContext::MelodyNoteContext(const ordered_json& styleBlock, const ordered_json& source) {
    const ordered_json* runtime = optionalObject(&source, "runtime");
    audio::HarmonyMode mode = audio::HarmonyMode::major;
    if (const std::optional<QString> key = json::optText(source, "key")) {
        const audio::HarmonyKey harmonyKey = audio::HarmonyKey::fromAbc(*key);
        tonic_ = harmonyKey.tonic();
        mode = harmonyKey.mode();
    } else if (const ordered_json* ending = optionalObject(runtime, "ending")) {
        const std::optional<double> tonic = json::optNumber(*ending, "tonic_pitch_class");
        tonic_ = tonic ? pitchClass(static_cast<long long>(std::trunc(*tonic))) : 0;
        if (const std::optional<QString> name = json::optText(*ending, "mode")) {
            for (const audio::HarmonyMode candidate : audio::HarmonyMode::values()) {
                if (candidate.name() == *name) {
                    mode = candidate;
                    break;
                }
            }
        }
    }
    for (const int step : mode.scaleSteps()) scaleMask_ |= 1U << pitchClass(tonic_ + step);
    if (runtime != nullptr) rhythm_ = json::optText(*runtime, "rhythm").value_or(QString());

    if (const ordered_json* events = optionalArray(optionalObject(runtime, "harmony"), "events")) {
        harmony_.reserve(events->size());
        for (const ordered_json& event : *events) {
            harmony_.push_back({json::getNumber(event, "startQuarter"),
                                json::getNumber(event, "endQuarter"),
                                classMask(json::at(event, "pitchClasses"), "pitchClasses")});
        }
    }
    if (const ordered_json* piano = optionalArray(optionalObject(&styleBlock, "parts"), "0")) {
        for (const ordered_json& note : *piano) {
            const std::optional<std::string> kind = json::optString(note, "k");
            if (kind != "c") continue;
            const double onset = json::getNumber(note, "o");
            pianoChords_.push_back(
                {onset, onset + json::getNumber(note, "d"), classMask(json::at(note, "p"), "p")});
        }
    }
}

unsigned MelodyNoteContext::chordMaskAt(double position) const {
    for (const Chord& chord : harmony_) {
        if (chord.start - kEpsilon <= position && position < chord.end - kEpsilon) {
            if (chord.mask != 0) return chord.mask;
            break;
        }
    }
    for (const Chord& chord : pianoChords_) {
        if (chord.start - kEpsilon <= position && position < chord.end + kEpsilon) {
            if (chord.mask != 0) return chord.mask;
            break;
        }
    }
    return (1U << tonic_) | (1U << pitchClass(tonic_ + 7));
}

RuntimeNote prepareMelodyNote(const RuntimeNote& note, const MelodyNoteContext& context,
                              double position) {
    if (note.pitches().empty()) return note;
    const int melody = note.pitches().front();
    const unsigned chord = context.chordMaskAt(position);
    const unsigned scale = context.scaleMask();

    // Fiddle companions: qualifying open strings first, then chord tones in reach.
    std::vector<int> fiddle;
    for (const int string : kOpenStrings) {
        if (string == melody) continue;
        const int distance = std::abs(string - melody);
        if ((inMask(chord, string) || inMask(scale, string)) && distance >= 3 && distance <= 19) {
            fiddle.push_back(string);
        }
    }
    for (int pitch = 55; pitch <= 76 && fiddle.size() < 2; ++pitch) {
        const int distance = std::abs(pitch - melody);
        if (pitch != melody && inMask(chord, pitch) && distance >= 3 && distance <= 12) {
            fiddle.push_back(pitch);
        }
    }

    // Concertina companions: chord tones in reach, nearest a fourth below the melody first.
    std::vector<int> concertina;
    for (int pitch = 48; pitch <= 79; ++pitch) {
        const int distance = std::abs(pitch - melody);
        if (pitch != melody && inMask(chord, pitch) && distance >= 3 && distance <= 12) {
            concertina.push_back(pitch);
        }
    }
    std::stable_sort(concertina.begin(), concertina.end(), [melody](int a, int b) {
        return std::abs(a - (melody - 5)) < std::abs(b - (melody - 5));
    });

    int upper = melody + 1;
    while (upper > 0 && upper < 127 && !inMask(scale, upper)) ++upper;
    int lower = melody - 1;
    while (lower > 0 && lower < 127 && !inMask(scale, lower)) --lower;

    std::vector<int> classes;
    for (int pitchClassValue = 0; pitchClassValue < 12; ++pitchClassValue) {
        if (((chord >> pitchClassValue) & 1U) != 0) classes.push_back(pitchClassValue);
    }

    RuntimeNote::Fields fields = note.fields();
    fields.upper = std::clamp(upper, 0, 127);
    fields.lower = std::clamp(lower, 0, 127);
    fields.fiddlePrimary = fiddle.empty() ? std::nullopt : std::optional<int>(fiddle[0]);
    fields.fiddleSecondary = fiddle.size() < 2 ? std::nullopt : std::optional<int>(fiddle[1]);
    fields.concertinaTwo.assign(
        concertina.begin(), concertina.begin() + std::min<std::ptrdiff_t>(1, concertina.size()));
    fields.concertinaThree.assign(
        concertina.begin(), concertina.begin() + std::min<std::ptrdiff_t>(2, concertina.size()));
    fields.harmonyPitchClasses = std::move(classes);
    fields.tonicPitchClass = context.tonic();
    fields.rhythm = context.rhythm();
    return RuntimeNote(std::move(fields));
}

RuntimeNote prepareMelodyNote(const RuntimeNote& note, const ordered_json& styleBlock,
                              const ordered_json& source, double position) {
    if (note.pitches().empty()) return note;
    return prepareMelodyNote(note, MelodyNoteContext(styleBlock, source), position);
}

}  // namespace reelvane::accompaniment
