// The geometry of a five-line treble staff: where a pitch stands, which ledger lines it needs,
// the signs of a key signature, where the meter goes and how a note's heads and stem sit.
// Sizes are logical pixels, y growing downwards from the staff's top line t.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace reelvane::score {

struct ScoreEvent;
struct ScorePitch;
struct ScoreGraceNote;
struct ScoreSection;

/// Distance between two staff lines.
inline constexpr double staffLineGap = 8.0;
/// From the top line to the bottom line.
inline constexpr double staffHeight = 32.0;
/// From the system's top to the top line, and the lowering when chord labels take two lanes.
inline constexpr double staffTopMargin = 30.0;
inline constexpr double staffSecondChordLaneDrop = 14.0;
/// Diatonic number of B in octave 4, the note on the middle line.
inline constexpr int middleLineDiatonic = 34;

/// The top line of a system's staff.
double staffTopOf(double systemTop, bool chordsUseSecondLane);

/// 7 × octave + the place of the step letter in "CDEFGAB"; an unknown letter counts as C.
int diatonicNumber(const ScorePitch& pitch);

/// The y of a pitch's head on a staff whose top line is at `staffTop`.
double pitchHeight(const ScorePitch& pitch, double staffTop);
double diatonicHeight(int diatonic, double staffTop);

/// The y of every ledger line a head at `y` needs: above the staff from t - 8 upwards, below
/// it from t + 40 downwards; none for a head inside the staff or in the space next to it.
std::vector<double> ledgerLineHeights(double y, double staffTop);

/// One sign of a key signature on the staff.
struct StaffKeySign {
    int octave = 0;
    /// Step letter, "A" to "G".
    QString step;
    /// "♯" or "♭".
    QString symbol;

    bool operator==(const StaffKeySign&) const = default;
};

/// The key's drawn signature (`HarmonyKey::drawnAccidentalsForAbc`: accidentals written after
/// the key included, none for "HP"): its sharps in the order F C G D A E B, then its flats in
/// the order B E A D G C F, each at its place on the treble staff; none for a key that cannot
/// be read. A double alteration shows one sign.
std::vector<StaffKeySign> staffKeySignature(QStringView key);

/// The signs a change of key inside a tune shows: a natural for each sign of the old key
/// that the new one drops, then the new key's signature; none when the signature stays.
std::vector<StaffKeySign> staffKeyChangeSigns(QStringView from, QStringView to);

/// The room a key change takes in front of its measure's notes: a sign advance per sign and
/// a little air; none when it shows no sign.
double staffKeyChangeWidth(QStringView from, QStringView to);

/// Inside a bar (where a part's pickup follows the bar that closes the part before), a change
/// of key stands behind a thin double bar and keeps a note head's width of air before the
/// next note, as a key signature at a system's start does: no sign can be read as the note's
/// accidental. The x of the double bar's two lines and of the first sign, from the front of
/// the note's room.
inline constexpr double staffInBarKeyBarLead = 6.0;
inline constexpr double staffInBarKeyBarGap = 2.5;
inline constexpr double staffInBarKeySignLead = 12.0;
/// The air between the last sign and the note: a head's width and a little more.
inline constexpr double staffInBarKeyAir = 12.0;

/// The room a change of key inside a bar takes in front of its note: the double bar, the
/// signs and the air after them; none when it shows no sign.
double staffInBarKeyChangeWidth(QStringView from, QStringView to);

/// The x of the first key sign.
inline constexpr double staffKeySignLeft = 32.0;
/// The advance from one key sign to the next.
inline constexpr double staffKeySignAdvance = 7.5;

/// The x of the meter numerals: 36 without key signs, else 48 + 7.5 per further sign.
double staffMeterLeft(QStringView key);

/// The meter stands on the first system of an entry's first playing only.
bool staffSystemShowsMeter(const ScoreSection& section, double systemStartQuarter);

/// Numerator and denominator of the first "n/m" in a meter text; none for "C", "C|" and the
/// like.
struct MeterFraction {
    QString numerator;
    QString denominator;

    bool operator==(const MeterFraction&) const = default;
};
std::optional<MeterFraction> meterFraction(QStringView meter);

/// The time signature a staff shows for a meter text: its "n/m", and common time ("C") as 4/4
/// and cut time ("C|") as 2/2, so no tune starts without one; none for free meter.
std::optional<MeterFraction> shownMeterFraction(QStringView meter);

/// The sign a staff shows for an accidental symbol: "#" ♯, "b" ♭, "n" ♮, any other as written.
QString accidentalGlyph(QStringView symbol);

/// Head offset inside an event box of width `boxWidth`: wider when a pitch carries an
/// accidental, so the sign has room in front of the head.
/// With `graceRoom` (`staffGraceRoom`), the head stands that much further right, placed in
/// the rest of the box.
double staffHeadOffset(double boxWidth, bool anyAccidental, double graceRoom = 0.0);

/// The font size of an accidental sign: the largest size from the start size downwards whose
/// glyph, 5 clear of the head, fits `room`; the first size of 12 or less is taken untested.
/// The start size is min(20 on a tablet-wide view, else 19; max(13, 0.82 × box width)).
double accidentalFontSize(double boxWidth, bool tablet, double room,
                          const std::function<double(double)>& glyphWidthAtSize);

/// Beams a written value needs: 4 at a sixty-fourth, 3 at a thirty-second and shorter (a
/// tuplet's), 2 at a sixteenth, 1 at an eighth, else 0.
int beamCountForBase(double base);

/// Where a note's stem stands, from its heads (x, y), the head scale and, inside a beam group,
/// the group's direction. Without a group the stem points up when the heads lie on or below
/// the middle line on average.
struct StemPlacement {
    double x = 0.0;
    /// At the head farthest from the tip.
    double start = 0.0;
    /// 25 beyond the head nearest the tip.
    double tip = 0.0;
    bool up = true;

    bool operator==(const StemPlacement&) const = default;
};
struct HeadPosition {
    double x = 0.0;
    double y = 0.0;
    /// A head of a chord set beside the others, across the stem (the second's other note).
    bool shifted = false;
};
/// Grace notes on a staff: heads at this scale of a note's, one this far after another, with
/// stems this long (always up).
inline constexpr double staffGraceHeadScale = 0.65;
inline constexpr double staffGraceAdvance = 7.5;
inline constexpr double staffGraceStem = 15.0;
/// Room before a grace head for its accidental.
inline constexpr double staffGraceAccidentalRoom = 7.0;
/// The room before an event's own head (and accidental) that its grace notes take: a lead, one
/// advance per note (more for one with an accidental) and a gap before the note. 0 for none.
double staffGraceRoom(const std::vector<ScoreGraceNote>& notes);
/// The centres' x of grace notes, from the left of the event's box.
std::vector<double> staffGraceOffsets(const std::vector<ScoreGraceNote>& notes);

/// Whether a stem over heads at `ys` points up: the group's direction, else up when the heads
/// lie on or below the middle line on average. `ys` must not be empty.
bool stemPointsUp(const std::vector<double>& ys, double staffTop, std::optional<bool> groupUp);

/// The heads of a chord on one stem, in the order of `ys`: one column at `x`, except where two
/// notes lie a second apart (or on one line), where the second of them counted from the stem's
/// end (the upper with a stem up, the lower with a stem down) stands across the stem, one head
/// width away, and is marked `shifted`.
std::vector<HeadPosition> chordHeads(const std::vector<double>& ys, double x, bool up,
                                     double headScale);

/// The columns of a chord's accidentals, 0 nearest the heads, for the heads at `ys` (none for a
/// head without a sign): from the top down each sign takes the nearest column where it clears
/// every sign already set by a sixth; -1 where there is no sign.
std::vector<int> chordAccidentalColumns(const std::vector<std::optional<double>>& ys);

/// The room a chord of `pitches` needs beyond a single note's: a head width where two notes
/// lie a second apart, and a sign's width for each extra column of accidentals.
double staffChordExtraRoom(const std::vector<ScorePitch>& pitches);

/// How far the ink of an event drawn on a staff reaches to the left and to the right of its
/// head's (a rest's) centre: the head and the accidental before it (a second's head across the
/// stem too), the dot, the flag of an unbeamed (`beamed` false) short note on an up stem, the
/// rest's sign and its dot.
struct StaffInkExtent {
    double left = 0.0;
    double right = 0.0;

    bool operator==(const StaffInkExtent&) const = default;
};
StaffInkExtent staffEventInk(const ScoreEvent& event, bool beamed);

/// Half the width of a tilted note head at scale 1, and the room from a head's centre to
/// its dot's centre.
inline constexpr double staffHeadHalfWidth = 4.9;
inline constexpr double staffDotOffset = 9.5;
/// The rest's dot stands this far right of the rest's centre.
inline constexpr double staffRestDotOffset = 10.5;

/// From a head's centre (at scale 1) left to the right edge of the accidental before it: clear
/// of the head, and with `stemBeside` (a stem down from the head's left) clear of the stem.
constexpr double staffSignGap(bool stemBeside) { return stemBeside ? 7.5 : 6.5; }
/// The width an accidental drawn at the key signature's size takes (the widest, a sharp, at
/// the tablet's size).
inline constexpr double staffSignWidth = 9.1;

/// Heads must not be empty; heads marked `shifted` stand across the stem and do not move it.
StemPlacement stemPlacement(const std::vector<HeadPosition>& heads, double headScale,
                            double staffTop, std::optional<bool> groupUp);

}  // namespace reelvane::score
