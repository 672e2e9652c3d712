// The part of a melody instrument that supports the lead: the melody, re-registered, simplified
// and quieter, wherever the texture plan makes the instrument a melody support.
#pragma once

#include "core/arrangement/runtime_note.h"
#include "core/arrangement/texture_plan.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace reelvane::accompaniment {

/// One phrase of a stretch of spans in which a program supports the melody.
struct SupportPhrase {
    /// End of the phrase's last span, set quarter.
    double end = 0.0;
    /// The first phrase of its stretch.
    bool entering = false;
    /// The phrase's first span; points into the list the phrases were made from.
    const arrangement::TextureEvent* first = nullptr;
    /// Start of the first span after the stretch; none when the stretch runs to the end.
    std::optional<double> releaseAt;
};

/// The support phrases of a program over a repeat's spans, in time order: each stretch of
/// consecutive spans that name the program as a melody support, cut where the phrase changes.
std::vector<SupportPhrase> supportPhrases(std::span<const arrangement::TextureEvent> spans,
                                          int program);

/// The whole-octave shift (-24, -12, 0, 12 or 24) that best fits the pitches into the register
/// `lowest`..`highest` around `centre`: each semitone outside costs 20, plus the distance of
/// the mean from the centre. The first of equal costs wins; 0 for no pitches.
int phraseOctaveShift(std::span<const int> pitches, int centre, int highest, int lowest);

/// The support notes of `program` for one played repeat, and the next free serial.
///
/// `styleBlock` is the runtime block of the set's guitar style (bar grid and meter), `parts`
/// its parts map (only the melody part "78" is read), `source` the entry's playback map,
/// `plan` the repeat's texture plan and `offset` the set quarter of the tune's quarter 0.
/// Every note takes one serial per melody note map it stands for. Raises TypeError for a
/// malformed note map or block and FormatException for a key text that names no key.
std::pair<std::int64_t, std::vector<arrangement::RuntimeNote>> makeMelodySupport(
    std::int64_t serial, const nlohmann::ordered_json& styleBlock,
    const nlohmann::ordered_json& parts, int program, const nlohmann::ordered_json& source,
    const arrangement::TexturePlan& plan, double offset);

}  // namespace reelvane::accompaniment
