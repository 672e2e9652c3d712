// The piano's accompaniment of one played pass of a set entry: a two-key left hand in the bass
// octave and short voice-led right-hand figures, thinned by the texture plan.
#pragma once

#include "core/arrangement/runtime_note.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace reelvane::arrangement {
class TexturePlan;
}

namespace reelvane::accompaniment {

class PianoGuitarAvoidance;

/// What the piano part of one pass reads, from the tune's playback map (its style block), the
/// set and the pipeline. The referenced values must outlive the call.
struct PianoPartInputs {
    /// The style block's "bar_grid", or nullptr without one.
    const nlohmann::ordered_json* barGrid = nullptr;
    /// The style block's "beat_strengths", or nullptr when absent.
    const nlohmann::ordered_json* beatStrengths = nullptr;
    set_builder::PianoDynamics dynamics = set_builder::PianoDynamics::normal;
    /// The style block's "harmony_exact" is true: frames keep their written times.
    bool exact = false;
    std::int64_t serialStart = 0;
    /// The guitar avoidance of the pass when the set plays the guitar, else nullptr.
    const PianoGuitarAvoidance* avoidance = nullptr;
    double barLength = 4.0;
    double barOrigin = 0.0;
    /// The tune's duration in quarters.
    double end = 0.0;
    /// Arrangement quarter minus tune quarter for this pass.
    double offset = 0.0;
    /// The piano leads the melody and the whistle part has notes with keys.
    bool rightHandSilenced = false;
    /// Note maps of the whistle part "78" (empty when absent).
    std::span<const nlohmann::ordered_json> melody = {};
    int denominator = 4;
    int numerator = 4;
    /// 1-based pass number.
    int repeat = 1;
    QString rhythm = {};
    set_builder::AccompanimentRichness richness = set_builder::AccompanimentRichness::session;
    std::int64_t seed = 0;
    /// Note maps of the piano part "0".
    std::span<const nlohmann::ordered_json> pianoPart = {};
    /// The pass's texture plan; required.
    const arrangement::TexturePlan* texturePlan = nullptr;
    /// 1-based number of the set entry.
    int entry = 1;
};

/// The pulse of the piano in quarters for a dance family, meter and bar length.
double pianoPulse(const QString& family, int numerator, int denominator, double barLength);

/// The piano (program 0) notes of one pass, sorted by start then serial, serials running from
/// `serialStart` without gaps; companions go to program 100. Thinned against the guitar when
/// `avoidance` is given. No notes without bass notes in the piano part. FormatException for a
/// bar length that is not a positive finite number or a bass note without keys; TypeError for
/// a malformed note map or bar entry.
std::vector<arrangement::RuntimeNote> makePiano(const PianoPartInputs& inputs);

}  // namespace reelvane::accompaniment
