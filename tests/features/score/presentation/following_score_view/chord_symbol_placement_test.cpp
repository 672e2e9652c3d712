#include "features/score/presentation/following_score_view/chord_symbol_placement.h"

#include "score_painter_fixture.h"

#include <gtest/gtest.h>

namespace reelvane::score::chord_symbol_placement_tests {
namespace {

using namespace painter_fixture;

/// Ten pixels a character, so that label widths are known.
double fixedWidth(const QString& label) { return 10.0 * static_cast<double>(label.size()); }

ScoreChord chord(double start, double end, const char* label) {
    return ScoreChord{start, end, QString::fromLatin1(label), 0};
}

TEST(ChordLanes, CloseLabelsAlternateAndFarOnesStayInLaneZero) {
    // The third fits neither lane; both end at 30, so lane 0.
    EXPECT_EQ(assignChordLanes({{0, 20}, {10, 20}, {12, 10}}), (std::vector<int>{0, 1, 0}));
    // The third fits neither; lane 1 ends first.
    EXPECT_EQ(assignChordLanes({{0, 30}, {10, 10}, {15, 10}}), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(assignChordLanes({{0, 20}, {24, 20}, {48, 5}}), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(assignChordLanes({}).empty());
}

TEST(ChordPlacements, OnEventsBetweenThemWideAndCarried) {
    // Nine measures at width 1000: eight in the first system, one in the second.
    auto document = documentOf(eighths(9), {chord(0, 1.25, "D"), chord(1.25, 1.5, "A"),
                                            chord(8, 12, "Gmaj7sus4add9xx"), chord(30, 34, "Em")});
    ScorePainterInputs inputs = inputsOf(document, ScoreNotationMode::abc);
    const ScorePainter painter(inputs);
    const auto& systems = inputs.layout->systems;
    ASSERT_EQ(systems.size(), 2u);

    const auto first = painter.chordPlacements(systems[0], fixedWidth);
    ASSERT_EQ(first.size(), 4u);
    // On an event: that event's left edge (ABC mode).
    EXPECT_EQ(first[0], (ChordPlacement{"D", inputs.layout->eventBoxes[0].left(), 0}));
    // Between events: in proportion inside the measure.
    const QRectF box0 = systems[0].measures[0].box;
    EXPECT_DOUBLE_EQ(first[1].left,
                     box0.left() + 9 + std::max(28.0, box0.width() - 18) * (1.25 / 4));
    // Wider than its measure: at the measure's left edge + 3.
    const QRectF box2 = systems[0].measures[2].box;
    ASSERT_GT(fixedWidth(first[2].label), box2.width());
    EXPECT_DOUBLE_EQ(first[2].left, box2.left() + 3);
    EXPECT_EQ(first[3].label, QStringLiteral("Em"));

    // Still sounding where the second system starts: repeated on its first event.
    const auto second = painter.chordPlacements(systems[1], fixedWidth);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], (ChordPlacement{"Em", inputs.layout->eventBoxes[64].left(), 0}));
}

TEST(ChordPlacements, AChordEndingAtTheSystemStartIsNotCarried) {
    auto document = documentOf(eighths(2), {chord(0, 4.0005, "D"), chord(5, 8, "G")});
    ScorePainterInputs inputs = inputsOf(document);
    inputs.layout = std::make_shared<const ScoreLayout>(
        ScoreLayout::build(*document, ScoreNotationMode::numbered, 1, false, 1000, 600));
    const auto placements =
        ScorePainter(inputs).chordPlacements(inputs.layout->systems[1], fixedWidth);
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].label, QStringLiteral("G"));
}

TEST(ChordPlacements, EventLeftByMode) {
    auto document = documentOf(eighths(1));
    for (const auto mode :
         {ScoreNotationMode::staff, ScoreNotationMode::numbered, ScoreNotationMode::abc}) {
        const ScorePainterInputs inputs = inputsOf(document, mode);
        const QRectF box = inputs.layout->eventBoxes[1];
        const double left = ScorePainter(inputs).eventHorizontalLeft(1);
        switch (mode) {
            case ScoreNotationMode::staff:
                EXPECT_DOUBLE_EQ(left, box.left() + std::min(box.width() / 2, 10.0));
                break;
            case ScoreNotationMode::numbered:
                EXPECT_LT(left, ScorePainter::numberSymbolCenter(box));
                EXPECT_GT(left, box.left());
                break;
            case ScoreNotationMode::abc:
                EXPECT_DOUBLE_EQ(left, box.left());
                break;
        }
    }
}

}  // namespace
}  // namespace reelvane::score::chord_symbol_placement_tests
