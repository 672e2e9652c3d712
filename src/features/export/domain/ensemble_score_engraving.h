// The staff notation of the ensemble score: a small engraver with fixed rules that turns the
// staves of one system into a display list. Coordinates are points with the origin at the
// bottom-left corner of the system's staff area and y pointing up; the painter flips them.
//
// Each note sits in proportion to its time in the measure and is drawn as long as the gap to
// the next attack, snapped to the nearest note value. Stems follow the mean pitch, eighths and
// shorter are beamed within a beat, and accidentals are remembered per measure.
#pragma once

#include "features/export/domain/ensemble_score_notes.h"
#include "features/export/domain/pdf_display_list.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace reelvane::exports {

/// What is drawn at one moment of one part in one measure.
struct NotationAttack {
    double start = 0.0;
    double duration = 0.0;
    /// Distinct MIDI keys, ascending.
    std::vector<int> pitches;
    int program = 0;
    /// A note of it began in an earlier measure.
    bool tiedIn = false;
    /// A note of it lasts into a later measure.
    bool tiedOut = false;
    friend bool operator==(const NotationAttack&, const NotationAttack&) = default;
};

/// What a drawn attack leaves for its beam.
struct PdfStem {
    double x = 0.0;
    /// The note-head end.
    double baseY = 0.0;
    /// The free end.
    double tipY = 0.0;
    /// Flags or beams, 0 to 3.
    int beams = 0;
    bool up = true;
    friend bool operator==(const PdfStem&, const PdfStem&) = default;
};

/// The drawn note value (4 whole … 0.125 thirty-second) and whether it is dotted.
struct NoteValue {
    double value = 1.0;
    bool dotted = false;
    friend bool operator==(const NoteValue&, const NoteValue&) = default;
};

/// A spelled pitch: alteration, diatonic number (7 × octave + step; middle C is 28) and step
/// (0 C … 6 B).
struct SpelledPitch {
    int alter = 0;
    int diatonic = 0;
    int step = 0;
    friend bool operator==(const SpelledPitch&, const SpelledPitch&) = default;
};

/// The staff system's geometry.
namespace staff {
/// The staff area's width: the content width of an A4 page less the names' gutter.
inline constexpr double kWidth = 439.27559055118104;
inline constexpr double kMeasureWidth = kWidth / 4;
inline constexpr double kPartHeight = 76.0;
/// H = 76 × parts + 40.
inline double systemHeight(std::size_t parts) { return kPartHeight * static_cast<double>(parts) + 40.0; }
/// The top line of part p, y-up in a staff area of height `height`.
inline double topLine(double height, std::size_t part) {
    return height - 50.0 - kPartHeight * static_cast<double>(part);
}
}  // namespace staff

/// Draws one system's staves: staff and bar lines, key signatures and every part's attacks in
/// every measure. `key` and `meter` are the section's.
void paintStaves(PdfDisplayList& list, const QString& key, const std::vector<PdfMeasure>& measures,
                 const QString& meter, const std::vector<PdfNote>& notes,
                 const std::vector<PdfPart>& parts, double height, double width);

namespace detail {

/// The part's attacks in one measure: its notes grouped into chords (within 0.14 quarters on
/// a guitar staff, 0.045 elsewhere), each lasting to the next attack.
std::vector<NotationAttack> partAttacks(const std::vector<PdfNote>& notes, const PdfPart& part,
                                        const PdfMeasure& measure);

/// Runs of two or more beamable attacks (an eighth or shorter) within one beat (a dotted
/// quarter in 3/8, 6/8, 9/8 and 12/8, else a quarter), as attack indices.
std::vector<std::vector<int>> beamGroups(const std::vector<NotationAttack>& attacks,
                                         const QString& meter, double measureStart);

/// The nearest note value of a duration in quarters; on a tie the longer.
NoteValue durationValue(double duration);

/// Sharps (positive) or flats (negative) of a key text; modes count from their relative
/// major, any unknown mode as major, a key without a tonic letter as none.
int keySignature(const QString& key);

/// The key signature's alteration of a step (0 C … 6 B).
int keyAlter(int step, int count);

/// The spelling of a MIDI key in a key signature: the key's own alteration first, then a
/// natural, then any, the lower step and alteration winning a tie.
SpelledPitch spellPitch(int midi, int count);

/// Draws |count| sharps or flats at their usual places on a "treble" or "bass" staff.
void drawKeySignature(PdfDisplayList& list, const QString& clef, int count, double staffTop);

/// Draws one attack at `x` (heads, accidentals against `barAccidentals` which it updates,
/// ledger lines, dots, ties, and its stem and flags unless beamed) and returns its stem.
/// Without `stemUp` the attack picks its own direction.
PdfStem drawAttack(PdfDisplayList& list, const NotationAttack& attack, const PdfPart& part,
                   int keyCount, std::map<int, int>& barAccidentals, bool beamed, double x,
                   double staffTop, std::optional<bool> stemUp);

void drawStem(PdfDisplayList& list, const PdfStem& stem, bool beamed);
/// The beam of a group, its stems, and the secondary beams and stubs of shorter values.
void drawBeam(PdfDisplayList& list, const std::vector<PdfStem>& stems);

/// A sharp (alter ≥ 1), flat (< 0) or natural (0) centred at (x, y).
void drawAccidental(PdfDisplayList& list, int alter, double x, double y);
void drawSharp(PdfDisplayList& list, double x, double y);

}  // namespace detail

}  // namespace reelvane::exports
