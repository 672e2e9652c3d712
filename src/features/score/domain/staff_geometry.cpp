/*
 * Turns pitches, keys, meters and written lengths into staff coordinates and widths, through free
 * functions that share only constants. A pitch becomes a diatonic number and then a y; chord
 * heads, accidental columns, stems and ledger lines are worked out from such y values. The widths
 * of key changes are counted from the sign lists these functions return, so room and signs stay in
 * step. Chord room and event ink run the chord layout on a staff whose top is 0, since only
 * distances matter there. stemPlacement relies on the `shifted` marks that chordHeads sets, so the
 * heads are laid out first.
 */
#include "features/score/domain/staff_geometry.h"

#include "core/audio/harmony_key.h"
#include "features/score/domain/notation_duration.h"
#include "features/score/domain/score_event.h"
#include "features/score/domain/score_pitch.h"
#include "features/score/domain/score_section.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace reelvane::score {
namespace {

// The index of a letter is its place in the octave, so the string has to begin at C, where the
// octave number changes.
constexpr QStringView stepLetters = u"CDEFGAB";

struct SignPlace {
    char letter;
    int octave;
};
// The order is the drawing order, and the octave fixes the height: F5 is 7 × 5 + 3 = 38, four
// steps above the middle line, which is the top line.
constexpr std::array<SignPlace, 7> sharpPlaces{
    {{'F', 5}, {'C', 5}, {'G', 5}, {'D', 5}, {'A', 4}, {'E', 5}, {'B', 4}}};
// F and G stand an octave lower here than as sharps, so the two tables cannot share their octaves.
constexpr std::array<SignPlace, 7> flatPlaces{
    {{'B', 4}, {'E', 5}, {'A', 4}, {'D', 5}, {'G', 4}, {'C', 5}, {'F', 4}}};

}  // namespace

double staffTopOf(double systemTop, bool chordsUseSecondLane) {
    return systemTop + staffTopMargin + (chordsUseSecondLane ? staffSecondChordLaneDrop : 0.0);
}

int diatonicNumber(const ScorePitch& pitch) {
    // front() needs a non-empty string, so an empty step gets the same -1 as an unknown letter,
    // and the max below turns both into C. Case does not matter: "b" in octave 4 gives 28 + 6 =
    // 34.
    const qsizetype place =
        pitch.step.isEmpty() ? -1 : stepLetters.indexOf(pitch.step.front().toUpper());
    return 7 * pitch.octave + static_cast<int>(std::max<qsizetype>(place, 0));
}

double diatonicHeight(int diatonic, double staffTop) {
    // Each diatonic step is half a line gap. E in octave 4 is 30, so its y is 16 + 4 × 4 = 32
    // below the top line: the bottom line.
    return staffTop + 2 * staffLineGap - staffLineGap / 2 * (diatonic - middleLineDiatonic);
}

double pitchHeight(const ScorePitch& pitch, double staffTop) {
    return diatonicHeight(diatonicNumber(pitch), staffTop);
}

std::vector<double> ledgerLineHeights(double y, double staffTop) {
    std::vector<double> lines;
    if (y <= staffTop - 4) {
        // The slack of 0.1 keeps the line through a head's own centre despite rounding. A head at
        // t - 16 gets lines at t - 8 and t - 16, one at t - 12 only t - 8, and one at t - 4 none.
        for (double line = staffTop - staffLineGap; line >= y - 0.1; line -= staffLineGap) {
            lines.push_back(line);
        }
    } else if (y >= staffTop + staffHeight + 4) {
        for (double line = staffTop + staffHeight + staffLineGap; line <= y + 0.1;
             line += staffLineGap) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<StaffKeySign> staffKeySignature(QStringView key) {
    const audio::KeyAccidentals accidentals = audio::HarmonyKey::drawnAccidentalsForAbc(key);
    // A key's own signature is all sharps or all flats; accidentals written after the key
    // ("Dphr ^f") may mix them: the sharps come first, then the flats.
    std::vector<StaffKeySign> signs;
    // A letter has a single alteration, so it can yield a sign in at most one of the two rounds.
    for (const bool sharps : {true, false}) {
        for (const SignPlace& place : sharps ? sharpPlaces : flatPlaces) {
            const int alteration = accidentals.forLetter(place.letter);
            if (sharps ? alteration > 0 : alteration < 0) {
                signs.push_back({place.octave, QString(QChar::fromLatin1(place.letter)),
                                 sharps ? QStringLiteral("♯") : QStringLiteral("♭")});
            }
        }
    }
    return signs;
}

std::vector<StaffKeySign> staffKeyChangeSigns(QStringView from, QStringView to) {
    const std::vector<StaffKeySign> old = staffKeySignature(from);
    const std::vector<StaffKeySign> now = staffKeySignature(to);
    // A change of key name that keeps the signature (a mode of the same notes) shows nothing.
    if (old == now) return {};
    std::vector<StaffKeySign> signs;
    for (const StaffKeySign& sign : old) {
        // Step and symbol decide whether a sign is kept, so a letter that turns from sharp to flat
        // first gets a natural and then its flat.
        const bool kept = std::any_of(now.begin(), now.end(), [&sign](const StaffKeySign& other) {
            return other.step == sign.step && other.symbol == sign.symbol;
        });
        if (!kept) signs.push_back({sign.octave, sign.step, QStringLiteral("♮")});
    }
    // The new signature is added whole, kept signs included: going from sharps on F and C to F
    // alone gives a C natural, then the F sharp.
    signs.insert(signs.end(), now.begin(), now.end());
    return signs;
}

double staffKeyChangeWidth(QStringView from, QStringView to) {
    const std::size_t signs = staffKeyChangeSigns(from, to).size();
    return signs == 0 ? 0.0 : staffKeySignAdvance * static_cast<double>(signs) + 8.0;
}

double staffInBarKeyChangeWidth(QStringView from, QStringView to) {
    const std::size_t signs = staffKeyChangeSigns(from, to).size();
    // Two signs take 12 + 15 + 12 = 39; without signs the double bar and the air vanish too.
    return signs == 0 ? 0.0
                      : staffInBarKeySignLead + staffKeySignAdvance * static_cast<double>(signs) +
                            staffInBarKeyAir;
}

double staffMeterLeft(QStringView key) {
    const std::size_t signs = staffKeySignature(key).size();
    if (signs == 0) return 36.0;
    // Signs start at 32 and move on by the same advance, so the meter stays 16 behind the last
    // sign's x: with three signs that is 47 and 63.
    return 48.0 + staffKeySignAdvance * static_cast<double>(signs - 1);
}

bool staffSystemShowsMeter(const ScoreSection& section, double systemStartQuarter) {
    // Quarter positions are floating-point sums, so the start is matched within a tolerance
    // instead of exactly.
    return section.repeatIndex == 1 && std::abs(systemStartQuarter - section.startQuarter) < 0.001;
}

std::optional<MeterFraction> meterFraction(QStringView meter) {
    // The pattern is not anchored, so text around the fraction is passed over. The digits stay
    // text and are not checked for zero or size.
    static const QRegularExpression fraction(QStringLiteral("(\\d+)\\s*/\\s*(\\d+)"));
    const QRegularExpressionMatch match = fraction.match(meter.toString());
    if (!match.hasMatch()) return std::nullopt;
    return MeterFraction{match.captured(1), match.captured(2)};
}

std::optional<MeterFraction> shownMeterFraction(QStringView meter) {
    // Packing lets "C |" count as cut time. Only the two comparisons use the packed text; the
    // fraction is read from the original, because packing would turn "2 3/4" into 23/4.
    const QString text = meter.toString().simplified().remove(u' ');
    if (text == u"C") return MeterFraction{QStringLiteral("4"), QStringLiteral("4")};
    if (text == u"C|") return MeterFraction{QStringLiteral("2"), QStringLiteral("2")};
    return meterFraction(meter);
}

QString accidentalGlyph(QStringView symbol) {
    if (symbol == u"#") return QStringLiteral("♯");
    if (symbol == u"b") return QStringLiteral("♭");
    if (symbol == u"n") return QStringLiteral("♮");
    return symbol.toString();
}

double staffHeadOffset(double boxWidth, bool anyAccidental, double graceRoom) {
    // The inner call has no grace room, so this recurses once. A box of 40 with an accidental and
    // a grace room of 17.5 gives 17.5 + 0.62 × 22.5 = 31.45.
    if (graceRoom > 0) return graceRoom + staffHeadOffset(boxWidth - graceRoom, anyAccidental);
    if (anyAccidental) return std::clamp(0.62 * boxWidth, 12.0, 22.0);
    return std::min(boxWidth / 2, 10.0);
}

namespace {
// The lead keeps the graces clear of a flag on the note before.
constexpr double kGraceLead = 6.0;
// Counted in the room but not in the offsets, so it stays free between the last grace note and the
// event's own head.
constexpr double kGraceGap = 4.0;
}  // namespace

double staffGraceRoom(const std::vector<ScoreGraceNote>& notes) {
    if (notes.empty()) return 0.0;
    double room = kGraceLead + kGraceGap;
    for (const ScoreGraceNote& note : notes) {
        room += staffGraceAdvance;
        if (!note.pitch.accidental.isEmpty()) room += staffGraceAccidentalRoom;
    }
    return room;
}

// Must advance exactly as staffGraceRoom does, or the graces leave their room. For two notes, the
// second with an accidental, the centres are 9.75 and 24.25, the last advance ends at 28, and the
// gap brings the room to 32.
std::vector<double> staffGraceOffsets(const std::vector<ScoreGraceNote>& notes) {
    std::vector<double> offsets;
    double x = kGraceLead;
    for (const ScoreGraceNote& note : notes) {
        if (!note.pitch.accidental.isEmpty()) x += staffGraceAccidentalRoom;
        offsets.push_back(x + staffGraceAdvance / 2);
        x += staffGraceAdvance;
    }
    return offsets;
}

double accidentalFontSize(double boxWidth, bool tablet, double room,
                          const std::function<double(double)>& glyphWidthAtSize) {
    // The start is at least 13, so the width is measured at least once. A box of 20 starts at 16.4
    // and can shrink in whole steps to 11.4, where the loop ends without measuring again.
    double size = std::min(tablet ? 20.0 : 19.0, std::max(13.0, 0.82 * boxWidth));
    while (size > 12.0 && glyphWidthAtSize(size) + 5 > room) size -= 1.0;
    return size;
}

int beamCountForBase(double base) {
    // A sixty-fourth (a tuplet's shorter values keep a thirty-second's three).
    if (std::abs(base - 0.0625) < 1e-9) return 4;
    // The bounds rise from here on, so the order of the tests matters; the exact sixty-fourth has
    // to be tested earlier, as 0.0625 would match here as well.
    if (base <= 0.125) return 3;
    if (base <= 0.25) return 2;
    if (base <= 0.5) return 1;
    return 0;
}

bool stemPointsUp(const std::vector<double>& ys, double staffTop, std::optional<bool> groupUp) {
    if (groupUp) return *groupUp;
    double sum = 0.0;
    for (const double y : ys) sum += y;
    // y grows downwards, so a larger mean lies lower. Heads at 8 and 24 below the top line average
    // 16, exactly the middle line, and give a stem up.
    return sum / static_cast<double>(ys.size()) >= staffTop + 2 * staffLineGap;
}

namespace {
/// Heads closer than this lie a second apart (or on one line).
constexpr double kSecondApart = 0.75 * staffLineGap;
/// Signs closer than a sixth would touch.
constexpr double kSignsApart = 2.5 * staffLineGap;
/// The room an extra column of accidentals takes.
constexpr double kSignColumn = 9.0;
}  // namespace

std::vector<HeadPosition> chordHeads(const std::vector<double>& ys, double x, bool up,
                                     double headScale) {
    std::vector<HeadPosition> heads;
    heads.reserve(ys.size());
    for (const double y : ys) heads.push_back({x, y, false});
    // From the head at the stem's root towards its tip: the second note of a second crosses
    // the stem unless the note before it already did.
    std::vector<std::size_t> order(ys.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Sorting indices leaves the heads in the caller's order, and a stable sort keeps two heads on
    // one line in their given order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return up ? ys[a] > ys[b] : ys[a] < ys[b];
    });
    const double across = (up ? 10.0 : -10.0) * headScale;
    for (std::size_t k = 1; k < order.size(); ++k) {
        HeadPosition& head = heads[order[k]];
        const HeadPosition& before = heads[order[k - 1]];
        // `before` already carries its final mark, so a cluster alternates: with a stem up and
        // heads at 20, 16 and 12, only the one at 16 crosses. A second is 4 apart and passes the
        // limit of 6, a third is 8 apart and does not.
        if (!before.shifted && std::abs(head.y - before.y) < kSecondApart) {
            head.shifted = true;
            head.x = x + across;
        }
    }
    return heads;
}

std::vector<int> chordAccidentalColumns(const std::vector<std::optional<double>>& ys) {
    std::vector<int> columns(ys.size(), -1);
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < ys.size(); ++k)
        if (ys[k]) order.push_back(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return *ys[a] < *ys[b]; });
    for (const std::size_t k : order) {
        // A column of 0 or more is given only to heads with a sign, so comparing the column first
        // guarantees that `ys[j]` holds a value. A sixth is exactly 20 apart and does not clash:
        // signs at 0, 8 and 20 get columns 0, 1 and 0.
        const auto clashes = [&](int column) {
            for (std::size_t j = 0; j < ys.size(); ++j)
                if (columns[j] == column && std::abs(*ys[j] - *ys[k]) < kSignsApart) return true;
            return false;
        };
        int column = 0;
        while (clashes(column)) ++column;
        columns[k] = column;
    }
    return columns;
}

double staffChordExtraRoom(const std::vector<ScorePitch>& pitches) {
    if (pitches.size() < 2) return 0.0;
    std::vector<double> ys;
    std::vector<std::optional<double>> signs;
    for (const ScorePitch& pitch : pitches) {
        ys.push_back(pitchHeight(pitch, 0.0));
        signs.push_back(pitch.accidental.isEmpty() ? std::nullopt : std::optional(ys.back()));
    }
    // The stem direction passed here does not affect the result: it changes which head of a second
    // moves, not whether one does.
    const std::vector<HeadPosition> heads = chordHeads(ys, 0.0, true, 1.0);
    const bool second = std::any_of(heads.begin(), heads.end(),
                                    [](const HeadPosition& head) { return head.shifted; });
    const std::vector<int> columns = chordAccidentalColumns(signs);
    // Without signs every column is -1, which the max turns into no extra room. Two notes a second
    // apart, both with signs, need 10 + 9 = 19.
    const int extraColumns = std::max(0, *std::max_element(columns.begin(), columns.end()));
    return (second ? 10.0 : 0.0) + kSignColumn * extraColumns;
}

StaffInkExtent staffEventInk(const ScoreEvent& event, bool beamed) {
    const NotationDurationBase value = notationDurationBase(event.durationQuarter);
    if (event.isRest) {
        // The signs as drawn: a bar of a whole or half rest, the quarter's zigzag, the hooks
        // of the shorter ones left of their stroke.
        StaffInkExtent ink = value.base >= 2     ? StaffInkExtent{6.0, 6.0}
                             : value.base >= 1   ? StaffInkExtent{4.0, 5.0}
                             : value.base >= 0.5 ? StaffInkExtent{4.5, 4.5}
                             : value.base >= 0.25 ? StaffInkExtent{7.0, 4.5}
                                                  : StaffInkExtent{10.0, 4.5};
        // The dot lies right of every rest sign, so its edge at 10.5 + 1.5 = 12 replaces the
        // sign's own extent.
        if (value.dotted) ink.right = staffRestDotOffset + 1.5;
        return ink;
    }
    StaffInkExtent ink{staffHeadHalfWidth, staffHeadHalfWidth};
    if (value.dotted) ink.right = staffDotOffset + 1.5;
    // The stem direction below is a mean over the heads, so a note without pitches returns early
    // with its head and dot.
    if (event.pitches.empty()) return ink;
    if (std::any_of(event.pitches.begin(), event.pitches.end(),
                    [](const ScorePitch& pitch) { return !pitch.accidental.isEmpty(); }))
        ink.left = staffSignGap(true) + staffSignWidth;
    std::vector<double> ys;
    for (const ScorePitch& pitch : event.pitches) ys.push_back(pitchHeight(pitch, 0.0));
    // The beam group's direction is not passed in, so a beamed event is treated as having its stem
    // up.
    const bool up = stemPointsUp(ys, 0.0, std::nullopt) || beamed;
    const std::vector<HeadPosition> heads = chordHeads(ys, 0.0, up, 1.0);
    // A second's other head stands a head width to the right of the column.
    if (std::any_of(heads.begin(), heads.end(), [](const HeadPosition& head) { return head.shifted; }))
        ink.right += 10.0;
    // The flag of an unbeamed short note on an up stem bulges 8.5 beyond the stem, which an
    // accent or a repaired note (drawn 1.15 times larger) moves out with its head; the pen's
    // half width on top.
    if (value.base < 4 && up && !beamed && beamCountForBase(value.base) > 0)
        ink.right = std::max(ink.right, 5.0 * 1.15 + 8.5 + 0.7);
    return ink;
}

StemPlacement stemPlacement(const std::vector<HeadPosition>& heads, double headScale,
                            double staffTop, std::optional<bool> groupUp) {
    std::vector<double> ys;
    ys.reserve(heads.size());
    double left = 1e9;
    double right = -1e9;
    double highest = heads.front().y;
    double lowest = heads.front().y;
    for (const HeadPosition& head : heads) {
        ys.push_back(head.y);
        // Shifted heads count for the stem's length and direction but not for its x, which belongs
        // to the main column.
        if (!head.shifted) {
            left = std::min(left, head.x);
            right = std::max(right, head.x);
        }
        highest = std::min(highest, head.y);
        lowest = std::max(lowest, head.y);
    }
    // chordHeads leaves at least one head unshifted; if all are marked, the bounds are still
    // crossed and the first head's x stands in.
    if (left > right) left = right = heads.front().x;
    // This direction has to match the one given to chordHeads, or the shifted heads end up on the
    // wrong side of the stem.
    const bool up = stemPointsUp(ys, staffTop, groupUp);
    // Heads at x 0 and y 8 and 24, on a staff top of 0 and at scale 1, give x 5, start 24 and tip
    // 8 - 25 = -17.
    if (up) return {right + 5 * headScale, lowest, highest - 25, true};
    return {left - 5 * headScale, highest, lowest + 25, false};
}

}  // namespace reelvane::score
