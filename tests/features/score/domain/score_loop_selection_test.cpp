#include "features/score/domain/score_loop_selection.h"

#include "core/audio/tempo_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace reelvane::score::score_loop_selection_tests {
namespace {

using enum ScoreLoopAction;
using Actions = std::vector<ScoreLoopAction>;

struct Bar {
    double start;
    double length;
    std::optional<QString> meter = std::nullopt;
};

/// One section in `meter` starting at 0 with one rest per bar, `total` quarters long.
std::shared_ptr<const ScoreDocument> document(const std::vector<Bar>& bars, double total,
                                              const QString& meter = QStringLiteral("4/4")) {
    std::vector<ScoreEvent> events;
    for (const Bar& bar : bars) {
        ScoreEvent event;
        event.startQuarter = bar.start;
        event.durationQuarter = bar.length;
        event.measureStartQuarter = bar.start;
        event.measureDurationQuarter = bar.length;
        event.isRest = true;
        event.meter = bar.meter;
        events.push_back(event);
    }
    ScoreSection section;
    section.meter = meter;
    section.durationQuarter = total;
    section.endEventIndex = static_cast<int>(events.size());
    return std::make_shared<const ScoreDocument>(
        std::move(events), std::vector<ScoreSection>{section}, std::vector<ScoreChord>{}, total,
        [](const set_builder::TradSet&) -> audio::TempoMap {
            throw std::logic_error("no tempo map");
        });
}

TEST(ScoreLoopSelectionTest, ActionsOfferedFollowTheSelection) {
    struct Case {
        const char* name;
        ScoreLoopSelection selection;
        int index;
        Actions offered;
    };
    const std::vector<Case> cases = {
        {"no start", ScoreLoopSelection::empty, 3, {start}},
        {"start only", {2, std::nullopt}, 5, {resetStart, end, cancelStart}},
        {"inside", {2, 5}, 2, {resetStart, resetEnd, cancel}},
        {"on the end", {2, 5}, 5, {resetStart, resetEnd, cancel}},
        {"after the end", {2, 5}, 6, {resetEnd, cancel}},
        {"before the start", {2, 5}, 1, {resetStart, cancel}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.selection.actionsAt(c.index), c.offered) << c.name;
}

TEST(ScoreLoopSelectionTest, ApplyRefusesWhatIsNotPermitted) {
    const ScoreLoopSelection started = ScoreLoopSelection::empty.apply(start, 2);
    EXPECT_EQ(started, ScoreLoopSelection(2, std::nullopt));
    EXPECT_EQ(started.apply(end, 2), started) << "end on the start measure";
    EXPECT_EQ(started.apply(end, 1), started) << "end before the start";
    EXPECT_EQ(ScoreLoopSelection::empty.apply(end, 4), ScoreLoopSelection::empty);
    const ScoreLoopSelection loop = started.apply(end, 5);
    EXPECT_EQ(loop, ScoreLoopSelection(2, 5));
    EXPECT_EQ(loop.apply(resetStart, 5), loop) << "start on the end measure";
    EXPECT_EQ(loop.apply(resetStart, 7), loop) << "start after the end";
    EXPECT_EQ(loop.apply(resetStart, 0), ScoreLoopSelection(0, 5));
    EXPECT_EQ(loop.apply(resetEnd, 9), ScoreLoopSelection(2, 9));
    EXPECT_EQ(loop.apply(resetEnd, 2), loop);
    EXPECT_EQ(loop.apply(cancel, 3), ScoreLoopSelection::empty);
    EXPECT_EQ(started.apply(cancelStart, 8), ScoreLoopSelection::empty);
}

TEST(ScoreLoopSelectionTest, RangesOfALoopFromAPickup) {
    struct Case {
        const char* name;
        Bar last;
        audio::PracticeLoopRange range;
    };
    // 4/4 with a one-quarter pickup: measures at 0, 1, 5 and 9.
    const std::vector<Case> cases = {
        {"a complete last measure: repeats start after the pickup", {9, 4}, {0, 13, 1, 0}},
        {"pickup and last measure make one bar", {9, 3}, {0, 12, 0, 0}},
        {"a bar short by one quarter", {9, 2}, {0, 11, 0, 1}},
        {"an unreadable meter", {9, 2, QStringLiteral("free")}, {0, 11, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto doc = document({{0, 1}, {1, 4}, {5, 4}, c.last}, 9 + c.last.length);
        const ScoreLoopMeasures measures = ScoreLoopSelection::measuresFor(*doc);
        EXPECT_EQ(ScoreLoopSelection(0, 3).rangeFor(*measures), c.range) << c.name;
    }

    const auto doc = document({{0, 1}, {1, 4}, {5, 4}, {9, 4}}, 13);
    const ScoreLoopMeasures measures = ScoreLoopSelection::measuresFor(*doc);
    EXPECT_EQ(ScoreLoopSelection(1, 2).rangeFor(*measures),
              (audio::PracticeLoopRange{1, 9, 1, 0}))
        << "no pickup";
    for (const ScoreLoopSelection& invalid :
         {ScoreLoopSelection(2, 2), ScoreLoopSelection(3, 1), ScoreLoopSelection(0, 4),
          ScoreLoopSelection(-1, 2), ScoreLoopSelection(1, std::nullopt)}) {
        EXPECT_EQ(invalid.rangeFor(*measures), std::nullopt);
    }
}

TEST(ScoreLoopSelectionTest, MeasuresOfADocument) {
    // Two events 0.00005 apart share a measure; a written length past the next start or the
    // document's end is clipped.
    const auto doc = document({{0, 1},
                               {0.00005, 1},
                               {1, 4.5},
                               {5, 4, QStringLiteral("C|")},
                               {9, 4, QStringLiteral("3/4")}},
                              12);
    const ScoreLoopMeasures measures = ScoreLoopSelection::measuresFor(*doc);
    EXPECT_EQ(*measures, (std::vector<ScoreLoopMeasure>{{0, 1, 4, true},
                                                        {1, 5, 4, false},
                                                        {5, 9, 4, false},
                                                        {9, 12, 3, false}}));
    EXPECT_EQ(ScoreLoopSelection::measuresFor(*doc), measures) << "kept with the document";
}

TEST(ScoreLoopSelectionTest, BarLengthsOfMeters) {
    struct Case {
        const char* meter;
        double quarters;
    };
    for (const Case& c : {Case{"C", 4}, Case{" C| ", 4}, Case{"6/8", 3}, Case{"3 / 4", 3},
                          Case{" 9/8\t", 4.5}, Case{"4/0", 0}, Case{"4/4/4", 0}, Case{"C6/8", 0},
                          Case{"99999999999/4", 0}, Case{"", 0}, Case{"free", 0}}) {
        EXPECT_DOUBLE_EQ(detail::loopBarQuarters(QString::fromLatin1(c.meter)), c.quarters)
            << c.meter;
    }
}

TEST(ScoreLoopSelectionTest, ProgressSnapsToTheNearestMeasureStart) {
    const auto doc = document({{0, 4}, {4, 4}, {8, 4}}, 12);
    const auto identity = [](double quarter) { return quarter; };
    struct Case {
        double progress;
        double snapped;
    };
    for (const Case& c : {Case{6, 8}, Case{5.9, 4}, Case{-1, 0}, Case{0, 0}, Case{1.9, 0},
                          Case{10.5, 8}, Case{8, 8}}) {
        EXPECT_DOUBLE_EQ(ScoreLoopSelection::nearestMeasureProgress(*doc, identity, c.progress),
                         c.snapped)
            << c.progress;
    }
    const auto blank = document({}, 0);
    EXPECT_DOUBLE_EQ(ScoreLoopSelection::nearestMeasureProgress(*blank, identity, 0.37), 0.37);
}

}  // namespace
}  // namespace reelvane::score::score_loop_selection_tests
