// The painter of the following score: one vertical slice (the paint window) of a laid-out
// score document, with section headers, part labels, loop marking, playback colours and the
// notation of every system that meets the window.
#pragma once

#include "core/l10n/app_localizations.h"
#include "core/theme/brightness.h"
#include "features/score/domain/score_layout.h"
#include "features/score/presentation/following_score_view/chord_symbol_placement.h"
#include "features/score/presentation/following_score_view/score_palette.h"
#include "features/score/presentation/following_score_view/score_text.h"
#include "features/score/presentation/following_score_view/text_system_drawing.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <QString>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace reelvane::score {

class ScoreAccentIndices;
class ScoreDocument;
struct ScoreEvent;

/// Everything a painter draws from. Equal inputs paint equal pictures.
struct ScorePainterInputs {
    std::shared_ptr<const ScoreDocument> document;
    /// The document laid out for `mode` and `layoutWidth`.
    std::shared_ptr<const ScoreLayout> layout;
    ScoreNotationMode mode = ScoreNotationMode::numbered;
    /// The event under the playback position; -1 for none.
    int activeIndex = -1;
    /// The last event that started before the position; -1 for none.
    int lastStartedIndex = -1;
    l10n::AppLocalizations localizations = l10n::AppLocalizations::fallback();
    /// Extra text of a set entry's details line, by entry index.
    std::map<int, QString> sectionDetail;
    /// Badge colour of a set entry's title; entries without one have no badge.
    std::map<int, QRgb> entryColors;
    bool showSectionHeaders = false;
    bool showChords = false;
    bool showAccents = false;
    std::optional<double> loopStartQuarter;
    std::optional<double> loopEndQuarter;
    /// The paint window in layout coordinates; 0 to infinity paints the whole layout.
    double segmentTop = 0.0;
    double segmentBottom = std::numeric_limits<double>::infinity();
    theme::Brightness brightness = theme::Brightness::light;
    /// Width the layout was built for (at least 260); selects font sizes.
    double layoutWidth = 260.0;
};

/// How the practice loop marks one measure.
struct LoopMark {
    bool marked = false;
    bool isStart = false;
    bool isEnd = false;

    bool operator==(const LoopMark&) const = default;
};

class ScorePainter {
public:
    explicit ScorePainter(ScorePainterInputs inputs);

    const ScorePainterInputs& inputs() const { return inputs_; }
    const ScoreDocument& document() const { return *inputs_.document; }
    const ScoreLayout& layout() const { return *inputs_.layout; }

    /// Paints the window onto a canvas of `size` whose origin is the layout's `segmentTop`.
    void paint(QPainter& painter, QSizeF size) const;
    /// Paints only the canvas rows of `damage` (canvas coordinates) with the same pixels as
    /// `paint`, leaving the rest of the canvas as it is.
    void paint(QPainter& painter, QSizeF size, const QRect& damage) const;
    /// True when any input differs from `old`'s (document and layout by identity).
    bool shouldRepaint(const ScorePainter& old) const;
    /// When only the playback position differs from `old`'s, the canvas rows whose pixels
    /// differ from `old`'s picture (empty when none do): the systems of the events whose
    /// colour changed. None when anything else differs and the whole window must be painted.
    std::optional<QRect> positionDamage(const ScorePainter& old, QSizeF size) const;

    // Window tests of the paint entry.
    bool sectionHeaderInWindow(double y) const;
    bool partLabelInWindow(double y) const;
    bool systemInWindow(const SystemLayout& system) const;

    // Sizes and colours.
    bool tablet() const { return inputs_.layoutWidth >= 800; }
    double chordFontSize() const { return tablet() ? 15 : 14; }
    double trebleClefFontSize() const { return tablet() ? 45 : 42; }
    /// The point size of the bar numbers of the mode.
    double measureNumberSize() const;
    const ScorePalette& palette() const { return scorePalette(inputs_.brightness); }
    const ScoreInk& ink() const { return scoreInk(inputs_.brightness); }

    /// Active, future (after the last started event) or played.
    QRgb eventColor(int index) const;
    /// Active, else repaired, else accent, else the event colour.
    QRgb noteColor(int index) const;
    /// The event is among the document's accents and accents are shown.
    bool isAccent(int index) const;
    /// Drawn larger: repaired, or an accent.
    bool isEmphasized(int index) const;

    /// Marks the active event's box; nothing for any other event.
    void highlight(QPainter& painter, const QRectF& box, int index) const;
    /// How the loop marks each measure of the system, in measure order.
    std::vector<LoopMark> loopMarks(const SystemLayout& system) const;
    void drawLoopRegion(QPainter& painter, const SystemLayout& system) const;
    /// Where the loop's start letter goes in its first measure: after the bar number.
    double loopStartLetterLeft(const MeasureLayout& measure) const;

    void drawSectionHeader(QPainter& painter, int sectionIndex, double y, QSizeF size) const;
    /// max(23, 10 per character + 8).
    static double partLabelWidth(const QString& label);
    void drawPartLabel(QPainter& painter, const QString& label, double y) const;

    // Text helpers: one line, left to right.
    static ScoreTextLine textPainter(const QString& text, const ScoreTextStyle& style);
    /// With "…" past `maxWidth`; on a background the line sits in a rounded badge.
    static void text(QPainter& painter, const QString& text, QPointF offset,
                     const ScoreTextStyle& style, std::optional<double> maxWidth = std::nullopt,
                     std::optional<QRgb> backgroundColor = std::nullopt);
    static void textCenteredVertically(QPainter& painter, const QString& text,
                                       const ScoreTextStyle& style, double x, double y);
    /// An accidental sign (sharp, flat, natural) whose left edge is at `x`, standing on the staff
    /// position at height `y` as an engraver sets it: a sharp's or natural's middle on it, a
    /// flat's bowl on it. The font's line box is not the sign's ink, so centring the box would
    /// leave the sign about half a space low.
    static void accidentalOnStaff(QPainter& painter, const QString& sign,
                                  const ScoreTextStyle& style, double x, double y);
    /// The top of the line box that `accidentalOnStaff` paints at `y`.
    static double accidentalLineTop(const QString& sign, const ScoreTextStyle& style, double y);
    static void textCenteredHorizontally(QPainter& painter, const QString& text,
                                         const ScoreTextStyle& style, double x, double y);

    // Chord symbols (chord_symbol_placement.cpp).
    ScoreTextStyle chordStyle() const;
    std::vector<ChordPlacement> chordPlacements(const SystemLayout& system) const;
    std::vector<ChordPlacement> chordPlacements(const SystemLayout& system,
                                                const TextWidthFunction& labelWidth) const;
    /// Where a label over the event begins, by mode.
    double eventHorizontalLeft(int index) const;
    /// Paints the labels, each raised above the `beneath` ink boxes it would otherwise meet.
    void drawChordSymbols(QPainter& painter, const SystemLayout& system,
                          const std::vector<ChordPlacement>& placements,
                          const std::vector<QRectF>& beneath = {}) const;

    // Text notations (text_system_drawing.cpp).
    /// Draws one numbered or ABC system.
    void drawTextSystem(QPainter& painter, const SystemLayout& system) const;
    /// A text system's notes, bar lines and marks, its content lowered to `y0`; its chord names
    /// are drawn apart.
    void drawTextSystemNotes(QPainter& painter, const SystemLayout& system, double y0) const;
    /// The symbols of a numbered text without octave dots, joined by "/".
    static QString numberedSymbols(const QString& numberedText);
    /// The glyphs of a numbered text, one run per grapheme; "#" and "b" smaller from 500 wide.
    ScoreTextLine numberedTextPainter(const QString& text, const ScoreTextStyle& style) const;
    double numberedGlyphFontSize(const QString& glyph) const;
    /// x of a numbered symbol's centre in an event box.
    static double numberSymbolCenter(const QRectF& box);
    /// A text view's box for an event's own text: its layout box less the room its grace
    /// notes take on the left.
    QRectF textNoteBox(int index) const;
    /// Octave dots of an event's numbered text, in the frame of its laid-out text.
    void drawNumberOctaveDots(QPainter& painter, const QString& numberedText,
                              const ScoreTextStyle& style, QRgb color, double textHeight) const;
    /// A chord's other numbers, small and stacked above its number, in the frame of `line`,
    /// the number's laid-out text, kept below `ceiling` in that frame where they can.
    void drawChordNumbers(QPainter& painter, const ScoreEvent& event, const ScoreTextLine& line,
                          const ScoreTextStyle& style, QRgb color, double ceiling) const;
    /// The left of a key-change mark `width` wide over the note at `noteLeft`: inside the bar,
    /// clear of its number and of the next bar's.
    double keyMarkLeft(const MeasureLayout& measure, double noteLeft, double width) const;
    /// An event's grace notes in the room before its own text: the group's ABC text, or small
    /// numbers, around `centreY`.
    void drawTextGraceNotes(QPainter& painter, const ScoreEvent& event, const QRectF& box,
                            const ScoreTextStyle& style, double centreY) const;
    /// The underline segments of every event of a measure that has any.
    std::map<int, std::vector<NumberUnderlineSegment>> numberUnderlineSegments(
        const MeasureLayout& measure, const QString& meter) const;
    /// Underlines (the event's segments, else one 12-pixel line per level), dashes and the
    /// augmentation dot of one event of a system at `systemY`. The dot stands 11 pixels right of
    /// the number's centre, and clear of its text where that reaches further (`numberRight`).
    static NumberDurationMarks numberDurationMarks(
        const ScoreEvent& event, const QRectF& box,
        const std::vector<NumberUnderlineSegment>* segments, double systemY,
        std::optional<double> numberRight = std::nullopt);
    /// Each tuplet's number ("3" over a triplet) over its digits in a numbered measure, clear of
    /// their octave dots.
    void drawNumberedTuplets(QPainter& painter, const MeasureLayout& measure, double y0) const;
    /// The ties of a numbered row: an arc over the digits from a tied note to the next note, to
    /// the row's end where that note stands in the next row, and from the row's start to its
    /// first note where the row before ties into it.
    void drawNumberedTies(QPainter& painter, const SystemLayout& system, double y0) const;
    /// Underlines, dashes and the augmentation dot of one event.
    void drawNumberDuration(QPainter& painter, const ScoreEvent& event, const QRectF& box,
                            QRgb color, const std::vector<NumberUnderlineSegment>* segments,
                            double systemY, std::optional<double> numberRight) const;

    // Staff notation (staff_system_drawing.cpp).
    /// Draws one staff system: chord symbols, staff, clef, key signature, meter where due, then
    /// every measure with its bar line, number, meter change, events and beams.
    void drawStaffSystem(QPainter& painter, const SystemLayout& system) const;
    /// The top line of a system's staff, 14 lower when a chord label takes the second lane;
    /// the placements are computed (when chords are shown) unless given.
    double staffTop(const SystemLayout& system,
                    const std::vector<ChordPlacement>* placements = nullptr) const;

private:
    /// Paints the systems, headers and labels of the window that come within `margin` of the
    /// canvas rectangle `area`, clipped to it.
    void paintArea(QPainter& painter, QSizeF size, const QRectF& area, double margin) const;

    ScorePainterInputs inputs_;
    std::shared_ptr<const ScoreAccentIndices> accents_;
};

}  // namespace reelvane::score
