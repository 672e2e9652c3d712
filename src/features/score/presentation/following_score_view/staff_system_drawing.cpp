#include "features/score/presentation/following_score_view/staff_system_drawing.h"

#include "core/theme/app_fonts.h"
#include "features/score/domain/notation_duration.h"
#include "features/score/domain/score_document.h"
#include "features/score/presentation/following_score_view/beam_drawing.h"
#include "features/score/presentation/following_score_view/ink_recording.h"
#include "features/score/presentation/following_score_view/score_painter.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>

namespace reelvane::score {
namespace {

/// The clef's left edge, and the least room between its ink and the first key sign's.
constexpr double kClefLeft = 9.0;
constexpr double kClefGap = 2.0;

void fillEllipse(QPainter& painter, const QRectF& box, QRgb color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    painter.drawEllipse(box);
}

void drawHead(QPainter& painter, const HeadPosition& head, double scale, bool hollow, QRgb color) {
    painter.save();
    painter.translate(head.x, head.y);
    painter.rotate(-18);
    const QRectF oval(-5 * scale, -3.5 * scale, 10 * scale, 7 * scale);
    if (hollow) {
        painter.setPen(flatPen(color, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(oval);
    } else {
        fillEllipse(painter, oval, color);
    }
    painter.restore();
}

void fillDot(QPainter& painter, QPointF centre, QRgb color) {
    fillEllipse(painter, QRectF(centre.x() - 1.5, centre.y() - 1.5, 3, 3), color);
}

/// A tie from one head toward the next of the same pitch: a thin crescent a little off the
/// heads, below them (`below`) or above. Answers the box it covers.
QRectF drawTie(QPainter& painter, QPointF from, QPointF to, bool below, QRgb color) {
    const double side = below ? 1.0 : -1.0;
    const QPointF a(from.x(), from.y() + side * 5.0);
    const QPointF b(std::max(to.x(), from.x() + 6.0), to.y() + side * 5.0);
    const double length = b.x() - a.x();
    const double rise = std::min(7.0, 2.5 + 0.08 * length);
    QPainterPath arc(a);
    arc.cubicTo(a + QPointF(length * 0.25, side * rise), b + QPointF(-length * 0.25, side * rise), b);
    arc.cubicTo(b + QPointF(-length * 0.25, side * (rise - 1.6)),
                a + QPointF(length * 0.25, side * (rise - 1.6)), a);
    painter.setPen(flatPen(color, 0.6));
    painter.setBrush(QColor::fromRgba(color));
    painter.drawPath(arc);
    return arc.boundingRect();
}

/// How far right the ink of the clef drawn in `style` at x = 0, centred on y = 0, reaches
/// within the rows from `top` to `bottom`; a clef's outline is measured once for each size
/// and band.
double clefInkRight(const ScoreTextStyle& style, double top, double bottom) {
    static std::mutex mutex;
    static std::map<std::tuple<QString, long, long, long>, double> measured;
    const std::tuple<QString, long, long, long> key{style.family, std::lround(style.size * 100),
                                                  std::lround(top * 10), std::lround(bottom * 10)};
    {
        const std::lock_guard lock(mutex);
        if (const auto found = measured.find(key); found != measured.end()) return found->second;
    }
    const QString clef = QStringLiteral("𝄞");
    const ScoreTextLine line(clef, style);
    QPainterPath outline;
    outline.addText(QPointF(0, -line.height() / 2 + line.ascent()), style.font(), clef);
    QPainterPath band;
    band.addRect(QRectF(-100, top, 300, bottom - top));
    const QRectF ink = outline.intersected(band).boundingRect();
    const double right = ink.isEmpty() ? 0.0 : ink.right();
    const std::lock_guard lock(mutex);
    measured[key] = right;
    return right;
}

/// Where an event of the measure belongs: its group's number and the group's stem direction.
struct GroupEntry {
    std::size_t group = 0;
    bool up = true;
};

/// One staff system drawn in order: chords, staff, clef, key, meter, then measure by measure.
class StaffSystemPass {
public:
    StaffSystemPass(const ScorePainter& score, QPainter& painter, const SystemLayout& system,
                    const std::vector<ChordPlacement>& placements)
        : score_(score),
          painter_(painter),
          system_(system),
          placements_(placements),
          section_(score.document().sections().at(static_cast<std::size_t>(system.sectionIndex))),
          events_(score.document().events()),
          textFamily_(theme::AppFonts::textFamily()),
          musicFamily_(theme::AppFonts::musicFamily()) {}

    /// Everything but the chord names, which stand over what this draws.
    void draw() {
        t_ = score_.staffTop(system_, &placements_);
        const double right = system_.measures.back().box.right();
        // A row before one that opens in a new key ends with its warning signature after the
        // last bar line, the staff lines running on to it.
        const int nextFirst = system_.measures.back().last;
        const double courtesy = staffCourtesyWidth(events_, nextFirst, system_.sectionIndex);
        painter_.setPen(flatPen(score_.ink().staffLine, 1.0));
        for (int line = 0; line < 5; ++line) {
            const double y = t_ + line * staffLineGap;
            painter_.drawLine(QPointF(8, y), QPointF(right + courtesy, y));
        }
        drawClefKeyAndMeter();
        openTiesFromPreviousSystem();
        for (const MeasureLayout& measure : system_.measures) drawMeasure(measure);
        drawBarLine(right);
        if (courtesy > 0.0) {
            const auto change = staffKeyChangeAt(events_, nextFirst);
            drawKeySigns(staffKeyChangeSigns(change->first, change->second), right + 5);
        }
        // Ties into the next system end at the staff's end, as a printed page breaks them.
        for (const TieStart& tie : ties_)
            arcs_.push_back(
                drawTie(painter_, tie.from, QPointF(right - 3, tie.from.y()), tie.below, tie.color));
        ties_.clear();
        drawMeasureNumbers();
    }

private:
    /// A note tied over from the previous system's last event: its tie starts before the
    /// first measure.
    void openTiesFromPreviousSystem() {
        const int first = system_.measures.front().first;
        if (first <= 0 || first >= static_cast<int>(events_.size())) return;
        const ScoreEvent& previous = events_[static_cast<std::size_t>(first - 1)];
        if (!previous.tieToNext || previous.sectionIndex != system_.sectionIndex) return;
        const double x = system_.measures.front().box.left() - 6;
        for (const ScorePitch& pitch : previous.pitches) {
            const double y = pitchHeight(pitch, t_);
            ties_.push_back({pitch.midi, QPointF(x, y), y > t_ + 2 * staffLineGap,
                             score_.palette().future});
        }
    }

    void drawBarLine(double x) {
        painter_.setPen(flatPen(score_.ink().staffLine, 1.25));
        painter_.drawLine(QPointF(x, t_), QPointF(x, t_ + staffHeight));
    }

    void drawClefKeyAndMeter() {
        const ScoreTextStyle clef{musicFamily_, score_.trebleClefFontSize(), false,
                                  score_.ink().trebleClef};
        ScorePainter::textCenteredVertically(painter_, QStringLiteral("𝄞"), clef, kClefLeft,
                                             t_ + 2 * staffLineGap);
        const QString key = openingKey();
        // The first sign keeps its ink clear of the clef's at its own height: a flat on the
        // middle line, where the clef is widest, a little further right than a sharp high up,
        // where it is narrow.
        const double moved = drawKeySigns(staffKeySignature(key), staffKeySignLeft, clef);
        const std::optional<MeterFraction> meter = shownMeterFraction(section_.meter);
        if (!meter || !staffSystemShowsMeter(section_, system_.measures.front().start)) return;
        const double x = staffMeterLeft(key) + moved;
        const QRgb color = section_.meterRepaired ? score_.ink().repaired : score_.palette().future;
        drawMeterParts(x, meter->numerator, meter->denominator, color);
    }

    /// The key in effect at the row's start: a tune that changes key opens later rows in the
    /// key it has changed to.
    QString openingKey() const {
        const int first = system_.measures.front().first;
        if (first >= 0 && first < static_cast<int>(events_.size())) {
            const std::optional<QString>& key = events_[static_cast<std::size_t>(first)].key;
            if (key) return *key;
        }
        return section_.key;
    }

    /// A change of key at the measure's start: naturals for the signs it drops, then the new
    /// signature. Answers the room it took.
    double drawKeyChange(const MeasureLayout& measure) {
        // A row that opens with the change shows the new key in its opening signature.
        if (&measure == &system_.measures.front()) return 0.0;
        const auto change = staffKeyChangeAt(events_, measure.first);
        if (!change) return 0.0;
        drawKeySigns(staffKeyChangeSigns(change->first, change->second), measure.box.left() + 5);
        return staffKeyChangeWidth(change->first, change->second);
    }

    /// The key signature's style: its size, in the colour of the signs' own notes.
    ScoreTextStyle signStyle(QRgb color) const {
        return {musicFamily_, score_.tablet() ? 19.0 : 18.0, false, color};
    }

    /// A sign at `style`'s size as the staff draws it: the music font draws its flat and
    /// natural smaller and finer than its sharp, so each is drawn as tall as the sharp.
    static ScoreTextStyle sizedSign(const QString& symbol, const ScoreTextStyle& style) {
        const QFontMetricsF metrics(style.font());
        const QRectF sharp = metrics.tightBoundingRect(QStringLiteral("♯"));
        const QRectF own = metrics.tightBoundingRect(symbol);
        return own.height() > 0 && own.height() < sharp.height()
                   ? style.withSize(style.size * sharp.height() / own.height())
                   : style;
    }

    /// Key signs side by side from `left`, each at its place on the staff, every one as tall
    /// as the sharp (`sizedSign`); a flat or natural, narrower, stands in the middle of the
    /// sharp's room; after the `clef` the first sign keeps its ink clear of the clef's.
    /// Answers how far the clef moved the signs right.
    double drawKeySigns(const std::vector<StaffKeySign>& signs, double left,
                        const std::optional<ScoreTextStyle>& clef = std::nullopt) {
        const ScoreTextStyle style = signStyle(score_.palette().future);
        const double sharpWidth = ScoreTextLine(QStringLiteral("♯"), style).width();
        double offset = 0.0;
        for (std::size_t i = 0; i < signs.size(); ++i) {
            const ScorePitch place{0, signs[i].step, signs[i].octave, 0, {}};
            const ScoreTextStyle sized = sizedSign(signs[i].symbol, style);
            const double width = ScoreTextLine(signs[i].symbol, sized).width();
            double x = left + std::max(0.0, (sharpWidth - width) / 2) +
                       staffKeySignAdvance * static_cast<double>(i);
            if (i == 0 && clef) {
                const QRectF ink = QFontMetricsF(sized.font()).tightBoundingRect(signs[i].symbol);
                // The sign's ink rows, relative to the middle line the clef is centred on.
                const double y = pitchHeight(place, t_);
                const double top =
                    ScorePainter::accidentalLineTop(signs[i].symbol, sized, y) +
                    ScoreTextLine(signs[i].symbol, sized).ascent() + ink.top();
                const double middle = t_ + 2 * staffLineGap;
                const double clefRight =
                    kClefLeft + clefInkRight(*clef, top - middle, top + ink.height() - middle);
                offset = std::max(0.0, clefRight + kClefGap - (x + ink.left()));
            }
            x += offset;
            ScorePainter::accidentalOnStaff(painter_, signs[i].symbol, sized, x,
                                            pitchHeight(place, t_));
        }
        return offset;
    }

    void drawMeterParts(double x, const QString& upper, const std::optional<QString>& lower,
                        QRgb color) {
        const ScoreTextStyle style{textFamily_, 10, true, color};
        ScorePainter::text(painter_, upper, QPointF(x, t_ - 2), style);
        if (lower) ScorePainter::text(painter_, *lower, QPointF(x, t_ + 14), style);
    }

    void drawMeasure(const MeasureLayout& measure) {
        const double left = measure.box.left();
        const double keyWidth = drawKeyChange(measure);
        rightOfPrevious_ = left + 2 + keyWidth;
        if (measure.showMeter && measure.meter) {
            const QStringList parts = measure.meter->split(u'/');
            drawMeterParts(left + 2 + keyWidth, parts.front(),
                           parts.size() == 2 ? std::optional(parts[1]) : std::nullopt,
                           score_.palette().future);
        }
        const std::vector<BeamGroup> groups =
            beamGroups(events_, measure, measure.meter.value_or(section_.meter));
        groupOf_.clear();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const bool up = beamGroupStemsUp(events_, groups[g]);
            for (int index : groups[g]) groupOf_[index] = {g, up};
        }
        stems_.assign(groups.size(), {});
        stemOf_.clear();

        drawBarLine(left);
        if (measure.number >= 1) numbers_.emplace_back(measure.number, left);
        const int end = std::min<int>(measure.last, static_cast<int>(events_.size()));
        tuplets_ = tupletRuns(events_, std::max(measure.first, 0), end);
        for (int j = std::max(measure.first, 0); j < end; ++j) drawEvent(measure, j);
        std::map<int, double> stemEnds;
        for (const auto& [index, info] : stemOf_) stemEnds[index] = info.stem.tip;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (stems_[g].size() >= 2) {
                drawBeam(painter_, stems_[g], score_.eventColor(groups[g].front()));
                std::vector<BeamStem> placed;
                for (const StemInfo& info : stems_[g]) placed.push_back(info.stem);
                if (const std::optional<BeamGeometry> geometry = beamGeometry(placed)) {
                    for (std::size_t k = 0; k < groups[g].size() && k < geometry->stems.size(); ++k)
                        stemEnds[groups[g][k]] = geometry->stems[k].p2().y();
                }
            }
        }
        drawTupletMarks(stemEnds);
    }

    /// The measures' numbers, centred on their bar lines above the staff, once the ties are
    /// drawn: a number that a tie over a high note would cross stands above the tie.
    void drawMeasureNumbers() {
        const ScoreTextStyle style{textFamily_, score_.measureNumberSize(), false,
                                   score_.ink().measureNumber};
        for (const auto& [number, x] : numbers_) {
            const QString text = QString::number(number);
            const ScoreTextLine line(text, style);
            // The digits' ink: from the cap height down to the baseline.
            const QRectF ink = QFontMetricsF(style.font()).tightBoundingRect(text);
            double top = t_ - 16;
            for (int round = 0; round < 4; ++round) {
                const QRectF box(x - line.width() / 2, top + line.ascent() + ink.top(), line.width(),
                                 ink.height());
                const auto crossing = std::find_if(arcs_.begin(), arcs_.end(), [&box](const QRectF& arc) {
                    return arc.intersects(box.adjusted(0, -0.5, 0, 0.5));
                });
                if (crossing == arcs_.end()) break;
                top = crossing->top() - 1.5 - (line.ascent() + ink.bottom());
            }
            line.paint(painter_, QPointF(x - line.width() / 2, top));
        }
        numbers_.clear();
        arcs_.clear();
    }

    /// Each tuplet's number ("3" over a triplet), beyond its stems' ends (its beam's), in the
    /// middle.
    void drawTupletMarks(const std::map<int, double>& stemEnds) {
        const ScoreTextStyle style{textFamily_, 9, true, score_.palette().future};
        for (const TupletRun& tuplet : tuplets_) {
            const std::vector<int>& run = tuplet.events;
            std::vector<const StemInfo*> stems;
            for (const int index : run) {
                const auto stem = stemOf_.find(index);
                if (stem != stemOf_.end()) stems.push_back(&stem->second);
            }
            if (stems.empty()) continue;
            const bool up = stems.front()->stem.up;
            double edge = up ? 1e9 : -1e9;
            for (const int index : run) {
                const auto at = stemEnds.find(index);
                if (at == stemEnds.end()) continue;
                edge = up ? std::min(edge, at->second) : std::max(edge, at->second);
            }
            const double x = (stems.front()->stem.x + stems.back()->stem.x) / 2;
            const QString number = QString::number(tuplet.number);
            const double height = ScoreTextLine(number, style).height();
            ScorePainter::textCenteredHorizontally(painter_, number, style, x,
                                                   up ? edge - height - 1 : edge + 1);
        }
    }

    void drawEvent(const MeasureLayout& measure, int j) {
        const ScoreEvent& event = events_[static_cast<std::size_t>(j)];
        const QRectF& whole = score_.layout().eventBoxes.at(static_cast<std::size_t>(j));
        score_.highlight(painter_, whole, j);
        // A change of key inside the measure stands in the front of the event's box, which
        // keeps room for it, behind a thin double bar and a head's width clear of the note
        // drawn in the rest.
        QRectF box = whole;
        if (j != measure.first) {
            if (const auto change = staffKeyChangeAt(events_, j)) {
                painter_.setPen(flatPen(score_.ink().staffLine, 1.0));
                for (const double x : {box.left() + staffInBarKeyBarLead,
                                       box.left() + staffInBarKeyBarLead + staffInBarKeyBarGap})
                    painter_.drawLine(QPointF(x, t_), QPointF(x, t_ + staffHeight));
                drawKeySigns(staffKeyChangeSigns(change->first, change->second),
                             box.left() + staffInBarKeySignLead);
                box.setLeft(box.left() + staffInBarKeyChangeWidth(change->first, change->second));
                rightOfPrevious_ = box.left() - 1.5;
            }
        }
        // A group that ends the tune stands after its last note, before the closing bar line.
        const double afterRoom = staffGraceRoom(event.graceNotesAfter);
        if (afterRoom > 0) box.setRight(box.right() - std::min(afterRoom, box.width() - 12));
        const QRgb noteColor = score_.noteColor(j);
        if (afterRoom > 0) {
            drawGraceNotes(scoreGraceGroupAfter(event),
                           QRectF(box.right(), box.top(), afterRoom, box.height()), noteColor,
                           std::nullopt);
        }
        const bool anyAccidental =
            std::any_of(event.pitches.begin(), event.pitches.end(),
                        [](const ScorePitch& pitch) { return !pitch.accidental.isEmpty(); });
        // Grace notes stand in the room before the note's own head and accidental.
        const double graceRoom = staffGraceRoom(event.graceNotes);
        const double headX = box.left() + staffHeadOffset(box.width(), anyAccidental, graceRoom);
        if (event.isRest) {
            ties_.clear();
            drawGraceNotes(event, box, noteColor, std::nullopt);
            drawStaffRest(painter_, noteColor, headX, t_, drawnValue(events_, tuplets_, j));
            return;
        }
        const auto entry = groupOf_.find(j);
        const bool inGroup = entry != groupOf_.end();
        const bool emphasized = score_.isEmphasized(j);
        const double headScale = emphasized ? 1.15 : 1.0;
        // A chord's notes share one stem; a second's other note stands across it.
        std::vector<double> ys;
        ys.reserve(event.pitches.size());
        for (const ScorePitch& pitch : event.pitches) ys.push_back(pitchHeight(pitch, t_));
        const bool up =
            stemPointsUp(ys, t_, inGroup ? std::optional(entry->second.up) : std::nullopt);
        std::vector<HeadPosition> heads = chordHeads(ys, headX, up, headScale);
        // Across a down stem a head stands left of the column: the column moves right by it,
        // into the room the layout keeps for it.
        if (!up && std::any_of(heads.begin(), heads.end(),
                               [](const HeadPosition& head) { return head.shifted; })) {
            for (HeadPosition& head : heads) head.x += 10.0 * headScale;
        }
        if (graceRoom > 0) rightOfPrevious_ = std::max(rightOfPrevious_, box.left() + graceRoom - 2);
        for (const HeadPosition& head : heads) {
            drawLedgerLines(painter_, score_.eventColor(j), head.x, head.y, t_);
        }
        const double signsLeft = anyAccidental
                                     ? drawAccidentals(measure, event, heads, up, headScale, noteColor)
                                     : heads.front().x;
        // The grace notes' slur ends before the note's accidental.
        if (graceRoom > 0) drawGraceNotes(event, box, noteColor, heads.front(), signsLeft);
        const std::optional<StemInfo> stem = drawStaffNotes(
            painter_, heads, noteColor, inGroup, score_.eventColor(j),
            drawnValue(events_, tuplets_, j),
            t_ + 2 * staffLineGap, headScale, emphasized ? 1.9 : 1.3,
            inGroup ? std::optional(entry->second.up) : std::nullopt);
        if (!heads.empty()) {
            const bool dotted = notationDurationBase(drawnValue(events_, tuplets_, j)).dotted;
            double right = heads.front().x;
            for (const HeadPosition& head : heads) right = std::max(right, head.x);
            // The ink's right, as the layout reckons it: the head, or the dot after it.
            rightOfPrevious_ = right + (dotted ? staffDotOffset + 1.5 : staffHeadHalfWidth * headScale);
        }
        if (inGroup && stem) stems_[entry->second.group].push_back(*stem);
        if (stem) stemOf_[j] = *stem;
        drawTies(event, drawnValue(events_, tuplets_, j), heads, stem, noteColor);
    }

    /// An event's grace notes: small heads with stems up, one alone flagged and slashed
    /// through its stem, several beamed together, slurred to the note they lead into.
    void drawGraceNotes(const ScoreEvent& event, const QRectF& box, QRgb color,
                        const std::optional<HeadPosition>& target,
                        double clearOf = std::numeric_limits<double>::infinity()) {
        const std::vector<ScoreGraceNote>& notes = event.graceNotes;
        if (notes.empty()) return;
        const std::vector<double> offsets = staffGraceOffsets(notes);
        std::vector<HeadPosition> heads;
        for (std::size_t k = 0; k < notes.size(); ++k)
            heads.push_back({box.left() + offsets[k], pitchHeight(notes[k].pitch, t_)});
        const double half = 5.0 * staffGraceHeadScale;
        painter_.setPen(flatPen(color, 0.9));
        for (const HeadPosition& head : heads) {
            for (const double y : ledgerLineHeights(head.y, t_))
                painter_.drawLine(QPointF(head.x - half - 1.5, y), QPointF(head.x + half + 1.5, y));
        }
        for (std::size_t k = 0; k < notes.size(); ++k) {
            if (notes[k].pitch.accidental.isEmpty()) continue;
            // The sign's ink, centred on its head's line or space, ends before the head.
            const QString glyph = accidentalGlyph(notes[k].pitch.accidental);
            ScoreTextStyle style{musicFamily_, 14, false, color};
            QRectF ink = QFontMetricsF(style.font()).tightBoundingRect(glyph);
            while (style.size > 10 && ink.width() > staffGraceAccidentalRoom - 0.5) {
                style = style.withSize(style.size - 1);
                ink = QFontMetricsF(style.font()).tightBoundingRect(glyph);
            }
            const ScoreTextLine line(glyph, style);
            line.paint(painter_, QPointF(heads[k].x - half - 0.5 - ink.right(),
                                         heads[k].y - ink.center().y() - line.ascent()));
        }
        for (const HeadPosition& head : heads) drawHead(painter_, head, staffGraceHeadScale, false, color);

        // Stems rise from the heads' right; a group's end at one height, under its beams.
        const double stemX = half - 0.4;
        double top = 1e9;
        for (const HeadPosition& head : heads) top = std::min(top, head.y - staffGraceStem);
        // Whatever their written length, as engravers set them: one grace an eighth, a group
        // sixteenths.
        const bool single = notes.size() == 1;
        const bool beamed = !single;
        const int beams = single ? 1 : 2;
        painter_.setPen(flatPen(color, 0.9));
        for (const HeadPosition& head : heads) {
            const double tip = beamed ? top : head.y - staffGraceStem;
            painter_.drawLine(QPointF(head.x + stemX, head.y - 1), QPointF(head.x + stemX, tip));
        }
        if (beamed) {
            painter_.setPen(flatPen(color, 1.8));
            for (int b = 0; b < beams; ++b) {
                const double y = top + 0.9 + 3.2 * b;
                painter_.drawLine(QPointF(heads.front().x + stemX, y),
                                  QPointF(heads.back().x + stemX, y));
            }
        } else {
            painter_.setBrush(Qt::NoBrush);
            for (const HeadPosition& head : heads) {
                const QPointF tip(head.x + stemX, head.y - staffGraceStem);
                for (int b = 0; b < beams; ++b) {
                    const QPointF start = tip + QPointF(0, 3.5 * b);
                    QPainterPath flag(start);
                    flag.cubicTo(start + QPointF(5, 2.5), start + QPointF(7, 7), start + QPointF(4, 10));
                    painter_.drawPath(flag);
                }
            }
        }
        if (single) {
            // The slash of a quick grace, through stem and flag.
            const QPointF tip(heads.front().x + stemX, heads.front().y - staffGraceStem);
            painter_.setPen(flatPen(color, 0.9));
            painter_.drawLine(tip + QPointF(-3.5, 10), tip + QPointF(4.5, 3));
        }
        if (target) {
            // Under the heads, from the first grace to the note's head.
            drawTie(painter_, QPointF(heads.front().x - 1, heads.front().y - 2),
                    QPointF(std::min(target->x - 5, clearOf - 1), target->y - 1), true, color);
        }
    }

    /// Ends the ties waiting for this event at its heads of their pitch, and starts its own.
    void drawTies(const ScoreEvent& event, double drawn, const std::vector<HeadPosition>& heads,
                  const std::optional<StemInfo>& stem, QRgb color) {
        for (const TieStart& tie : ties_) {
            for (std::size_t k = 0; k < heads.size(); ++k) {
                if (event.pitches[k].midi != tie.midi) continue;
                arcs_.push_back(drawTie(painter_, tie.from, QPointF(heads[k].x - 6, heads[k].y),
                                        tie.below, tie.color));
                break;
            }
        }
        ties_.clear();
        if (!event.tieToNext) return;
        const bool dotted = notationDurationBase(drawn).dotted;
        for (std::size_t k = 0; k < heads.size(); ++k) {
            // Away from the stem; without one, away from the middle line.
            const bool below = stem ? stem->stem.up : heads[k].y > t_ + 2 * staffLineGap;
            ties_.push_back({event.pitches[k].midi,
                             QPointF(heads[k].x + (dotted && !below ? 12 : 6), heads[k].y), below,
                             color});
        }
    }

    /// The accidentals of an event's heads, right of the room after the previous note: a
    /// chord's stacked in columns leftwards from its leftmost head, so that none touches
    /// another, clear of the heads and of a stem down from them. They take the key
    /// signature's size and weight; only where the room after the previous note is too
    /// narrow do they shrink, all alike.
    /// Answers where the signs' ink starts.
    double drawAccidentals(const MeasureLayout& measure, const ScoreEvent& event,
                           const std::vector<HeadPosition>& heads, bool up, double headScale,
                           QRgb color) {
        std::vector<std::optional<double>> signs;
        signs.reserve(heads.size());
        double anchor = heads.front().x;
        for (std::size_t k = 0; k < heads.size(); ++k) {
            const bool signed_ = !event.pitches[k].accidental.isEmpty();
            signs.push_back(signed_ ? std::optional(heads[k].y) : std::nullopt);
            anchor = std::min(anchor, heads[k].x);
        }
        // A down stem stands at the left of the column's heads; a head across it stands left
        // of the stem, and the signs left of that head.
        const bool stemBeside = !up && std::none_of(heads.begin(), heads.end(), [](const HeadPosition& head) {
            return head.shifted;
        });
        const double signRight = anchor - staffSignGap(stemBeside) * headScale;
        const std::vector<int> columns = chordAccidentalColumns(signs);
        const int count = *std::max_element(columns.begin(), columns.end()) + 1;
        std::vector<QString> glyphs(heads.size());
        for (std::size_t k = 0; k < heads.size(); ++k)
            if (columns[k] >= 0) glyphs[k] = accidentalGlyph(event.pitches[k].accidental);
        const ScoreTextStyle full = signStyle(color);
        const auto styleAt = [&](const QString& glyph, double scale) {
            return sizedSign(glyph, full.withSize(full.size * scale));
        };
        // Measured by their ink, which is what must keep clear of the notes on both sides.
        const auto inkOf = [&](const QString& glyph, double scale) {
            return QFontMetricsF(styleAt(glyph, scale).font()).tightBoundingRect(glyph);
        };
        const auto widest = [&](double scale) {
            double width = 0.0;
            for (const QString& glyph : glyphs)
                if (!glyph.isEmpty()) width = std::max(width, inkOf(glyph, scale).width());
            return width;
        };
        // The layout keeps this gap between the previous note's ink and the sign's.
        const double clear = std::max(measure.box.left() + 2, rightOfPrevious_ + 1.5);
        constexpr double columnGap = 1.5;
        double scale = 1.0;
        while (scale > 0.65 && count * widest(scale) + (count - 1) * columnGap > signRight - clear)
            scale -= 0.05;
        const double column = count > 1 ? widest(scale) + columnGap : 0.0;
        double left = anchor;
        for (std::size_t k = 0; k < heads.size(); ++k) {
            if (columns[k] < 0) continue;
            const double right = signRight - column * columns[k];
            const QRectF ink = inkOf(glyphs[k], scale);
            ScorePainter::accidentalOnStaff(painter_, glyphs[k], styleAt(glyphs[k], scale),
                                            right - ink.right(), heads[k].y);
            left = std::min(left, right - ink.width());
        }
        return left;
    }

    const ScorePainter& score_;
    QPainter& painter_;
    const SystemLayout& system_;
    const std::vector<ChordPlacement>& placements_;
    const ScoreSection& section_;
    const std::vector<ScoreEvent>& events_;
    const QString textFamily_;
    const QString musicFamily_;
    double t_ = 0.0;
    /// The right edge of the previous note, where an accidental's room begins.
    double rightOfPrevious_ = 0.0;
    std::map<int, GroupEntry> groupOf_;
    std::vector<std::vector<StemInfo>> stems_;
    /// The stem each drawn event of the measure hands on, by event index.
    std::map<int, StemInfo> stemOf_;
    /// The measure's tuplets, drawn at their written values under their numbers.
    std::vector<TupletRun> tuplets_;
    /// Heads tied over into the next event, waiting for it.
    struct TieStart {
        int midi = 0;
        QPointF from;
        bool below = true;
        QRgb color = 0;
    };
    std::vector<TieStart> ties_;
    /// The ties drawn, and the measure numbers waiting for them (number, bar line's x).
    std::vector<QRectF> arcs_;
    std::vector<std::pair<int, double>> numbers_;
};

}  // namespace

std::optional<StemInfo> drawStaffNotes(QPainter& painter, const std::vector<HeadPosition>& heads,
                                       QRgb noteColor, bool inBeamGroup, QRgb eventColor,
                                       double duration, double middleLine, double headScale,
                                       double stemWidth, std::optional<bool> groupUp) {
    if (heads.empty()) return std::nullopt;
    const NotationDurationBase value = notationDurationBase(duration);
    for (const HeadPosition& head : heads) {
        drawHead(painter, head, headScale, value.base >= 2, noteColor);
    }
    if (value.dotted) {
        // Every dot stands after the chord's rightmost head.
        double right = heads.front().x;
        for (const HeadPosition& head : heads) right = std::max(right, head.x);
        for (const HeadPosition& head : heads) {
            fillDot(painter, QPointF(right + staffDotOffset, head.y), noteColor);
        }
    }
    if (value.base >= 4) return std::nullopt;

    const StemPlacement stem =
        stemPlacement(heads, headScale, middleLine - 2 * staffLineGap, groupUp);
    const int beams = beamCountForBase(value.base);
    if (!inBeamGroup) {
        painter.setPen(flatPen(noteColor, stemWidth));
        painter.drawLine(QPointF(stem.x, stem.start), QPointF(stem.x, stem.tip));
        const double m = stem.up ? 1.0 : -1.0;
        painter.setPen(flatPen(eventColor, 1.3));
        painter.setBrush(Qt::NoBrush);
        for (int k = 0; k < beams; ++k) {
            const QPointF start(stem.x, stem.tip + 6.0 * k * m);
            QPainterPath flag(start);
            // A flag leaves its stem to the right and curls back toward the heads, whichever
            // way the stem points.
            flag.cubicTo(start + QPointF(8, 4 * m), start + QPointF(11, 11 * m),
                         start + QPointF(6, 15 * m));
            painter.drawPath(flag);
        }
    }
    return StemInfo{{stem.x, stem.start, stem.tip, stem.up, beams}, noteColor, stemWidth};
}

void drawStaffRest(QPainter& painter, QRgb color, double x, double staffTop, double duration) {
    const double t = staffTop;
    const NotationDurationBase value = notationDurationBase(duration);
    const QColor fill = QColor::fromRgba(color);
    if (value.base >= 4) {
        painter.fillRect(QRectF(QPointF(x - 6, t + 8), QPointF(x + 6, t + 12)), fill);
    } else if (value.base >= 2) {
        painter.fillRect(QRectF(QPointF(x - 6, t + 16), QPointF(x + 6, t + 20)), fill);
    } else if (value.base >= 1) {
        painter.setPen(flatPen(color, 1.4));
        const QPointF zigzag[] = {
            {x + 2, t + 5}, {x - 3, t + 15}, {x + 4, t + 21}, {x - 3, t + 30}};
        painter.drawPolyline(zigzag, 4);
    } else {
        // An eighth rest: a hook at the top left, its tail curling up and out into a stroke
        // that falls to the left; each shorter value adds a hook a space lower on the same
        // stroke, which grows by a space.
        const int hooks = std::abs(value.base - 0.0625) < 1e-9 ? 4
                          : value.base <= 0.125                ? 3
                          : value.base <= 0.25                 ? 2
                                                               : 1;
        const double top = t + 10;
        const double bottom = t + 24 + 8.0 * (hooks - 1);
        const double lean = 5.0 / 14.0;  // the stroke's run per unit of fall
        const QPointF strokeTop(x + 3.5, top);
        painter.setPen(flatPen(color, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(strokeTop, QPointF(x + 3.5 - lean * (bottom - top), bottom));
        for (int k = 0; k < hooks; ++k) {
            const double y = top + 8.0 * k;
            const QPointF joint(x + 3.5 - lean * (y - top), y);
            const QPointF blob = joint + QPointF(-5.0, 1.5);
            QPainterPath tail(blob + QPointF(0.5, 1.8));
            tail.quadTo(joint + QPointF(-1.5, 2.2), joint);
            painter.drawPath(tail);
            fillEllipse(painter, QRectF(blob.x() - 2.4, blob.y() - 2.4, 4.8, 4.8), color);
        }
    }
    if (value.dotted) fillDot(painter, QPointF(x + staffRestDotOffset, t + 18.5), color);
}

void drawLedgerLines(QPainter& painter, QRgb color, double x, double y, double staffTop) {
    const std::vector<double> lines = ledgerLineHeights(y, staffTop);
    if (lines.empty()) return;
    painter.setPen(flatPen(color, 1.0));
    for (double line : lines) painter.drawLine(QPointF(x - 8, line), QPointF(x + 8, line));
}

double ScorePainter::staffTop(const SystemLayout& system,
                              const std::vector<ChordPlacement>* placements) const {
    std::vector<ChordPlacement> computed;
    if (!placements) {
        if (inputs_.showChords) computed = chordPlacements(system);
        placements = &computed;
    }
    const bool secondLane =
        std::any_of(placements->begin(), placements->end(),
                    [](const ChordPlacement& placement) { return placement.lane == 1; });
    return staffTopOf(system.top, secondLane);
}

void ScorePainter::drawStaffSystem(QPainter& painter, const SystemLayout& system) const {
    if (system.measures.empty()) return;
    if (system.sectionIndex < 0 ||
        system.sectionIndex >= static_cast<int>(document().sections().size())) {
        return;
    }
    std::vector<ChordPlacement> placements;
    if (inputs_.showChords) placements = chordPlacements(system);
    if (!placements.empty()) {
        // The chord names stand above the notes they would meet: the system's ink is taken
        // first, unpainted.
        const QRectF box = system.measures.back().box;
        const std::vector<QRectF> ink = recordedInk(
            QSize(static_cast<int>(std::ceil(box.right() + 200)),
                  static_cast<int>(std::ceil(box.bottom() + 200))),
            [&](QPainter& recorder) { StaffSystemPass(*this, recorder, system, placements).draw(); });
        drawChordSymbols(painter, system, placements, ink);
    }
    StaffSystemPass(*this, painter, system, placements).draw();
}

}  // namespace reelvane::score
