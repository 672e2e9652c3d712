/*
 * Paints the rows of the two text notations, numbered and ABC, and works out where their numbers,
 * dots, underlines, dashes, ties and tuplet numbers go. Control enters at drawTextSystem, which
 * settles the row's top `y0`, places chord names around the row's recorded ink in numbered mode,
 * and then calls drawTextSystemNotes to paint it. That method walks the measures and events,
 * shrinks each text into its box and hands the numbered marks to the smaller helpers. Those
 * helpers share two coordinate systems: octave dots and chord numbers are drawn while the painter
 * is moved and scaled to a text, whereas underlines, dashes, ties and tuplets use row coordinates
 * measured from `y0`. The horizontal marks agree because they start from textNoteBox and the same
 * digit centre.
 */
#include "features/score/presentation/following_score_view/text_system_drawing.h"

#include "core/theme/app_fonts.h"
#include "features/score/domain/notation_duration.h"
#include "features/score/domain/numbered_notation.h"
#include "features/score/domain/score_document.h"
#include "features/score/presentation/following_score_view/ink_recording.h"
#include "features/score/presentation/following_score_view/score_painter.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace reelvane::score {
namespace {

/// The room the octave dots above a numbered text take: the most dots above any of its pitches.
int dotsAboveOf(const QString& numberedText) {
    // Stays 0 when no pitch has a dot above, which overDigits takes as its case without dots.
    int dots = 0;
    for (const QString& pitch : numberedText.split(u'/'))
        dots = std::max(dots, NumberedNotation::displayPitch(pitch).dotsAbove);
    return dots;
}

/// Where the marks over a numbered row's digits rest: just above the digits' ink, and above
/// their octave dots.
double overDigits(double y0, int dotsAbove) {
    // Each further dot lifts the mark by 3.5, the step drawNumberOctaveDots uses at full size: one
    // dot gives y0 + 17, two give y0 + 13.5, none gives y0 + 24.
    return dotsAbove > 0 ? y0 + 17.0 - 3.5 * (dotsAbove - 1) : y0 + 24.0;
}

/// A tie or a slur as a thin filled arc from `a` to `b`, bowed upwards.
void drawArcOver(QPainter& painter, QPointF a, QPointF b, QRgb color) {
    // An arc is at least 4 wide, so ends that lie too close, or in the wrong order, still give a
    // visible shape running to the right of `a`.
    const double length = std::max(b.x() - a.x(), 4.0);
    b.setX(a.x() + length);
    // Longer arcs bow higher up to a limit: a length of 20 rises 4.1, and from about 44 on the
    // rise stays at 6. This is the height of the control points, and the curve itself reaches
    // three quarters of it.
    const double rise = std::min(6.0, 2.5 + 0.08 * length);
    QPainterPath arc(a);
    // The outline goes out along the upper curve and back along one whose control points lie 1.4
    // lower. The shape is therefore pointed at both ends and about 1 pixel thick in the middle,
    // before the pen's width is added.
    arc.cubicTo(a + QPointF(length * 0.25, -rise), b + QPointF(-length * 0.25, -rise), b);
    arc.cubicTo(b + QPointF(-length * 0.25, -(rise - 1.4)), a + QPointF(length * 0.25, -(rise - 1.4)),
                a);
    painter.setPen(flatPen(color, 0.6));
    painter.setBrush(QColor::fromRgba(color));
    painter.drawPath(arc);
    painter.setBrush(Qt::NoBrush);
}

/// The augmentation dot after a numbered note.
constexpr double kNumberDotRadius = 1.7;

// Finds the first digit from 0 to 7, passing over an accidental written before it, so "#4" gives
// 1. The answer is -1 when there is no such digit, and the caller then draws no dots.
qsizetype digitIndex(const QString& symbol) {
    for (qsizetype i = 0; i < symbol.size(); ++i) {
        if (symbol[i] >= u'0' && symbol[i] <= u'7') return i;
    }
    return -1;
}

}  // namespace

// Keeps the slashes between the pitches but leaves out the octave dots, which are no part of the
// text. drawNumberOctaveDots splits and rejoins the pitches the same way, and the two must stay in
// step for its dots to land on the digits.
QString ScorePainter::numberedSymbols(const QString& numberedText) {
    QStringList symbols;
    for (const QString& pitch : numberedText.split(u'/')) {
        symbols.append(NumberedNotation::displayPitch(pitch).text);
    }
    return symbols.join(u'/');
}

// Only a glyph that is exactly "#" or "b" shrinks, and only from a layout width of 500; anything
// else is 16. The size in the caller's style has no effect on numbered text, since
// numberedTextPainter replaces it with this one.
double ScorePainter::numberedGlyphFontSize(const QString& glyph) const {
    const bool sign = glyph == QLatin1String("#") || glyph == QLatin1String("b");
    return sign && inputs_.layoutWidth >= 500 ? 11 : 16;
}

ScoreTextLine ScorePainter::numberedTextPainter(const QString& text,
                                                const ScoreTextStyle& style) const {
    // One run is made for each grapheme, so that an accidental can have its own size beside its
    // digit and a combined character is not cut in two.
    std::vector<std::pair<QString, ScoreTextStyle>> runs;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString glyph = text.mid(start, end - start);
        runs.emplace_back(glyph, style.withSize(numberedGlyphFontSize(glyph)));
        start = end;
    }
    return ScoreTextLine(runs);
}

double ScorePainter::numberSymbolCenter(const QRectF& box) {
    // The digit stands left of the middle to leave room for dashes and a dot. A box 60 wide puts
    // it 16.5 from the left; the limits give 11 for a box of 30 and 26 for one of 100.
    // numberDurationMarks repeats this formula, so change both together.
    return box.left() + std::clamp(0.275 * box.width(), 11.0, 26.0);
}

void ScorePainter::drawNumberOctaveDots(QPainter& painter, const QString& numberedText,
                                        const ScoreTextStyle& style, QRgb color,
                                        double textHeight) const {
    // Expects the painter to be moved and scaled so that the text's top left corner is (0, 0).
    // `textHeight` is therefore the unscaled height, and the dots shrink with the digits.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    QString before;
    for (const QString& pitch : numberedText.split(u'/')) {
        const NumberedDisplayPitch display = NumberedNotation::displayPitch(pitch);
        const qsizetype digit = digitIndex(display.text);
        if (digit >= 0 && (display.dotsAbove > 0 || display.dotsBelow > 0)) {
            // The dot is centred on the digit, not on the whole symbol: for "#4" it stands at the
            // width of "#" plus half the width of "4". Measuring with numberedTextPainter takes
            // the smaller accidentals into account.
            const double x = numberedTextPainter(before + display.text.left(digit), style).width() +
                             numberedTextPainter(display.text.mid(digit, 1), style).width() / 2;
            for (int k = 0; k < display.dotsAbove; ++k) {
                painter.drawEllipse(QPointF(x, -1.5 - 3.5 * k), 1.25, 1.25);
            }
            for (int k = 0; k < display.dotsBelow; ++k) {
                painter.drawEllipse(QPointF(x, textHeight + 1.5 + 3.5 * k), 1.25, 1.25);
            }
        }
        // The slash is counted too, because it is drawn between the pitches and moves the next
        // digit to the right.
        before += display.text + u'/';
    }
    painter.setBrush(Qt::NoBrush);
}

std::map<int, std::vector<NumberUnderlineSegment>> ScorePainter::numberUnderlineSegments(
    const MeasureLayout& measure, const QString& meter) const {
    // Keyed by event index, so that each event can draw its own piece of a shared underline in its
    // own colour. An event with no underline has no entry.
    std::map<int, std::vector<NumberUnderlineSegment>> segments;
    for (int level = 0; level < 3; ++level) {
        const auto groups = numberedUnderlineGroups(document().events(), measure.first,
                                                    measure.last, level, meter, measure.start);
        for (const std::vector<int>& group : groups) {
            std::vector<double> centres;
            centres.reserve(group.size());
            for (int index : group) centres.push_back(numberSymbolCenter(textNoteBox(index)));
            for (std::size_t k = 0; k < group.size(); ++k) {
                const double start = k == 0 ? centres[k] - 6 : (centres[k - 1] + centres[k]) / 2;
                const double end =
                    k + 1 == group.size() ? centres[k] + 6 : (centres[k] + centres[k + 1]) / 2;
                segments[group[k]].push_back({level, start, end});
            }
        }
    }
    return segments;
}

NumberDurationMarks ScorePainter::numberDurationMarks(
    const ScoreEvent& event, const QRectF& box, const std::vector<NumberUnderlineSegment>* segments,
    double systemY, std::optional<double> numberRight) {
    // Only computes the marks, in row coordinates, and paints nothing. Without `numberRight` the
    // dot stands 11 right of the digit's centre; a number ending 12 right of that centre pushes it
    // to 16.2, which is 12 + 2.5 + the dot's radius of 1.7.
    NumberDurationMarks marks;
    const double x0 = box.left();
    const double width = box.width();
    const double duration = event.durationQuarter;
    const NotationDurationBase base = notationDurationBase(duration);
    const double cx = x0 + std::clamp(0.275 * width, 11.0, 26.0);
    if (base.base <= 0.5) {
        // Segments from numberUnderlineSegments join the event to its neighbours. With none, the
        // event gets short lines of its own, as many as its duration asks for. Both ways put level
        // 0 at 50 below the row's top and each further level 3 lower.
        if (segments && !segments->empty()) {
            for (const NumberUnderlineSegment& segment : *segments) {
                const double y = systemY + 50 + 3 * segment.level;
                marks.underlines.emplace_back(segment.start, y, segment.end, y);
            }
        } else {
            const int count = numberUnderlineCount(duration);
            for (int level = 0; level < count; ++level) {
                const double y = systemY + 50 + 3 * level;
                marks.underlines.emplace_back(cx - 6, y, cx + 6, y);
            }
        }
    }
    if (duration >= 2) {
        // The number itself stands for the first quarter, so 2 quarters get one dash and 4 get
        // three. In a box 100 wide the three share a span of 72 that starts 30 from the left, with
        // centres at 42, 66 and 90.
        const int dashes = std::max(static_cast<int>(std::round(duration)) - 1, 1);
        const double span = std::max(12.0, width - 28);
        for (int i = 0; i < dashes; ++i) {
            const double centre = x0 + 30 + (i + 0.5) * span / dashes;
            marks.dashes.emplace_back(centre - 5, systemY + 34, centre + 5, systemY + 34);
        }
    }
    // The dot's ink keeps 2.5 pixels from the number's (an accidental makes the text wider).
    if (base.dotted)
        marks.dot = QPointF(std::max(cx + 11, numberRight.value_or(cx) + 2.5 + kNumberDotRadius),
                            systemY + 31);
    return marks;
}

void ScorePainter::drawNumberDuration(QPainter& painter, const ScoreEvent& event, const QRectF& box,
                                      QRgb color,
                                      const std::vector<NumberUnderlineSegment>* segments,
                                      double systemY, std::optional<double> numberRight) const {
    // Works in row coordinates, so it must be called after the painter's move and scale for the
    // number have been undone; otherwise the marks would be displaced and shrunk.
    const NumberDurationMarks marks =
        numberDurationMarks(event, box, segments, systemY, numberRight);
    painter.setPen(flatPen(color, 1.35));
    for (const QLineF& line : marks.underlines) painter.drawLine(line);
    for (const QLineF& line : marks.dashes) painter.drawLine(line);
    if (marks.dot) {
        // Filled without a pen, so the dot keeps exactly the radius numberDurationMarks used for
        // its distance from the number.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(color));
        painter.drawEllipse(*marks.dot, kNumberDotRadius, kNumberDotRadius);
        painter.setBrush(Qt::NoBrush);
    }
}

QRectF ScorePainter::textNoteBox(int index) const {
    // The event's box without the strips its grace notes take on the left and, for a group after
    // it, on the right. Each cut stops where 4 pixels remain: a box of 30 with a grace room of 28
    // loses 26. Underlines, ties and tuplets measure from this box too, so they follow the digit
    // when grace notes push it aside. An index outside the layout or the document throws.
    const QRectF& box = layout().eventBoxes.at(static_cast<std::size_t>(index));
    const ScoreEvent& event = document().events().at(static_cast<std::size_t>(index));
    const double room = scoreGraceRoom(inputs_.mode, event);
    const QRectF own = room > 0 ? box.adjusted(std::min(room, box.width() - 4), 0, 0, 0) : box;
    const double after = scoreGraceRoomAfter(inputs_.mode, event);
    return after > 0 ? own.adjusted(0, 0, -std::min(after, own.width() - 4), 0) : own;
}

void ScorePainter::drawTextGraceNotes(QPainter& painter, const ScoreEvent& event,
                                      const QRectF& box, const ScoreTextStyle& style,
                                      double centreY) const {
    // `box` must be the whole box with the grace strip still in it, not the one from textNoteBox,
    // because the group is placed inside its first `room` pixels.
    const double room = scoreGraceRoom(inputs_.mode, event);
    if (room <= 0) return;
    if (inputs_.mode == ScoreNotationMode::abc) {
        // The group as written, smaller, right before the note: "{g}A".
        const ScoreTextLine line = textPainter(event.graceAbcText, style);
        // At most 0.7 of full size, and smaller when the strip is short: a text 50 wide in a room
        // of 30 is drawn at 28 / 50 = 0.56. The lower limit of 1 on the width avoids a division by
        // zero. The group is set against the strip's right end, 1 pixel before the note's box.
        const double scale = std::min(0.7, (room - 2) / std::max(line.width(), 1.0));
        painter.save();
        painter.translate(box.left() + room - 1 - line.width() * scale,
                          centreY - line.height() * scale / 2);
        painter.scale(scale, scale);
        line.paint(painter, QPointF(0, 0));
        painter.restore();
        return;
    }
    // Small numbers with their octave dots, a little high, in the order played.
    const QStringList pitches = event.graceNumberedText.split(u'/');
    // Each pitch gets an equal slot and is centred in it. A room of 33 with three pitches gives
    // slots of 10, and a number 12 wide, drawn at the limit of 0.6, takes 7.2 of its slot.
    const double slot = (room - 3) / std::max<qsizetype>(pitches.size(), 1);
    double x = box.left() + 1.5;
    for (const QString& pitch : pitches) {
        const ScoreTextLine line = numberedTextPainter(numberedSymbols(pitch), style);
        const double scale = std::min(0.6, (slot - 0.5) / std::max(line.width(), 1.0));
        painter.save();
        painter.translate(x + (slot - line.width() * scale) / 2,
                          centreY - 4 - line.height() * scale / 2);
        painter.scale(scale, scale);
        line.paint(painter, QPointF(0, 0));
        // Drawn before the restore, so that the dots shrink and move together with their small
        // number.
        drawNumberOctaveDots(painter, pitch, style, style.color, line.height());
        painter.restore();
        x += slot;
    }
}

double ScorePainter::keyMarkLeft(const MeasureLayout& measure, double noteLeft,
                                 double width) const {
    // Clear of this bar's number, centred on its bar line, and of the next bar's.
    const ScoreTextStyle numberStyle{theme::AppFonts::textFamily(), measureNumberSize(), false, 0};
    // A bar whose number is below 1 shows none, so 4 pixels from the bar line are enough there.
    const double left = measure.box.left();
    const double own =
        measure.number >= 1
            ? textPainter(QString::number(measure.number), numberStyle).width() / 2 + 5
            : 4.0;
    const double next =
        textPainter(QString::number(measure.number + 1), numberStyle).width() / 2 + 4;
    // The mark starts at its note unless that would bring it to the next bar's number. In a bar
    // from 100 to 200, a mark 30 wide for a note at 180, with 9 kept for the next number, moves
    // back to 161. In a bar too narrow for both, staying clear of this bar's number wins.
    return std::max(left + own, std::min(noteLeft, measure.box.right() - next - width));
}

void ScorePainter::drawChordNumbers(QPainter& painter, const ScoreEvent& event,
                                    const ScoreTextLine& line, const ScoreTextStyle& style,
                                    QRgb color, double ceiling) const {
    // `ceiling` and the positions below are in the coordinates of the note's own text, with its
    // top at 0 and negative values above it. Returning here for an event without a chord also
    // keeps the later placed.back() valid.
    if (event.chordNumberedTexts.empty()) return;
    // Above the note's number and its octave dots, smaller, the lowest nearest, as numbered
    // notation stacks a chord.
    const NumberedDisplayPitch melody =
        NumberedNotation::displayPitch(event.numberedText.section(u'/', 0, 0));
    constexpr double scale = 0.62;
    struct Placed {
        ScoreTextLine number;
        QString pitch;
        double top = 0.0;
    };
    std::vector<Placed> placed;
    // The stack starts 1 below the text's top, or above the note's own octave dots: two dots move
    // the start to -7.5.
    double bottom = melody.dotsAbove > 0 ? -3.5 * melody.dotsAbove - 0.5 : 1.0;
    for (const QString& pitch : event.chordNumberedTexts) {
        const ScoreTextLine number = numberedTextPainter(numberedSymbols(pitch), style);
        const NumberedDisplayPitch display = NumberedNotation::displayPitch(pitch);
        // Its own dots below reach down toward the note; they need room too.
        bottom -= display.dotsBelow > 0 ? (1.5 + 3.5 * display.dotsBelow) * scale : 0.0;
        // The factors 0.85 and 0.75 are below 1, so the line boxes overlap and the digits sit
        // close together. A text 20 high becomes 12.4: from a bottom of 1 its top is -9.54, and
        // the next number starts from -8.3, or higher when this one has dots above.
        const double height = number.height() * scale;
        placed.push_back({number, pitch, bottom - height * 0.85});
        bottom -= height * 0.75 + (display.dotsAbove > 0 ? 3.5 * display.dotsAbove * scale : 0.0);
    }
    // The stack stays under the marks above the row (bar numbers, a change of key): where it
    // would reach them it moves down into the room over the note's number.
    const double highest = placed.back().top + placed.back().number.height() * scale * 0.2;
    // The whole stack moves by one amount, which keeps its spacing, and by no more than 3, so that
    // it does not sink into the note's number. A highest point of -14 under a ceiling of -12.5
    // moves down 1.5.
    const double down = std::clamp(ceiling - highest, 0.0, 3.0);
    for (const Placed& item : placed) {
        painter.save();
        painter.translate((line.width() - item.number.width() * scale) / 2, item.top + down);
        painter.scale(scale, scale);
        item.number.paint(painter, QPointF(0, 0));
        drawNumberOctaveDots(painter, item.pitch, style, color, item.number.height());
        painter.restore();
    }
}

void ScorePainter::drawNumberedTuplets(QPainter& painter, const MeasureLayout& measure,
                                       double y0) const {
    const auto& events = document().events();
    // A measure's `last` is exclusive, and it is held to the number of events so that the indices
    // used below exist.
    const int end = std::min<int>(measure.last, static_cast<int>(events.size()));
    const ScoreTextStyle style{theme::AppFonts::textFamily(), 9, true, palette().future};
    for (const TupletRun& tuplet : tupletRuns(events, std::max(measure.first, 0), end)) {
        if (tuplet.events.empty()) continue;
        // The number is set for the tallest event of the run, with its most dots above and its
        // largest chord, so that it clears them all at one height.
        int dots = 0;
        std::size_t stacked = 0;
        for (const int index : tuplet.events) {
            const ScoreEvent& event = events[static_cast<std::size_t>(index)];
            dots = std::max(dots, dotsAboveOf(event.numberedText));
            stacked = std::max(stacked, event.chordNumberedTexts.size());
        }
        const double x = (numberSymbolCenter(textNoteBox(tuplet.events.front())) +
                          numberSymbolCenter(textNoteBox(tuplet.events.back()))) /
                         2;
        const QString number = QString::number(tuplet.number);
        const ScoreTextLine line(number, style.withColor(eventColor(tuplet.events.front())));
        // This rectangle is relative to the baseline. Taking off both its bottom and the line's
        // ascent makes the digit's ink, not its line box, end at the wanted height: 22.5 below y0
        // without dots or a chord, and 13.5 with one chord number.
        const QRectF ink = QFontMetricsF(style.font()).tightBoundingRect(number);
        // The number's ink ends a little above the digits' (their dots', and the other numbers
        // of a chord stacked over them, about 9 pixels each).
        const double top = overDigits(y0, dots) - 9.0 * static_cast<double>(stacked) - 1.5 -
                           ink.bottom() - line.ascent();
        line.paint(painter, QPointF(x - line.width() / 2, top));
    }
}

void ScorePainter::drawNumberedTies(QPainter& painter, const SystemLayout& system,
                                    double y0) const {
    if (system.measures.empty()) return;
    const auto& events = document().events();
    // The row covers the events from `first` up to, but not including, `last`. A tie that crosses
    // either end is drawn as two halves, one by each row.
    const int first = system.measures.front().first;
    const int last = system.measures.back().last;
    const auto centre = [this](int index) { return numberSymbolCenter(textNoteBox(index)); };
    const auto dots = [&events](int index) {
        return dotsAboveOf(events[static_cast<std::size_t>(index)].numberedText);
    };
    // Asks whether the event before `index` is tied to it. The first event of the score has
    // nothing before it, and a rest on either side or a change of section breaks the tie.
    const auto tiesInto = [&events](int index) {
        if (index <= 0 || index >= static_cast<int>(events.size())) return false;
        const ScoreEvent& from = events[static_cast<std::size_t>(index - 1)];
        const ScoreEvent& to = events[static_cast<std::size_t>(index)];
        return from.tieToNext && !from.isRest && !to.isRest && from.sectionIndex == to.sectionIndex;
    };
    // Tied over from the row before: from the row's start.
    if (first < last && tiesInto(first)) {
        const double y = overDigits(y0, dots(first));
        drawArcOver(painter, QPointF(system.measures.front().box.left() + 2, y),
                    QPointF(centre(first) - 4, y), eventColor(first));
    }
    for (int j = std::max(first, 0); j < last; ++j) {
        if (!tiesInto(j + 1)) continue;
        // Inside the row the arc takes the higher of the two notes' heights, which is the smaller
        // y, so it clears the dots of both. It starts and ends 4 inside the digits' centres.
        if (j + 1 < last) {
            const double y = std::min(overDigits(y0, dots(j)), overDigits(y0, dots(j + 1)));
            drawArcOver(painter, QPointF(centre(j) + 4, y), QPointF(centre(j + 1) - 4, y),
                        eventColor(j));
        } else {
            // The next note is on the following row, so this half runs to 3 before the row's right
            // edge. The other half is drawn by that row's own call, through the case above the
            // loop.
            const double y = overDigits(y0, dots(j));
            drawArcOver(painter, QPointF(centre(j) + 4, y),
                        QPointF(system.measures.back().box.right() - 3, y), eventColor(j));
        }
    }
}

void ScorePainter::drawTextSystem(QPainter& painter, const SystemLayout& system) const {
    // The helpers below take the first and last measure without asking, so an empty system has to
    // end here.
    if (system.measures.empty()) return;
    const bool numbered = inputs_.mode == ScoreNotationMode::numbered;
    double y0 = system.top;
    if (inputs_.showChords && numbered) {
        const std::vector<ChordPlacement> placements = chordPlacements(system);
        if (std::any_of(placements.begin(), placements.end(),
                        [](const ChordPlacement& p) { return p.lane == 1; })) {
            // A chord name in lane 1 needs a second line above the numbers, so the whole row moves
            // down by 14. This must come before the ink is recorded, or the names would avoid
            // numbers at the wrong height.
            y0 += 14;
        }
        if (!placements.empty()) {
            // The chord names stand above the numbers they would meet: the row's ink is taken
            // first, unpainted.
            const QRectF box = system.measures.back().box;
            // The recording runs the same method with the same `y0` as the real painting, so the
            // two agree. Its area reaches 200 past the last measure's right and bottom edges to
            // take in marks that stick out.
            const std::vector<QRectF> ink = recordedInk(
                QSize(static_cast<int>(std::ceil(box.right() + 200)),
                      static_cast<int>(std::ceil(box.bottom() + 200))),
                [&](QPainter& recorder) { drawTextSystemNotes(recorder, system, y0); });
            drawChordSymbols(painter, system, placements, ink);
        }
    }
    // ABC comes straight here with the system's own top, as its chord setting goes to scoreAbcText
    // with each event instead.
    drawTextSystemNotes(painter, system, y0);
}

void ScorePainter::drawTextSystemNotes(QPainter& painter, const SystemLayout& system,
                                       double y0) const {
    // Also runs on the recording painter, so it must depend only on the system and `y0` and leave
    // nothing behind that would change a second run.
    const bool numbered = inputs_.mode == ScoreNotationMode::numbered;

    const QRgb measureNumberColor = ink().measureNumber;
    painter.setPen(flatPen(ink().textBaseline, 1.0));
    painter.drawLine(QPointF(system.measures.front().box.left(), y0 + 60),
                     QPointF(system.measures.back().box.right(), y0 + 60));

    const auto& events = document().events();
    const auto& boxes = layout().eventBoxes;
    // The section's meter groups the underlines of a measure that has none of its own.
    const QString& sectionMeter =
        document().sections()[static_cast<std::size_t>(system.sectionIndex)].meter;
    const ScoreTextStyle meterStyle{theme::AppFonts::textFamily(), 10, true, palette().future};
    const ScoreTextStyle numberStyle{theme::AppFonts::textFamily(), measureNumberSize(), false,
                                     measureNumberColor};
    const ScoreTextStyle noteStyle{theme::AppFonts::monoFamily(), numbered ? 16.0 : 15.0, true,
                                   palette().future};
    const ScoreTextStyle basisStyle{theme::AppFonts::textFamily(), measureNumberSize(), true,
                                    palette().future};

    for (const MeasureLayout& measure : system.measures) {
        const double left = measure.box.left();
        if (measure.showMeter && measure.meter) {
            textPainter(*measure.meter, meterStyle).paint(painter, QPointF(left + 1, y0 + 32));
        }
        // Stays empty for ABC. For numbers it is worked out once per measure, because an underline
        // can span several events.
        std::map<int, std::vector<NumberUnderlineSegment>> segments;
        if (numbered)
            numberUnderlineSegments(measure, measure.meter.value_or(sectionMeter)).swap(segments);

        // Each measure draws only its left bar line; the line that closes the row follows after
        // the loop.
        painter.setPen(flatPen(ink().textBar, 1.15));
        painter.drawLine(QPointF(left, y0 + 18), QPointF(left, y0 + 56));
        if (measure.number >= 1) {
            textCenteredHorizontally(painter, QString::number(measure.number), numberStyle, left,
                                     y0 + 2);
        }

        for (int j = measure.first; j < measure.last; ++j) {
            const ScoreEvent& event = events[static_cast<std::size_t>(j)];
            const QRectF& whole = boxes[static_cast<std::size_t>(j)];
            // Painted before the text so that it lies behind it, and over the whole box, grace
            // notes included.
            highlight(painter, whole, j);
            // Where the tune changes key, the numbers count from the new key: its "1=" stands
            // above the note it starts on; the ABC shows the key field as written.
            const std::optional<QString> keyMark =
                numbered ? (event.numberedBasisChange
                                ? std::optional(QStringLiteral("1=") + *event.numberedBasisChange)
                                : std::nullopt)
                         : (event.keyChanged && event.key
                                ? std::optional(QStringLiteral("K:") + *event.key)
                                : std::nullopt);
            if (keyMark) {
                const ScoreTextLine line = textPainter(*keyMark, basisStyle);
                line.paint(painter,
                           QPointF(keyMarkLeft(measure, whole.left(), line.width()), y0 + 2));
            }
            const QRgb color = noteColor(j);
            const ScoreTextStyle style = noteStyle.withColor(color);
            // Takes the whole box, since the grace strip is exactly what textNoteBox cuts off on
            // the next line.
            drawTextGraceNotes(painter, event, whole, style, y0 + 32);
            const QRectF box = textNoteBox(j);
            if (!event.graceNotesAfter.empty()) {
                // The group that ends the tune, after its last note.
                drawTextGraceNotes(painter, scoreGraceGroupAfter(event),
                                   QRectF(box.right(), whole.top(), whole.right() - box.right(),
                                          whole.height()),
                                   style, y0 + 32);
            }
            const ScoreTextLine line =
                numbered ? numberedTextPainter(numberedSymbols(event.numberedText), style)
                         : textPainter(scoreAbcText(event, inputs_.showChords), style);
            // A text never grows past its box, so that it cannot run into the next one.
            const double room = std::max(box.width() - 2, 4.0);
            // An empty text has no width, and the limit of 1 keeps the divisions below finite.
            const double natural = std::max(line.width(), 1.0);
            // A long ABC snippet ("(3:2:3A") grows past the usual target as far as it must to
            // read at the readable scale, which the layout keeps room for.
            const double fitted = std::clamp(0.72 * box.width(), 12.0, 52.0);
            // In a box 60 wide the usual target is 43.2, while the room is 58.
            const double target =
                std::min(numbered ? fitted : std::max(fitted, kAbcReadableScale * natural), room);
            // From a layout width of 500 numbers shrink only when they overrun the room: a text 50
            // wide in a box of 60 keeps its full size, but in a narrower layout it is drawn at
            // 43.2 / 50 = 0.864. No text is enlarged here.
            double scale = numbered && inputs_.layoutWidth >= 500 ? std::min(room / natural, 1.0)
                                                                  : std::min(target / natural, 1.0);
            if (isEmphasized(j)) {
                // Emphasis adds up to 15 percent but stops at the box. A text 38 wide in a box of
                // 42 grows from 1 to 40 / 38, about 1.05. The inner maximum keeps an emphasized
                // text from coming out smaller than a plain one.
                scale = std::min(1.15 * scale, std::max(scale, (box.width() - 2) / natural));
            }
            // A number is centred on the point its underlines and ties use. An ABC text is centred
            // in its target width, so one that fills the target starts at the box's left edge.
            const double centreX = numbered ? numberSymbolCenter(box) : box.left() + target / 2;
            painter.save();
            painter.translate(centreX - line.width() * scale / 2,
                              y0 + 32 - line.height() * scale / 2);
            painter.scale(scale, scale);
            line.paint(painter, QPointF(0, 0));
            if (numbered) {
                drawNumberOctaveDots(painter, event.numberedText, style, color, line.height());
                // The marks above the row end about 13 pixels below its top.
                const double top = y0 + 32 - line.height() * scale / 2;
                drawChordNumbers(painter, event, line, style, color, (y0 + 15 - top) / scale);
            }
            painter.restore();
            if (numbered) {
                // Looks the event up without adding an entry. Null makes numberDurationMarks fall
                // back to the event's own underlines.
                const auto found = segments.find(j);
                // Comes after the restore because these marks use row coordinates. The last
                // argument is the number's right edge as drawn, emphasis included, which the
                // augmentation dot must clear.
                drawNumberDuration(painter, event, box, eventColor(j),
                                   found == segments.end() ? nullptr : &found->second, y0,
                                   centreX + line.width() * scale / 2);
            }
        }
        if (numbered) drawNumberedTuplets(painter, measure, y0);
    }
    // Waits until the measures are done, since a tie may cross a bar line.
    if (numbered) drawNumberedTies(painter, system, y0);
    painter.setPen(flatPen(ink().textBar, 1.15));
    const double right = system.measures.back().box.right();
    painter.drawLine(QPointF(right, y0 + 18), QPointF(right, y0 + 56));
}

}  // namespace reelvane::score
