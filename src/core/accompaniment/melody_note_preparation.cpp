// Key, chord, scale neighbours and companions of a melody note.
#include "core/accompaniment/melody_note_preparation.h"

#include "core/accompaniment/map_numbers.h"
#include "core/accompaniment/quarter_tolerance.h"
#include "core/audio/harmony_key.h"
#include "core/audio/harmony_mode.h"
#include "core/audio/pitch_class.h"
#include "core/foundation/json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace reelvane::accompaniment {

using arrangement::RuntimeNote;
using audio::pitchClass;
using nlohmann::ordered_json;

namespace {

// Listed low to high, which is also the order in which prepareMelodyFields offers them as
// companions.
constexpr std::array<int, 4> kOpenStrings{55, 62, 69, 76};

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
    // Bit n stands for class n, so octaves and repeats merge: pitches 60, 64, 67 and 72 set bits
    // 0, 4 and 7, which is 145.
    unsigned mask = 0;
    for (const ordered_json& value : json::asArray(values, what)) {
        mask |= 1U << pitchClass(wholeNumber(value, what));
    }
    return mask;
}

}  // namespace

// A "key" text decides both tonic and mode, and the ending block is consulted only without one.
// There, a missing tonic counts as 0, and a missing or unknown mode name leaves major in place.
MelodyNoteContext::MelodyNoteContext(const ordered_json& styleBlock, const ordered_json& source) {
    const ordered_json* runtime = optionalObject(&source, "runtime");
    audio::HarmonyMode mode = audio::HarmonyMode::major;
    if (const std::optional<QString> key = json::optText(source, "key")) {
        const audio::HarmonyKey harmonyKey = audio::HarmonyKey::fromAbc(*key);
        tonic_ = harmonyKey.tonic();
        mode = harmonyKey.mode();
    } else if (const ordered_json* ending = optionalObject(runtime, "ending")) {
        tonic_ = pitchClass(optionalWholeNumber(*ending, "tonic_pitch_class").value_or(0));
        if (const std::optional<QString> name = json::optText(*ending, "mode")) {
            for (const audio::HarmonyMode candidate : audio::HarmonyMode::values()) {
                if (candidate.name() == *name) {
                    mode = candidate;
                    break;
                }
            }
        }
    }
    // This has to follow the key reading above, since both the tonic and the mode shape the mask.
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
            // Only entries of kind "c" are taken as chords; an entry without a kind is skipped
            // too.
            if (kind != "c") continue;
            const double onset = json::getNumber(note, "o");
            pianoChords_.push_back(
                {onset, onset + json::getNumber(note, "d"), classMask(json::at(note, "p"), "p")});
        }
    }
}

// The first span that covers the position settles the search in its list. If that span has no
// classes, later spans of the same list are not tried and the next source takes over.
unsigned MelodyNoteContext::chordMaskAt(double position) const {
    for (const Chord& chord : harmony_) {
        // Both bounds are shifted down by the tolerance, so a boundary belongs to the chord that
        // starts there: with spans 0..2 and 2..4, position 2 takes the second.
        if (chord.start - kQuarterEpsilon <= position && position < chord.end - kQuarterEpsilon) {
            if (chord.mask != 0) return chord.mask;
            break;
        }
    }
    for (const Chord& chord : pianoChords_) {
        // Here the end is widened instead, so a chord still counts at the moment it stops. Where
        // two chords meet, the one listed first wins.
        if (chord.start - kQuarterEpsilon <= position && position < chord.end + kQuarterEpsilon) {
            if (chord.mask != 0) return chord.mask;
            break;
        }
    }
    // The fallback is never empty: tonic 7 gives classes 7 and 2. The shift needs a tonic within
    // 0..11.
    return (1U << tonic_) | (1U << pitchClass(tonic_ + 7));
}

// The first pitch alone is taken as the melody; further pitches of the note do not affect the
// companions or neighbours.
void prepareMelodyFields(RuntimeNote::Fields& fields, const MelodyNoteContext& context,
                         double position) {
    if (fields.pitches.empty()) return;
    const int melody = fields.pitches.front();
    const unsigned chord = context.chordMaskAt(position);
    const unsigned scale = context.scaleMask();

    // Fiddle companions: qualifying open strings first, then chord tones in reach; only the
    // first two count.
    std::array<int, 2> fiddle{};
    std::size_t fiddleCount = 0;
    for (const int string : kOpenStrings) {
        if (string == melody || fiddleCount == 2) continue;
        const int distance = std::abs(string - melody);
        // An open string may also qualify through the scale, and it may lie up to 19 semitones
        // away. For melody 71 over G major, 55 (16 away) and 62 (9 away) fill both places, so 69
        // and 76 are passed over.
        if ((inMask(chord, string) || inMask(scale, string)) && distance >= 3 && distance <= 19) {
            fiddle[fiddleCount++] = string;
        }
    }
    // Runs only while a place is left. These pitches must be chord tones within an octave, and the
    // lowest ones are tried first.
    for (int pitch = 55; pitch <= 76 && fiddleCount < 2; ++pitch) {
        const int distance = std::abs(pitch - melody);
        if (pitch != melody && inMask(chord, pitch) && distance >= 3 && distance <= 12) {
            fiddle[fiddleCount++] = pitch;
        }
    }

    // Concertina companions: the two chord tones in reach nearest a fourth below the melody,
    // the lower first of two at the same distance (ascending order, strictly nearer replaces).
    std::array<int, 2> concertina{};
    std::size_t concertinaCount = 0;
    // Distance from the pitch 5 semitones under the melody; a smaller value is a better companion.
    const auto nearness = [melody](int pitch) { return std::abs(pitch - (melody - 5)); };
    for (int pitch = 48; pitch <= 79; ++pitch) {
        const int distance = std::abs(pitch - melody);
        if (pitch == melody || !inMask(chord, pitch) || distance < 3 || distance > 12) continue;
        // From two entries on, concertina[0] is the nearer one, and the branches below depend on
        // that order. Melody 72 over C major aims at 67: 60 comes first, 64 is nearer and swaps
        // ahead, then 67 pushes 64 to second place and 60 out, which leaves 67 and 64.
        if (concertinaCount < 2) {
            concertina[concertinaCount++] = pitch;
            if (concertinaCount == 2 && nearness(concertina[1]) < nearness(concertina[0])) {
                std::swap(concertina[0], concertina[1]);
            }
        } else if (nearness(pitch) < nearness(concertina[0])) {
            // The former best has to move down before it is overwritten, or it would be lost as
            // second choice.
            concertina[1] = concertina[0];
            concertina[0] = pitch;
        } else if (nearness(pitch) < nearness(concertina[1])) {
            concertina[1] = pitch;
        }
    }

    // The walk stops at the edge of the MIDI range even if no scale note was met. In C major,
    // melody 64 gives 65 above and 62 below.
    int upper = melody + 1;
    while (upper > 0 && upper < 127 && !inMask(scale, upper)) ++upper;
    int lower = melody - 1;
    while (lower > 0 && lower < 127 && !inMask(scale, lower)) --lower;

    std::vector<int> classes;
    for (int pitchClassValue = 0; pitchClassValue < 12; ++pitchClassValue) {
        if (((chord >> pitchClassValue) & 1U) != 0) classes.push_back(pitchClassValue);
    }

    // Melody 127 starts the upward walk at 128 and melody 0 the downward one at -1; neither loop
    // runs then, and the clamp brings the values back to 127 and 0.
    fields.upper = std::clamp(upper, 0, 127);
    fields.lower = std::clamp(lower, 0, 127);
    fields.fiddlePrimary = fiddleCount > 0 ? std::optional<int>(fiddle[0]) : std::nullopt;
    fields.fiddleSecondary = fiddleCount > 1 ? std::optional<int>(fiddle[1]) : std::nullopt;
    // Takes just the nearest companion, while concertinaThree takes up to two; without a chord
    // tone in reach both end up empty.
    fields.concertinaTwo.assign(concertina.begin(),
                                concertina.begin() + std::min<std::size_t>(1, concertinaCount));
    fields.concertinaThree.assign(concertina.begin(), concertina.begin() + concertinaCount);
    fields.harmonyPitchClasses = std::move(classes);
    fields.tonicPitchClass = context.tonic();
    fields.rhythm = context.rhythm();
}

RuntimeNote prepareMelodyNote(const RuntimeNote& note, const MelodyNoteContext& context,
                              double position) {
    if (note.pitches().empty()) return note;
    // The work is done on a copy, so the caller's note keeps its old fields.
    RuntimeNote::Fields fields = note.fields();
    prepareMelodyFields(fields, context, position);
    return RuntimeNote(std::move(fields));
}

RuntimeNote prepareMelodyNote(const RuntimeNote& note, const ordered_json& styleBlock,
                              const ordered_json& source, double position) {
    // Returning before the context is built spares a rest the reading of both blocks, and with it
    // the errors that reading can raise.
    if (note.pitches().empty()) return note;
    return prepareMelodyNote(note, MelodyNoteContext(styleBlock, source), position);
}

}  // namespace reelvane::accompaniment
