// The staff notation of the ensemble score.
#include "features/export/domain/ensemble_score_engraving.h"

#include "features/score/domain/staff_geometry.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace reelvane::exports {

namespace {

constexpr double kStaffLine = 0.6;
constexpr double kStem = 0.9;
constexpr double kStemLength = 23.0;
constexpr double kHeadRadiusX = 3.8;
constexpr double kHeadRadiusY = 2.7;

/// Steps of the sharps and of the flats in the order they are added.
constexpr std::array<int, 7> kSharpSteps = {3, 0, 4, 1, 5, 2, 6};
constexpr std::array<int, 7> kFlatSteps = {6, 2, 5, 1, 4, 0, 3};
constexpr std::array<int, 7> kNaturalPitchClass = {0, 2, 4, 5, 7, 9, 11};
/// A flat's stem: from the bottom of its bowl, this far under the sign's line or space, to this
/// far above it.
constexpr double kFlatBowlBelow = 3.5;
constexpr double kFlatStemAbove = 11.0;
/// A dotted cross's dot, right of the cross's middle.
constexpr double kCrossDotX = 7.5;

bool pitched(const QString& clef) {
    return clef == QStringLiteral("treble") || clef == QStringLiteral("bass");
}

/// The diatonic number of the middle line: B4 on the treble staff, D3 on the bass staff.
int referenceOf(const QString& clef) { return clef == QStringLiteral("bass") ? 22 : 34; }

double headY(double staffTop, int diatonic, int reference) {
    return staffTop - 16.0 + 4.0 * (diatonic - reference);
}

int beamCount(double value) {
    if (value <= 0.0625) return 4;
    if (value <= 0.125) return 3;
    if (value <= 0.25) return 2;
    if (value <= 0.5) return 1;
    return 0;
}

/// Half the ink width of a rest glyph of the music font at the rests' size, by value.
double restHalfWidth(double duration) {
    if (duration >= 1.5 - 1e-3) return 6.6;
    if (duration >= 1.0 - 1e-3) return 2.5;
    if (duration >= 0.5 - 1e-3 || std::abs(duration - 1.0 / 3.0) < 1e-3) return 2.6;
    if (duration >= 0.25 - 1e-3 || std::abs(duration - 1.0 / 6.0) < 1e-3) return 3.2;
    // A written sixty-fourth's rest is the widest.
    if (std::abs(duration - 0.0625) < 1e-3) return 4.5;
    return 3.9;
}
/// From a rest's ink to its dot.
constexpr double kRestDotGap = 2.5;
/// The height a triplet's number takes above or below its stems.
constexpr double kTupletHeight = 9.0;

/// The first "<digits> / <digits>" of a meter text.
std::optional<std::pair<int, int>> meterFraction(const QString& meter) {
    static const QRegularExpression fraction(QStringLiteral("(\\d+)\\s*/\\s*(\\d+)"));
    const QRegularExpressionMatch match = fraction.match(meter);
    if (!match.hasMatch()) return std::nullopt;
    return std::pair{match.captured(1).toInt(), match.captured(2).toInt()};
}

/// The room after a measure's last attack.
constexpr double kMeasureTrail = 8.0;

/// The grid notes are read on: the nearer of the thirty-seconds and the triplet sixteenths, so
/// that a note played a hair before or after its place is written there.
double snapToGrid(double quarters) {
    const double straight = std::round(quarters * 8.0) / 8.0;
    const double triplet = std::round(quarters * 6.0) / 6.0;
    return std::abs(triplet - quarters) < std::abs(straight - quarters) - 1e-9 ? triplet : straight;
}

/// The written times of one part around one measure. A performance moves notes off their
/// written places (swing, expressive timing, early and late attacks) and shortens them; the
/// score shows the written rhythm. Each beat is read on the coarsest subdivision that holds its
/// attacks (eighths before triplets and sixteenths, those before triplet sixteenths and
/// thirty-seconds): one whose places lie near every attack and never put two attacks on one
/// place. A beat no subdivision holds is read on the finest (thirty-seconds, or a compound
/// beat's twelfths), and an attack that finds its place taken there is too fast to write (an
/// ornament) and left out. Triplets are read only in a whole beat of a simple meter, so that a
/// beat is written either plain or as one triplet.
class WrittenGrid {
public:
    WrittenGrid(std::vector<double> onsets, double origin, double beat, double chordTolerance,
                double measureEnd)
        : origin_(origin), beat_(beat), tolerance_(chordTolerance), measureEnd_(measureEnd),
          compound_(std::abs(beat - 1.5) < 1e-9) {
        std::sort(onsets.begin(), onsets.end());
        for (const double onset : onsets) {
            if (clusters_.empty() || onset - clusters_.back().raw > tolerance_)
                clusters_.push_back({onset, onset});
        }
        std::map<long, std::vector<std::size_t>> byBeat;
        for (std::size_t i = 0; i < clusters_.size(); ++i)
            byBeat[beatOf(clusters_[i].raw)].push_back(i);
        for (const auto& [index, members] : byBeat) {
            const double beatStart = origin_ + static_cast<double>(index) * beat_;
            int division = chooseDivision(members, beatStart, tripletsAllowed(index));
            const bool fallback = division == 0;
            if (fallback) division = compound_ ? 12 : 8;
            divisions_[index] = division;
            std::optional<double> taken;
            for (const std::size_t i : members) {
                const double place = snap(clusters_[i].raw, beatStart, division);
                if (fallback && taken && std::abs(*taken - place) < 1e-9) {
                    clusters_[i].written = std::numeric_limits<double>::quiet_NaN();
                    continue;
                }
                clusters_[i].written = place;
                taken = place;
            }
        }
    }

    /// The written time of an attack: that of the chord it belongs to; not a number for an
    /// attack too fast to write.
    double onset(double raw) const {
        const auto after = std::upper_bound(
            clusters_.begin(), clusters_.end(), raw + 1e-9,
            [](double time, const Cluster& cluster) { return time < cluster.raw; });
        if (after != clusters_.begin()) {
            const Cluster& cluster = *std::prev(after);
            if (raw - cluster.raw <= tolerance_ + 1e-9) return cluster.written;
        }
        return position(raw);
    }

    /// The written time of a moment that is no attack (a note's end): on its beat's
    /// subdivision, eighths where the beat has no attack.
    double position(double raw) const {
        const long index = beatOf(raw);
        return snap(raw, origin_ + static_cast<double>(index) * beat_, divisionOf(index));
    }

    /// The beat a written time lies in (its start counts to it).
    long beatAt(double written) const {
        return static_cast<long>(std::floor((written - origin_) / beat_ + 1e-6));
    }
    double beatStart(long index) const { return origin_ + static_cast<double>(index) * beat_; }
    double beat() const { return beat_; }

    /// The places of a beat: its subdivision, eighths (a compound beat's thirds) without attacks.
    int divisionOf(long index) const {
        const auto found = divisions_.find(index);
        return found != divisions_.end() ? found->second : coarsest();
    }
    /// The shortest step written at a time.
    double stepAt(double written) const { return beat_ / divisionOf(beatAt(written)); }
    /// The beat is written as a triplet (of eighths, or of sixteenths too).
    bool triplet(long index) const {
        const int division = divisionOf(index);
        return !compound_ && (division == 3 || division == 6);
    }

private:
    struct Cluster {
        double raw;
        double written;
    };

    int coarsest() const { return compound_ ? 3 : 2; }

    /// A beat of a simple meter that lies wholly before, inside or after the measure; a beat the
    /// measure's end cuts short (a pickup's, a short closing bar's) cannot hold a triplet.
    bool tripletsAllowed(long index) const {
        if (compound_) return false;
        const double start = origin_ + static_cast<double>(index) * beat_;
        return !(start < measureEnd_ - 1e-6 && start + beat_ > measureEnd_ + 1e-6);
    }

    /// An attack up to a tenth of a beat early belongs to the beat it anticipates.
    long beatOf(double time) const {
        return static_cast<long>(std::floor((time - origin_ + 0.1 * beat_) / beat_));
    }

    /// The time on `division` places of the beat.
    double snap(double raw, double beatStart, int division) const {
        const double step = beat_ / division;
        return beatStart + std::round((raw - beatStart) / step) * step;
    }

    /// The coarsest subdivision that holds the beat's attacks; 0 when none does.
    int chooseDivision(const std::vector<std::size_t>& members, double beatStart,
                       bool triplets) const {
        std::vector<int> candidates =
            compound_ ? std::vector<int>{3, 6, 12} : std::vector<int>{2, 3, 4, 6, 8};
        if (!compound_ && !triplets)
            std::erase_if(candidates, [](int d) { return d == 3 || d == 6; });
        int best = 0;
        double bestError = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const int division = candidates[c];
            const double step = beat_ / division;
            // The coarsest subdivision takes a swung or pushed attack up to a third of its
            // step off; finer ones less, so that a real dotted figure or triplet is kept.
            const double allowed = step * (c == 0 ? 1.0 / 3.0 : 0.3);
            double worst = 0.0;
            bool fits = true;
            std::vector<double> places;
            for (const std::size_t i : members) {
                const double place = snap(clusters_[i].raw, beatStart, division);
                worst = std::max(worst, std::abs(place - clusters_[i].raw));
                if (worst > allowed + 1e-9 ||
                    (!places.empty() && std::abs(places.back() - place) < 1e-9)) {
                    fits = false;
                    break;
                }
                places.push_back(place);
            }
            if (!fits) continue;
            if (c == 0) return division;
            if (worst < bestError - 1e-9) {
                best = division;
                bestError = worst;
            }
        }
        return best;
    }

    std::vector<Cluster> clusters_;
    std::map<long, int> divisions_;
    double origin_;
    double beat_;
    double tolerance_;
    double measureEnd_;
    bool compound_;
};

/// How far left of a chord's heads the accidental of `diatonic` stands: 9 points, 7 more for
/// each accidental of the chord already drawn less than six steps below it.
double accidentalOffset(const std::vector<int>& drawn, int diatonic) {
    const auto near = std::count_if(drawn.begin(), drawn.end(),
                                    [diatonic](int other) { return diatonic - other < 6; });
    return 9.0 + 7.0 * static_cast<double>(near);
}

/// The room kept between two drawings of one staff, and between a drawing and a bar line.
constexpr double kDrawingGap = 1.6;
/// A change of key keeps this much more air before its note, a head's width in all, and
/// inside a bar stands behind a thin double bar: its lines' x from the change's room's front,
/// their distance and stroke, and how much further right the signs start.
constexpr double kKeyChangeAir = 5.0;
constexpr double kInBarKeyBar = 2.0;
constexpr double kInBarKeyBarGap = 1.8;
constexpr double kInBarKeyBarStroke = 0.5;
constexpr double kInBarKeyLead = 5.5;
/// Two heads joined by a tie stand at least this far apart, so that the arc shows.
constexpr double kTiedAdvance = 15.0;

/// The air kept after an attack's drawing before the next attack's: a note reads as one of its
/// own, not as part of a chord with the next, when it keeps air after it in keeping with its
/// value (a quarter more than an eighth); a sixteenth or shorter keeps the drawings' gap.
double clearAfter(const NotationAttack& attack) {
    if (attack.duration >= 2.0 - 1e-3) return 6.0;
    if (attack.duration >= 1.0 - 1e-3) return 4.5;
    if (attack.duration >= 0.5 - 1e-3) return 2.2;
    return kDrawingGap;
}

/// How far right of its stem a flag's curl may reach (its curve's control points do).
constexpr double kFlagReach = 10.0;
/// The room a key signature keeps before a system's first note beyond a measure's own inset.
constexpr double kKeyToFirstNote = 14.5;
/// The least length of the half of a tie a system's end or start breaks off.
constexpr double kHalfTieLength = 9.0;

/// Notes shorter than this (a little under a thirty-second) are ornaments, not written.
constexpr double kShortestWritten = 0.1;

/// Quarters in a measure of the meter: its fraction, common time and cut time; none for a
/// meter that names no measure.
std::optional<double> wholeMeasure(const QString& meter) {
    const auto fraction = meterFraction(meter);
    if (fraction && fraction->first > 0 && fraction->second > 0)
        return 4.0 * fraction->first / fraction->second;
    const QString text = meter.trimmed();
    if (text == QStringLiteral("C") || text == QStringLiteral("C|")) return 4.0;
    return std::nullopt;
}

double beamUnit(const QString& meter) {
    const auto fraction = meterFraction(meter);
    if (fraction && fraction->second == 8 && fraction->first % 3 == 0 && fraction->first > 0)
        return 1.5;
    return 1.0;
}

/// A part's attacks in one measure and the grid they were written on.
struct PartReading {
    std::vector<NotationAttack> attacks;
    WrittenGrid grid;
};

PartReading readPart(const std::vector<PdfNote>& notes, const PdfPart& part,
                     const PdfMeasure& measure, const QString& meter) {
    const double measureStart = measure.start;
    const double measureEnd = measure.start + measure.duration;
    const double tolerance = part.clef == QStringLiteral("guitar") ? 0.14 : 0.045;
    const double beat = beamUnit(meter);
    // What is shorter than the shortest written value on the fine grid (a cut, a tap, a grace)
    // is an ornament of the performance and not written. The other notes are written on the
    // part's own rhythm (see WrittenGrid), read from the attacks of the beats around the
    // measure; a note ends on its beat's grid, so that one shortened by its articulation is
    // still written to the next attack, and one held over the bar line is tied.
    const auto ornament = [](const PdfNote& note) {
        return snapToGrid(note.end) - snapToGrid(note.start) < kShortestWritten;
    };
    const double windowStart = measureStart - 2.0 * beat;
    const double windowEnd = measureEnd + 2.0 * beat;
    std::vector<const PdfNote*> near;
    std::vector<double> onsets;
    for (const PdfNote& note : notes) {
        if (note.end < windowStart || note.start > windowEnd || !detail::noteBelongs(note, part) ||
            ornament(note))
            continue;
        near.push_back(&note);
        if (note.start >= windowStart) onsets.push_back(note.start);
    }
    const WrittenGrid grid(std::move(onsets), measureStart, beat, tolerance, measureEnd);

    struct Snapped {
        const PdfNote* note;
        double start;
        double end;
    };
    std::vector<Snapped> inside;
    for (const PdfNote* note : near) {
        const double start =
            note->start >= windowStart ? grid.onset(note->start) : snapToGrid(note->start);
        if (std::isnan(start)) continue;  // too fast to write
        const double end = std::max(grid.position(note->end), start);
        if (start < measureEnd - 0.001 && end > measureStart + 0.001)
            inside.push_back({note, start, end});
    }
    std::stable_sort(inside.begin(), inside.end(),
                     [](const Snapped& a, const Snapped& b) { return a.start < b.start; });

    std::vector<std::vector<const Snapped*>> groups;
    for (const Snapped& note : inside) {
        if (!groups.empty()) {
            const double groupStart = std::max(measureStart, groups.back().front()->start);
            if (std::abs(std::max(measureStart, note.start) - groupStart) <= tolerance) {
                groups.back().push_back(&note);
                continue;
            }
        }
        groups.push_back({&note});
    }

    std::vector<NotationAttack> attacks;
    attacks.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<const Snapped*>& group = groups[g];
        NotationAttack attack;
        attack.start = std::min(measureEnd - 0.04, std::max(measureStart, group.front()->start));
        const double next = g + 1 < groups.size()
                                ? std::max(measureStart, groups[g + 1].front()->start)
                                : measureEnd;
        const bool anyGuitarB = std::any_of(group.begin(), group.end(),
                                            [](const Snapped* n) { return n->note->guitarB; });
        double latest = -std::numeric_limits<double>::infinity();
        for (const Snapped* note : group) latest = std::max(latest, note->end);
        double end = next;
        // A silence after the notes is written as rests where it is surely one: a beat or
        // more of a performance, any written rest of a part written from the score. A shorter
        // gap of a performance is the articulation's, and the note is written to the next.
        const double silence = next - latest;
        // A note is at least one step of its beat's grid long (and never reaches past the next).
        const double start = std::max(measureStart, group.front()->start);
        const double least = std::min(next, start + grid.stepAt(start));
        if (anyGuitarB || (part.written && silence > 0.1)) {
            end = std::min(next, std::max(latest, least));
        } else if (silence >= beat - 0.001) {
            // A performed note before a long silence (a tap, a stroke, a shortened note) is
            // written to the end of its beat at least, and the rest of the silence rested.
            const double beatEnd =
                measureStart + (std::floor((start - measureStart) / beat + 1e-6) + 1.0) * beat;
            end = std::min(next, std::max(latest, beatEnd));
        }
        attack.duration = std::min(measureEnd - attack.start, std::max(end, least) - attack.start);
        for (const Snapped* note : group) {
            attack.pitches.push_back(note->note->pitch);
            if (note->note->spelling) attack.spellings.try_emplace(note->note->pitch, *note->note->spelling);
        }
        std::sort(attack.pitches.begin(), attack.pitches.end());
        attack.pitches.erase(std::unique(attack.pitches.begin(), attack.pitches.end()),
                             attack.pitches.end());
        const bool upStroke = std::any_of(group.begin(), group.end(),
                                          [](const Snapped* n) { return n->note->program == 25; });
        attack.program = upStroke ? 25 : group.front()->note->program;
        attack.tiedIn = std::any_of(group.begin(), group.end(), [measureStart](const Snapped* n) {
            return n->start < measureStart - 0.001;
        });
        if (!attack.tiedIn) {
            for (const Snapped* note : group) {
                if (!note->note->graceNotes.empty()) {
                    attack.graceNotes = note->note->graceNotes;
                    break;
                }
            }
        }
        attack.tiedOut = std::any_of(group.begin(), group.end(), [measureEnd](const Snapped* n) {
            return n->end > measureEnd + 0.001;
        });
        attacks.push_back(std::move(attack));
    }
    return {std::move(attacks), grid};
}

/// Written times and lengths are kept to a millionth of a quarter; they are read to this.
constexpr double kExactTolerance = 1e-4;

/// A written time or length on the plain grid of sixty-fourths.
bool onSixtyFourths(double quarters) {
    return std::abs(quarters * 16.0 - std::round(quarters * 16.0)) < 16.0 * kExactTolerance;
}

/// The plain values a written length is drawn in, longest first: whole to sixty-fourth, and
/// dotted.
constexpr std::array<double, 12> kPlainValues = {4.0,  3.0, 2.0,   1.5,  1.0,    0.75,
                                                 0.5,  0.375, 0.25, 0.1875, 0.125, 0.0625};
/// A triplet's values, longest first: two thirds of a plain value (a half to a sixty-fourth).
constexpr std::array<double, 6> kTripletValues = {4.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0,
                                                  1.0 / 6.0, 1.0 / 12.0, 1.0 / 24.0};

/// A written length that one value draws: plain, dotted or a triplet's.
bool singleValue(double length) {
    const auto equal = [length](double value) { return std::abs(value - length) < kExactTolerance; };
    return std::any_of(kPlainValues.begin(), kPlainValues.end(), equal) ||
           std::any_of(kTripletValues.begin(), kTripletValues.end(), equal);
}

/// The values (start and length) a written stretch from `from` to `to` is drawn in, tied
/// together: one where one value draws it; else plain values where it lies on the grid of
/// sixty-fourths, and where it runs into or out of a triplet, the triplet's part in triplet
/// values up to (or from) the eighth of the measure nearest it; the stretch as one value where
/// no such values add up to it (a quintuplet's). With a compound meter's `beat` (a dotted
/// quarter), plain values are cut where they cross a beat, unless one runs from a beat to
/// another: "d3-d2" in 12/8 is a dotted quarter tied to a quarter, never a half note over the
/// beat.
std::vector<std::pair<double, double>> exactPieces(double from, double to, double measureStart,
                                                   double beat = 0.0) {
    std::vector<std::pair<double, double>> pieces;
    const auto onBeat = [&](double at) {
        const double offset = (at - measureStart) / beat;
        return std::abs(offset - std::round(offset)) < kExactTolerance;
    };
    // Only a plain value on the grid is cut at a beat: a triplet's keeps its own grouping.
    const auto crossesBeat = [&](double at, double value) {
        if (beat <= 0.0 || !onSixtyFourths(at - measureStart) || !onSixtyFourths(at + value - measureStart))
            return false;
        const double next = measureStart + (std::floor((at - measureStart) / beat + kExactTolerance) + 1.0) * beat;
        if (at + value <= next + kExactTolerance) return false;
        return !(onBeat(at) && onBeat(at + value));
    };
    if (singleValue(to - from) && !crossesBeat(from, to - from)) return {{from, to - from}};
    const auto fill = [&pieces, &crossesBeat](double at, double until, const auto& values) {
        const bool plain = values.size() == kPlainValues.size();
        while (until - at > kExactTolerance) {
            const auto fits = std::find_if(values.begin(), values.end(), [&](double value) {
                return value <= until - at + kExactTolerance && !(plain && crossesBeat(at, value));
            });
            if (fits == values.end()) return false;
            pieces.emplace_back(at, *fits);
            at += *fits;
        }
        return true;
    };
    double at = from;
    bool drawn = true;
    while (drawn && to - at > kExactTolerance) {
        if (singleValue(to - at) && !crossesBeat(at, to - at)) {
            pieces.emplace_back(at, to - at);
            break;
        }
        const double offset = at - measureStart;
        if (!onSixtyFourths(offset)) {
            // Inside a triplet: its values to the next eighth.
            const double cut = std::min(to, measureStart + std::ceil(offset * 2.0 - 1e-6) / 2.0);
            drawn = fill(at, cut, kTripletValues);
            at = cut;
        } else if (onSixtyFourths(to - measureStart)) {
            drawn = fill(at, to, kPlainValues);
            at = to;
        } else {
            // Into a triplet: plain values to the last eighth before the end, then the triplet's.
            const double cut =
                std::max(at, measureStart + std::floor((to - measureStart) * 2.0 + 1e-6) / 2.0);
            drawn = cut > at + kExactTolerance ? fill(at, cut, kPlainValues)
                                               : fill(at, to, kTripletValues);
            at = cut > at + kExactTolerance ? cut : to;
        }
    }
    if (!drawn) return {{from, to - from}};
    return pieces;
}

/// A part's attacks in one measure at their written times, when every note of the part
/// sounding in it is exact (none otherwise): chords of notes starting together, each lasting to
/// the next attack or its own end, whichever comes first.
std::optional<std::vector<NotationAttack>> exactAttacks(const std::vector<PdfNote>& notes,
                                                        const PdfPart& part,
                                                        const PdfMeasure& measure) {
    // Only a part written from the score has exact notes; a performed one is not searched.
    if (!part.written) return std::nullopt;
    const double measureStart = measure.start;
    const double measureEnd = measure.start + measure.duration;
    std::vector<const PdfNote*> inside;
    for (const PdfNote& note : notes) {
        if (note.start >= measureEnd - kExactTolerance || note.end <= measureStart + kExactTolerance ||
            !detail::noteBelongs(note, part))
            continue;
        if (!note.exact) return std::nullopt;
        inside.push_back(&note);
    }
    if (inside.empty()) return std::nullopt;
    const auto startIn = [measureStart](const PdfNote* note) {
        return std::max(measureStart, note->start);
    };
    std::stable_sort(inside.begin(), inside.end(), [&startIn](const PdfNote* a, const PdfNote* b) {
        return startIn(a) < startIn(b);
    });
    std::vector<std::vector<const PdfNote*>> groups;
    for (const PdfNote* note : inside) {
        if (!groups.empty() && startIn(note) - startIn(groups.back().front()) <= kExactTolerance)
            groups.back().push_back(note);
        else
            groups.push_back({note});
    }
    std::vector<NotationAttack> attacks;
    attacks.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<const PdfNote*>& group = groups[g];
        NotationAttack attack;
        attack.start = startIn(group.front());
        const double next = g + 1 < groups.size() ? startIn(groups[g + 1].front()) : measureEnd;
        double latest = attack.start;
        for (const PdfNote* note : group) latest = std::max(latest, note->end);
        attack.duration = std::min(next, latest) - attack.start;
        for (const PdfNote* note : group) {
            attack.pitches.push_back(note->pitch);
            if (note->spelling) attack.spellings.try_emplace(note->pitch, *note->spelling);
        }
        std::sort(attack.pitches.begin(), attack.pitches.end());
        attack.pitches.erase(std::unique(attack.pitches.begin(), attack.pitches.end()),
                             attack.pitches.end());
        attack.program = group.front()->program;
        attack.tiedIn = std::any_of(group.begin(), group.end(), [measureStart](const PdfNote* n) {
            return n->start < measureStart - kExactTolerance;
        });
        if (!attack.tiedIn) {
            for (const PdfNote* note : group) {
                if (!note->graceNotes.empty()) {
                    attack.graceNotes = note->graceNotes;
                    break;
                }
            }
        }
        attack.tiedOut = std::any_of(group.begin(), group.end(), [measureEnd](const PdfNote* n) {
            return n->end > measureEnd + kExactTolerance;
        });
        if (!attack.tiedIn && std::all_of(group.begin(), group.end(), [&group](const PdfNote* n) {
                return n->triplet == group.front()->triplet;
            }))
            attack.triplet = group.front()->triplet;
        if (!attack.tiedIn && std::all_of(group.begin(), group.end(), [&group](const PdfNote* n) {
                return n->tuplet == group.front()->tuplet;
            }))
            attack.tuplet = group.front()->tuplet;
        attacks.push_back(std::move(attack));
    }
    return attacks;
}

/// Marks the quintuplets, sextuplets, septuplets and nonuplets of an exact measure: runs of
/// five, six, seven or nine equal notes off the grid of sixty-fourths (and no triplet's), whose
/// length comes back onto it, each a plain value (a sixty-fourth up) in the time of two, three,
/// four or eight of it (the fewest that make it plain).
void markTuplets(std::vector<NotationAttack>& attacks) {
    const auto tripletValue = [](double length) { return onSixtyFourths(length * 1.5); };
    std::size_t i = 0;
    while (i < attacks.size()) {
        const double length = attacks[i].duration;
        if (attacks[i].rest || attacks[i].triplet || attacks[i].tuplet || onSixtyFourths(length) ||
            tripletValue(length)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        double total = 0.0;
        while (end < attacks.size() && !attacks[end].rest && !attacks[end].triplet &&
               !attacks[end].tuplet &&
               std::abs(attacks[end].duration - length) < kExactTolerance) {
            total += attacks[end].duration;
            ++end;
            if (onSixtyFourths(total)) break;
        }
        const int count = static_cast<int>(end - i);
        if (onSixtyFourths(total) && (count == 5 || count == 6 || count == 7 || count == 9)) {
            for (const int time : {2, 3, 4, 8}) {
                if (time >= count) break;
                const double value = length * count / time;
                if (!onSixtyFourths(value) || value < 0.0625 - kExactTolerance ||
                    std::abs(std::log2(value) - std::round(std::log2(value))) > 1e-3)
                    continue;
                for (std::size_t k = i; k < end; ++k)
                    attacks[k].tuplet = PdfTuplet{-1 - static_cast<std::int64_t>(i), count,
                                                  static_cast<double>(time), count};
                break;
            }
        }
        i = std::max(end, i + 1);
    }
}

/// An attack written as the pieces (start, length) it is cut into, each tied to the next: its
/// grace notes lead into the first, and its own ties stay at its ends.
void appendTiedPieces(std::vector<NotationAttack>& written, const NotationAttack& attack,
                      const std::vector<std::pair<double, double>>& pieces) {
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        NotationAttack piece = attack;
        piece.start = pieces[p].first;
        piece.duration = pieces[p].second;
        piece.tiedIn = p == 0 && attack.tiedIn;
        if (p > 0) piece.graceNotes.clear();
        const bool last = p + 1 == pieces.size();
        piece.tieNext = !last;
        piece.tiedOut = last && attack.tiedOut;
        written.push_back(std::move(piece));
    }
}

/// Exact attacks drawn at their written values (see `exactPieces`), the silences between them
/// rested: by beat where they lie on the grid of sixty-fourths, else in a triplet's values.
std::vector<NotationAttack> exactWritten(const std::vector<NotationAttack>& attacks,
                                         const PdfMeasure& measure, const QString& meter) {
    std::vector<NotationAttack> written;
    const double measureStart = measure.start;
    const double measureEnd = measure.start + measure.duration;
    const auto restBetween = [&](double from, double to) {
        if (onSixtyFourths(from - measureStart) && onSixtyFourths(to - measureStart)) {
            for (NotationAttack& rest : detail::restsBetween(from, to, measureStart, meter))
                written.push_back(std::move(rest));
            return;
        }
        for (const auto& [start, length] : exactPieces(from, to, measureStart)) {
            NotationAttack rest;
            rest.start = start;
            rest.duration = length;
            rest.rest = true;
            written.push_back(std::move(rest));
        }
    };
    double at = measureStart;
    for (const NotationAttack& attack : attacks) {
        if (attack.start - at > kExactTolerance) restBetween(at, attack.start);
        const double beat = beamUnit(meter);
        const std::vector<std::pair<double, double>> pieces = exactPieces(
            attack.start, attack.start + attack.duration, measureStart, beat > 1.0 ? beat : 0.0);
        const std::size_t first = written.size();
        appendTiedPieces(written, attack, pieces);
        // A value cut into tied pieces is no longer one of its tuplet's written notes.
        if (pieces.size() > 1) {
            for (std::size_t i = first; i < written.size(); ++i) {
                written[i].triplet.reset();
                written[i].tuplet.reset();
            }
        }
        at = attack.start + attack.duration;
    }
    if (measureEnd - at > kExactTolerance) restBetween(at, measureEnd);
    // A written triplet is drawn as one where its three notes stand together in the measure,
    // each of a written value; else its notes are read by their lengths.
    for (std::size_t i = 0; i < written.size();) {
        if (!written[i].triplet) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool values = true;
        while (end < written.size() && written[end].triplet == written[i].triplet) {
            const double value = written[end].duration * 1.5;
            values = values && (singleValue(value) && onSixtyFourths(value));
            ++end;
        }
        if (end - i != 3 || !values) {
            for (std::size_t k = i; k < end; ++k) written[k].triplet.reset();
        }
        i = end;
    }
    // So is another tuplet the tune writes, all its notes at plain or dotted written values.
    for (std::size_t i = 0; i < written.size();) {
        if (!written[i].tuplet) {
            ++i;
            continue;
        }
        const PdfTuplet mark = *written[i].tuplet;
        std::size_t end = i;
        bool values = mark.number > 0 && mark.time > 0.0;
        while (end < written.size() && written[end].tuplet == mark) {
            const double value = written[end].duration * mark.number / std::max(mark.time, 1e-9);
            values = values && singleValue(value) && onSixtyFourths(value);
            ++end;
        }
        if (static_cast<int>(end - i) != mark.notes || end - i < 2 || !values) {
            for (std::size_t k = i; k < end; ++k) written[k].tuplet.reset();
        }
        i = end;
    }
    markTuplets(written);
    return written;
}

}  // namespace

namespace detail {
// Declared ahead for the check of an exact measure's drawing.
std::vector<TupletSpan> tupletSpans(const std::vector<NotationAttack>& attacks);
}  // namespace detail

namespace {

/// Whether a measure's values read back as their lengths: each note and rest is the value it
/// is drawn as (plain or dotted, two thirds of it under a "3"), and every "3" holds three of
/// one plain value. An exact measure that does not (a quintuplet's notes, a triplet of mixed
/// values with a dotted one) is read on the grid instead.
bool drawnAsWritten(const std::vector<NotationAttack>& attacks) {
    std::vector<double> ratio(attacks.size(), 1.0);
    for (const detail::TupletSpan& span : detail::tupletSpans(attacks)) {
        double written = 0.0;
        for (std::size_t i = span.from; i <= span.to; ++i) {
            ratio[i] = span.ratio;
            written += attacks[i].duration / span.ratio;
        }
        // A tuplet the tune writes holds its notes of any values.
        if (attacks[span.from].triplet || (attacks[span.from].tuplet && attacks[span.from].tuplet->id >= 0))
            continue;
        const double unit = written / span.number;
        if (!onSixtyFourths(unit) || std::abs(std::log2(unit) - std::round(std::log2(unit))) > 1e-3)
            return false;
    }
    for (std::size_t i = 0; i < attacks.size(); ++i) {
        const NoteValue value = detail::attackValue(attacks[i]);
        const double drawn = value.value * (value.dotted ? 1.5 : 1.0) * ratio[i];
        if (std::abs(drawn - attacks[i].duration) > kExactTolerance) return false;
    }
    return true;
}

}  // namespace

namespace detail {

std::vector<NotationAttack> partAttacks(const std::vector<PdfNote>& notes, const PdfPart& part,
                                        const PdfMeasure& measure, const QString& meter) {
    return readPart(notes, part, measure, meter).attacks;
}

std::vector<NotationAttack> writtenAttacks(const std::vector<PdfNote>& notes, const PdfPart& part,
                                           const PdfMeasure& measure, const QString& meter) {
    if (const auto exact = exactAttacks(notes, part, measure)) {
        std::vector<NotationAttack> written = exactWritten(*exact, measure, meter);
        if (drawnAsWritten(written)) return written;
    }
    const PartReading reading = readPart(notes, part, measure, meter);
    const std::vector<NotationAttack>& attacks = reading.attacks;
    const WrittenGrid& grid = reading.grid;
    std::vector<NotationAttack> written;
    if (attacks.empty()) return written;
    const double measureStart = measure.start;
    const double measureEnd = measure.start + measure.duration;
    constexpr double kThird = 1.0 / 3.0;
    constexpr double kSixth = 1.0 / 6.0;
    const auto onThirds = [](double offset) {
        return std::abs(offset / kThird - std::round(offset / kThird)) < 1e-6;
    };

    // The stretches a span is written in, start and length: one in each triplet beat it
    // crosses, one for each run of plain beats.
    const auto stretches = [&grid](double from, double to) {
        std::vector<std::pair<double, double>> found;
        double at = from;
        while (to - at > 1e-6) {
            const long index = grid.beatAt(at);
            double end = to;
            if (grid.triplet(index)) {
                end = std::min(to, grid.beatStart(index + 1));
            } else {
                for (long next = index + 1; grid.beatStart(next) < to - 1e-6; ++next) {
                    if (grid.triplet(next)) {
                        end = grid.beatStart(next);
                        break;
                    }
                }
            }
            found.emplace_back(at, end - at);
            at = end;
        }
        return found;
    };
    // A triplet beat's stretch in triplet values on their own places: a quarter's (two thirds)
    // or an eighth's third where one starts on a third, else a sixteenth's sixth.
    const auto tripletValues = [&](double from, double length) {
        std::vector<double> values;
        const double beatStart = grid.beatStart(grid.beatAt(from));
        double at = from - beatStart;
        const double to = at + length;
        while (to - at > 1e-6) {
            double value = kSixth;
            if (onThirds(at) && to - at >= 2.0 * kThird - 1e-6) value = 2.0 * kThird;
            else if (onThirds(at) && to - at >= kThird - 1e-6) value = kThird;
            values.push_back(value);
            at += value;
        }
        return values;
    };
    const auto restBetween = [&](double from, double to) {
        for (const auto& [start, length] : stretches(from, to)) {
            if (grid.triplet(grid.beatAt(start))) {
                double at = start;
                for (const double value : tripletValues(start, length)) {
                    NotationAttack rest;
                    rest.start = at;
                    rest.duration = value;
                    rest.rest = true;
                    written.push_back(std::move(rest));
                    at += value;
                }
            } else {
                for (NotationAttack& rest : restsBetween(start, start + length, measureStart, meter))
                    written.push_back(std::move(rest));
            }
        }
    };

    double at = measureStart;
    for (std::size_t i = 0; i < attacks.size(); ++i) {
        const NotationAttack& attack = attacks[i];
        const double next = i + 1 < attacks.size() ? attacks[i + 1].start : measureEnd;
        const double start = attack.start;
        // Every length is whole steps of the grid it stands on, at least one.
        const double end = std::clamp(start + attack.duration,
                                      std::min(next, start + grid.stepAt(start)), next);
        if (start - at > 1e-6) restBetween(at, start);
        std::vector<std::pair<double, double>> pieces;
        for (const auto& [from, length] : stretches(start, end)) {
            if (grid.triplet(grid.beatAt(from))) {
                double piece = from;
                for (const double value : tripletValues(from, length)) {
                    pieces.emplace_back(piece, value);
                    piece += value;
                }
            } else {
                double piece = from;
                for (const double value : drawableValues(length)) {
                    pieces.emplace_back(piece, value);
                    piece += value;
                }
            }
        }
        appendTiedPieces(written, attack, pieces);
        at = end;
    }
    if (measureEnd - at > 1e-6) restBetween(at, measureEnd);
    return written;
}

std::vector<NotationAttack> restsBetween(double from, double to, double measureStart,
                                         const QString& meter) {
    const double beat = beamUnit(meter);
    const double bar = wholeMeasure(meter).value_or(0.0);
    const auto multiple = [](double value, double unit) {
        const double ratio = value / unit;
        return std::abs(ratio - std::round(ratio)) < 1e-3;
    };
    std::vector<NotationAttack> rests;
    const auto add = [&rests](double start, double value) {
        NotationAttack rest;
        rest.start = start;
        rest.duration = value;
        rest.rest = true;
        rests.push_back(std::move(rest));
    };
    double at = from;
    int guard = 0;
    while (to - at > 0.04 && ++guard < 256) {
        const double offset = at - measureStart;
        const double inBeat = offset - std::floor(offset / beat + 1e-6) * beat;
        const double left = to - at;
        if (inBeat < 1e-3 || beat - inBeat < 1e-3) {
            // On a beat: whole beats, two at once on the first or third beat of four.
            if (left >= 2.0 * beat - 1e-3 && std::abs(bar - 4.0 * beat) < 1e-3 &&
                multiple(offset, 2.0 * beat)) {
                add(at, 2.0 * beat);
                at += 2.0 * beat;
                continue;
            }
            if (left >= beat - 1e-3) {
                add(at, beat);
                at += beat;
                continue;
            }
        }
        // Inside a beat (or less than one left): the longest plain value that fits before the
        // beat's end and starts on its own multiple within the beat.
        const double beatEnd = at + (beat - (inBeat < 1e-3 || beat - inBeat < 1e-3 ? 0.0 : inBeat));
        const double room = std::min(to, beatEnd) - at;
        double chosen = 0.0;
        for (const double value : {1.0, 0.5, 0.25, 0.125, 0.0625}) {
            if (value <= room + 1e-3 && value < beat + 1e-3 &&
                multiple(inBeat < 1e-3 || beat - inBeat < 1e-3 ? 0.0 : inBeat, value)) {
                chosen = value;
                break;
            }
        }
        if (chosen == 0.0) {
            // Off the plain grid: a triplet's silence.
            chosen = room >= 1.0 / 3.0 - 1e-3 ? 1.0 / 3.0 : room >= 1.0 / 6.0 - 1e-3 ? 1.0 / 6.0 : room;
        }
        add(at, chosen);
        at += chosen;
    }
    return rests;
}

std::vector<NotationAttack> withRests(const std::vector<NotationAttack>& attacks,
                                      const PdfMeasure& measure, const QString& meter) {
    if (attacks.empty()) return attacks;
    std::vector<NotationAttack> filled;
    filled.reserve(attacks.size() + 4);
    const double end = measure.start + measure.duration;
    double at = measure.start;
    const auto fill = [&](double until) {
        if (until - at <= 0.04) return;
        for (NotationAttack& rest : restsBetween(at, until, measure.start, meter))
            filled.push_back(std::move(rest));
    };
    for (const NotationAttack& attack : attacks) {
        fill(attack.start);
        filled.push_back(attack);
        at = std::max(at, attack.start + attack.duration);
    }
    fill(end);
    return filled;
}

std::vector<std::vector<int>> beamGroups(const std::vector<NotationAttack>& attacks,
                                         const QString& meter, double measureStart) {
    const double unit = beamUnit(meter);
    std::vector<std::vector<int>> groups;
    std::vector<int> current;
    const auto close = [&groups, &current] {
        if (current.size() >= 2) groups.push_back(current);
        current.clear();
    };
    std::optional<long> previousBeat;
    for (std::size_t i = 0; i < attacks.size(); ++i) {
        const long beat = static_cast<long>(
            std::floor((attacks[i].start - measureStart + 0.001) / unit));
        const bool beamable = !attacks[i].rest && attackValue(attacks[i]).value <= 0.5;
        if (!beamable || beat != previousBeat) close();
        if (beamable) current.push_back(static_cast<int>(i));
        else close();
        previousBeat = beat;
    }
    close();
    return groups;
}

NoteValue durationValue(double duration) {
    struct Row {
        double duration;
        NoteValue drawn;
    };
    static const std::array<Row, 12> rows = {{{4.0, {4.0, false}},
                                              {3.0, {2.0, true}},
                                              {2.0, {2.0, false}},
                                              {1.5, {1.0, true}},
                                              {1.0, {1.0, false}},
                                              {0.75, {0.5, true}},
                                              {0.5, {0.5, false}},
                                              {0.375, {0.25, true}},
                                              {1.0 / 3.0, {0.5, false}},
                                              {0.25, {0.25, false}},
                                              {1.0 / 6.0, {0.25, false}},
                                              {0.125, {0.125, false}}}};
    // A triplet's value (two thirds of a plain one, exactly: a half's to a sixty-fourth's) is
    // the plain value under its "3"; a written dotted thirty-second or sixty-fourth is itself
    // (only a written length is one: a performance is read on thirty-seconds at the finest).
    int exponent = 0;
    const double mantissa = std::frexp(duration * 1.5, &exponent);
    // A power of two has the mantissa one half; a hair under one, the mantissa near one.
    if (std::abs(mantissa - 1.0) < 1e-4) ++exponent;
    if ((std::abs(mantissa - 0.5) < 1e-4 || std::abs(mantissa - 1.0) < 1e-4) && exponent >= -3 &&
        exponent <= 3)
        return {std::ldexp(0.5, exponent), false};
    if (std::abs(duration - 0.1875) < 1e-4) return {0.125, true};
    if (std::abs(duration - 0.0625) < 1e-4) return {0.0625, false};
    const Row* best = &rows.front();
    for (const Row& row : rows) {
        if (std::abs(row.duration - duration) < std::abs(best->duration - duration)) best = &row;
    }
    return best->drawn;
}

NoteValue attackValue(const NotationAttack& attack) {
    if (attack.triplet || (attack.tuplet && attack.tuplet->number > 0 && attack.tuplet->time > 0.0)) {
        const double written = attack.triplet ? attack.duration * 1.5
                                              : attack.duration * attack.tuplet->number / attack.tuplet->time;
        for (const double plain : {4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625}) {
            if (std::abs(written - plain) < 1e-4) return {plain, false};
            if (std::abs(written - 1.5 * plain) < 1e-4) return {plain, true};
        }
    }
    return durationValue(attack.duration);
}

std::vector<double> drawableValues(double duration) {
    // Triplet eighths and sixteenths are drawn as one plain value.
    for (const double triplet : {1.0 / 3.0, 1.0 / 6.0}) {
        if (std::abs(duration - triplet) <= 1.0 / 48.0) return {triplet};
    }
    static constexpr std::array<double, 10> values = {4.0,  3.0,   2.0,  1.5,  1.0,
                                                      0.75, 0.5, 0.375, 0.25, 0.125};
    double rest = std::round(duration * 8.0) / 8.0;
    if (rest < 0.125) return {0.125};
    std::vector<double> pieces;
    while (rest > 0.001) {
        const auto fits = std::find_if(values.begin(), values.end(),
                                       [rest](double value) { return value <= rest + 0.001; });
        pieces.push_back(*fits);
        rest -= *fits;
    }
    return pieces;
}

std::vector<NotationAttack> splitAttacks(const std::vector<NotationAttack>& attacks,
                                         double measureEnd) {
    std::vector<NotationAttack> split;
    split.reserve(attacks.size());
    for (const NotationAttack& attack : attacks) {
        const std::vector<double> values = drawableValues(attack.duration);
        double start = attack.start;
        for (std::size_t v = 0; v < values.size(); ++v) {
            // A piece never starts at or after the bar line (the grid may round a little up).
            if (v > 0 && start > measureEnd - 0.04) break;
            NotationAttack piece = attack;
            piece.start = start;
            piece.duration = values[v];
            piece.tiedIn = v == 0 && attack.tiedIn;
            if (v > 0) piece.graceNotes.clear();
            const bool last = v + 1 == values.size() || start + values[v] > measureEnd - 0.04;
            piece.tieNext = !last;
            piece.tiedOut = last && attack.tiedOut;
            split.push_back(std::move(piece));
            start += values[v];
        }
    }
    return split;
}

int keySignature(const QString& key) {
    QString text = key;
    text.remove(QLatin1Char(' '));
    text = text.trimmed();
    if (text.isEmpty()) return 0;
    const QChar letter = text.front().toUpper();
    static const QString letters = QStringLiteral("CDEFGAB");
    const qsizetype index = letters.indexOf(letter);
    if (index < 0 || !text.front().isLetter() || text.front().unicode() > 0x7f) return 0;
    int pitchClass = kNaturalPitchClass[static_cast<std::size_t>(index)];
    qsizetype restAt = 1;
    if (text.size() > 1 && text[1] == QLatin1Char('#')) {
        pitchClass += 1;
        restAt = 2;
    } else if (text.size() > 1 && text[1] == QLatin1Char('b')) {
        pitchClass -= 1;
        restAt = 2;
    }
    const QString rest = text.mid(restAt).toLower();
    if (rest.startsWith(QStringLiteral("min")) || rest == QStringLiteral("m") ||
        rest.startsWith(QStringLiteral("aeo"))) {
        pitchClass += 3;
    } else if (rest.startsWith(QStringLiteral("dor"))) {
        pitchClass -= 2;
    } else if (rest.startsWith(QStringLiteral("mix"))) {
        pitchClass += 5;
    }
    static constexpr std::array<int, 12> counts = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    return counts[static_cast<std::size_t>(((pitchClass % 12) + 12) % 12)];
}

int keyAlter(int step, int count) {
    const int shown = std::min(std::abs(count), 7);
    const std::array<int, 7>& order = count > 0 ? kSharpSteps : kFlatSteps;
    for (int i = 0; i < shown; ++i) {
        if (order[static_cast<std::size_t>(i)] == step) return count > 0 ? 1 : -1;
    }
    return 0;
}

SpelledPitch spellPitch(int midi, int count) {
    std::optional<SpelledPitch> best;
    int bestScore = std::numeric_limits<int>::max();
    for (int step = 0; step < 7; ++step) {
        for (int alter = -1; alter <= 1; ++alter) {
            const int rest = midi - kNaturalPitchClass[static_cast<std::size_t>(step)] - alter;
            if (((rest % 12) + 12) % 12 != 0) continue;
            const int diatonic = step + 7 * ((rest - 12) / 12);
            // A key of flats writes an altered note as a flat (A flat, not G sharp, in B flat).
            const int score = alter == keyAlter(step, count) ? 0
                              : alter == 0                   ? 1
                              : count < 0 && alter < 0       ? 2
                                                             : 3;
            if (score < bestScore) {
                bestScore = score;
                best = SpelledPitch{alter, diatonic, step};
            }
        }
    }
    return *best;
}

SpelledPitch spellPitch(int midi, const std::optional<PdfSpelling>& written, int count) {
    if (written && written->step >= 0 && written->step < 7 && std::abs(written->alter) <= 2) {
        const int rest = midi - kNaturalPitchClass[static_cast<std::size_t>(written->step)] - written->alter;
        if (((rest % 12) + 12) % 12 == 0) {
            const int octave = static_cast<int>(std::floor((rest - 12) / 12.0));
            return SpelledPitch{written->alter, written->step + 7 * octave, written->step};
        }
    }
    return spellPitch(midi, count);
}

SpelledPitch spellPitch(const NotationAttack& attack, int midi, int count) {
    const auto written = attack.spellings.find(midi);
    return written == attack.spellings.end() ? spellPitch(midi, count)
                                             : spellPitch(midi, written->second, count);
}

namespace {

/// The y of the `index`th sign of a signature of sharps or flats on a "treble" or "bass" staff.
double keySignY(const QString& clef, bool sharps, int index, double staffTop) {
    static constexpr std::array<int, 7> sharpsTreble = {5, 5, 5, 5, 4, 5, 4};
    static constexpr std::array<int, 7> sharpsBass = {3, 3, 3, 3, 2, 3, 2};
    static constexpr std::array<int, 7> flatsTreble = {4, 5, 4, 5, 4, 5, 4};
    static constexpr std::array<int, 7> flatsBass = {2, 3, 2, 3, 2, 3, 2};
    const bool bass = clef == QStringLiteral("bass");
    const std::array<int, 7>& octaves =
        sharps ? (bass ? sharpsBass : sharpsTreble) : (bass ? flatsBass : flatsTreble);
    const std::array<int, 7>& steps = sharps ? kSharpSteps : kFlatSteps;
    const auto at = static_cast<std::size_t>(index);
    return headY(staffTop, 7 * octaves[at] + steps[at], referenceOf(clef));
}

/// The signs of the old key that a new one drops, as indices into the old key's order.
std::pair<int, int> cancelledSigns(int from, int to) {
    const bool same = (from > 0 && to > 0) || (from < 0 && to < 0);
    const int kept = same ? std::min(std::abs(to), std::abs(from)) : 0;
    return {kept, std::min(std::abs(from), 7)};
}

}  // namespace

std::vector<double> secondOffsets(const std::vector<SpelledPitch>& spelled, bool up) {
    std::vector<double> offsets(spelled.size(), 0.0);
    const std::size_t n = spelled.size();
    // From the head at the stem's root towards its tip, the second note of a second crosses
    // the stem unless the note before it already did.
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t i = up ? k : n - 1 - k;
        const std::size_t before = up ? i - 1 : i + 1;
        if (std::abs(spelled[i].diatonic - spelled[before].diatonic) <= 1 && offsets[before] == 0.0)
            offsets[i] = up ? kSecondOffset : -kSecondOffset;
    }
    return offsets;
}

void drawKeySignature(PdfDisplayList& list, const QString& clef, int count, double staffTop) {
    for (int i = 0; i < std::min(std::abs(count), 7); ++i)
        drawAccidental(list, count > 0 ? 1 : -1, 5.0 + 6.5 * i, keySignY(clef, count > 0, i, staffTop));
}

void drawKeyChange(PdfDisplayList& list, const QString& clef, int from, int to, double left,
                   double staffTop, bool barBefore) {
    const auto [kept, last] = cancelledSigns(from, to);
    double x = left + 4.0;
    if (barBefore) {
        // A thin double bar, finer than a measure's bar line.
        for (const double bar : {left + kInBarKeyBar, left + kInBarKeyBar + kInBarKeyBarGap})
            list.line({bar, staffTop}, {bar, staffTop - staff::kStaffHeight}, kInBarKeyBarStroke);
        x += kInBarKeyLead;
    }
    for (int i = kept; i < last; ++i) {
        drawAccidental(list, 0, x, keySignY(clef, from > 0, i, staffTop));
        x += 6.5;
    }
    for (int i = 0; i < std::min(std::abs(to), 7); ++i) {
        drawAccidental(list, to > 0 ? 1 : -1, x, keySignY(clef, to > 0, i, staffTop));
        x += 6.5;
    }
}

double keyChangeFront(int from, int to, bool barBefore) {
    const double room = keyChangeRoom(from, to);
    if (room <= 0.0) return 0.0;
    return room + kDrawingGap + kKeyChangeAir + (barBefore ? kInBarKeyLead : 0.0);
}

PdfStem drawAttack(PdfDisplayList& list, const NotationAttack& attack, const PdfPart& part,
                   int keyCount, std::map<int, int>& barAccidentals, bool beamed, double x,
                   double staffTop, std::optional<bool> stemUp, std::vector<DrawnHead>* heads) {
    const NoteValue value = attackValue(attack);
    const int beams = beamCount(value.value);
    const double middle = staffTop - 16.0;

    if (!pitched(part.clef)) {
        double y = middle;
        if (part.clef == QStringLiteral("percussion")) {
            const bool high = std::any_of(attack.pitches.begin(), attack.pitches.end(),
                                          [](int pitch) { return pitch == 47 || pitch > 81; });
            y = high ? staffTop - 8.0 : staffTop - 24.0;
        }
        list.line({x - 3.3, y - 3.3}, {x + 3.3, y + 3.3}, 1.2);
        list.line({x - 3.3, y + 3.3}, {x + 3.3, y - 3.3}, 1.2);
        // A cross stands on a line; its dot goes in the space above, as a dotted note's would.
        if (value.dotted) list.ellipse({x + kCrossDotX, y + 4.0}, 1.1, 1.1, true, 0.0);
        if (part.clef == QStringLiteral("guitar")) {
            const double tip = attack.program == 25 ? staffTop + 11.0 : staffTop + 5.0;
            list.line({x, staffTop + 5.0}, {x, staffTop + 11.0}, 0.8);
            list.line({x, tip}, {x - 2.3, staffTop + 8.0}, 0.8);
            list.line({x, tip}, {x + 2.3, staffTop + 8.0}, 0.8);
        }
        const PdfStem stem{x + 3.5, y, y + 22.0, beams, true};
        if (value.value < 4.0) drawStem(list, stem, beamed);
        return stem;
    }

    const int reference = referenceOf(part.clef);
    std::vector<SpelledPitch> spelled;
    spelled.reserve(attack.pitches.size());
    for (const int pitch : attack.pitches) spelled.push_back(spellPitch(attack, pitch, keyCount));
    std::stable_sort(spelled.begin(), spelled.end(),
                     [](const SpelledPitch& a, const SpelledPitch& b) { return a.diatonic < b.diatonic; });

    double sumY = 0.0;
    for (const SpelledPitch& pitch : spelled) sumY += headY(staffTop, pitch.diatonic, reference);
    const double meanY = spelled.empty() ? middle : sumY / static_cast<double>(spelled.size());
    const bool up = stemUp.value_or(meanY < middle);
    const std::vector<double> offsets = secondOffsets(spelled, up);
    const double leftmost =
        offsets.empty() ? 0.0 : *std::min_element(offsets.begin(), offsets.end());
    const double rightmost =
        offsets.empty() ? 0.0 : *std::max_element(offsets.begin(), offsets.end());

    double lowestY = std::numeric_limits<double>::infinity();
    double highestY = -std::numeric_limits<double>::infinity();
    // A chord's accidentals stand left of all its heads, each further left than the one below
    // it when they would touch.
    std::vector<int> signedHeads;
    for (std::size_t i = 0; i < spelled.size(); ++i) {
        const SpelledPitch& pitch = spelled[i];
        const double hx = x + offsets[i];
        const double y = headY(staffTop, pitch.diatonic, reference);

        const auto remembered = barAccidentals.find(pitch.diatonic);
        const int expected = remembered != barAccidentals.end() ? remembered->second
                                                                 : keyAlter(pitch.step, keyCount);
        if (pitch.alter != expected) {
            drawAccidental(list, pitch.alter,
                           x + leftmost - accidentalOffset(signedHeads, pitch.diatonic), y);
            signedHeads.push_back(pitch.diatonic);
            barAccidentals[pitch.diatonic] = pitch.alter;
        }
        for (double ledger = staffTop + 8.0; ledger <= y + 1.0; ledger += 8.0)
            list.line({hx - 5.0, ledger}, {hx + 5.0, ledger}, kStaffLine);
        for (double ledger = staffTop - 40.0; ledger >= y - 1.0; ledger -= 8.0)
            list.line({hx - 5.0, ledger}, {hx + 5.0, ledger}, kStaffLine);

        const bool hollow = value.value >= 2.0;
        list.ellipse({hx, y}, kHeadRadiusX, kHeadRadiusY, !hollow, kStaffLine);
        // Dots stand after the chord's rightmost head.
        if (value.dotted) list.ellipse({x + rightmost + 7.5, y + 1.0}, 1.1, 1.1, true, 0.0);
        if (heads) heads->push_back({pitch.diatonic, QPointF(hx, y)});
        lowestY = std::min(lowestY, y);
        highestY = std::max(highestY, y);
    }
    if (spelled.empty()) lowestY = highestY = middle;
    // The stem stands beside the column; a head across it does not move it. It runs from the
    // head at its root through every other head of the chord, so that each joins it, and on
    // past the last by the usual length.
    const PdfStem stem = up ? PdfStem{x + 3.5, lowestY, highestY + kStemLength, beams, true}
                            : PdfStem{x - 3.5, highestY, lowestY - kStemLength, beams, false};
    if (value.value < 4.0) drawStem(list, stem, beamed);
    return stem;
}

namespace {
constexpr double kGraceScale = 0.62;
constexpr double kGraceAdvance = 5.5;
constexpr double kGraceLead = 3.0;
constexpr double kGraceGap = 2.5;
/// The room a written accidental takes before its grace note's head.
constexpr double kGraceAccidentalRoom = 4.5;

/// A grace note's accidental, the note's sign at the grace size with its own stroke width.
void drawGraceAccidental(PdfDisplayList& list, int alter, double right, double y) {
    constexpr double s = kGraceScale;
    constexpr double w = kGraceAccidentalStroke;
    if (alter >= 2) {
        const double x = right - kDoubleSharpReach * s;
        const double r = kDoubleSharpReach * s;
        list.line({x - r, y - r}, {x + r, y + r}, kDoubleSharpStroke * s);
        list.line({x - r, y + r}, {x + r, y - r}, kDoubleSharpStroke * s);
    } else if (alter <= -2) {
        drawGraceAccidental(list, -1, right, y);
        drawGraceAccidental(list, -1, right - kDoubleFlatShift * s, y);
    } else if (alter >= 1) {
        const double x = right - 3.5 * s;
        list.line({x - 1.5 * s, y - 6.0 * s}, {x - 1.5 * s, y + 5.0 * s}, w);
        list.line({x + 1.5 * s, y - 5.0 * s}, {x + 1.5 * s, y + 6.0 * s}, w);
        list.line({x - 3.5 * s, y - 2.8 * s}, {x + 3.5 * s, y - 1.3 * s}, w);
        list.line({x - 3.5 * s, y + 1.3 * s}, {x + 3.5 * s, y + 2.8 * s}, w);
    } else if (alter < 0) {
        const double x = right - 5.0 * s;
        list.line({x - 1.0 * s, y - kFlatBowlBelow * s}, {x - 1.0 * s, y + kFlatStemAbove * s}, w);
        list.curve({x - 1.0 * s, y + 2.5 * s}, {x + 5.0 * s, y + 6.0 * s}, {x + 5.0 * s, y - 1.0 * s},
                   {x - 1.0 * s, y - kFlatBowlBelow * s}, w);
    } else {
        const double x = right - 2.0 * s;
        list.line({x - 2.0 * s, y - 7.0 * s}, {x - 2.0 * s, y + 8.0 * s}, w);
        list.line({x + 2.0 * s, y - 9.0 * s}, {x + 2.0 * s, y + 6.0 * s}, w);
        list.line({x - 2.0 * s, y + 1.0 * s}, {x + 2.0 * s, y + 3.0 * s}, w);
        list.line({x - 2.0 * s, y - 3.0 * s}, {x + 2.0 * s, y - 1.0 * s}, w);
    }
}
}  // namespace

double graceRoom(const NotationAttack& attack) {
    if (attack.graceNotes.empty()) return 0.0;
    double room = kGraceLead + kGraceGap;
    for (const PdfGraceNote& note : attack.graceNotes)
        room += kGraceAdvance + (note.accidental ? kGraceAccidentalRoom : 0.0) +
                (note.accidental && note.spelling && note.spelling->alter <= -2 ? kDoubleFlatShift * kGraceScale
                                                                                 : 0.0);
    return room;
}

void drawGraceNotes(PdfDisplayList& list, const std::vector<PdfGraceNote>& notes, const PdfPart& part,
                    int keyCount, double left, double staffTop, std::optional<QPointF> target) {
    if (notes.empty()) return;
    const int reference = referenceOf(part.clef);
    const double rx = kHeadRadiusX * kGraceScale;
    std::vector<QPointF> heads;
    double top = -std::numeric_limits<double>::infinity();
    // As in the score view: a written accidental takes its own room in front of its head, so
    // that it stands clear of the grace note before.
    double x = left + kGraceLead;
    for (const PdfGraceNote& note : notes) {
        const SpelledPitch pitch = spellPitch(note.pitch, note.spelling, keyCount);
        if (note.accidental) x += kGraceAccidentalRoom + (pitch.alter <= -2 ? kDoubleFlatShift * kGraceScale : 0.0);
        const double centre = x + kGraceAdvance / 2.0;
        x += kGraceAdvance;
        const double y = headY(staffTop, pitch.diatonic, reference);
        for (double ledger = staffTop + 8.0; ledger <= y + 1.0; ledger += 8.0)
            list.line({centre - rx - 1.2, ledger}, {centre + rx + 1.2, ledger}, kStaffLine);
        for (double ledger = staffTop - 40.0; ledger >= y - 1.0; ledger -= 8.0)
            list.line({centre - rx - 1.2, ledger}, {centre + rx + 1.2, ledger}, kStaffLine);
        if (note.accidental) drawGraceAccidental(list, pitch.alter, centre - rx - 0.5, y);
        list.ellipse({centre, y}, rx, kHeadRadiusY * kGraceScale, true, kStaffLine);
        heads.emplace_back(centre, y);
        top = std::max(top, y + 14.0);
    }
    const double stem = rx - 0.3;
    const bool single = heads.size() == 1;
    for (const QPointF& head : heads)
        list.line({head.x() + stem, head.y()}, {head.x() + stem, single ? head.y() + 14.0 : top}, 0.6);
    if (single) {
        const QPointF tip(heads.front().x() + stem, heads.front().y() + 14.0);
        list.curve(tip, tip + QPointF(4.0, -1.5), tip + QPointF(6.0, -5.0), tip + QPointF(3.5, -8.0),
                   0.6);
        list.line(tip + QPointF(-2.5, -8.0), tip + QPointF(3.5, -2.5), 0.6);
    } else {
        for (int b = 0; b < 2; ++b) {
            const double y = top - 0.7 - 2.4 * b;
            list.line({heads.front().x() + stem, y}, {heads.back().x() + stem, y}, 1.3);
        }
    }
    if (target) {
        const QPointF from(heads.front().x(), heads.front().y() - 3.0);
        const QPointF to(target->x() - 4.0, target->y() - 3.5);
        const double sag = std::min(2.0 + 0.08 * (to.x() - from.x()), 4.0);
        list.curve(from, from + QPointF((to.x() - from.x()) / 3.0, -sag),
                   to + QPointF(-(to.x() - from.x()) / 3.0, -sag), to, 0.6);
    }
}

void drawTie(PdfDisplayList& list, double from, double to, double y, bool below) {
    if (to - from < 2.0) return;
    const double side = below ? -1.0 : 1.0;
    const double start = y + 3.5 * side;
    const double rise = std::min(2.5 + 0.06 * (to - from), 6.0) * side;
    const double reach = (to - from) / 4.0;
    list.curve({from, start}, {from + reach, start + rise}, {to - reach, start + rise}, {to, start},
               0.75);
}

void drawHalfTie(PdfDisplayList& list, double from, double to, double y, bool below, bool openEnd) {
    // The half that runs off the system's end keeps its length past the last note.
    if (openEnd) to = std::max(to, from + kHalfTieLength);
    const double side = below ? -1.0 : 1.0;
    const double start = y + 3.5 * side;
    // The rise of the whole tie this is half of: it climbs (or falls) to its middle's height.
    const double rise = std::min(2.5 + 0.12 * (to - from), 6.0) * side;
    const double reach = (to - from) / 3.0;
    if (openEnd) {
        list.curve({from, start}, {from + reach, start + rise}, {to - reach, start + rise},
                   {to, start + rise}, 0.75);
    } else {
        list.curve({from, start + rise}, {from + reach, start + rise}, {to - reach, start + rise},
                   {to, start}, 0.75);
    }
}

void drawStem(PdfDisplayList& list, const PdfStem& stem, bool beamed) {
    if (beamed) return;
    list.line({stem.x, stem.baseY}, {stem.x, stem.tipY}, kStem);
    const double s = stem.up ? -1.0 : 1.0;
    // Flags leave the stem's free end to the right and curl back toward the heads, a wedge
    // that thins from the stem (three strokes side by side) as an engraved flag does.
    for (int i = 0; i < stem.beams; ++i) {
        const double e = stem.tipY + 4.5 * i * s;
        for (int k = 0; k < 3; ++k) {
            const double in = 0.9 * k * s;
            list.curve({stem.x, e + in}, {stem.x + 6.5, e + 2.0 * s + 0.6 * in},
                       {stem.x + 10.0, e + 9.5 * s}, {stem.x + 5.0, e + 13.0 * s}, kStem);
        }
    }
}

std::vector<std::pair<std::size_t, std::size_t>> tripletRuns(
    const std::vector<NotationAttack>& attacks) {
    const auto binary = [](double quarters) {
        return std::abs(quarters * 16.0 - std::round(quarters * 16.0)) < 0.01;
    };
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::size_t i = 0;
    while (i < attacks.size()) {
        if (attacks[i].triplet) {
            // A triplet the tune writes: its three notes, whatever their values.
            std::size_t end = i;
            bool triplet = true;
            while (end < attacks.size() && attacks[end].triplet == attacks[i].triplet) {
                triplet = triplet && binary(attacks[end].duration * 1.5);
                ++end;
            }
            if (triplet && end - i == 3) {
                runs.emplace_back(i, end - 1);
                i = end;
                continue;
            }
        }
        if (binary(attacks[i].duration)) {
            ++i;
            continue;
        }
        const std::size_t from = i;
        double total = 0.0;
        bool triplet = true;
        while (i < attacks.size()) {
            triplet = triplet && binary(attacks[i].duration * 1.5);
            total += attacks[i].duration;
            ++i;
            if (binary(total)) break;
        }
        if (triplet && binary(total) && i - from >= 2) runs.emplace_back(from, i - 1);
    }
    return runs;
}

std::vector<TupletSpan> tupletSpans(const std::vector<NotationAttack>& attacks) {
    std::vector<TupletSpan> spans;
    for (const auto& [from, to] : tripletRuns(attacks)) spans.push_back({from, to, 3, 2.0 / 3.0});
    std::size_t i = 0;
    while (i < attacks.size()) {
        if (!attacks[i].tuplet || attacks[i].tuplet->number <= 0) {
            ++i;
            continue;
        }
        const PdfTuplet mark = *attacks[i].tuplet;
        std::size_t end = i;
        while (end < attacks.size() && attacks[end].tuplet == mark) ++end;
        if (static_cast<int>(end - i) == mark.notes)
            spans.push_back({i, end - 1, mark.number, mark.time / mark.number});
        i = end;
    }
    std::sort(spans.begin(), spans.end(),
              [](const TupletSpan& a, const TupletSpan& b) { return a.from < b.from; });
    return spans;
}

std::vector<double> drawBeam(PdfDisplayList& list, const std::vector<PdfStem>& stems) {
    if (stems.size() < 2) return {};
    const PdfStem& first = stems.front();
    const PdfStem& last = stems.back();
    if (std::abs(last.x - first.x) < 1.0) return {};
    // The beam follows the melody but slants at most a staff space (and a quarter of its
    // length), and lies where no stem is shorter than it would stand alone.
    const double dx = last.x - first.x;
    const double maxRise = std::min(8.0, 0.25 * std::abs(dx));
    const double slope = std::clamp(last.tipY - first.tipY, -maxRise, maxRise) / dx;
    double offset = first.up ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
    for (const PdfStem& stem : stems) {
        const double at = stem.tipY - slope * (stem.x - first.x);
        offset = first.up ? std::max(offset, at) : std::min(offset, at);
    }
    const auto beamY = [&first, offset, slope](double x) { return offset + slope * (x - first.x); };
    list.line({first.x, beamY(first.x)}, {last.x, beamY(last.x)}, 3.2);
    for (const PdfStem& stem : stems) list.line({stem.x, stem.baseY}, {stem.x, beamY(stem.x)}, kStem);

    int levels = 0;
    for (const PdfStem& stem : stems) levels = std::max(levels, stem.beams);
    for (int level = 2; level <= levels; ++level) {
        const double offset = 4.7 * (level - 1) * (first.up ? -1.0 : 1.0);
        std::size_t i = 0;
        while (i < stems.size()) {
            const PdfStem& stem = stems[i];
            if (stem.beams < level) {
                ++i;
                continue;
            }
            if (i + 1 < stems.size() && stems[i + 1].beams >= level) {
                const PdfStem& next = stems[i + 1];
                list.line({stem.x, beamY(stem.x) + offset}, {next.x, beamY(next.x) + offset}, 2.5);
                i += 2;
                continue;
            }
            const double to = i == 0 ? stem.x + std::min(last.x - stem.x, 7.0)
                                     : stem.x - std::min(stem.x - stems[i - 1].x, 7.0);
            list.line({stem.x, beamY(stem.x) + offset}, {to, beamY(to) + offset}, 2.5);
            ++i;
        }
    }
    std::vector<double> ends;
    for (const PdfStem& stem : stems) ends.push_back(beamY(stem.x));
    return ends;
}

void drawAccidental(PdfDisplayList& list, int alter, double x, double y) {
    if (alter >= 2) {
        // A double sharp: a small cross on the line or space.
        list.line({x - kDoubleSharpReach, y - kDoubleSharpReach}, {x + kDoubleSharpReach, y + kDoubleSharpReach},
                  kDoubleSharpStroke);
        list.line({x - kDoubleSharpReach, y + kDoubleSharpReach}, {x + kDoubleSharpReach, y - kDoubleSharpReach},
                  kDoubleSharpStroke);
    } else if (alter >= 1) {
        drawSharp(list, x, y);
    } else if (alter <= -2) {
        // A double flat: two flats side by side.
        drawAccidental(list, -1, x, y);
        drawAccidental(list, -1, x - kDoubleFlatShift, y);
    } else if (alter < 0) {
        // The bowl centres on the line or space the sign stands for; the stem rises above it.
        list.line({x - 1.0, y - kFlatBowlBelow}, {x - 1.0, y + kFlatStemAbove}, 0.8);
        list.curve({x - 1.0, y + 2.5}, {x + 5.0, y + 6.0}, {x + 5.0, y - 1.0},
                   {x - 1.0, y - kFlatBowlBelow}, 0.8);
    } else {
        list.line({x - 2.0, y - 7.0}, {x - 2.0, y + 8.0}, 0.8);
        list.line({x + 2.0, y - 9.0}, {x + 2.0, y + 6.0}, 0.8);
        list.line({x - 2.0, y + 1.0}, {x + 2.0, y + 3.0}, 0.8);
        list.line({x - 2.0, y - 3.0}, {x + 2.0, y - 1.0}, 0.8);
    }
}

void drawSharp(PdfDisplayList& list, double x, double y) {
    // The crossbars rise to the right and straddle the line or space the sign stands for.
    list.line({x - 1.5, y - 6.0}, {x - 1.5, y + 5.0}, 0.7);
    list.line({x + 1.5, y - 5.0}, {x + 1.5, y + 6.0}, 0.7);
    list.line({x - 3.5, y - 2.8}, {x + 3.5, y - 1.3}, 0.7);
    list.line({x - 3.5, y + 1.3}, {x + 3.5, y + 2.8}, 0.7);
}

}  // namespace detail

std::vector<MeasureSpan> measureSpans(const std::vector<PdfMeasure>& measures,
                                      const QString& meter, const QString& key, double width,
                                      double opening) {
    return measureSpans(measures, meter, detail::keySignature(key), width, opening);
}

std::vector<MeasureSpan> measureSpans(const std::vector<PdfMeasure>& measures,
                                      const QString& meter, int keyCount, double width,
                                      double opening) {
    const double measureWidth = width / 4.0;
    double whole = wholeMeasure(meter).value_or(0.0);
    for (const PdfMeasure& measure : measures) whole = std::max(whole, measure.duration);

    std::vector<MeasureSpan> spans;
    spans.reserve(measures.size());
    double total = 0.0;
    double length = 0.0;
    for (std::size_t k = 0; k < measures.size(); ++k) {
        const double duration = std::max(measures[k].duration, 0.0);
        double span = measureWidth;
        if (duration < whole - 0.001) {
            // The room around the attacks stays; the room between them shrinks with the length.
            const double content = (measureWidth - measureInset(1, 0) - kMeasureTrail) * duration / whole;
            span = std::min(measureWidth,
                            measureInset(k, keyCount, opening) + kMeasureTrail + content);
        }
        spans.push_back({total, span});
        total += span;
        length += duration;
    }
    // Four bars and a pickup before them would overrun the area: they shrink the same way.
    if (measures.size() >= 4 && std::abs(total - width) > 0.001) {
        const double spare = width - total;
        double left = 0.0;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            const double share = length > 0.0 ? std::max(measures[k].duration, 0.0) / length
                                               : 1.0 / static_cast<double>(spans.size());
            spans[k].left = left;
            spans[k].width += spare * share;
            left += spans[k].width;
        }
    }
    return spans;
}

double measureInset(std::size_t index, int keyCount, double opening) {
    if (index > 0) return 10.0;
    // A key signature without a time signature after it keeps as much room before the first
    // note as the clef leaves before it, so that its last sign never reads as the note's own.
    const double keyRoom = keyCount != 0 && opening <= 0.0 ? kKeyToFirstNote : 0.0;
    return 10.0 + 6.5 * std::abs(keyCount) + keyRoom + opening;
}

double timeSignatureLeft(int keyCount) {
    // The last sign of the key reaches 3.5 points past its centre (a flat's bowl 5).
    return keyCount == 0 ? 4.0 : 6.5 * std::abs(keyCount) + 6.5;
}

double timeSignatureRoom(const QString& meter) {
    const auto shown = shownMeter(meter);
    if (!shown) return 0.0;
    const qsizetype digits = std::max(shown->first.size(), shown->second.size());
    return timeSignatureLeft(0) + 6.5 * static_cast<double>(digits) + 4.0;
}

std::optional<std::pair<QString, QString>> shownMeter(const QString& meter) {
    // As the staff view shows it.
    const std::optional<score::MeterFraction> fraction = score::shownMeterFraction(meter);
    if (!fraction) return std::nullopt;
    return std::pair{fraction->numerator.trimmed(), fraction->denominator.trimmed()};
}

bool sameMeter(const QString& a, const QString& b) {
    const auto shownA = shownMeter(a);
    const auto shownB = shownMeter(b);
    if (!shownA || !shownB) return a.trimmed() == b.trimmed();
    // "06/8" is "6/8".
    return shownA->first.toInt() == shownB->first.toInt() &&
           shownA->second.toInt() == shownB->second.toInt();
}

double momentX(const MeasureSpan& span, double inset, double fraction) {
    return span.left + inset + fraction * std::max(span.width - inset - kMeasureTrail, 0.0);
}

double keyChangeRoom(int from, int to) {
    const auto [kept, last] = detail::cancelledSigns(from, to);
    const int signs = std::max(last - kept, 0) + std::min(std::abs(to), 7);
    return signs == 0 ? 0.0 : 6.5 * signs + 2.5;
}

double courtesyKeyRoom(int from, int to) {
    const double room = keyChangeRoom(from, to);
    return room > 0.0 ? staff::kKeyChangeLead + room + 1.0 : 0.0;
}

StaffMeasure staffMeasure(const std::vector<PdfNote>& notes, const PdfPart& part,
                          const PdfMeasure& measure, const QString& meter, int keyCount) {
    return staffMeasure(notes, part, measure, meter, MeasureKey{keyCount, std::nullopt});
}

StaffMeasure staffMeasure(const std::vector<PdfNote>& notes, const PdfPart& part,
                          const PdfMeasure& measure, const QString& meter, const MeasureKey& key) {
    StaffMeasure drawn;
    drawn.attacks = detail::writtenAttacks(notes, part, measure, meter);
    drawn.groups = detail::beamGroups(drawn.attacks, meter, measure.start);
    // A change of key inside the bar stands behind a double bar of its own: no beam runs
    // across it.
    if (key.change && !key.opening) {
        std::optional<std::size_t> change;
        for (std::size_t a = 0; a < drawn.attacks.size() && !change; ++a)
            if (drawn.attacks[a].start >= key.change->at - 0.001) change = a;
        if (change && *change > 0) {
            std::vector<std::vector<int>> split;
            for (const std::vector<int>& group : drawn.groups) {
                std::vector<int> before;
                std::vector<int> after;
                for (const int i : group)
                    (static_cast<std::size_t>(i) < *change ? before : after).push_back(i);
                for (std::vector<int>* part : {&before, &after})
                    if (part->size() >= 2) split.push_back(std::move(*part));
            }
            drawn.groups = std::move(split);
        }
    }
    std::vector<bool> beamed(drawn.attacks.size(), false);
    for (const std::vector<int>& group : drawn.groups) {
        for (const int i : group) beamed[static_cast<std::size_t>(i)] = true;
    }
    const bool hasPitch = pitched(part.clef);
    const int reference = referenceOf(part.clef);
    std::map<int, int> barAccidentals;
    for (std::size_t a = 0; a < drawn.attacks.size(); ++a) {
        const NotationAttack& attack = drawn.attacks[a];
        const int keyCount = key.countAt(attack.start);
        const bool changesKey = key.change && !key.opening && !drawn.keyChangeAttack &&
                                attack.start >= key.change->at - 0.001;
        if (changesKey) {
            drawn.keyChangeAttack = a;
            barAccidentals.clear();
        }
        const NoteValue value = detail::attackValue(attack);
        const bool flagged = !beamed[a] && value.value < 4.0 && beamCount(value.value) > 0;
        double left = kHeadRadiusX;
        double right = kHeadRadiusX;
        if (attack.rest) {
            const double half = restHalfWidth(attack.duration);
            left = half;
            right = half + (value.dotted ? kRestDotGap + 1.5 : 0.0);
        } else if (!hasPitch) {
            // A cross, its stem always up, and a dot after it.
            if (flagged) right = 3.5 + kFlagReach;
            if (value.dotted) right = std::max(right, kCrossDotX + 1.1);
        } else {
            std::vector<SpelledPitch> spelled;
            for (const int pitch : attack.pitches)
                spelled.push_back(detail::spellPitch(attack, pitch, keyCount));
            std::stable_sort(spelled.begin(), spelled.end(),
                             [](const SpelledPitch& x, const SpelledPitch& y) {
                                 return x.diatonic < y.diatonic;
                             });
            // A head across the stem stands right of an up stem or left of a down one; a
            // beam may turn the stem, so both sides keep its room.
            const std::vector<double> across = detail::secondOffsets(spelled, true);
            const double shifted = *std::max_element(across.begin(), across.end());
            double sumY = 0.0;
            std::vector<int> signs;
            for (std::size_t i = 0; i < spelled.size(); ++i) {
                const SpelledPitch& pitch = spelled[i];
                sumY += 4.0 * (pitch.diatonic - reference);
                const auto remembered = barAccidentals.find(pitch.diatonic);
                const int expected = remembered != barAccidentals.end()
                                         ? remembered->second
                                         : detail::keyAlter(pitch.step, keyCount);
                if (pitch.alter != expected) {
                    // A sharp reaches 3.5 left of its centre, a double flat's second flat
                    // further.
                    left = std::max(left, accidentalOffset(signs, pitch.diatonic) + 3.5 +
                                              (pitch.alter <= -2 ? detail::kDoubleFlatShift : 0.0));
                    signs.push_back(pitch.diatonic);
                    barAccidentals[pitch.diatonic] = pitch.alter;
                }
            }
            left += shifted;
            right = shifted + kHeadRadiusX;
            // A note tied over the bar line keeps room for its tie before the line (which a
            // system's end breaks there).
            if (attack.tiedOut && a + 1 == drawn.attacks.size())
                right = shifted + kHeadRadiusX + 1.2 + kHalfTieLength;
            if (value.dotted) right = std::max(right, shifted + 7.5 + 1.1);
            if (flagged) {
                const bool up = spelled.empty() || sumY / static_cast<double>(spelled.size()) < 0.0;
                right = std::max(right, up ? shifted + 3.5 + kFlagReach : kFlagReach - 3.5);
            }
        }
        if (hasPitch) left += detail::graceRoom(attack);
        if (changesKey && hasPitch) left += detail::keyChangeFront(key.count, key.change->to, a > 0);
        drawn.leftRoom.push_back(left);
        drawn.rightRoom.push_back(right);
    }
    if (key.change && !key.opening && !drawn.keyChangeAttack && hasPitch &&
        !drawn.attacks.empty()) {
        drawn.keyChangeAtEnd = true;
        if (!drawn.rightRoom.empty())
            drawn.rightRoom.back() += keyChangeRoom(key.count, key.change->to) + kDrawingGap;
    }
    return drawn;
}

namespace {

/// The columns of a measure's staves and the attacks standing in each.
struct ColumnPlan {
    std::vector<double> times;
    /// Per staff, the column of each attack.
    std::vector<std::vector<std::size_t>> columnOf;
};

ColumnPlan planColumns(const std::vector<const StaffMeasure*>& staves) {
    ColumnPlan plan;
    for (const StaffMeasure* staff : staves) {
        for (const NotationAttack& attack : staff->attacks) plan.times.push_back(attack.start);
    }
    std::sort(plan.times.begin(), plan.times.end());
    plan.times.erase(std::unique(plan.times.begin(), plan.times.end(),
                                 [](double a, double b) { return std::abs(a - b) <= 0.001; }),
                     plan.times.end());
    for (const StaffMeasure* staff : staves) {
        std::vector<std::size_t> columns;
        for (const NotationAttack& attack : staff->attacks) {
            const auto at = std::lower_bound(plan.times.begin(), plan.times.end(),
                                             attack.start - 0.001);
            columns.push_back(static_cast<std::size_t>(at - plan.times.begin()));
        }
        plan.columnOf.push_back(std::move(columns));
    }
    return plan;
}

/// The columns' x with `scale` points to a quarter for the proportional part, and how far
/// right the drawings and the room after the last moment reach.
std::pair<std::vector<double>, double> placeColumns(const std::vector<const StaffMeasure*>& staves,
                                                    const ColumnPlan& plan,
                                                    const PdfMeasure& measure, double startX,
                                                    double scale) {
    std::vector<double> xs(plan.times.size(), 0.0);
    for (std::size_t c = 0; c < xs.size(); ++c) {
        xs[c] = c == 0 ? startX + (plan.times[0] - measure.start) * scale
                       : xs[c - 1] + (plan.times[c] - plan.times[c - 1]) * scale;
        for (std::size_t s = 0; s < staves.size(); ++s) {
            const StaffMeasure& staff = *staves[s];
            const std::vector<std::size_t>& columns = plan.columnOf[s];
            for (std::size_t a = 0; a < columns.size(); ++a) {
                if (columns[a] != c) continue;
                if (a == 0) {
                    // Clear of the bar line, or of the key signature's last sign, whose flat
                    // bowl reaches 3.5 points past the room the signs take.
                    xs[c] = std::max(xs[c], startX - measureInset(1, 0) + 3.5 +
                                                staff.leftRoom[a] + kDrawingGap);
                } else {
                    double need = staff.rightRoom[a - 1] + staff.leftRoom[a] +
                                  clearAfter(staff.attacks[a - 1]);
                    if (staff.attacks[a - 1].tieNext) need = std::max(need, kTiedAdvance);
                    xs[c] = std::max(xs[c], xs[columns[a - 1]] + need);
                }
            }
        }
    }
    double reach = xs.empty() ? startX
                              : xs.back() + (measure.start + measure.duration - plan.times.back()) *
                                                scale;
    reach += kMeasureTrail;
    for (std::size_t s = 0; s < staves.size(); ++s) {
        const StaffMeasure& staff = *staves[s];
        if (staff.attacks.empty()) continue;
        reach = std::max(reach, xs[plan.columnOf[s].back()] + staff.rightRoom.back() + kDrawingGap);
    }
    return {std::move(xs), reach};
}

}  // namespace

double MeasureColumns::x(double time) const {
    if (times.empty()) return startX + std::max(time - start, 0.0) * scale;
    if (time <= times.front() + 0.001) {
        if (time >= times.front() - 0.001) return xs.front();
        return std::max(startX, xs.front() - (times.front() - time) * scale);
    }
    for (std::size_t c = 1; c < times.size(); ++c) {
        if (time <= times[c] + 0.001) {
            if (time >= times[c] - 0.001) return xs[c];
            const double t = (time - times[c - 1]) / (times[c] - times[c - 1]);
            return xs[c - 1] + t * (xs[c] - xs[c - 1]);
        }
    }
    return xs.back() + (time - times.back()) * scale;
}

MeasureColumns measureColumns(const std::vector<const StaffMeasure*>& staves,
                              const PdfMeasure& measure, const MeasureSpan& span, double inset) {
    const ColumnPlan plan = planColumns(staves);
    MeasureColumns columns;
    columns.times = plan.times;
    columns.start = measure.start;
    columns.startX = span.left + inset;
    const double right = span.left + span.width;
    const double proportional =
        std::max(span.width - inset - kMeasureTrail, 0.0) / std::max(measure.duration, 0.1);
    double scale = proportional;
    auto placed = placeColumns(staves, plan, measure, columns.startX, scale);
    if (placed.second > right + 1e-6) {
        // Too crowded for plain proportions: shrink them until the drawings fit (or keep none).
        double low = 0.0;
        double high = proportional;
        for (int step = 0; step < 24; ++step) {
            const double middle = (low + high) / 2.0;
            if (placeColumns(staves, plan, measure, columns.startX, middle).second <= right + 1e-6)
                low = middle;
            else
                high = middle;
        }
        scale = low;
        placed = placeColumns(staves, plan, measure, columns.startX, scale);
    }
    columns.xs = std::move(placed.first);
    columns.scale = scale;
    return columns;
}

double neededWidth(const std::vector<const StaffMeasure*>& staves, const PdfMeasure& measure,
                   double inset) {
    return placeColumns(staves, planColumns(staves), measure, inset, 0.0).second;
}

std::vector<MeasureSpan> fitSpans(std::vector<MeasureSpan> spans, const std::vector<double>& needed,
                                  double width) {
    double deficit = 0.0;
    double spare = 0.0;
    double total = 0.0;
    for (std::size_t k = 0; k < spans.size() && k < needed.size(); ++k) {
        deficit += std::max(needed[k] - spans[k].width, 0.0);
        spare += std::max(spans[k].width - needed[k], 0.0);
    }
    for (const MeasureSpan& span : spans) total += span.width;
    if (deficit <= 1e-9) return spans;
    // Room the system has left over is used first; the rest comes from the measures' spare room.
    const double taken = std::clamp(total + deficit - width, 0.0, std::min(deficit, spare));
    double left = spans.empty() ? 0.0 : spans.front().left;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const double need = k < needed.size() ? needed[k] : 0.0;
        if (need > spans[k].width) {
            spans[k].width = need;
        } else if (spare > 0.0) {
            spans[k].width -= taken * (spans[k].width - need) / spare;
        }
        spans[k].left = left;
        left += spans[k].width;
    }
    return spans;
}

EngravedStaff engraveStaff(const QString& key, const std::vector<PdfMeasure>& measures,
                           const std::vector<MeasureSpan>& spans, const QString& meter,
                           const std::vector<PdfNote>& notes, const PdfPart& part,
                           double opening, const std::vector<MeasureColumns>& columns,
                           const std::vector<StaffMeasure>& drawnMeasures,
                           const std::vector<MeasureKey>& keys, std::optional<int> courtesy,
                           const std::vector<double>& insets) {
    EngravedStaff engraved;
    PdfDisplayList& list = engraved.list;
    const int count = keys.empty() ? detail::keySignature(key) : keys.front().count;
    const auto keyOf = [&keys, count](std::size_t k) {
        return k < keys.size() ? keys[k] : MeasureKey{count, std::nullopt};
    };
    const double top = 0.0;
    const double extent = spans.empty() ? 0.0 : spans.back().left + spans.back().width;
    // The key the system ends in, and the room its change to the next system's takes.
    const int closing = keys.empty() ? count
                                     : keys.back().countAt(std::numeric_limits<double>::infinity());
    const double courtesyRoom = courtesy ? courtesyKeyRoom(closing, *courtesy) : 0.0;
    for (int line = 0; line < 5; ++line)
        list.line({staff::kOpeningLeft, top - 8.0 * line},
                  {extent + courtesyRoom, top - 8.0 * line}, kStaffLine);
    list.line({staff::kOpeningLeft, top}, {staff::kOpeningLeft, top - staff::kStaffHeight},
              kStaffLine);
    for (const MeasureSpan& span : spans) {
        const double x = span.left + span.width;
        list.line({x, top}, {x, top - staff::kStaffHeight}, kStaffLine);
    }
    const bool hasKey = pitched(part.clef);
    if (hasKey) detail::drawKeySignature(list, part.clef, count, top);

    // Heads of the last attack's held notes, waiting for their continuation.
    std::vector<DrawnHead> held;
    for (std::size_t k = 0; k < measures.size() && k < spans.size(); ++k) {
        const PdfMeasure& measure = measures[k];
        const MeasureKey measureKey = keyOf(k);
        const QString& measureMeter = measure.meter.isEmpty() ? meter : measure.meter;
        const StaffMeasure made = k < drawnMeasures.size()
                                      ? StaffMeasure{}
                                      : staffMeasure(notes, part, measure, measureMeter,
                                                     measureKey);
        const StaffMeasure& drawn = k < drawnMeasures.size() ? drawnMeasures[k] : made;
        // Every staff keeps the key signature's room, so that what sounds together lines up.
        const double inset = k < insets.size() ? insets[k] : measureInset(k, count, opening);
        const MeasureColumns own =
            k < columns.size() ? MeasureColumns{} : measureColumns({&drawn}, measure, spans[k], inset);
        const MeasureColumns& at = k < columns.size() ? columns[k] : own;
        const std::vector<NotationAttack>& attacks = drawn.attacks;
        const std::vector<std::vector<int>>& groups = drawn.groups;
        std::vector<std::optional<bool>> direction(attacks.size());
        std::vector<bool> beamed(attacks.size(), false);
        for (const std::vector<int>& group : groups) {
            bool up = true;
            if (hasKey) {
                double sum = 0.0;
                int heads = 0;
                for (const int i : group) {
                    const NotationAttack& attack = attacks[static_cast<std::size_t>(i)];
                    for (const int pitch : attack.pitches) {
                        const SpelledPitch spelled =
                            detail::spellPitch(attack, pitch, measureKey.countAt(attack.start));
                        sum += headY(top, spelled.diatonic, referenceOf(part.clef));
                        ++heads;
                    }
                }
                if (heads > 0) up = sum / heads < top - 16.0;
            }
            for (const int i : group) {
                direction[static_cast<std::size_t>(i)] = up;
                beamed[static_cast<std::size_t>(i)] = true;
            }
        }
        std::map<int, int> barAccidentals;
        std::vector<PdfStem> stems;
        stems.reserve(attacks.size());
        for (std::size_t i = 0; i < attacks.size(); ++i) {
            const double x = at.x(attacks[i].start);
            if (attacks[i].rest) {
                if (hasKey && drawn.keyChangeAttack == i) {
                    detail::drawKeyChange(list, part.clef, measureKey.count, measureKey.change->to,
                                          x - drawn.leftRoom[i], top, i > 0);
                    barAccidentals.clear();
                }
                // The layout sets the rest's glyph; a dotted rest's dot sits in the third space.
                engraved.rests.emplace_back(x, attacks[i].duration);
                if (detail::attackValue(attacks[i]).dotted)
                    list.ellipse({x + restHalfWidth(attacks[i].duration) + kRestDotGap, top - 12.0},
                                 1.1, 1.1, true, 0.0);
                stems.push_back(PdfStem{x, top - 16.0, top - 16.0, 0, true});
                held.clear();
                continue;
            }
            std::vector<DrawnHead> heads;
            if (hasKey && drawn.keyChangeAttack == i) {
                // The new key stands in the room the attack keeps on its left.
                detail::drawKeyChange(list, part.clef, measureKey.count, measureKey.change->to,
                                      x - drawn.leftRoom[i], top, i > 0);
                barAccidentals.clear();
            }
            stems.push_back(detail::drawAttack(list, attacks[i], part,
                                               measureKey.countAt(attacks[i].start), barAccidentals,
                                               beamed[i], x, top, direction[i], &heads));
            if (!attacks[i].graceNotes.empty() && pitched(part.clef)) {
                double graceLeft = x - drawn.leftRoom[i];
                if (hasKey && drawn.keyChangeAttack == i)
                    graceLeft += detail::keyChangeFront(measureKey.count, measureKey.change->to, i > 0);
                detail::drawGraceNotes(list, attacks[i].graceNotes, part,
                                       measureKey.countAt(attacks[i].start), graceLeft, top,
                                       heads.empty() ? std::nullopt
                                                     : std::optional(heads.front().centre));
            }
            // A tie joins a held note to its continuation: the drawn heads of one pitch on
            // both sides of the bar line or of a note drawn as tied values, or the staff's start
            // for a note held over from the system before. It curves away from the stem.
            const bool below = stems.back().up;
            const bool continues = i == 0 ? attacks[i].tiedIn : attacks[i - 1].tieNext;
            std::vector<DrawnHead> waiting = std::move(held);
            held.clear();
            if (continues) {
                for (const DrawnHead& head : heads) {
                    const auto open = std::find_if(
                        waiting.begin(), waiting.end(),
                        [&head](const DrawnHead& h) { return h.diatonic == head.diatonic; });
                    if (open != waiting.end()) {
                        detail::drawTie(list, open->centre.x() + 5.0, head.centre.x() - 5.0,
                                        head.centre.y(), open->tieBelow);
                    } else if (k == 0 && i == 0) {
                        // From past the key signature (its last flat's bowl, or a time
                        // signature's room where one stands) to just before the head, at
                        // least a half tie's length long.
                        const double to = head.centre.x() - 5.0;
                        const double lowest =
                            opening > 0.0 ? inset - 9.0 : timeSignatureLeft(count) - 1.0;
                        const double from =
                            std::max(std::min(head.centre.x() - 14.0, to - kHalfTieLength), lowest);
                        detail::drawHalfTie(list, from, to, head.centre.y(), below, false);
                    }
                }
            }
            if (attacks[i].tieNext || (i + 1 == attacks.size() && attacks[i].tiedOut)) {
                for (DrawnHead head : heads) {
                    head.tieBelow = below;
                    held.push_back(head);
                }
            }
        }
        if (attacks.empty()) held.clear();
        if (hasKey && measureKey.change && !drawn.keyChangeAttack) {
            // A change with no attack after it stands before the measure's closing bar line; in
            // a measure with nothing to draw, or one that opens with it, after its opening one.
            const double room = keyChangeRoom(measureKey.count, measureKey.change->to);
            detail::drawKeyChange(list, part.clef, measureKey.count, measureKey.change->to,
                                  measureKey.opening ? spans[k].left + staff::kKeyChangeLead
                                  : attacks.empty()  ? spans[k].left + 1.0
                                                     : spans[k].left + spans[k].width - room - 1.0,
                                  top);
        }
        // Where each stem ends: at its beam, or its own tip.
        std::vector<double> ends;
        for (const PdfStem& stem : stems) ends.push_back(stem.tipY);
        for (const std::vector<int>& group : groups) {
            std::vector<PdfStem> groupStems;
            for (const int i : group) groupStems.push_back(stems[static_cast<std::size_t>(i)]);
            const std::vector<double> beamed = detail::drawBeam(list, groupStems);
            for (std::size_t g = 0; g < group.size() && g < beamed.size(); ++g)
                ends[static_cast<std::size_t>(group[g])] = beamed[g];
        }
        // A tuplet's number (a triplet's "3") over it, beyond its stems' ends, in the middle of
        // them.
        for (const detail::TupletSpan& span : detail::tupletSpans(attacks)) {
            const std::size_t from = span.from;
            const std::size_t to = span.to;
            std::optional<std::size_t> first;
            std::size_t last = from;
            for (std::size_t i = from; i <= to; ++i) {
                if (attacks[i].rest) continue;
                if (!first) first = i;
                last = i;
            }
            if (!first) continue;
            const bool up = stems[*first].up;
            double edge = up ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
            for (std::size_t i = *first; i <= last; ++i) {
                if (attacks[i].rest) continue;
                edge = up ? std::max({edge, ends[i], stems[i].baseY + kHeadRadiusY})
                          : std::min({edge, ends[i], stems[i].baseY - kHeadRadiusY});
            }
            const double x = (stems[*first].x + stems[last].x) / 2.0;
            const double bottom = up ? edge + 2.0 : edge - 2.0 - kTupletHeight;
            engraved.tuplets.push_back({x, bottom});
            engraved.tupletNumbers.push_back(span.number);
        }
    }
    if (hasKey && courtesyRoom > 0.0)
        detail::drawKeyChange(list, part.clef, closing, *courtesy, extent + staff::kKeyChangeLead,
                              top);
    // Notes held over the system's end are tied to its last bar line.
    for (const DrawnHead& head : held)
        detail::drawHalfTie(list, head.centre.x() + 5.0, extent - 1.0, head.centre.y(),
                            head.tieBelow, true);
    if (const auto extentY = list.verticalExtent()) {
        engraved.above = std::max(0.0, extentY->second - top);
        engraved.below = std::max(0.0, (top - staff::kStaffHeight) - extentY->first);
    }
    for (const QPointF& tuplet : engraved.tuplets) {
        engraved.above = std::max(engraved.above, tuplet.y() + kTupletHeight - top);
        engraved.below = std::max(engraved.below, (top - staff::kStaffHeight) - tuplet.y());
    }
    return engraved;
}

StaffPlacement placeStaves(const std::vector<EngravedStaff>& staves, double headroom) {
    StaffPlacement placement;
    if (staves.empty()) {
        placement.height = 40.0;
        return placement;
    }
    double top = std::max(staff::kFirstTop, headroom + staff::kClearance + staves.front().above);
    placement.tops.push_back(top);
    for (std::size_t p = 1; p < staves.size(); ++p) {
        top += staff::kStaffHeight +
               std::max(staff::kStaffGap,
                        staves[p - 1].below + staff::kClearance + staves[p].above);
        placement.tops.push_back(top);
    }
    placement.height = top + staff::kStaffHeight +
                       std::max(staff::kBottomRoom, staves.back().below + staff::kClearance);
    return placement;
}

}  // namespace reelvane::exports
