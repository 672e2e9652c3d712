#include "features/score/domain/notation_duration.h"
#include "features/score/domain/score_event.h"
#include "features/score/domain/score_viewport_class.h"

#include <gtest/gtest.h>

#include <QString>

namespace reelvane::score::notation_duration_tests {
namespace {

TEST(ScoreViewportClass, ClassesByWidth) {
    EXPECT_EQ(scoreViewportClass(499.9), ScoreViewportClass::compact);
    EXPECT_EQ(scoreViewportClass(500), ScoreViewportClass::wide);
    EXPECT_EQ(scoreViewportClass(799.9), ScoreViewportClass::wide);
    EXPECT_EQ(scoreViewportClass(800), ScoreViewportClass::tablet);
}

TEST(MeterBeatLength, SimpleAndCompoundMeters) {
    const struct {
        const char* meter;
        double beat;
    } cases[] = {{"4/4", 1.0}, {"2/4", 1.0}, {"3/4", 1.0},  {"2/2", 2.0},    {"3/2", 2.0},
                 {"6/8", 1.5}, {"9/8", 1.5}, {"12/8", 1.5}, {"3/8", 0.5},    {"C", 1.0},
                 {"C|", 1.0},  {"", 1.0},    {"4/0", 1.0},  {" 6 / 8 ", 1.5}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(meterBeatLength(QString::fromUtf8(c.meter)), c.beat) << c.meter;
    }
}

TEST(NotationDurationBase, PlainDottedAndTuplets) {
    EXPECT_EQ(notationDurationBase(1.5), (NotationDurationBase{1.0, true}));
    EXPECT_EQ(notationDurationBase(3.0), (NotationDurationBase{2.0, true}));
    EXPECT_EQ(notationDurationBase(4.0), (NotationDurationBase{4.0, false}));
    EXPECT_EQ(notationDurationBase(0.52), (NotationDurationBase{0.5, false}));
    EXPECT_EQ(notationDurationBase(0.75), (NotationDurationBase{0.5, true}));
    const NotationDurationBase triplet = notationDurationBase(1.0 / 3.0);
    EXPECT_DOUBLE_EQ(triplet.base, 1.0 / 3.0);
    EXPECT_FALSE(triplet.dotted);
    // Short tuplet notes are no dotted values, however close to one: a sixteenth triplet
    // ("(3A/B/c/" under L:1/8) near a dotted thirty-second, an eighth of a quintuplet near a
    // dotted sixteenth, a thirty-second triplet.
    for (const double tuplet : {1.0 / 6.0, 0.4, 1.0 / 12.0}) {
        const NotationDurationBase value = notationDurationBase(tuplet);
        EXPECT_FALSE(value.dotted) << tuplet;
        EXPECT_DOUBLE_EQ(value.base, tuplet) << tuplet;
    }
    EXPECT_EQ(notationDurationBase(0.1875), (NotationDurationBase{0.125, true}));
    EXPECT_EQ(notationDurationBase(0.126), (NotationDurationBase{0.125, false}));
    EXPECT_EQ(notationDurationBase(0.0625), (NotationDurationBase{0.0625, false}));
    EXPECT_EQ(notationDurationBase(0.09375), (NotationDurationBase{0.0625, true}));
}

TEST(NumberUnderlineCount, FollowsTheBase) {
    EXPECT_EQ(numberUnderlineCount(1.0), 0);
    EXPECT_EQ(numberUnderlineCount(0.75), 1);  // dotted eighth
    EXPECT_EQ(numberUnderlineCount(0.5), 1);
    EXPECT_EQ(numberUnderlineCount(1.0 / 3.0), 1);
    EXPECT_EQ(numberUnderlineCount(0.25), 2);
    EXPECT_EQ(numberUnderlineCount(0.125), 3);
}

std::vector<ScoreEvent> eventsOf(const std::vector<std::pair<double, bool>>& notes) {
    std::vector<ScoreEvent> events;
    double start = 0.0;
    for (const auto& [duration, rest] : notes) {
        ScoreEvent event;
        event.startQuarter = start;
        event.durationQuarter = duration;
        event.isRest = rest;
        events.push_back(event);
        start += duration;
    }
    return events;
}

TEST(NumberedUnderlineGroups, JoinWithinABeatAndBreakAtRests) {
    using Groups = std::vector<std::vector<int>>;
    const auto eighths = eventsOf({{0.5, false}, {0.5, false}, {0.5, false}, {0.5, false}});
    EXPECT_EQ(numberedUnderlineGroups(eighths, 0, 4, 0, u"4/4", 0.0), (Groups{{0, 1}, {2, 3}}));
    const auto sixEighths = eventsOf(std::vector<std::pair<double, bool>>(6, {0.5, false}));
    EXPECT_EQ(numberedUnderlineGroups(sixEighths, 0, 6, 0, u"6/8", 0.0),
              (Groups{{0, 1, 2}, {3, 4, 5}}));
    const auto withRest = eventsOf({{0.5, false}, {0.5, true}, {0.5, false}});
    EXPECT_EQ(numberedUnderlineGroups(withRest, 0, 3, 0, u"4/4", 0.0), (Groups{{0}, {2}}));
    const auto dotted = eventsOf({{0.75, false}, {0.25, false}});
    EXPECT_EQ(numberedUnderlineGroups(dotted, 0, 2, 0, u"4/4", 0.0), (Groups{{0, 1}}));
    EXPECT_EQ(numberedUnderlineGroups(dotted, 0, 2, 1, u"4/4", 0.0), (Groups{{1}}));
}

TEST(TupletRuns, EachTupletIsDrawnAtItsWrittenValueUnderItsNumber) {
    // A bar's notes, then per tuplet its first event, its number and the value its notes are
    // drawn as.
    struct Expected {
        int first;
        int number;
        double drawn;
    };
    const struct {
        const char* name;
        std::vector<double> durations;
        std::vector<Expected> tuplets;
        /// The compiler's triplet marks, by event; none where empty.
        std::vector<int> marks = {};
    } cases[] = {
        // "(5D/E/F/G/A/" in common time: five sixteenths in the time of two.
        {"quintuplet", {0.1, 0.1, 0.1, 0.1, 0.1, 0.5, 1.0, 2.0}, {{0, 5, 0.25}}},
        // Seven sixteenths in the time of two.
        {"septuplet", {1.0, 1.0, 1.0, 0.5, 1.0 / 14, 1.0 / 14, 1.0 / 14, 1.0 / 14, 1.0 / 14, 1.0 / 14, 1.0 / 14},
         {{4, 7, 0.25}}},
        // Nine thirty-seconds in the time of two, their lengths read to a millionth as a
        // compiled map gives them.
        {"nonuplet", {1.0, 0.027778, 0.027778, 0.027778, 0.027778, 0.027778, 0.027778, 0.027778, 0.027778, 0.027778, 1.75},
         {{1, 9, 0.125}}},
        // Triplets of sixty-fourths: each a 3 over sixty-fourths.
        {"sixty-fourth-triplets", {1.0, 1.0 / 24, 1.0 / 24, 1.0 / 24, 1.0 / 24, 1.0 / 24, 1.0 / 24, 1.75},
         {{1, 3, 0.0625}, {4, 3, 0.0625}}},
        // A triplet of eighths keeps its 3; a quintuplet beside it gets its own 5.
        {"triplet-and-quintuplet", {1.0 / 3, 1.0 / 3, 1.0 / 3, 0.1, 0.1, 0.1, 0.1, 0.1, 2.5},
         {{0, 3, 0.5}, {3, 5, 0.25}}},
        // Plain values are no tuplet.
        {"plain", {0.5, 0.25, 0.25, 1.0, 2.0}, {}},
        // A pickup that is one written triplet of mixed values, "(3d/e/f" in 6/8: a 3 over two
        // sixteenths and an eighth, though its length (2/3 of a quarter) is off the grid.
        {"mixed-triplet-pickup", {1.0 / 6, 1.0 / 6, 1.0 / 3}, {{0, 3, 0.25}}, {1, 1, 1}},
        // "(3ABc>G": the triplet's last note dotted by the broken rhythm; the bar never comes
        // back onto the grid, the written triplet keeps its 3.
        {"triplet-with-dotted-note", {1.0 / 3, 1.0 / 3, 0.5, 0.25, 1.0, 1.0}, {{0, 3, 0.5}}, {1, 1, 1, 0, 0, 0}},
        // A chord carries no mark: its triplet is read off the grid as before.
        {"triplet-with-chord", {1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0}, {{0, 3, 0.5}}, {0, 2, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<double, bool>> notes;
        for (const double duration : c.durations) notes.emplace_back(duration, false);
        std::vector<ScoreEvent> events = eventsOf(notes);
        for (std::size_t i = 0; i < c.marks.size(); ++i)
            if (c.marks[i] != 0) events[i].triplet = c.marks[i];
        const std::vector<TupletRun> runs = tupletRuns(events, 0, static_cast<int>(events.size()));
        ASSERT_EQ(runs.size(), c.tuplets.size());
        for (std::size_t k = 0; k < runs.size(); ++k) {
            EXPECT_EQ(runs[k].events.front(), c.tuplets[k].first);
            EXPECT_EQ(runs[k].number, c.tuplets[k].number);
            EXPECT_EQ(static_cast<int>(runs[k].events.size()), c.tuplets[k].number);
            EXPECT_NEAR(drawnValue(events, runs, runs[k].events.front()), c.tuplets[k].drawn, 1e-4);
            // A run of equal values: its number of them in the time of the run.
            double time = 0.0;
            for (const int index : runs[k].events) time += events[static_cast<std::size_t>(index)].durationQuarter;
            if (c.marks.empty()) {
                EXPECT_NEAR(c.tuplets[k].drawn * runs[k].number * runs[k].ratio, time, 1e-4);
            }
        }
    }
}

}  // namespace
}  // namespace reelvane::score::notation_duration_tests
