/*
 * Draws one vertical segment of a laid-out score and works out how little must be redrawn when
 * playback moves on. Both paint overloads end in paintArea, which clears the area, shifts from
 * layout to canvas coordinates and draws section headers, part labels and then the systems, each
 * over its loop region. Colours follow from comparing an event's index with the active and
 * last-started ones. To update a retained picture, a painter with the new inputs is compared with
 * the old one: positionDamage gives the rows to pass to the partial paint, or none when more than
 * the position differs.
 */
#include "features/score/presentation/following_score_view/score_painter.h"

#include "core/theme/app_fonts.h"
#include "features/score/domain/score_accents.h"
#include "features/score/domain/score_document.h"
#include "features/score/presentation/following_score_view/section_details.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace reelvane::score {

ScorePainter::ScorePainter(ScorePainterInputs inputs) : inputs_(std::move(inputs)) {
    // The accents are worked out once here, since isAccent looks them up note by note. Without the
    // option or a document they stay unset and no note counts as accented.
    if (inputs_.showAccents && inputs_.document) {
        accents_ = ScoreAccents::indicesFor(*inputs_.document);
    }
}

namespace {

/// Inputs that decide more than the colours of events.
bool sameBesidesPosition(const ScorePainterInputs& a, const ScorePainterInputs& b) {
    // The document is compared by pointer, so an equal copy counts as a change. The two event
    // indices are left out on purpose; a new input that affects the drawing must be added here, or
    // shouldRepaint and positionDamage will both overlook it.
    return a.document == b.document && a.layout == b.layout && a.mode == b.mode &&
           a.showSectionHeaders == b.showSectionHeaders && a.sectionDetail == b.sectionDetail &&
           a.entryColors == b.entryColors && a.showChords == b.showChords &&
           a.showAccents == b.showAccents && a.loopStartQuarter == b.loopStartQuarter &&
           a.loopEndQuarter == b.loopEndQuarter && a.layoutWidth == b.layoutWidth &&
           a.segmentTop == b.segmentTop && a.segmentBottom == b.segmentBottom &&
           a.brightness == b.brightness && a.localizations == b.localizations;
}

/// How far beyond its box a system's drawing may reach (ledger lines of very high or low
/// notes); a partial repaint redraws everything within this distance of the damage.
constexpr double damageReach = 100.0;
/// The rows around a changed system that a partial repaint takes with it.
constexpr double systemDamageMargin = 34.0;

}  // namespace

// The infinite margin makes every row count as near, so only the window tests in paintArea decide
// what is drawn.
void ScorePainter::paint(QPainter& painter, QSizeF size) const {
    paintArea(painter, size, QRectF(QPointF(0, 0), size), std::numeric_limits<double>::infinity());
}

// Damage is in canvas pixels. What lies outside the canvas is cut off, and if nothing remains the
// picture stays untouched.
void ScorePainter::paint(QPainter& painter, QSizeF size, const QRect& damage) const {
    const QRectF area = QRectF(damage).intersected(QRectF(QPointF(0, 0), size));
    if (area.isEmpty()) return;
    paintArea(painter, size, area, damageReach);
}

void ScorePainter::paintArea(QPainter& painter, QSizeF size, const QRectF& area,
                             double margin) const {
    painter.save();
    // Neighbouring systems within the margin are drawn again in full; the clip keeps them from
    // painting twice over pixels that were not cleared.
    painter.setClipRect(area);
    // Source mode replaces the old pixels instead of blending with them. Normal blending must
    // return before the content, because the loop fill is translucent.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, QColor::fromRgba(palette().background));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Comes after the fill, whose area is in canvas coordinates; from here on everything uses
    // layout coordinates. With segmentTop 600, a row at y 650 lands at 50.
    painter.translate(0, -inputs_.segmentTop);

    // Content rows near the area; everything in the window when the area is the canvas.
    const double nearTop = area.top() + inputs_.segmentTop - margin;
    // With segmentTop 600, damage over rows 50 to 90 and a margin of 100, content from 550 to 790
    // is near.
    const double nearBottom = area.bottom() + inputs_.segmentTop + margin;
    const auto near = [&](double top, double bottom) {
        return bottom >= nearTop && top <= nearBottom;
    };
    for (const auto& [sectionIndex, y] : layout().sectionHeaderY) {
        // drawSectionHeader indexes the sections without a check, so a layout entry outside the
        // document has to be dropped here.
        if (sectionIndex < 0 || sectionIndex >= static_cast<int>(document().sections().size())) {
            continue;
        }
        if (sectionHeaderInWindow(y) && near(y, y)) {
            drawSectionHeader(painter, sectionIndex, y, size);
        }
    }
    for (const PartLabelLayout& label : layout().partLabels) {
        if (partLabelInWindow(label.y) && near(label.y, label.y)) {
            drawPartLabel(painter, label.label, label.y);
        }
    }
    for (const SystemLayout& system : layout().systems) {
        if (!systemInWindow(system) || !near(system.top, system.top + system.height)) continue;
        // Drawn before the notation, so that the fill and the loop lines lie beneath the notes.
        drawLoopRegion(painter, system);
        if (inputs_.mode == ScoreNotationMode::staff) {
            drawStaffSystem(painter, system);
        } else {
            drawTextSystem(painter, system);
        }
    }
    painter.restore();
}

bool ScorePainter::shouldRepaint(const ScorePainter& old) const {
    const ScorePainterInputs& a = inputs_;
    const ScorePainterInputs& b = old.inputs_;
    return !sameBesidesPosition(a, b) || a.activeIndex != b.activeIndex ||
           a.lastStartedIndex != b.lastStartedIndex;
}

// Returns nullopt when something other than the position differs and the whole window must be
// painted, an empty rectangle when no system in the window is affected, and otherwise one band
// across the full canvas width.
std::optional<QRect> ScorePainter::positionDamage(const ScorePainter& old, QSizeF size) const {
    const ScorePainterInputs& a = inputs_;
    const ScorePainterInputs& b = old.inputs_;
    if (!sameBesidesPosition(a, b)) return std::nullopt;
    // Events change colour when they become or stop being the active one, and when they pass
    // from future to played or back: those between the two last-started events.
    const int passedFrom = std::min(a.lastStartedIndex, b.lastStartedIndex) + 1;
    // When the last-started event goes from 4 to 7, this gives 5 up to but not including 8, so
    // events 5, 6 and 7 change colour. Going back from 7 to 4 gives the same range.
    const int passedTo = std::max(a.lastStartedIndex, b.lastStartedIndex) + 1;
    // `first` and `last` bound a measure's events, with `last` excluded. The measure changes if it
    // holds the old or new active event, or if its range overlaps the passed one.
    const auto changes = [&](int first, int last) {
        const auto contains = [&](int index) { return index >= first && index < last; };
        return (a.activeIndex != b.activeIndex &&
                (contains(a.activeIndex) || contains(b.activeIndex))) ||
               (passedFrom < passedTo && first < passedTo && passedFrom < last);
    };
    double top = std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();
    for (const SystemLayout& system : layout().systems) {
        if (!systemInWindow(system)) continue;
        const bool changed = std::any_of(
            system.measures.begin(), system.measures.end(),
            [&](const MeasureLayout& measure) { return changes(measure.first, measure.last); });
        if (!changed) continue;
        // All changed systems are joined into one band, so after a long seek the unchanged systems
        // between them are repainted too.
        top = std::min(top, system.top - systemDamageMargin);
        bottom = std::max(bottom, system.top + system.height + systemDamageMargin);
    }
    // No system widened the band, so top is still above bottom at the infinities; this must return
    // before they enter the arithmetic below.
    if (top > bottom) return QRect();
    const QRectF canvas(QPointF(0, 0), size);
    const QRectF rows(0, top - a.segmentTop, canvas.width(), bottom - top);
    // Rounding goes outwards, so a partly covered pixel row is repainted whole; the second
    // intersection keeps the rounded result on the canvas.
    return rows.intersected(canvas).toAlignedRect().intersected(canvas.toAlignedRect());
}

// `y` lies between the title and the details line. The details hang below it, hence the 50 above
// the segment; the title rises above it, hence the 30 below. A segment of 600 to 1200 takes
// headers from 550 to 1230.
bool ScorePainter::sectionHeaderInWindow(double y) const {
    return y >= inputs_.segmentTop - 50 && y <= inputs_.segmentBottom + 30;
}

// A label's frame starts at `y` and is 23 high, so 30 above the segment still catches one that
// reaches into it.
bool ScorePainter::partLabelInWindow(double y) const {
    return y >= inputs_.segmentTop - 30 && y <= inputs_.segmentBottom + 30;
}

bool ScorePainter::systemInWindow(const SystemLayout& system) const {
    return system.top <= inputs_.segmentBottom + 30 &&
           system.top + system.height >= inputs_.segmentTop - 30;
}

// The active test comes first, because the active event can also be the last started one. With the
// last started at 5 and none active, 5 is played and 6 is future.
QRgb ScorePainter::eventColor(int index) const {
    if (index == inputs_.activeIndex) return palette().active;
    if (index > inputs_.lastStartedIndex) return palette().future;
    return palette().played;
}

// The order is the priority: active, repaired, accent, then played or future. A repaired or
// accented note therefore keeps its own colour before and after it sounds.
QRgb ScorePainter::noteColor(int index) const {
    if (index == inputs_.activeIndex) return palette().active;
    const auto& events = document().events();
    if (index >= 0 && index < static_cast<int>(events.size()) &&
        events[static_cast<std::size_t>(index)].abcRepaired) {
        return ink().repaired;
    }
    if (isAccent(index)) return ink().accent;
    return eventColor(index);
}

bool ScorePainter::isAccent(int index) const {
    return inputs_.showAccents && accents_ && accents_->contains(index);
}

// Unlike noteColor, this does not look at the active index, so a note stays emphasized while it
// sounds.
bool ScorePainter::isEmphasized(int index) const {
    const auto& events = document().events();
    const bool repaired = index >= 0 && index < static_cast<int>(events.size()) &&
                          events[static_cast<std::size_t>(index)].abcRepaired;
    return repaired || isAccent(index);
}

// Does nothing for an event that is not active, so callers need not check. The box shrinks by 3 at
// the sides and 5 at top and bottom: 40 by 60 becomes 34 by 50.
void ScorePainter::highlight(QPainter& painter, const QRectF& box, int index) const {
    if (index != inputs_.activeIndex) return;
    QPainterPath path;
    path.addRoundedRect(box.adjusted(3, 5, -3, -5), 7, 7);
    painter.fillPath(path, QColor::fromRgba(ink().activeHighlight));
}

std::vector<LoopMark> ScorePainter::loopMarks(const SystemLayout& system) const {
    std::vector<LoopMark> marks(system.measures.size());
    if (!inputs_.loopStartQuarter) return marks;
    const double loopStart = *inputs_.loopStartQuarter;
    for (std::size_t i = 0; i < system.measures.size(); ++i) {
        const MeasureLayout& measure = system.measures[i];
        LoopMark& mark = marks[i];
        mark.isStart = std::abs(measure.start - loopStart) < 0.001;
        if (inputs_.loopEndQuarter) {
            const double loopEnd = *inputs_.loopEndQuarter;
            mark.marked = measure.start >= loopStart - 0.001 && measure.start < loopEnd - 0.001;
            // The end may fall inside a measure: with a loop end of 10, the measure from 8 to 12
            // carries it.
            mark.isEnd = mark.marked && measure.start + measure.duration >= loopEnd - 0.001;
        } else {
            // While only the start is set, just the measure that begins there is marked.
            mark.marked = mark.isStart;
        }
        // A start can match without the measure being marked, as when the loop end is not after
        // the start. Clearing the mark means isStart and isEnd hold only together with marked.
        if (!mark.marked) mark = LoopMark{};
    }
    return marks;
}

void ScorePainter::drawLoopRegion(QPainter& painter, const SystemLayout& system) const {
    if (!inputs_.loopStartQuarter) return;
    const std::vector<LoopMark> marks = loopMarks(system);
    QColor fill = QColor::fromRgba(ink().loop);
    fill.setAlphaF(inputs_.brightness == theme::Brightness::dark ? 0.14f : 0.08f);
    const ScoreTextStyle letterStyle{theme::AppFonts::textFamily(), 12, true, ink().loop};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (!marks[i].marked) continue;
        const QRectF rect = system.measures[i].box.adjusted(1, 1, -1, -1);
        QPainterPath path;
        path.addRoundedRect(rect, 4, 4);
        painter.fillPath(path, fill);
        painter.setPen(flatPen(ink().loop, 1.5));
        painter.drawLine(QPointF(rect.left(), rect.bottom() - 3),
                         QPointF(rect.right(), rect.bottom() - 3));
        if (marks[i].isStart) {
            painter.setPen(flatPen(ink().loop, 3));
            painter.drawLine(rect.topLeft(), rect.bottomLeft());
            text(painter, QStringLiteral("A"),
                 QPointF(loopStartLetterLeft(system.measures[i]), rect.top() + 2), letterStyle);
        }
        if (marks[i].isEnd) {
            painter.setPen(flatPen(ink().loop, 3));
            painter.drawLine(rect.topRight(), rect.bottomRight());
            text(painter, QStringLiteral("B"), QPointF(rect.right() - 16, rect.top() + 2),
                 letterStyle);
        }
    }
}

double ScorePainter::measureNumberSize() const {
    // loopStartLetterLeft measures the bar number at this size, so it must stay the size the
    // number is drawn in.
    if (inputs_.mode == ScoreNotationMode::staff) return tablet() ? 11.0 : 10.5;
    return inputs_.layoutWidth >= 800 ? 11 : 10.5;
}

double ScorePainter::loopStartLetterLeft(const MeasureLayout& measure) const {
    const double left = measure.box.left() + 6;
    if (measure.number < 1) return left;
    // The bar number is centred on the bar line; the letter goes after it.
    const ScoreTextLine number(
        QString::number(measure.number),
        ScoreTextStyle{theme::AppFonts::textFamily(), measureNumberSize(), false, 0});
    // Half of a number 20 wide plus the gap of 3 puts the letter 13 from the box edge; for one 4
    // wide that would be 5, so the usual 6 applies.
    return std::max(left, measure.box.left() + number.width() / 2 + 3);
}

void ScorePainter::drawSectionHeader(QPainter& painter, int sectionIndex, double y,
                                     QSizeF size) const {
    const ScoreSection& section = document().sections()[static_cast<std::size_t>(sectionIndex)];
    const int entry = section.entryIndex;
    // The entry index counts from 0: index 2 of 12 reads "3/12".
    const QString prefix = QString::number(entry + 1) + u'/' + QString::number(section.entryCount) +
                           QStringLiteral("  ");
    const ScoreTextStyle titleStyle{theme::AppFonts::textFamily(), 17, true, ink().sectionTitle};
    const auto badge = inputs_.entryColors.find(entry);
    const bool hasBadge = badge != inputs_.entryColors.end();
    const bool headers = inputs_.showSectionHeaders;

    double x = 16;
    // With a badge the prefix is painted on its own, so that the coloured background covers only
    // the title, which then starts where the prefix ends.
    if (headers && hasBadge) {
        const ScoreTextLine prefixLine = textPainter(prefix, titleStyle);
        prefixLine.paint(painter, QPointF(16, y - 18));
        x = 16 + prefixLine.width();
    }
    const QString title = headers && !hasBadge ? prefix + section.title : section.title;
    const double titleTop = headers ? (hasBadge ? y - 20 : y - 18) : y - 10;
    // Leaves 16 free on the right. On a canvas 400 wide with a prefix of 40, x is 56 and the title
    // gets 328.
    const double maxWidth = size.width() - x - 16;
    if (hasBadge) {
        text(painter, title, QPointF(x, titleTop), titleStyle.withColor(0xFFFFFFFF), maxWidth,
             badge->second);
    } else {
        text(painter, title, QPointF(x, titleTop), titleStyle, maxWidth);
    }

    if (!headers) return;
    const ScoreTextStyle baseStyle{theme::AppFonts::textFamily(), 14, false, ink().sectionDetails};
    const auto detail = inputs_.sectionDetail.find(entry);
    const std::optional<QString> extra =
        detail == inputs_.sectionDetail.end() ? std::nullopt : std::optional(detail->second);
    std::vector<std::pair<QString, ScoreTextStyle>> runs;
    for (const theme::StyledRun& run :
         sectionDetailsRuns(inputs_.localizations, section, inputs_.brightness, extra)) {
        runs.emplace_back(run.text, run.color ? baseStyle.withColor(*run.color) : baseStyle);
    }
    // The runs are shortened as one line, so the limit applies to their total width; 32 is the
    // margin of 16 on both sides.
    ScoreTextLine(runs).elided(size.width() - 32).paint(painter, QPointF(16, y + 5));
}

// Estimated from the character count without measuring the font. One character would give 18 and
// is raised to 23, which makes the frame square; two give 28.
double ScorePainter::partLabelWidth(const QString& label) {
    return std::max(23.0, 10.0 * static_cast<double>(label.size()) + 8);
}

void ScorePainter::drawPartLabel(QPainter& painter, const QString& label, double y) const {
    const double width = partLabelWidth(label);
    QPainterPath path;
    path.addRoundedRect(QRectF(16, y, width, 23), 3, 3);
    painter.setPen(flatPen(ink().staffLine, 1.4));
    // drawPath also fills with the current brush, so one left from earlier drawing has to be
    // cleared to get a bare frame.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    textCenteredHorizontally(
        painter, label, ScoreTextStyle{theme::AppFonts::textFamily(), 16, true, palette().future},
        16 + width / 2, y + 2);
}

ScoreTextLine ScorePainter::textPainter(const QString& text, const ScoreTextStyle& style) {
    return ScoreTextLine(text, style);
}

void ScorePainter::text(QPainter& painter, const QString& text, QPointF offset,
                        const ScoreTextStyle& style, std::optional<double> maxWidth,
                        std::optional<QRgb> backgroundColor) {
    ScoreTextLine line(text, style);
    if (!backgroundColor) {
        if (maxWidth) line = line.elided(*maxWidth);
        line.paint(painter, offset);
        return;
    }
    // The badge adds 4 on each side of the text, so a maximum of 100 leaves 92 for the line and
    // the badge stays within 100. The floor of 0 covers limits narrower than the padding.
    if (maxWidth) line = line.elided(std::max(0.0, *maxWidth - 8));
    QPainterPath path;
    path.addRoundedRect(QRectF(offset.x(), offset.y() - 2, line.width() + 8, line.height() + 5), 4,
                        4);
    painter.fillPath(path, QColor::fromRgba(*backgroundColor));
    line.paint(painter, QPointF(offset.x() + 4, offset.y()));
}

// `y` is the middle of the line's full height, not of its visible ink.
void ScorePainter::textCenteredVertically(QPainter& painter, const QString& text,
                                          const ScoreTextStyle& style, double x, double y) {
    const ScoreTextLine line(text, style);
    line.paint(painter, QPointF(x, y - line.height() / 2));
}

// Finds the line top that puts the sign's visual centre on `y`. With an ascent of 20, ink from -15
// to 5 around the baseline and y 100, a sharp is anchored at -5 and its top is 85; a flat is
// anchored at 0.2, within its bowl, and its top is 79.8.
double ScorePainter::accidentalLineTop(const QString& sign, const ScoreTextStyle& style,
                                       double y) {
    const ScoreTextLine line(sign, style);
    const QRectF ink = QFontMetricsF(style.font()).tightBoundingRect(sign);
    // Without ink there is nothing to align, so the line's own height is centred instead.
    if (ink.isEmpty()) return y - line.height() / 2;
    // The ink is measured from the baseline; a flat's bowl fills the lowest part of its ink.
    const bool flat = sign.contains(u'♭');
    const double anchor = flat ? ink.bottom() - 0.24 * ink.height() : ink.center().y();
    return y - anchor - line.ascent();
}

void ScorePainter::accidentalOnStaff(QPainter& painter, const QString& sign,
                                     const ScoreTextStyle& style, double x, double y) {
    const ScoreTextLine line(sign, style);
    line.paint(painter, QPointF(x, accidentalLineTop(sign, style, y)));
}

// `x` is the middle of the text, while `y` is still the top of the line.
void ScorePainter::textCenteredHorizontally(QPainter& painter, const QString& text,
                                            const ScoreTextStyle& style, double x, double y) {
    const ScoreTextLine line(text, style);
    line.paint(painter, QPointF(x - line.width() / 2, y));
}

}  // namespace reelvane::score
