// The staff notation of the ensemble score: a small engraver with fixed rules that turns the
// staves of one system into display lists. Coordinates are points, x from the left of the
// system's staff area and y pointing up (the painter flips them); each staff is drawn with its
// top line at y = 0, and the layout places it as far from the next as its drawing needs.
//
// A measure is as wide as its length asks (a pickup narrower than a whole measure), and each
// note sits in proportion to its time in the measure, moved on where the note before it needs
// the room (heads, dots, flags, accidentals and ties never touch), and is drawn as long as the
// gap to the next attack: one note value where one fits, else values tied together. A note
// held over a bar line is drawn in both measures and tied. Stems follow the mean pitch, eighths
// and shorter are beamed within a beat, flags point right, and accidentals are remembered per
// measure.
#pragma once

#include "features/export/domain/ensemble_score_notes.h"
#include "features/export/domain/pdf_display_list.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::exports {

/// What is drawn at one moment of one part in one measure.
struct NotationAttack {
    double start = 0.0;
    double duration = 0.0;
    /// Distinct MIDI keys, ascending.
    std::vector<int> pitches;
    int program = 0;
    /// A note of it began in an earlier measure (notes are read on a grid of 1/24 quarter;
    /// shorter ones than about a thirty-second, ornaments of the performance, are left out).
    bool tiedIn = false;
    /// A note of it lasts into a later measure.
    bool tiedOut = false;
    /// It is a piece of a longer note, tied to the attack after it in the same measure.
    bool tieNext = false;
    /// A rest: a silence of the part inside a measure where it plays, of one rest value.
    bool rest = false;
    /// Grace notes written before it, in order: drawn small in front of it.
    std::vector<PdfGraceNote> graceNotes = {};
    /// It is one of the three notes of a triplet the tune writes (their number), drawn at its
    /// written value, three halves of its length, under the triplet's "3".
    std::optional<std::int64_t> triplet = std::nullopt;
    /// It is a note of another tuplet (a quintuplet, nonuplet…): the tune's own (its mark, a
    /// number of 0 or more), or a run of equal notes read as one (a negative number); drawn at
    /// its written value, its length times the tuplet's number over its time.
    std::optional<PdfTuplet> tuplet = std::nullopt;
    /// How the tune spells its pitches, by MIDI key, where it writes them.
    std::map<int, PdfSpelling> spellings = {};
    friend bool operator==(const NotationAttack&, const NotationAttack&) = default;
};

/// What a drawn attack leaves for its beam.
struct PdfStem {
    double x = 0.0;
    /// The note-head end.
    double baseY = 0.0;
    /// The free end.
    double tipY = 0.0;
    /// Flags or beams, 0 to 4.
    int beams = 0;
    bool up = true;
    friend bool operator==(const PdfStem&, const PdfStem&) = default;
};

/// A note head as drawn: its written pitch (diatonic number), its centre and, for a held note,
/// on which side its tie goes.
struct DrawnHead {
    int diatonic = 0;
    QPointF centre;
    bool tieBelow = true;
};

/// The drawn note value (4 whole … 0.0625 sixty-fourth) and whether it is dotted.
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
/// A whole measure's width.
inline constexpr double kMeasureWidth = kWidth / 4;
/// The usual room of a system: the first top line 50 points down, staves 76 points apart
/// (44 between one's bottom line and the next's top line), 34 points below the last.
inline constexpr double kFirstTop = 50.0;
inline constexpr double kStaffHeight = 32.0;
inline constexpr double kStaffGap = 44.0;
inline constexpr double kBottomRoom = 34.0;
/// The least room left between one staff's drawing and the next staff's (or the texts above
/// the first staff).
inline constexpr double kClearance = 6.0;
/// The room between a bar line and a change of key standing right after it (the courtesy key
/// after a system's last bar line, or a change at the start of a measure that also changes
/// meter).
inline constexpr double kKeyChangeLead = 3.0;
/// Where a staff's lines and its opening line start, left of the staff area: the clef stands on
/// the lines there, between the part's name and the key signature.
inline constexpr double kOpeningLeft = -28.0;
}  // namespace staff

/// Where a measure of a system lies across the staff area.
struct MeasureSpan {
    double left = 0.0;
    double width = 0.0;
    friend bool operator==(const MeasureSpan&, const MeasureSpan&) = default;
};

/// The measures' spans across a staff area `width` wide, as engraved scores space them: a whole
/// measure is a quarter of the width; a shorter one (a pickup, a closing measure) keeps the room
/// before its first attack and after its last and takes of the rest in proportion to its
/// length. A measure is whole when it is at least as long as the meter's measure and the
/// longest measure of the system (only the latter for a meter that names no measure). A system of four or more measures is justified: the width left over (or missing, for
/// four bars after a pickup) is shared by its measures in proportion to their lengths, so
/// that they fill the area.
/// `opening` is the room a time signature takes after the key signature.
std::vector<MeasureSpan> measureSpans(const std::vector<PdfMeasure>& measures,
                                      const QString& meter, const QString& key, double width,
                                      double opening = 0.0);
/// The same for a system that opens in a key of `keyCount` sharps or flats.
std::vector<MeasureSpan> measureSpans(const std::vector<PdfMeasure>& measures,
                                      const QString& meter, int keyCount, double width,
                                      double opening = 0.0);

/// The room before the first attack of measure `index` of a system: 10 points, and in the
/// system's first measure the key signature's `keyCount` accidentals and the `opening` too (a
/// key signature with no opening after it keeps a clef's room more before the first note).
double measureInset(std::size_t index, int keyCount, double opening = 0.0);

/// Where a system's time signature starts: after the clef and the key signature's `keyCount`
/// signs, with a gap of its own.
double timeSignatureLeft(int keyCount);

/// The room a time signature of `meter` takes after the key signature (its gap, its widest
/// number and a gap before the first note); 0 for a meter that shows none.
double timeSignatureRoom(const QString& meter);

/// The two numbers a staff shows for a meter text: its "n/d", common time ("C") as 4/4 and cut
/// time ("C|") as 2/2; none for a meter that names no measure.
std::optional<std::pair<QString, QString>> shownMeter(const QString& meter);

/// Whether two meter texts show the same time signature ("C" and "4/4" do).
bool sameMeter(const QString& a, const QString& b);

/// The x of a moment `fraction` (0 to 1) through a measure, the first attack `inset` in.
double momentX(const MeasureSpan& span, double inset, double fraction);

/// The key of one measure: the sharps (positive) or flats of the signature in effect at its
/// start, and a change of key inside it (or at its start) from `change->at` on.
struct MeasureKey {
    struct Change {
        double at = 0.0;
        int to = 0;
        friend bool operator==(const Change&, const Change&) = default;
    };
    int count = 0;
    std::optional<Change> change;
    /// The change stands in the measure's opening, right after its bar line and before the
    /// time signature the measure opens with, rather than in front of its first attack.
    bool opening = false;
    /// The signature in effect at a moment of the measure.
    int countAt(double time) const {
        return change && time >= change->at - 0.001 ? change->to : count;
    }
    friend bool operator==(const MeasureKey&, const MeasureKey&) = default;
};

/// The room a change of key from `from` to `to` signs takes: a natural for each sign of the
/// old key the new one drops, then the new signature; 0 when it shows no sign.
double keyChangeRoom(int from, int to);

/// The room a courtesy key from `from` to `to` takes after a system's last bar line, its lead
/// included; 0 when it shows no sign.
double courtesyKeyRoom(int from, int to);

/// What one part draws in one measure: its attacks, split into drawable values, their beam
/// groups, and the room each attack's drawing takes left and right of its moment (accidentals
/// and shifted heads on the left; heads, dots and flags on the right). A change of key stands
/// in front of the first attack from its moment on (`keyChangeAttack`), whose left room takes
/// it in; with no attack after it, before the bar line at the measure's end.
struct StaffMeasure {
    std::vector<NotationAttack> attacks;
    std::vector<std::vector<int>> groups;
    std::vector<double> leftRoom;
    std::vector<double> rightRoom;
    std::optional<std::size_t> keyChangeAttack;
    bool keyChangeAtEnd = false;
};

/// The part's drawing of `measure` in a key of `keyCount` sharps or flats.
StaffMeasure staffMeasure(const std::vector<PdfNote>& notes, const PdfPart& part,
                          const PdfMeasure& measure, const QString& meter, int keyCount);
/// The part's drawing of `measure` in its key, which may change inside it.
StaffMeasure staffMeasure(const std::vector<PdfNote>& notes, const PdfPart& part,
                          const PdfMeasure& measure, const QString& meter, const MeasureKey& key);

/// Where the moments of one measure stand across the staff area: every attack time of the
/// system's staves (score quarters, ascending) and its x. Times in between are interpolated.
struct MeasureColumns {
    std::vector<double> times;
    std::vector<double> xs;
    /// The x of a moment; before the first column `start`, from the measure's inset.
    double x(double time) const;
    /// The measure's start, the x of its first attack in proportion and points per quarter.
    double start = 0.0;
    double startX = 0.0;
    double scale = 0.0;
};

/// The columns of a measure shared by the staves drawn in it: each moment in proportion to its
/// time, but at least as far from an earlier attack of the same staff as both drawings need,
/// and from the bar lines as the first and last drawings need; where the span is too narrow
/// for that, the proportional part shrinks.
MeasureColumns measureColumns(const std::vector<const StaffMeasure*>& staves,
                              const PdfMeasure& measure, const MeasureSpan& span, double inset);

/// The least width a measure needs for its staves' drawings, `inset` in.
double neededWidth(const std::vector<const StaffMeasure*>& staves, const PdfMeasure& measure,
                   double inset);

/// The spans widened where a measure needs more than its span, taken from the measures with
/// room to spare (the spans stay contiguous; they end no further right than `width` unless all
/// of them together need more).
std::vector<MeasureSpan> fitSpans(std::vector<MeasureSpan> spans, const std::vector<double>& needed,
                                  double width);

/// One part's staff in one system, drawn y-up with its top line at y = 0, and how far the
/// drawing reaches above the top line and below the bottom line (0 when it stays within).
struct EngravedStaff {
    PdfDisplayList list;
    /// The rests inside measures where the part plays: each one's x (its middle) and value in
    /// quarters; the layout sets them in the music font.
    std::vector<std::pair<double, double>> rests;
    /// Where each tuplet's number goes: its middle and, y up, its bottom.
    std::vector<QPointF> tuplets;
    /// The number over each of them (3 for a triplet).
    std::vector<int> tupletNumbers;
    double above = 0.0;
    double below = 0.0;
};

/// Draws one part's staff: staff and bar lines, the key signature and the part's attacks in
/// every measure. `key` and `meter` are the section's; `spans` has one span per measure, and
/// `columns` one per measure when the system's staves share them (else the staff places its
/// own attacks), `drawn` the part's `staffMeasure` of each measure when already made. `keys`,
/// one per measure when the key changes in the section, overrides `key`: the staff opens in
/// the first measure's key and shows each change where it happens. `courtesy`, the key the
/// next system opens in, is shown after the last bar line, the staff lines running on to it.
/// `insets`, one per measure when given, is the room before each measure's first attack (the
/// layout's, which takes in a time signature a measure opens with); else `measureInset`. A
/// measure's own `meter` overrides the section's.
EngravedStaff engraveStaff(const QString& key, const std::vector<PdfMeasure>& measures,
                           const std::vector<MeasureSpan>& spans, const QString& meter,
                           const std::vector<PdfNote>& notes, const PdfPart& part,
                           double opening = 0.0,
                           const std::vector<MeasureColumns>& columns = {},
                           const std::vector<StaffMeasure>& drawn = {},
                           const std::vector<MeasureKey>& keys = {},
                           std::optional<int> courtesy = std::nullopt,
                           const std::vector<double>& insets = {});

/// Where the staves of a system go: each top line, down from the top of the system's box, and
/// the box's height.
struct StaffPlacement {
    std::vector<double> tops;
    double height = 0.0;
    friend bool operator==(const StaffPlacement&, const StaffPlacement&) = default;
};

/// Places the staves with the usual room, more where a staff's drawing would come closer than
/// `kClearance` to the next staff's, to the texts above the first staff (which end `headroom`
/// points down) or to the bottom of the box.
StaffPlacement placeStaves(const std::vector<EngravedStaff>& staves, double headroom);

namespace detail {

/// The stroke of a grace note's accidental, thinner than a note's own signs (0.7 and 0.8).
inline constexpr double kGraceAccidentalStroke = 0.65;
/// A double sharp's strokes: their width, and how far each reaches from the sign's middle.
inline constexpr double kDoubleSharpStroke = 1.0;
inline constexpr double kDoubleSharpReach = 2.5;
/// How far left of the first flat a double flat's second one stands.
inline constexpr double kDoubleFlatShift = 5.5;

/// The part's attacks in one measure: its notes grouped into chords (within 0.14 quarters on
/// a guitar staff, 0.045 elsewhere), each lasting to the next attack unless the part falls
/// silent before it: for a beat or more, or for any written value in a part written from the
/// score (a tune's own rests). Attacks are written on
/// the rhythm the part plays, beat by beat (a dotted quarter in 3/8, 6/8, 9/8 and 12/8, else a
/// quarter): the coarsest of eighths, triplets, sixteenths, triplet sixteenths and
/// thirty-seconds that holds the beat's attacks, so that swung, pushed and shortened eighths
/// are written as plain eighths while a played dotted figure or triplet stays one.
std::vector<NotationAttack> partAttacks(const std::vector<PdfNote>& notes, const PdfPart& part,
                                        const PdfMeasure& measure, const QString& meter = {});

/// What a part draws in one measure, before beaming: its attacks (`partAttacks`) and the
/// silences between them, in values that add up to the measure. A beat written as a triplet
/// holds triplet values only (a quarter's, an eighth's or a sixteenth's third), each on its
/// own place, so that every "3" holds three of its unit; a note crossing into or out of it is
/// tied at the beat. Elsewhere a note is one value or values tied together, and silences are
/// rested by beat (`restsBetween`).
/// A measure of a part written from the score whose notes there are all exact (the tune's
/// written rhythm) is read on no grid: each
/// note keeps its written place and length, drawn as one value where one draws it (plain,
/// dotted, a sixty-fourth, a triplet's at two thirds of its plain value, so that a triplet of
/// mixed values, one sharing its beat with a plain value or one in a compound meter keeps its
/// "3"), else as values tied together; its silences are rested by beat, or in a triplet's values
/// inside a triplet. Where those values do not read back as the written lengths (a
/// quintuplet's, say), the measure is read on the grid like a performance.
std::vector<NotationAttack> writtenAttacks(const std::vector<PdfNote>& notes, const PdfPart& part,
                                           const PdfMeasure& measure, const QString& meter = {});

/// Runs of two or more beamable attacks (an eighth or shorter) within one beat (a dotted
/// quarter in 3/8, 6/8, 9/8 and 12/8, else a quarter), as attack indices.
std::vector<std::vector<int>> beamGroups(const std::vector<NotationAttack>& attacks,
                                         const QString& meter, double measureStart);

/// The nearest note value of a duration in quarters; on a tie the longer. A triplet's value
/// (exactly two thirds of a plain one, a half's to a sixty-fourth's) is that plain value.
NoteValue durationValue(double duration);

/// The value an attack is drawn as: a written triplet's note its written value (plain or
/// dotted, three halves of its length), another tuplet's its written value (its length times
/// the tuplet's number over its time), any other its `durationValue`.
NoteValue attackValue(const NotationAttack& attack);

/// The rests that fill a silence from `from` to `to` inside a measure, as a musician groups
/// them by beat (a dotted quarter in 3/8, 6/8, 9/8 and 12/8, else a quarter): the part of a
/// beat up to the next beat in values that start on their own multiple (so an eighth and an
/// eighth, not a quarter, end a compound beat), then whole beats, two at once as a half (or
/// dotted half) rest on the first or third beat of a bar of four. Triplet silences are rested
/// in triplet eighths and sixteenths. Each rest is an attack with `rest` set.
std::vector<NotationAttack> restsBetween(double from, double to, double measureStart,
                                         const QString& meter);

/// The attacks of a measure with its silences (before, between and after its notes) filled with
/// rests; a measure with no attack stays empty (the layout rests it whole).
std::vector<NotationAttack> withRests(const std::vector<NotationAttack>& attacks,
                                      const PdfMeasure& measure, const QString& meter);

/// The note values (in quarters, longest first) that draw a duration tied together: one value
/// where the duration is one (a triplet eighth or sixteenth included), else the duration on a
/// thirty-second grid split greedily, so that five thirty-seconds are an eighth tied to a
/// thirty-second.
std::vector<double> drawableValues(double duration);

/// The attacks of a measure with each one whose length is no single note value split into
/// pieces tied together (the pieces keep the pitches; the last keeps `tiedOut`).
std::vector<NotationAttack> splitAttacks(const std::vector<NotationAttack>& attacks,
                                         double measureEnd);

/// Sharps (positive) or flats (negative) of a key text; modes count from their relative
/// major, any unknown mode as major, a key without a tonic letter as none.
int keySignature(const QString& key);

/// The key signature's alteration of a step (0 C … 6 B).
int keyAlter(int step, int count);

/// The spelling of a MIDI key in a key signature: the key's own alteration first, then a
/// natural, then (in a key of flats) a flat, then any, the lower step and alteration winning a
/// tie.
SpelledPitch spellPitch(int midi, int count);

/// The spelling of a MIDI key as the tune writes it (`written`, where it names a letter and
/// alteration that sound that key), else `spellPitch` in the key signature.
SpelledPitch spellPitch(int midi, const std::optional<PdfSpelling>& written, int count);

/// The spelling of one of an attack's pitches: as the tune writes it where it does.
SpelledPitch spellPitch(const NotationAttack& attack, int midi, int count);

/// Draws |count| sharps or flats at their usual places on a "treble" or "bass" staff.
void drawKeySignature(PdfDisplayList& list, const QString& clef, int count, double staffTop);

/// Draws a change of key from `left` on: a natural for each sign of `from` that `to` drops,
/// then the signs of `to`, each at its place. Inside a bar (`barBefore`) the signs stand
/// behind a thin double bar of their own.
void drawKeyChange(PdfDisplayList& list, const QString& clef, int from, int to, double left,
                   double staffTop, bool barBefore = false);

/// A change of key in front of a note: its thin double bar when it stands inside a bar, its
/// signs, and a head's width of air before the note's own drawing, so that no sign reads as
/// the note's accidental; 0 when it shows no sign.
double keyChangeFront(int from, int to, bool barBefore);

/// How far a chord head stands across the stem from the others: a head width less the stem.
inline constexpr double kSecondOffset = 7.2;

/// The x offsets of a chord's heads (spelled ascending) on a stem `up` or down: 0 in the column,
/// and where two notes lie a second apart (or on one step) the second of them counted from the
/// stem's root across the stem, right of an up stem, left of a down one.
std::vector<double> secondOffsets(const std::vector<SpelledPitch>& spelled, bool up);

/// Draws one attack at `x` (heads, accidentals against `barAccidentals` which it updates,
/// ledger lines, dots, and its stem and flags unless beamed) and returns its stem; the heads
/// drawn go to `heads` when given. Without `stemUp` the attack picks its own direction.
/// The room grace notes take in front of an attack's accidentals: 0 without any.
double graceRoom(const NotationAttack& attack);

/// Grace notes as engravers set them in `left` .. `left + graceRoom`: small heads with stems up,
/// each written accidental small just before its head, one note flagged and slashed, several
/// beamed as sixteenths, slurred to the head at `target`.
void drawGraceNotes(PdfDisplayList& list, const std::vector<PdfGraceNote>& notes, const PdfPart& part,
                    int keyCount, double left, double staffTop, std::optional<QPointF> target);

PdfStem drawAttack(PdfDisplayList& list, const NotationAttack& attack, const PdfPart& part,
                   int keyCount, std::map<int, int>& barAccidentals, bool beamed, double x,
                   double staffTop, std::optional<bool> stemUp,
                   std::vector<DrawnHead>* heads = nullptr);

/// A tie from x `from` to `to` at the height of the heads it joins, `below` or above them.
void drawTie(PdfDisplayList& list, double from, double to, double y, bool below);
/// A tie cut where its system ends (`openEnd`) or continued where the next begins (else): one
/// half of a tie, open where the system breaks it, so that it never reads as a closed arc
/// over its note.
void drawHalfTie(PdfDisplayList& list, double from, double to, double y, bool below, bool openEnd);

void drawStem(PdfDisplayList& list, const PdfStem& stem, bool beamed);
/// The beam of a group, its stems, and the secondary beams and stubs of shorter values.
/// The beam follows the melody but slants at most a staff space (and a quarter of its length)
/// and lies where no stem is shorter than it would stand alone. Answers where each stem ends.
std::vector<double> drawBeam(PdfDisplayList& list, const std::vector<PdfStem>& stems);

/// The triplets of a measure's attacks (first and last index): the three notes of each triplet
/// the tune writes (`NotationAttack::triplet`, of any mix of values), and runs of other values
/// off the binary grid, each closed where the run's length comes back onto it, every value a
/// triplet's.
std::vector<std::pair<std::size_t, std::size_t>> tripletRuns(
    const std::vector<NotationAttack>& attacks);

/// A tuplet of a measure's attacks: its first and last index, its number and the ratio of the
/// time it takes to its written values (2/3 for a triplet).
struct TupletSpan {
    std::size_t from = 0;
    std::size_t to = 0;
    int number = 3;
    double ratio = 2.0 / 3.0;
    friend bool operator==(const TupletSpan&, const TupletSpan&) = default;
};

/// Every tuplet of a measure's attacks, in order: its triplets (`tripletRuns`), and each
/// other tuplet, its notes standing together in the measure (`NotationAttack::tuplet`).
std::vector<TupletSpan> tupletSpans(const std::vector<NotationAttack>& attacks);

/// A sharp (alter ≥ 1), flat (< 0) or natural (0) centred at (x, y).
void drawAccidental(PdfDisplayList& list, int alter, double x, double y);
void drawSharp(PdfDisplayList& list, double x, double y);

}  // namespace detail

}  // namespace reelvane::exports
