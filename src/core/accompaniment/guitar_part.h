// The strummed guitar of one played repeat: strum patterns placed on the tune's chords, shaped
// by the ensemble texture, written as chord-sample or fretted runtime notes.
#pragma once

#include "core/arrangement/runtime_note.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace reelvane::arrangement {
class TexturePlan;
}

namespace reelvane::accompaniment {

class GuitarStrokeRecord;

/// Everything one repeat's guitar depends on. Positions in the maps are tune quarters; the
/// notes come out in set quarters (tune quarter + `setOffset`).
struct GuitarPartInputs {
    /// The guitar map's "bar_grid"; null, absent or empty means one bar over the whole tune.
    const nlohmann::ordered_json* barGrid = nullptr;
    /// Quarter notes per minute of the entry, rounded.
    int tempo = 120;
    /// Told about every stroke that plays, before its notes are made; may be empty.
    std::function<void(const GuitarStrokeRecord&)> strokeCallback = {};
    /// The tune's ABC key.
    QString keyText = {};
    int meterDenominator = 4;
    int meterNumerator = 4;
    /// The tune's length in quarters.
    double duration = 0.0;
    double setOffset = 0.0;
    /// Varies runs of bars on one chord and marks chord changes; only with built-in samples.
    bool phraseStrumming = false;
    /// The dance name.
    QString rhythm = {};
    set_builder::AccompanimentRichness richness = set_builder::AccompanimentRichness::session;
    /// The built-in SoundFont with its guitar chord samples is in use.
    bool builtInSamples = false;
    std::int64_t seed = 0;
    /// The entry's stable id, ":" and the repeat number.
    QString entryKey = {};
    /// The guitar's dynamics are soft.
    bool soft = false;
    /// The tune's playback map.
    const nlohmann::ordered_json* source = nullptr;
    /// The note maps of the tune's guitar part, or null.
    const nlohmann::ordered_json* guitarPartNotes = nullptr;
    /// The repeat's texture spans.
    const arrangement::TexturePlan* texturePlan = nullptr;
};

/// The notes of one repeat's guitar, serials counted from 0 in creation order, and how many
/// serials they used (a stroke left out by the phrase variation uses one without a note).
struct GuitarPartResult {
    std::int64_t serialCount = 0;
    std::vector<arrangement::RuntimeNote> notes;
};

/// Writes the guitar of one played repeat. Without harmony frames the part is empty. Output
/// programs: 24 down-stroke chord sample, 25 up-stroke chord sample, 126 colour tone, 26 a
/// fretted string with built-in samples, none otherwise. TypeError for a map value of the wrong
/// kind; FormatException for a bar whose length is not finite; ArgumentError when `source` or
/// `texturePlan` is missing. A key text that is not a key only leaves the stroke records
/// without a scale.
GuitarPartResult makeGuitar(const GuitarPartInputs& inputs);

}  // namespace reelvane::accompaniment
