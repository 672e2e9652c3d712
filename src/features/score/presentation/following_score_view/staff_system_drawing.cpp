#include "features/score/presentation/following_score_view/staff_system_drawing.h"

#include "core/theme/app_fonts.h"
#include "features/score/domain/notation_duration.h"
#include "features/score/domain/score_document.h"
#include "features/score/presentation/following_score_view/beam_drawing.h"
#include "features/score/presentation/following_score_view/score_painter.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <map>

namespace reelvane::score {
namespace {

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

/// Where an event of the measure belongs: its group's number and the group's stem direction.
struct GroupEntry {
    std::size_t group = 0;
    bool up = true;
};

/// One staff system drawn in order: chords, staff, clef, key, meter, then measure by measure.
class StaffSystemPass {
public:
    StaffSystemPass(const ScorePainter& score, QPainter& painter, const SystemLayout& system)
        : score_(score),
          painter_(painter),
          system_(system),
          section_(score.document().sections().at(static_cast<std::size_t>(system.sectionIndex))),
          events_(score.document().events()),
          textFamily_(theme::AppFonts::textFamily()),
          musicFamily_(theme::AppFonts::musicFamily()) {}

    void draw() {
        std::vector<ChordPlacement> placements;
        if (score_.inputs().showChords) {
            placements = score_.chordPlacements(system_);
            score_.drawChordSymbols(painter_, system_, placements);
        }
        t_ = score_.staffTop(system_, &placements);
        const double right = system_.measures.back().box.right();
        painter_.setPen(flatPen(score_.ink().staffLine, 1.0));
        for (int line = 0; line < 5; ++line) {
            const double y = t_ + line * staffLineGap;
            painter_.drawLine(QPointF(8, y), QPointF(right, y));
        }
        drawClefKeyAndMeter();
        for (const MeasureLayout& measure : system_.measures) drawMeasure(measure);
        drawBarLine(right);
    }

private:
    void drawBarLine(double x) {
        painter_.setPen(flatPen(score_.ink().staffLine, 1.25));
        painter_.drawLine(QPointF(x, t_), QPointF(x, t_ + staffHeight));
    }

    void drawClefKeyAndMeter() {
        const bool tablet = score_.tablet();
        ScorePainter::textCenteredVertically(
            painter_, QStringLiteral("𝄞"),
            {musicFamily_, score_.trebleClefFontSize(), false, score_.ink().trebleClef}, 9,
            t_ + 2 * staffLineGap);
        const ScoreTextStyle signStyle{musicFamily_, tablet ? 19.0 : 18.0, false,
                                       score_.palette().future};
        const std::vector<StaffKeySign> signs = staffKeySignature(section_.key);
        for (std::size_t i = 0; i < signs.size(); ++i) {
            const ScorePitch place{0, signs[i].step, signs[i].octave, 0, {}};
            ScorePainter::textCenteredVertically(
                painter_, signs[i].symbol, signStyle,
                staffKeySignLeft + staffKeySignAdvance * static_cast<double>(i),
                pitchHeight(place, t_));
        }
        const std::optional<MeterFraction> meter = shownMeterFraction(section_.meter);
        if (!meter || !staffSystemShowsMeter(section_, system_.measures.front().start)) return;
        const double x = staffMeterLeft(section_.key);
        const QRgb color = section_.meterRepaired ? score_.ink().repaired : score_.palette().future;
        drawMeterParts(x, meter->numerator, meter->denominator, color);
    }

    void drawMeterParts(double x, const QString& upper, const std::optional<QString>& lower,
                        QRgb color) {
        const ScoreTextStyle style{textFamily_, 10, true, color};
        ScorePainter::text(painter_, upper, QPointF(x, t_ - 2), style);
        if (lower) ScorePainter::text(painter_, *lower, QPointF(x, t_ + 14), style);
    }

    void drawMeasure(const MeasureLayout& measure) {
        const double left = measure.box.left();
        rightOfPrevious_ = left + 2;
        if (measure.showMeter && measure.meter) {
            const QStringList parts = measure.meter->split(u'/');
            drawMeterParts(left + 2, parts.front(),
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

        drawBarLine(left);
        if (measure.number >= 1) {
            ScorePainter::textCenteredHorizontally(
                painter_, QString::number(measure.number),
                {textFamily_, score_.measureNumberSize(), false, score_.ink().measureNumber},
                left, t_ - 16);
        }
        const int end = std::min<int>(measure.last, static_cast<int>(events_.size()));
        for (int j = std::max(measure.first, 0); j < end; ++j) drawEvent(measure, j);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (stems_[g].size() >= 2) {
                drawBeam(painter_, stems_[g], score_.eventColor(groups[g].front()));
            }
        }
    }

    void drawEvent(const MeasureLayout& measure, int j) {
        const ScoreEvent& event = events_[static_cast<std::size_t>(j)];
        const QRectF& box = score_.layout().eventBoxes.at(static_cast<std::size_t>(j));
        score_.highlight(painter_, box, j);
        const QRgb noteColor = score_.noteColor(j);
        const bool anyAccidental =
            std::any_of(event.pitches.begin(), event.pitches.end(),
                        [](const ScorePitch& pitch) { return !pitch.accidental.isEmpty(); });
        const double headX = box.left() + staffHeadOffset(box.width(), anyAccidental);
        if (event.isRest) {
            drawStaffRest(painter_, noteColor, headX, t_, event.durationQuarter);
            return;
        }
        std::vector<HeadPosition> heads;
        for (std::size_t k = 0; k < event.pitches.size(); ++k) {
            heads.push_back(
                {headX + 4.0 * static_cast<double>(k), pitchHeight(event.pitches[k], t_)});
        }
        for (const HeadPosition& head : heads) {
            drawLedgerLines(painter_, score_.eventColor(j), head.x, head.y, t_);
        }
        for (std::size_t k = 0; k < heads.size(); ++k) {
            if (!event.pitches[k].accidental.isEmpty()) {
                drawAccidental(measure, box.width(), event.pitches[k].accidental, heads[k],
                               noteColor);
            }
        }
        const auto entry = groupOf_.find(j);
        const bool inGroup = entry != groupOf_.end();
        const bool emphasized = score_.isEmphasized(j);
        const std::optional<StemInfo> stem = drawStaffNotes(
            painter_, heads, noteColor, inGroup, score_.eventColor(j), event.durationQuarter,
            t_ + 2 * staffLineGap, emphasized ? 1.15 : 1.0, emphasized ? 1.9 : 1.3,
            inGroup ? std::optional(entry->second.up) : std::nullopt);
        if (!heads.empty()) {
            const bool dotted = notationDurationBase(event.durationQuarter).dotted;
            rightOfPrevious_ = heads.back().x + (dotted ? 11 : 6);
        }
        if (inGroup && stem) stems_[entry->second.group].push_back(*stem);
    }

    void drawAccidental(const MeasureLayout& measure, double boxWidth, const QString& symbol,
                        const HeadPosition& head, QRgb color) {
        const QString glyph = accidentalGlyph(symbol);
        const ScoreTextStyle style{musicFamily_, 19, false, color};
        const double clear = std::max(measure.box.left() + 2, rightOfPrevious_ + 2);
        const double size = accidentalFontSize(
            boxWidth, score_.tablet(), head.x - clear,
            [&](double s) { return ScoreTextLine(glyph, style.withSize(s)).width(); });
        const ScoreTextLine line(glyph, style.withSize(size));
        line.paint(painter_, QPointF(head.x - line.width() - 5, head.y - line.height() / 2));
    }

    const ScorePainter& score_;
    QPainter& painter_;
    const SystemLayout& system_;
    const ScoreSection& section_;
    const std::vector<ScoreEvent>& events_;
    const QString textFamily_;
    const QString musicFamily_;
    double t_ = 0.0;
    /// The right edge of the previous note, where an accidental's room begins.
    double rightOfPrevious_ = 0.0;
    std::map<int, GroupEntry> groupOf_;
    std::vector<std::vector<StemInfo>> stems_;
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
        for (const HeadPosition& head : heads) {
            fillDot(painter, QPointF(head.x + 9.5, head.y), noteColor);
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
            flag.cubicTo(start + QPointF(8 * m, 4 * m), start + QPointF(11 * m, 11 * m),
                         start + QPointF(6 * m, 15 * m));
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
        painter.setPen(flatPen(color, 1.4));
        painter.drawLine(QPointF(x + 2, t + 9), QPointF(x - 3, t + 24));
        fillEllipse(painter, QRectF(QPointF(x - 5, t + 22), QPointF(x + 1, t + 28)), color);
        if (value.base <= 0.25) {
            fillEllipse(painter, QRectF(QPointF(x - 1, t + 15), QPointF(x + 4, t + 20)), color);
        }
    }
    if (value.dotted) fillDot(painter, QPointF(x + 10.5, t + 18.5), color);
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
    StaffSystemPass(*this, painter, system).draw();
}

}  // namespace reelvane::score
