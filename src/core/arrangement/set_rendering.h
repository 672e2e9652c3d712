// Every program of a laid-out set performed, then passed through the arrangement passes that
// need more than one note or more than one program.
#pragma once

#include "core/accompaniment/accordion_chord_support.h"
#include "core/accompaniment/guitar_stroke_record.h"
#include "core/arrangement/rendered_note.h"
#include "core/arrangement/runtime_note.h"
#include "core/arrangement/set_layout.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace reelvane::audio {
class TempoMap;
}

namespace reelvane::arrangement::detail {

/// The performed set: every program's rendered notes, and what the MIDI conversion reads
/// besides them.
struct SetRendering {
    /// One list per program of the layout's programs.
    std::map<int, std::vector<RenderedNote>> notes;
    /// The score start quarter of each accordion chord-support note, by its serial (only the
    /// chords whose diagnostics give it as a number with a fraction part).
    std::map<std::int64_t, double> accordionSupportStarts;
    /// The guitar's chord record under each guitar note whose anchor is that chord's start;
    /// only under chord capture.
    std::map<std::int64_t, accompaniment::GuitarStrokeRecord> guitarChordsBySerial;
};

/// Renders every program of the layout in order and applies the arrangement passes. The
/// layout's touch plan (when there is one) is advanced by the rendering.
SetRendering renderSet(SetLayout& layout, const ArrangementOptions& options);

/// Whether a program's rendering applies the per-instrument attack offsets: the calibration
/// is allowed, and neither a calibrated accordion nor a full-attack fiddle measures its own.
bool attackCalibrationFor(int program, const set_builder::TradSet& set,
                          bool sampleCalibrationEnabled, bool accordionCalibration);

/// The piano's held chords and right-hand lines: a note with a chord sustain end lasts to it;
/// a right-hand melody note meeting the next one (within 0.01 quarter) ends 55 ms after its
/// start, or 8 ms before it when the two share a pitch. Never shorter than 0.025 quarter.
std::vector<RenderedNote> applyPianoEnds(const std::vector<RenderedNote>& rendered,
                                         const std::vector<RuntimeNote>& runtime,
                                         const audio::TempoMap& tempoMap);

/// Notes ringing past the final chord's start keep only the chord's pitch classes; their other
/// pitches stop at the chord (or are dropped when they start on it). The final chord's own
/// notes are left alone.
std::vector<RenderedNote> trimAtEnding(const std::vector<RenderedNote>& rendered,
                                       const std::vector<RuntimeNote>& runtime, double endingStart,
                                       const std::set<int>& pitchClasses);

/// A supporting instrument's velocity under its mix dynamics; the guitar keeps strong strums
/// at 85 or more and the others at 84 or less.
std::vector<RenderedNote> applyInstrumentDynamics(
    const std::vector<RenderedNote>& rendered, int program,
    set_builder::InstrumentDynamics dynamics,
    const std::unordered_map<std::int64_t, bool>& strongStrumBySerial);

}  // namespace reelvane::arrangement::detail
