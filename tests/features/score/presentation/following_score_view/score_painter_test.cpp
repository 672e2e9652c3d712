/*
 * Checks the score painter at three levels: the colours and marks it picks per event, what it
 * counts as inside its window, and the pixels it leaves on an image. Each test builds a small
 * document with the fixture, changes a few fields of its inputs and constructs a new painter from
 * them, so painters are compared through the inputs they were given. Two tests cover when a
 * painter must repaint and how small an area it may repaint after a playback move. Tests that
 * paint or measure text register the score fonts first.
 */
#include "features/score/presentation/following_score_view/score_painter.h"

#include "core/theme/app_fonts.h"
#include "features/score/domain/score_accents.h"
#include "score_painter_fixture.h"
#include "support/score_test_fonts.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace reelvane::score::score_painter_tests {
namespace {

using namespace painter_fixture;

// Sixteen eighths, all marked as repaired, so that the repaired colour competes with the active
// one on every note.
std::shared_ptr<const ScoreDocument> repairedReel() {
    std::vector<ScoreEvent> events = eighths(2);
    for (ScoreEvent& event : events) event.abcRepaired = true;
    return documentOf(std::move(events));
}

TEST(ScorePainter, NoteColourPrecedence) {
    const auto document = repairedReel();
    const auto accents = ScoreAccents::indicesFor(*document);
    // Stops the test here if there is no accent, because front() on an empty list is undefined.
    ASSERT_FALSE(accents->empty());
    const int accented = accents->indices().front();

    ScorePainterInputs inputs = inputsOf(document);
    inputs.showAccents = true;
    inputs.activeIndex = accented;
    inputs.lastStartedIndex = accented;
    const ScorePainter active(inputs);
    EXPECT_EQ(active.noteColor(accented), lightScorePalette.active);
    // The neighbour is neither active nor started, yet it takes the repaired colour and not that
    // of a note still to come.
    EXPECT_EQ(active.noteColor(accented + 1), lightScoreInk.repaired);
    EXPECT_TRUE(active.isAccent(accented));

    inputs.showAccents = false;
    const ScorePainter plain(inputs);
    // Two measures of eight eighths give the indices 0 to 15, so this covers the whole document.
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(plain.isAccent(i));

    // Without repair an accent shows as an accent; the event colour follows playback.
    auto unrepaired = inputsOf(documentOf(eighths(2)));
    unrepaired.showAccents = true;
    unrepaired.activeIndex = 5;
    unrepaired.lastStartedIndex = 5;
    unrepaired.brightness = theme::Brightness::dark;
    const ScorePainter dark(unrepaired);
    // The accent index found in the repaired reel is reused here: both documents have the same
    // rhythm and differ only in the repair flag.
    EXPECT_EQ(dark.noteColor(accented), darkScoreInk.accent);
    EXPECT_EQ(dark.eventColor(4), darkScorePalette.played);
    EXPECT_EQ(dark.eventColor(5), darkScorePalette.active);
    EXPECT_EQ(dark.eventColor(6), darkScorePalette.future);
}

TEST(ScorePainter, WindowAndLabels) {
    ScorePainterInputs inputs = inputsOf(documentOf(eighths(2)));
    inputs.segmentTop = 500;
    inputs.segmentBottom = 1100;
    const ScorePainter painter(inputs);
    // The window runs from 500 to 1100. A header 40 above it still counts as inside and one 60
    // above does not; a part label is already outside at 40.
    EXPECT_TRUE(painter.sectionHeaderInWindow(460));
    EXPECT_FALSE(painter.sectionHeaderInWindow(440));
    EXPECT_TRUE(painter.sectionHeaderInWindow(1130));
    EXPECT_FALSE(painter.partLabelInWindow(460));
    // The two systems differ only in their first value, so the cut-off lies between 400 and 390.
    EXPECT_TRUE(painter.systemInWindow(SystemLayout{400, 76, 0, {}}));
    EXPECT_FALSE(painter.systemInWindow(SystemLayout{390, 76, 0, {}}));

    EXPECT_EQ(ScorePainter::partLabelWidth(QStringLiteral("A")), 23);
    EXPECT_EQ(ScorePainter::partLabelWidth(QStringLiteral("ABC")), 38);
}

TEST(ScorePainter, LoopMarks) {
    ScorePainterInputs inputs = inputsOf(documentOf(eighths(3)));
    // Refers into the layout that the inputs own, so the layout must not be replaced while this
    // test runs.
    const SystemLayout& system = inputs.layout->systems.front();
    ASSERT_EQ(system.measures.size(), 3u);
    EXPECT_EQ(ScorePainter(inputs).loopMarks(system), std::vector<LoopMark>(3));

    // The measures cover quarters 0 to 4, 4 to 8 and 8 to 12. With a start and no end, only the
    // measure at the start is marked, not those after it.
    inputs.loopStartQuarter = 4.0;
    EXPECT_EQ(ScorePainter(inputs).loopMarks(system),
              (std::vector<LoopMark>{{}, {true, true, false}, {}}));

    // An end at 8 closes the measure that finishes there; the one that begins at 8 stays unmarked.
    inputs.loopEndQuarter = 8.0;
    EXPECT_EQ(ScorePainter(inputs).loopMarks(system),
              (std::vector<LoopMark>{{}, {true, true, true}, {}}));

    // Over all three measures the first flag is set throughout, the second only where the loop
    // starts and the third only where it ends.
    inputs.loopStartQuarter = 0.0;
    inputs.loopEndQuarter = 12.0;
    EXPECT_EQ(
        ScorePainter(inputs).loopMarks(system),
        (std::vector<LoopMark>{{true, true, false}, {true, false, false}, {true, false, true}}));
}

TEST(ScorePainter, TheLoopStartLetterStandsAfterTheBarNumber) {
    testing::registerScoreFonts();
    for (const ScoreNotationMode mode :
         {ScoreNotationMode::staff, ScoreNotationMode::numbered, ScoreNotationMode::abc}) {
        ScorePainterInputs inputs = inputsOf(documentOf(eighths(16)), mode);
        const ScorePainter painter(inputs);
        for (const SystemLayout& system : inputs.layout->systems) {
            for (const MeasureLayout& measure : system.measures) {
                // The number is centred on the bar line.
                const ScoreTextLine number(
                    QString::number(measure.number),
                    ScoreTextStyle{theme::AppFonts::textFamily(), painter.measureNumberSize(),
                                   false, 0});
                // Half of the number reaches right of the bar line, so the letter must clear that
                // half plus a gap of 2.
                EXPECT_GE(painter.loopStartLetterLeft(measure),
                          measure.box.left() + number.width() / 2 + 2)
                    << measure.number;
            }
        }
    }
}

TEST(ScorePainter, RepaintsOnlyWhenAnInputChanges) {
    const ScorePainterInputs inputs = inputsOf(documentOf(eighths(1)));
    const ScorePainter painter(inputs);
    EXPECT_FALSE(ScorePainter(inputs).shouldRepaint(painter));

    ScorePainterInputs moved = inputs;
    moved.activeIndex = 3;
    EXPECT_TRUE(ScorePainter(moved).shouldRepaint(painter));
    ScorePainterInputs detailed = inputs;
    detailed.sectionDetail = {{0, QStringLiteral("112 BPM")}};
    EXPECT_TRUE(ScorePainter(detailed).shouldRepaint(painter));
    ScorePainterInputs relaid = inputs;
    // An equal copy at a new address still asks for a repaint: layouts count as the same only when
    // they are the same object.
    relaid.layout = std::make_shared<const ScoreLayout>(*inputs.layout);
    EXPECT_TRUE(ScorePainter(relaid).shouldRepaint(painter));
    ScorePainterInputs english = inputs;
    english.localizations = l10n::AppLocalizations(QLocale(QStringLiteral("en_GB")));
    EXPECT_TRUE(ScorePainter(english).shouldRepaint(painter));
}

TEST(ScorePainter, PaintsTheWindowOnTheBackground) {
    testing::registerScoreFonts();
    ScorePainterInputs inputs = inputsOf(documentOf(eighths(2)));
    inputs.showSectionHeaders = true;
    // The fixture lays out without headers, so the layout is built again to match
    // showSectionHeaders.
    inputs.layout = std::make_shared<const ScoreLayout>(ScoreLayout::build(
        *inputs.document, ScoreNotationMode::numbered, std::nullopt, true, 1000, 600));
    inputs.activeIndex = 2;
    inputs.lastStartedIndex = 2;
    inputs.loopStartQuarter = 0.0;
    QImage image(1000, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter canvas(&image);
    ScorePainter(inputs).paint(canvas, QSizeF(1000, 200));
    canvas.end();

    int active = 0;
    int played = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            EXPECT_EQ(qAlpha(pixel), 255);
            // Only exact matches count; blended edge pixels are left out.
            active += pixel == lightScorePalette.active;
            played += pixel == lightScorePalette.played;
        }
    }
    EXPECT_GT(active, 0);
    EXPECT_GT(played, 0);
    // The image began black, so this shows that the background reaches the last row and column.
    EXPECT_EQ(image.pixel(999, 199), lightScorePalette.background);
}

/// A picture of the painter's window, painted whole.
QImage paintedWindow(const ScorePainter& painter, QSizeF size) {
    // A new QImage has undefined pixels, so two pictures compare equal only if paint() covers the
    // whole size.
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    QPainter canvas(&image);
    painter.paint(canvas, size);
    return image;
}

TEST(ScorePainter, APositionChangeRepaintsItsSystemsToTheWholePicture) {
    testing::registerScoreFonts();
    // Eight measures to a system, the window from the second system down.
    ScorePainterInputs inputs = inputsOf(documentOf(eighths(24)), ScoreNotationMode::staff, 1000);
    inputs.showChords = true;
    inputs.segmentTop = 120;
    inputs.segmentBottom = 900;
    const QSizeF size(1000, inputs.segmentBottom - inputs.segmentTop);
    inputs.activeIndex = 20;
    inputs.lastStartedIndex = 19;
    ScorePainter previous(inputs);
    QImage image = paintedWindow(previous, size);

    // Within a measure, into the next system, a seek back over several systems, past the end
    // of an event (none active), and a seek forward out of the window.
    const std::pair<int, int> positions[] = {{21, 20}, {32, 31}, {3, 2}, {-1, 3}, {180, 179}};
    // With eight events to a measure, counted from 0, index 21 lies in measure 2, 32 opens measure
    // 4 and 180 lies in measure 22.
    for (const auto& [active, lastStarted] : positions) {
        SCOPED_TRACE(active);
        ScorePainterInputs moved = inputs;
        moved.activeIndex = active;
        moved.lastStartedIndex = lastStarted;
        const ScorePainter next(moved);
        const std::optional<QRect> damage = next.positionDamage(previous, size);
        ASSERT_TRUE(damage);
        EXPECT_LT(damage->height(), size.height());
        QPainter canvas(&image);
        // Paints over the picture left by the pass before, so damage that is too small leaves old
        // pixels behind and the comparison fails.
        next.paint(canvas, size, *damage);
        canvas.end();
        EXPECT_EQ(image, paintedWindow(next, size));
        // Must follow the image: the next damage is worked out from the position last painted.
        previous = next;
    }

    // An empty rectangle means nothing to repaint, while no value at all, as below, means the
    // change is more than a move of position.
    EXPECT_EQ(ScorePainter(previous.inputs()).positionDamage(previous, size), QRect());
    ScorePainterInputs looped = previous.inputs();
    looped.loopStartQuarter = 4.0;
    looped.activeIndex = 3;
    EXPECT_FALSE(ScorePainter(looped).positionDamage(previous, size));
    ScorePainterInputs scrolled = previous.inputs();
    scrolled.segmentTop = 0;
    EXPECT_FALSE(ScorePainter(scrolled).positionDamage(previous, size));
}

}  // namespace
}  // namespace reelvane::score::score_painter_tests
