// The notes and staves of the ensemble score: what each instrument of an arranged take plays,
// moved from the performance onto the score of the set played once, and the staff parts that
// show them.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/arrangement/pc_arrangement.h"

namespace reelvane::set_builder {
class TradSet;
}
namespace reelvane::score {
class ScoreDocument;
struct ScorePitch;
class ScoreSourcesByPath;
}  // namespace reelvane::score

namespace reelvane::exports {

/// How the tune (moved to the set's key, where it is) writes a note: its letter (0 C … 6 B) and
/// the alteration in semitones its sign or the key gives the letter.
struct PdfSpelling {
    int step = 0;
    int alter = 0;
    friend bool operator==(const PdfSpelling&, const PdfSpelling&) = default;
};

/// A grace note written before a note: its MIDI key, whether the tune writes an accidental
/// on it (drawn small before its head), and how the tune spells it.
struct PdfGraceNote {
    int pitch = 60;
    bool accidental = false;
    std::optional<PdfSpelling> spelling = std::nullopt;
    friend bool operator==(const PdfGraceNote&, const PdfGraceNote&) = default;
};

/// A tuplet other than a plain triplet that a written note stands in ("(5", "(9"…): its
/// number through the tune, and `number` notes in the time of `time`, for `notes` notes.
struct PdfTuplet {
    std::int64_t id = 0;
    int number = 3;
    double time = 2.0;
    int notes = 3;
    friend bool operator==(const PdfTuplet&, const PdfTuplet&) = default;
};

/// One note to draw, in score quarters of the document.
struct PdfNote {
    int channel = 0;
    double end = 0.0;
    /// A note of the chord-mode B guitar's strokes.
    bool guitarB = false;
    int pitch = 60;
    /// The channel's program; 25 for an up-stroke of the B guitar, -999 for a channel the take
    /// assigns no program.
    int program = 0;
    double start = 0.0;
    /// The grace notes written before it (a single tune's melody only), in order.
    std::vector<PdfGraceNote> graceNotes = {};
    /// Its times are the tune's written ones (a tune's melody, a lead written from the score),
    /// not a performance's: it is drawn at its own values rather than read onto a grid.
    bool exact = false;
    /// The number of the triplet ("(3") the tune writes it in; its notes share it.
    std::optional<std::int64_t> triplet = std::nullopt;
    /// The other tuplet the tune writes it in.
    std::optional<PdfTuplet> tuplet = std::nullopt;
    /// How the tune spells it: a note of the tune's written events, or one a performance plays
    /// where the tune writes that pitch. Drawn so; a note without one is spelled in the key.
    std::optional<PdfSpelling> spelling = std::nullopt;
    friend bool operator==(const PdfNote&, const PdfNote&) = default;
};

/// One staff: its name, its clef ("treble", "bass", "guitar" or "percussion") and the
/// channels whose notes it shows. A "Piano RH"/"Piano LH" staff that splits by pitch keeps
/// only its hand's range.
struct PdfPart {
    QString name;
    QString clef;
    std::vector<int> channels;
    bool splitByPitch = false;
    /// Its notes are the tune's written events, not a performance: every silence between them
    /// is a written rest.
    bool written = false;
    friend bool operator==(const PdfPart&, const PdfPart&) = default;
};

/// One measure of a system: its length in quarters, the number shown above it, its start in
/// score quarters of the document, and in a tune that changes meter the meter in force in it
/// (empty: the section's meter).
struct PdfMeasure {
    double duration = 0.0;
    int number = 1;
    double start = 0.0;
    QString meter = {};
    friend bool operator==(const PdfMeasure&, const PdfMeasure&) = default;
};

/// What a score is drawn from: notes and parts.
struct EnsembleScoreNotes {
    std::vector<PdfNote> notes;
    std::vector<PdfPart> parts;
};

namespace detail {

/// A non-negative 63-bit seed from three 21-bit draws of the secure random source.
std::int64_t freshSeed();

/// Whether a playing take can stand in for a fresh arrangement: it carries one score source
/// per entry.
bool takeMatches(const std::optional<arrangement::PcArrangement>& take,
                 const set_builder::TradSet& set);

/// The set with every entry played once (tune, numbered basis, entry id, pulse override and
/// tempo multiplier kept).
set_builder::TradSet documentSet(const set_builder::TradSet& set);

/// The score sources by tune path: the take's own sources when it has any, else `loaded`
/// (entry order); a later entry of one path replaces an earlier one.
score::ScoreSourcesByPath sourceMap(
    const set_builder::TradSet& set,
    const std::vector<arrangement::PcArrangement::HarmonySource>& takeSources,
    const std::vector<arrangement::PcArrangement::HarmonySource>& loaded);

/// The score quarter of a time of the take: tempo map, then the performance timing map
/// (which takes the swing out).
double scoreQuarterAt(const arrangement::PcArrangement& take, double milliseconds);

/// Whether the guitar is drawn as root and fifth: the set plays the guitar (24) on the
/// built-in SoundFont ("reelvane.sf2", any case).
bool simplifiesGuitar(const set_builder::TradSet& set);

/// Note-ons paired with their note-offs (oldest first per channel and key) in the order of
/// the note-offs; unmatched note-offs and pairs of no length give nothing. A B-guitar stroke
/// gives its own score times and, for an up-stroke, program 25. A simplified guitar note is
/// the root and fifth from the C below middle C.
std::vector<PdfNote> pairActions(const std::vector<arrangement::MidiAction>& actions,
                                 const arrangement::PcArrangement& take,
                                 const arrangement::ChannelProgramMap& programs,
                                 bool simplifyGuitar);

/// The notes of each entry's first repeat moved onto its section (cut at the segment's end),
/// each to the place of its tune quarter there, then the ending moved after the document
/// (uncut); every other note is dropped. A document that shows a pickup the first repeat left
/// out (after the full last bar of the tune before) gets it as the first later repeat that
/// plays it plays it, cut at the first bar line.
std::vector<PdfNote> firstRepeatNotes(const std::vector<PdfNote>& notes,
                                      const arrangement::PcArrangement& take,
                                      const score::ScoreDocument& document);

/// The staves of an ensemble score: the lead (a piano gives two hands), then each
/// accompaniment program that has channels, in the set's order.
std::vector<PdfPart> parts(const set_builder::TradSet& set,
                           const arrangement::ChannelProgramMap& programs);

/// "Piano", "Button Accordion", "Guitar rhythm", "Flute", "Whistle", "Fiddle", "Bodhran", or
/// "MIDI <program>".
QString instrumentName(int program);

/// Whether a staff shows a note: its channel, and for a pitch-split piano the hand's range
/// (60 and up for the right hand, 59 and down for the left).
bool noteBelongs(const PdfNote& note, const PdfPart& part);

/// A single tune's melody: every pitch of every event on channel 0, program 0, on the one
/// staff "Melody", each note exact and marked with its event's triplet or other tuplet.
EnsembleScoreNotes melodyNotes(const score::ScoreDocument& document);

/// The lead's notes written from the score: in each section the lead plays, its performed
/// notes (quantised from a performance, ornaments and all) give way to the tune's written
/// events on the lead's channel and program, moved by the octaves the lead plays them in (the
/// nearest to its performed pitches), grace notes and all. Notes of other parts, and of the
/// ending, stay.
std::vector<PdfNote> writtenLead(const std::vector<PdfNote>& notes, const PdfPart& lead,
                                 const score::ScoreDocument& document);

/// How a written pitch is spelled: its letter and alteration.
PdfSpelling spellingOf(const score::ScorePitch& pitch);

/// The notes, each that has no spelling of its own taking the spelling of the tune's written
/// note of its pitch class that sounds at its start (a performed melody, or harmony doubling
/// it, spelled as the tune writes it).
std::vector<PdfNote> withWrittenSpellings(std::vector<PdfNote> notes,
                                          const score::ScoreDocument& document);

/// The notes with the tune's written grace notes on the `lead` notes that play the notes they
/// lead into (a pitch of the same name starting within an eighth of it), moved to the octave
/// the lead plays it in.
std::vector<PdfNote> withWrittenGraces(std::vector<PdfNote> notes, const PdfPart& lead,
                                       const score::ScoreDocument& document);

/// The notes and staves of an ensemble: the take's actions paired, moved onto the document,
/// and the set's parts; a lead other than the piano (whose hands also accompany) is written
/// from the score.
EnsembleScoreNotes ensembleNotes(const set_builder::TradSet& set,
                                 const arrangement::PcArrangement& take,
                                 const score::ScoreDocument& document);

}  // namespace detail

}  // namespace reelvane::exports
