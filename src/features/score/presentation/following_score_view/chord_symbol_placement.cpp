/*
 * Chooses where chord labels stand over a system and paints them there. chordPlacements collects
 * one system's labels, gives each a left edge within its measure and passes the boxes to
 * assignChordLanes, which spreads them over two rows. drawChordSymbols then turns lane and left
 * edge into a position on the page and raises labels clear of the ink beneath.
 */
#include "features/score/presentation/following_score_view/chord_symbol_placement.h"

#include "core/theme/app_fonts.h"
#include "features/score/domain/score_document.h"
#include "features/score/presentation/following_score_view/score_painter.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace reelvane::score {

std::vector<int> assignChordLanes(const std::vector<std::pair<double, double>>& boxes) {
    constexpr double gap = 4;
    // Negative infinity lets the first label pass the gap test whatever its left edge, so it takes
    // lane 0.
    double ends[2] = {-std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity()};
    std::vector<int> lanes;
    lanes.reserve(boxes.size());
    for (const auto& [left, width] : boxes) {
        int lane = left >= ends[0] + gap ? 0 : 1;
        // With boxes (0, 50), (30, 50) and (40, 20), the first ends lane 0 at 50 and the second
        // goes to lane 1, ending at 80. The third fits neither, and as lane 0 ends first it goes
        // there, overlapping.
        if (left < ends[lane] + gap) lane = ends[0] > ends[1] ? 1 : 0;
        // A label that overlaps may end before the one already in its lane, so the end must not
        // move back.
        ends[lane] = std::max(ends[lane], left + width);
        lanes.push_back(lane);
    }
    return lanes;
}

ScoreTextStyle ScorePainter::chordStyle() const {
    return ScoreTextStyle{theme::AppFonts::textFamily(), chordFontSize(), true, palette().chord};
}

std::vector<ChordPlacement> ScorePainter::chordPlacements(const SystemLayout& system) const {
    const ScoreTextStyle style = chordStyle();
    // The lambda borrows the local style; that suffices because the overload calls it before
    // returning and keeps no copy.
    return chordPlacements(
        system, [&style](const QString& label) { return ScoreTextLine(label, style).width(); });
}

std::vector<ChordPlacement> ScorePainter::chordPlacements(
    const SystemLayout& system, const TextWidthFunction& labelWidth) const {
    if (system.measures.empty()) return {};
    const double systemStart = system.measures.front().start;
    const double systemEnd = system.measures.back().start + system.measures.back().duration;

    std::vector<const ScoreChord*> chords;
    for (const ScoreChord& chord : document().chords()) {
        if (chord.sectionIndex == system.sectionIndex) chords.push_back(&chord);
    }
    if (chords.empty()) return {};

    std::vector<std::pair<QString, double>> labels;
    const ScoreChord* carried = nullptr;
    for (const ScoreChord* chord : chords) {
        // A chord begun before this system and still sounding is labelled again at its start; if
        // several qualify, the last wins. For a system from 16 to 32, a chord over 14 to 18 is
        // repeated at 16, one over 12 to 16 is not.
        if (chord->startQuarter < systemStart - 0.001 && chord->endQuarter > systemStart + 0.001) {
            carried = chord;
        }
    }
    if (carried) labels.emplace_back(carried->label, systemStart);
    for (const ScoreChord* chord : chords) {
        // The lower bound is the exact complement of the carried test above, so no chord is
        // labelled twice.
        if (chord->startQuarter >= systemStart - 0.001 && chord->startQuarter < systemEnd - 0.001) {
            labels.emplace_back(chord->label, chord->startQuarter);
        }
    }

    const auto& events = document().events();
    std::vector<QString> placedLabels;
    std::vector<std::pair<double, double>> boxes;
    for (const auto& [label, quarter] : labels) {
        const auto measure = std::find_if(
            system.measures.begin(), system.measures.end(), [q = quarter](const MeasureLayout& m) {
                return q >= m.start - 0.001 && q < m.start + m.duration - 0.001;
            });
        // A label that falls in no measure is dropped, which is why placedLabels is filled
        // alongside boxes instead of reusing the indices of labels.
        if (measure == system.measures.end()) continue;
        const double left = measure->box.left();
        const double right = measure->box.right();
        std::optional<double> anchor;
        for (int i = measure->first; i < measure->last; ++i) {
            if (std::abs(events[static_cast<std::size_t>(i)].startQuarter - quarter) < 0.001) {
                anchor = eventHorizontalLeft(i);
                break;
            }
        }
        if (!anchor) {
            const double fraction =
                measure->duration > 0
                    ? std::clamp((quarter - measure->start) / measure->duration, 0.0, 1.0)
                    : 0.0;
            // No event starts with the chord, so its place is interpolated across the measure less
            // 9 on each side. In a measure from 100 to 218 lasting 4 quarters, a chord one quarter
            // in stands at 100 + 9 + 100 * 0.25 = 134.
            anchor = left + 9 + std::max(28.0, (right - left) - 18) * fraction;
        }
        const double width = labelWidth(label);
        // std::clamp needs an upper bound no lower than the lower one, hence the inner max. A
        // label wider than its measure starts at left + 3 and runs past the right edge.
        const double placed = std::clamp(*anchor, left + 3, std::max(left + 3, right - width - 3));
        placedLabels.push_back(label);
        boxes.emplace_back(placed, width);
    }

    const std::vector<int> lanes = assignChordLanes(boxes);
    std::vector<ChordPlacement> placements;
    placements.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        placements.push_back({placedLabels[i], boxes[i].first, lanes[i]});
    }
    return placements;
}

double ScorePainter::eventHorizontalLeft(int index) const {
    const QRectF& box = layout().eventBoxes[static_cast<std::size_t>(index)];
    const double width = box.width();
    switch (inputs_.mode) {
        case ScoreNotationMode::staff:
            return box.left() + std::min(width / 2, 10.0);
        case ScoreNotationMode::numbered: {
            const ScoreTextStyle style{theme::AppFonts::monoFamily(), 16, true, palette().future};
            const double glyphs =
                numberedTextPainter(
                    numberedSymbols(
                        document().events()[static_cast<std::size_t>(index)].numberedText),
                    style)
                    .width();
            // In a narrow layout a box 50 wide allows 0.72 * 50 = 36, so glyphs 48 wide get a
            // scale of 0.75 and start 18 left of the centre. The max keeps empty text from
            // dividing by zero.
            const double scale =
                inputs_.layoutWidth >= 500
                    ? 1.0
                    : std::min(1.0, std::clamp(0.72 * width, 12.0, 52.0) / std::max(glyphs, 1.0));
            return numberSymbolCenter(box) - glyphs * scale / 2;
        }
        case ScoreNotationMode::abc:
            break;
    }
    return box.left();
}

void ScorePainter::drawChordSymbols(QPainter& painter, const SystemLayout& system,
                                    const std::vector<ChordPlacement>& placements,
                                    const std::vector<QRectF>& beneath) const {
    const ScoreTextStyle style = chordStyle();
    const double top = inputs_.mode == ScoreNotationMode::staff ? system.top - 4 : system.top + 2;
    const QFontMetricsF metrics(style.font());
    // A label is raised above whatever ink of the system reaches up under it (a high note, its
    // accidental or dot, a chord's stacked numbers, a tuplet's number), keeping this much air;
    // the second lane first, so that a raised label there lifts the one above it too.
    constexpr double air = 2.0;
    // A copy, because each label placed below joins the obstacles for the labels after it.
    std::vector<QRectF> taken = beneath;
    std::vector<double> tops(placements.size(), 0.0);
    for (const int lane : {1, 0}) {
        for (std::size_t i = 0; i < placements.size(); ++i) {
            const ChordPlacement& placement = placements[i];
            if (placement.lane != lane) continue;
            const ScoreTextLine line(placement.label, style);
            const double y = top + 16 * placement.lane;
            const QRectF ink = metrics.tightBoundingRect(placement.label)
                                   .translated(placement.left, y + line.ascent());
            double lift = 0.0;
            // Raising a label can bring it against another box, so the test repeats from the new
            // place, for eight rounds at most.
            for (int round = 0; round < 8; ++round) {
                const QRectF at = ink.translated(0, -lift);
                double need = lift;
                for (const QRectF& box : taken) {
                    if (box.right() <= at.left() - air || box.left() >= at.right() + air ||
                        box.bottom() <= at.top() - air || box.top() >= at.bottom() + air)
                        continue;
                    // Only what reaches up from below the label pushes it: not the marks on
                    // its own line (a bar's number, a change of key).
                    if (box.bottom() <= at.bottom()) continue;
                    // A label whose bottom is at 40 over a box with its top at 36 needs 40 + 2 -
                    // 36 = 6 more than its present lift; the largest need of the round wins.
                    need = std::max(need, lift + at.bottom() + air - box.top());
                }
                if (need <= lift + 1e-6) break;
                lift = need;
            }
            tops[i] = y - lift;
            taken.push_back(ink.translated(0, -lift));
        }
    }
    for (std::size_t i = 0; i < placements.size(); ++i) {
        ScoreTextLine(placements[i].label, style).paint(painter, QPointF(placements[i].left, tops[i]));
    }
}

}  // namespace reelvane::score
