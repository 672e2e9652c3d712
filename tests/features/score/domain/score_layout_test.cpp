#include "features/score/domain/score_layout.h"

#include "core/foundation/errors.h"
#include "features/score/domain/score_document.h"

#include <gtest/gtest.h>

namespace reelvane::score::score_layout_tests {
namespace {

/// One section of quarter notes in 4/4: measure m starts at `starts[m]` and lasts `lengths[m]`.
ScoreDocument documentOf(const std::vector<double>& lengths,
                         std::vector<library::AbcPartSpan> parts) {
    std::vector<ScoreEvent> events;
    double start = 0.0;
    for (double length : lengths) {
        for (double q = 0.0; q < length - 0.001; q += 1.0) {
            ScoreEvent event;
            event.startQuarter = start + q;
            event.durationQuarter = 1.0;
            event.measureStartQuarter = start;
            event.measureDurationQuarter = length;
            events.push_back(event);
        }
        start += length;
    }
    ScoreSection section;
    section.meter = QStringLiteral("4/4");
    section.partSpans = std::move(parts);
    section.durationQuarter = start;
    section.endEventIndex = static_cast<int>(events.size());
    return ScoreDocument(std::move(events), {section}, {}, start, {});
}

TEST(ScoreLayout, MeasuresPerSystemByWidth) {
    EXPECT_EQ(ScoreLayout::automaticMeasuresPerSystem(1000), 8);
    EXPECT_EQ(ScoreLayout::automaticMeasuresPerSystem(1600), 10);
    EXPECT_EQ(ScoreLayout::automaticMeasuresPerSystem(1800), 10);
    EXPECT_EQ(ScoreLayout::automaticMeasuresPerSystem(2400), 14);
    const ScoreDocument document = documentOf(std::vector<double>(9, 4.0), {});
    EXPECT_EQ(ScoreLayout::build(document, ScoreNotationMode::numbered, 5, false, 1000, 600)
                  .systems.front()
                  .measures.size(),
              5u);
    EXPECT_THROW(ScoreLayout::build(document, ScoreNotationMode::numbered, 0, false, 1000, 600),
                 ArgumentError);
}

TEST(ScoreLayout, RowsNeverCrossAPartStart) {
    const ScoreDocument document = documentOf(
        std::vector<double>(17, 4.0), {library::AbcPartSpan(0, 36, 0, QStringLiteral("A")),
                                       library::AbcPartSpan(36, 68, 1, QStringLiteral("B"))});
    const ScoreLayout layout =
        ScoreLayout::build(document, ScoreNotationMode::numbered, std::nullopt, false, 1000, 600);
    ASSERT_EQ(layout.systems.size(), 3u);
    EXPECT_EQ(layout.systems[0].measures.size(), 8u);
    EXPECT_EQ(layout.systems[1].measures.size(), 1u);
    EXPECT_EQ(layout.systems[2].measures.size(), 8u);
    EXPECT_EQ(layout.systems[2].measures.front().number, 10);
    EXPECT_DOUBLE_EQ(layout.systems[1].measures[0].box.width(), (1000 - 18 - 6) / 8.0);
    ASSERT_EQ(layout.partLabels.size(), 2u);
    EXPECT_EQ(layout.partLabels[1].label, QStringLiteral("B"));
}

TEST(ScoreLayout, PickupGetsAnEmptySlotBeforeIt) {
    const ScoreLayout layout = ScoreLayout::build(
        documentOf({1.0, 4.0}, {}), ScoreNotationMode::numbered, std::nullopt, false, 1000, 600);
    const auto& measures = layout.systems.front().measures;
    ASSERT_EQ(measures.size(), 3u);
    EXPECT_EQ(measures[0].number, 0);
    EXPECT_EQ(measures[1].number, 1);
    EXPECT_DOUBLE_EQ(measures[1].box.left(), 140);
    EXPECT_DOUBLE_EQ(measures[1].box.right(), 262);
    EXPECT_DOUBLE_EQ(layout.eventBoxes[0].left(), 225);
    EXPECT_DOUBLE_EQ(layout.eventBoxes[0].right(), 253);

    const ScoreLayout single = ScoreLayout::build(
        documentOf({1.0}, {}), ScoreNotationMode::numbered, std::nullopt, false, 1000, 600);
    EXPECT_EQ(single.systems.front().measures.size(), 1u);
}

TEST(ScoreLayout, EmptyDocumentAndHeaders) {
    const ScoreDocument empty({}, {}, {}, 0.0, {});
    const ScoreLayout none =
        ScoreLayout::build(empty, ScoreNotationMode::abc, std::nullopt, true, 1000, 600);
    EXPECT_DOUBLE_EQ(none.height, 260);
    EXPECT_TRUE(none.systems.empty());
    const ScoreLayout headed = ScoreLayout::build(documentOf({4.0}, {}), ScoreNotationMode::abc,
                                                  std::nullopt, true, 1000, 600);
    EXPECT_DOUBLE_EQ(headed.sectionHeaderY.at(0), 30);
}

}  // namespace
}  // namespace reelvane::score::score_layout_tests
