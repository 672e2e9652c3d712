/*
 * Tests staff drawing by painting into an in-memory image and reading pixels back at known
 * coordinates, so a moved or missing shape shows up as ink in the wrong place. The first tests
 * call the drawing functions directly on a small white canvas with fixed positions and also check
 * the stem geometry handed back. The later ones build short documents, run the whole painter and
 * take their probe points from the layout the painter used, because bars and systems have no fixed
 * place there. Layout coordinates serve directly as pixel coordinates.
 */
#include "features/score/presentation/following_score_view/staff_system_drawing.h"

#include "features/score/presentation/following_score_view/beam_drawing.h"
#include "features/score/presentation/following_score_view/score_painter.h"
#include "score_painter_fixture.h"
#include "support/score_test_fonts.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace reelvane::score::staff_system_drawing_tests {
namespace {

using namespace painter_fixture;

constexpr QRgb black = 0xFF000000;
/// Staff top of the single-note canvases; the middle line is at 76.
constexpr double t = 60;

// The fill is required: a QImage built from a size holds uninitialized pixels, which the darkness
// checks could take for ink.
QImage blank(int width = 160, int height = 160) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

/// Some pixel within `radius` of (x, y) is dark.
bool inkedNear(const QImage& image, double x, double y, int radius = 1) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            // Flooring picks the pixel that contains the point, so (59.5, 76) reads column 59, row
            // 76. Radius 0 tests that one pixel, the default radius 1 a 3 by 3 block, which
            // forgives a thin line landing one pixel off.
            const int px = static_cast<int>(std::floor(x)) + dx;
            const int py = static_cast<int>(std::floor(y)) + dy;
            // Pixels outside the image are skipped and count as not inked, so a negative
            // expectation on a point off the canvas would pass without proving anything. The limit
            // of 160 ignores faint antialiased edges.
            if (image.rect().contains(px, py) && qGray(image.pixel(px, py)) < 160) return true;
        }
    }
    return false;
}

// The picture together with the stem the drawing call reported; `stem` is empty for values without
// one, such as a whole note.
struct DrawnNote {
    QImage image;
    std::optional<StemInfo> stem;
};

DrawnNote drawNote(const std::vector<HeadPosition>& heads, double duration, bool inGroup = false,
                   double scale = 1.0) {
    DrawnNote drawn{blank(), std::nullopt};
    QPainter painter(&drawn.image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fixed t + 16 is the middle line at 76. Only a grouped note passes a value as the last
    // argument; a single note passes nullopt.
    drawn.stem = drawStaffNotes(painter, heads, black, inGroup, black, duration, t + 16, scale, 1.3,
                                inGroup ? std::optional(true) : std::nullopt);
    return drawn;
}

// A head on the middle line at x 50 takes an up stem at x 55 reaching 25 above it; its first
// flag would bend through (62.9, 58.5).
TEST(StaffNotes, ValuesDrawHeadsStemsDotsAndFlags) {
    // Durations count quarters: 1.5 is a dotted quarter, 3 a dotted half, 4 a whole and 1/3 a
    // triplet eighth. The dot is looked for at 59.5, which is 9.5 right of the head's centre.
    const DrawnNote dottedQuarter = drawNote({{50, 76}}, 1.5);
    ASSERT_TRUE(dottedQuarter.stem);
    EXPECT_TRUE(inkedNear(dottedQuarter.image, 50, 76, 0));  // filled
    EXPECT_TRUE(inkedNear(dottedQuarter.image, 59.5, 76, 0));
    EXPECT_TRUE(inkedNear(dottedQuarter.image, 55, 63));
    EXPECT_FALSE(inkedNear(dottedQuarter.image, 62.9, 58.5));
    EXPECT_EQ(dottedQuarter.stem->stem.beamCount, 0);

    const DrawnNote dottedHalf = drawNote({{50, 76}}, 3);
    EXPECT_FALSE(inkedNear(dottedHalf.image, 50, 76, 0));  // hollow
    // Radius 4 reaches out to the ring, which shows that a head was drawn and that the white
    // centre is not just a missing note.
    EXPECT_TRUE(inkedNear(dottedHalf.image, 50, 76, 4));
    EXPECT_TRUE(inkedNear(dottedHalf.image, 59.5, 76, 0));
    EXPECT_TRUE(inkedNear(dottedHalf.image, 55, 63));

    const DrawnNote whole = drawNote({{50, 76}}, 4);
    EXPECT_FALSE(whole.stem);
    EXPECT_FALSE(inkedNear(whole.image, 50, 76, 0));
    EXPECT_FALSE(inkedNear(whole.image, 55, 63));

    const DrawnNote triplet = drawNote({{50, 76}}, 1.0 / 3);
    ASSERT_TRUE(triplet.stem);
    EXPECT_EQ(triplet.stem->stem.beamCount, 1);
    EXPECT_TRUE(inkedNear(triplet.image, 62.9, 58.5));

    // In a beam group the stem and flags are left to the beam.
    const DrawnNote beamed = drawNote({{50, 76}}, 0.5, true);
    // The stem is still reported although no ink is expected for it, since the beam needs its
    // geometry later.
    ASSERT_TRUE(beamed.stem);
    EXPECT_FALSE(inkedNear(beamed.image, 55, 63));
    EXPECT_FALSE(inkedNear(beamed.image, 62.9, 58.5));
}

TEST(StaffNotes, ChordHeadsStandSideBySideUnderOneStem) {
    // The stem stands 5 right of the last head, 58 + 5 = 63. It starts at the lowest head, 92, and
    // ends 25 above the highest, 76 - 25 = 51, so one stem spans the whole chord.
    const DrawnNote chord = drawNote({{50, 92}, {54, 84}, {58, 76}}, 1);
    ASSERT_TRUE(chord.stem);
    EXPECT_DOUBLE_EQ(chord.stem->stem.x, 63);
    EXPECT_TRUE(chord.stem->stem.up);
    EXPECT_DOUBLE_EQ(chord.stem->stem.start, 92);
    EXPECT_DOUBLE_EQ(chord.stem->stem.tip, 51);

    // The stem offset grows with the head scale: 50 + 5 * 1.15 = 55.75.
    const DrawnNote emphasized = drawNote({{50, 76}}, 1, false, 1.15);
    ASSERT_TRUE(emphasized.stem);
    EXPECT_DOUBLE_EQ(emphasized.stem->stem.x, 55.75);
}

TEST(StaffRests, AnEighthHasOneHookAtTheTopASixteenthTwo) {
    const auto rest = [](double duration) {
        QImage image = blank();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawStaffRest(painter, black, 50, t, duration);
        return image;
    };
    // Upright: the hook at the top left in the third space, its stroke falling to the left
    // from the top right; nothing at the foot where an upside-down sign has its hook.
    const QImage eighth = rest(0.5);
    EXPECT_TRUE(inkedNear(eighth, 48.5, 71.5, 0));
    EXPECT_TRUE(inkedNear(eighth, 53, 70.5, 0));
    EXPECT_FALSE(inkedNear(eighth, 46, 85, 1));
    EXPECT_FALSE(inkedNear(eighth, 45.6, 79.5, 0));
    const QImage sixteenth = rest(0.25);
    EXPECT_TRUE(inkedNear(sixteenth, 48.5, 71.5, 0));
    // The second hook sits 8 lower than the first, one staff space, at the point that had to be
    // empty for the eighth.
    EXPECT_TRUE(inkedNear(sixteenth, 45.6, 79.5, 0));
    const QImage whole = rest(4);
    EXPECT_TRUE(inkedNear(whole, 50, 70, 0));
    EXPECT_FALSE(inkedNear(whole, 50, 78, 0));
    const QImage half = rest(2);
    EXPECT_TRUE(inkedNear(half, 50, 78, 0));
    EXPECT_TRUE(inkedNear(rest(1.5), 60.5, 78.5, 0));  // dotted quarter
}

TEST(StaffBeams, StemsReachTheBeamAndShortNotesGetAStub) {
    QImage image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each stem gives x, start, tip, direction and beam count: both run from 120 up to the beam at
    // 80. The second note has two beams but its neighbour only one, so its second beam is a stub
    // running left from 90 to 82. That is why x 84 is inked and x 78 is not.
    drawBeam(painter, {{{50, 120, 80, true, 1}, black, 1.3}, {{90, 120, 80, true, 2}, black, 1.3}},
             black);
    painter.end();
    EXPECT_TRUE(inkedNear(image, 70, 80, 0));   // primary
    EXPECT_TRUE(inkedNear(image, 90, 100, 0));  // stem
    EXPECT_TRUE(inkedNear(image, 84, 85, 0));   // stub of 8 under the sixteenth
    EXPECT_FALSE(inkedNear(image, 78, 85, 0));
}

// Painted staff systems of small documents.

struct Painted {
    // Keeping the layout beside the image lets a test find the boxes of systems, measures and
    // events in the picture it probes.
    QImage image;
    std::shared_ptr<const ScoreLayout> layout;
};

// The caller's inputs decide the canvas size, with the height rounded up so that a fractional last
// row is not cut off. Fonts are registered before painting because text and glyphs depend on them.
// The document is not read here; the by-value parameter just holds a reference to it until
// painting is over.
Painted paintStaff(std::shared_ptr<const ScoreDocument> document, ScorePainterInputs inputs) {
    testing::registerScoreFonts();
    QImage image(static_cast<int>(inputs.layoutWidth),
                 static_cast<int>(std::ceil(inputs.layout->height)), QImage::Format_ARGB32);
    QPainter painter(&image);
    ScorePainter(inputs).paint(painter, QSizeF(image.size()));
    painter.end();
    (void)document;
    return {image, inputs.layout};
}

Painted paintStaff(std::shared_ptr<const ScoreDocument> document) {
    ScorePainterInputs inputs = inputsOf(document, ScoreNotationMode::staff);
    return paintStaff(document, inputs);
}

/// Dark pixels in a rectangle, leaving out the rows of the staff lines of a staff at `top`.
int inkBetweenLines(const QImage& image, QRectF area, double top) {
    int count = 0;
    for (int y = static_cast<int>(area.top()); y < static_cast<int>(area.bottom()); ++y) {
        const double fromTop = y - top;
        // Staff lines lie 8 apart, at 0 to 32 below `top`. A row is skipped when it is less than
        // 1.5 from a multiple of 8: 7 below the top is 1 from the line at 8 and is skipped, while
        // 4 below is midway and is counted. Above -2 and below 34 every row counts.
        if (std::abs(fromTop - 8 * std::round(fromTop / 8)) < 1.5 && fromTop > -2 && fromTop < 34) {
            continue;
        }
        for (int x = static_cast<int>(area.left()); x < static_cast<int>(area.right()); ++x) {
            // The pixel is read without a bounds check, so `area` must lie inside the image. The
            // limit of 200 is looser than in inkedNear and also counts lighter ink.
            count += qGray(image.pixel(x, y)) < 200;
        }
    }
    return count;
}

// Rebuilds the document around a copy of its first section with the key replaced, since the
// finished document is const. Events and total length carry over; chords are left empty.
std::shared_ptr<const ScoreDocument> withKey(std::vector<ScoreEvent> events, const char* key) {
    const auto base = documentOf(std::move(events));
    ScoreSection section = base->sections().front();
    section.key = QString::fromLatin1(key);
    return std::make_shared<const ScoreDocument>(
        std::vector<ScoreEvent>(base->events()), std::vector<ScoreSection>{section},
        std::vector<ScoreChord>{}, base->totalQuarters(), ScoreDocument::TempoMapBuilder{});
}

TEST(StaffSystem, KeySignatureMovesTheMeter) {
    const Painted d = paintStaff(withKey(eighths(2), "D"));
    // The top staff line is 30 below the top of the system; the other system tests use the same
    // offset.
    const double top = d.layout->systems.front().top + 30;
    // Sharps on F5 (centred on the top line) and C5, then the meter at 55.5.
    EXPECT_GT(inkBetweenLines(d.image, QRectF(30, top - 6, 9, 12), top), 0);
    EXPECT_GT(inkBetweenLines(d.image, QRectF(38, top + 6, 9, 12), top), 0);
    EXPECT_GT(inkBetweenLines(d.image, QRectF(55, top - 2, 5, 30), top), 0);

    // Without signs the meter moves left to 36, into the clef's reach.
    const Painted c = paintStaff(withKey(eighths(2), "C"));
    EXPECT_EQ(inkBetweenLines(c.image, QRectF(55, top - 2, 5, 30), top), 0);
}

/// Two playings of a tune with a one-quarter pickup: slot 0 stays empty (number 0).
std::shared_ptr<const ScoreDocument> twoPlayingsWithPickup() {
    std::vector<ScoreEvent> events;
    std::vector<ScoreSection> sections;
    for (int playing = 0; playing < 2; ++playing) {
        const double start = playing * 5.0;
        // The default section of an empty document serves as a template; it is copied before the
        // temporary document goes away.
        ScoreSection section = documentOf({})->sections().front();
        section.key = QStringLiteral("C");
        section.repeatIndex = playing + 1;
        section.repeatCount = 2;
        section.startQuarter = start;
        section.durationQuarter = 5;
        // The event range is half open: the first playing covers indexes 0 to 5 and the second 5
        // to 10, each end being one past the last event. The indexes must therefore be taken
        // before and after the notes are added.
        section.firstEventIndex = static_cast<int>(events.size());
        // The pickup lies in a span of its own, one quarter long, and the four notes after it
        // share the next span. In the second playing the pickup is at 5 and the others at 6 to 9,
        // ending at the document's total of 10.
        events.push_back(note(start, 1, start, 1));
        for (int n = 0; n < 4; ++n) events.push_back(note(start + 1 + n, 1, start + 1, 4));
        section.endEventIndex = static_cast<int>(events.size());
        sections.push_back(section);
    }
    return std::make_shared<const ScoreDocument>(std::move(events), std::move(sections),
                                                 std::vector<ScoreChord>{}, 10.0,
                                                 ScoreDocument::TempoMapBuilder{});
}

TEST(StaffSystem, MeterOnTheFirstPlayingOnlyAndNoNumberForTheEmptySlot) {
    const Painted painted = paintStaff(twoPlayingsWithPickup());
    ASSERT_EQ(painted.layout->systems.size(), 2u);
    const SystemLayout& first = painted.layout->systems[0];
    const SystemLayout& second = painted.layout->systems[1];
    const double top1 = first.top + 30;
    const double top2 = second.top + 30;
    // The clef reaches into the meter's place at 36: the meter is the ink the repeat lacks.
    EXPECT_GT(inkBetweenLines(painted.image, QRectF(36, top1 - 2, 8, 30), top1),
              inkBetweenLines(painted.image, QRectF(36, top2 - 2, 8, 30), top2) + 10);

    // Slot 0 (number 0) keeps its bar line but shows no number; the pickup is measure 1.
    ASSERT_EQ(first.measures[0].number, 0);
    const double slot = first.measures[0].box.left();
    const double pickup = first.measures[1].box.left();
    // A depth of 20 is midway between the staff lines at 16 and 24, so the ink found there is the
    // bar line.
    EXPECT_TRUE(inkedNear(painted.image, slot, top1 + 20, 0));
    // The rectangle ends 4 above the staff, out of reach of the skipped rows, so every dark pixel
    // of a number would count.
    EXPECT_EQ(inkBetweenLines(painted.image, QRectF(slot - 5, top1 - 17, 10, 13), top1), 0);
    EXPECT_GT(inkBetweenLines(painted.image, QRectF(pickup - 5, top1 - 17, 10, 13), top1), 0);
}

TEST(StaffSystem, AMeterChangeStandsAtItsMeasure) {
    std::vector<ScoreEvent> events = eighths(2);
    // Eight eighths fill a 4/4 bar, so index 8 opens the second measure. All events from there
    // carry the new meter, but only that one is flagged as the change.
    for (std::size_t i = 0; i < events.size(); ++i) {
        events[i].meter = i < 8 ? QStringLiteral("4/4") : QStringLiteral("3/4");
        events[i].meterChanged = i == 8;
    }
    const Painted painted = paintStaff(documentOf(events));
    const SystemLayout& system = painted.layout->systems.front();
    ASSERT_TRUE(system.measures[1].showMeter);
    const double top = system.top + 30;
    const double left = system.measures[1].box.left();
    EXPECT_GT(inkBetweenLines(painted.image, QRectF(left + 2, top - 2, 7, 30), top), 0);
    const double firstLeft = system.measures[0].box.left();
    // The same offset in the first measure must be empty, which shows that the ink in the second
    // is the meter and not something every measure has there.
    EXPECT_EQ(inkBetweenLines(painted.image, QRectF(firstLeft + 2, top - 2, 7, 30), top), 0);
}

TEST(StaffSystem, RepairedNoteInItsColourWithLedgerLinesInTheEventColour) {
    std::vector<ScoreEvent> events{note(0, 4, 0)};
    events[0].pitches = {ScorePitch{60, QStringLiteral("C"), 4, 0, {}}};
    events[0].abcRepaired = true;
    const Painted painted = paintStaff(withKey(events, "C"));
    const double top = painted.layout->systems.front().top + 30;
    const QRectF box = painted.layout->eventBoxes[0];
    // The head's centre is half the event box in, but at most 10 from its left edge, so a wide box
    // does not pull the probe away from the note.
    const double x = box.left() + std::min(box.width() / 2, 10.0);
    // A whole note: a hollow head with its ring on C4 (t + 40) and one ledger line there. The
    // repaired colour is a yellow (red above green), the event colour a green-grey.
    const auto yellow = [&](int px, int py) {
        const QRgb pixel = painted.image.pixel(px, py);
        // White and grey have equal red and green and so never pass; the margin of 10 absorbs
        // small differences from antialiasing.
        return qRed(pixel) > qGreen(pixel) + 10;
    };
    int ledgerInk = 0;
    int ledgerYellow = 0;
    // The bounds leave a single pixel column, about 8 left of the centre, where the ledger line
    // sticks out past the head and its colour can be read unmixed.
    for (int px = static_cast<int>(x - 8); px < static_cast<int>(x - 7); ++px) {
        for (int py = static_cast<int>(top + 39); py <= static_cast<int>(top + 41); ++py) {
            if (qGray(painted.image.pixel(px, py)) > 200) continue;
            ++ledgerInk;
            ledgerYellow += yellow(px, py);
        }
    }
    // Without this count the colour check below would also pass when no ledger line was drawn at
    // all.
    EXPECT_GT(ledgerInk, 0);
    EXPECT_EQ(ledgerYellow, 0);
    int headRepaired = 0;
    for (int px = static_cast<int>(x - 6); px <= static_cast<int>(x + 6); ++px) {
        for (int py = static_cast<int>(top + 35); py <= static_cast<int>(top + 45); ++py) {
            headRepaired += yellow(px, py);
        }
    }
    EXPECT_GT(headRepaired, 0);
}

}  // namespace
}  // namespace reelvane::score::staff_system_drawing_tests
