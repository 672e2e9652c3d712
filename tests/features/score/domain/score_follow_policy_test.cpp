/*
 * Checks the rules that keep a scrolling score in step with playback. One group of functions turns
 * a note's box and the current scroll offset into a new offset, or into nullopt when the view
 * should stay put. Others find the event at a playback position, the slice of the score to paint,
 * the measure under a point and the event to hold on to by its offset. Hand-made boxes serve where
 * only geometry matters, and real layouts of quarter notes where systems and measures do.
 */
#include "features/score/domain/score_follow_policy.h"

#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"

#include <gtest/gtest.h>

#include <QString>

#include <limits>

namespace reelvane::score::score_follow_policy_tests {
namespace {

/// One section of `measures` 4/4 measures of quarter notes in C.
std::shared_ptr<const ScoreDocument> quarterNotes(int measures) {
    std::vector<ScoreEvent> events;
    for (int i = 0; i < measures * 4; ++i) {
        ScoreEvent event;
        event.startQuarter = i;
        event.durationQuarter = 1.0;
        // Rounds the index down to a multiple of 4, so note 6 belongs to the measure that starts
        // at quarter 4.
        event.measureStartQuarter = i - i % 4;
        event.measureDurationQuarter = 4.0;
        event.pitches.push_back({71, QStringLiteral("B"), 4, 0, {}});
        events.push_back(event);
    }
    ScoreSection section;
    section.meter = QStringLiteral("4/4");
    section.key = QStringLiteral("C");
    section.durationQuarter = measures * 4.0;
    section.endEventIndex = static_cast<int>(events.size());
    return std::make_shared<const ScoreDocument>(
        std::move(events), std::vector<ScoreSection>{section}, std::vector<ScoreChord>{},
        measures * 4.0, ScoreDocument::TempoMapBuilder{});
}

TEST(ScoreFollowPolicy, PageTarget) {
    // The arguments are the note's position, the scroll offset and the viewport height. 1300 sits
    // halfway down the view from 1000 to 1600 and needs no scroll.
    EXPECT_EQ(ScoreFollowPolicy::pageTarget(1300, 1000, 600), std::nullopt);
    // 1400 is two thirds of the way down, so the view moves on until the note stands 0.24 of its
    // height from the top: 1400 - 144 = 1256.
    EXPECT_EQ(ScoreFollowPolicy::pageTarget(1400, 1000, 600), 1256);
    // A note too near the top or above it is placed lower, at 0.32 of the height: 1050 - 192 =
    // 858. For 100 the same sum is negative and is clamped to 0.
    EXPECT_EQ(ScoreFollowPolicy::pageTarget(1050, 1000, 600), 858);
    EXPECT_EQ(ScoreFollowPolicy::pageTarget(900, 1000, 600), 708);  // above the viewport
    EXPECT_EQ(ScoreFollowPolicy::pageTarget(100, 200, 600), 0);
    EXPECT_EQ(ScoreFollowPolicy::pageTarget(1400, 1000, 0), std::nullopt);
}

TEST(ScoreFollowPolicy, TargetStaysAboveTheEventBox) {
    ScoreLayout layout;
    layout.eventBoxes = {QRectF(20, 1000, 30, 400), QRectF(20, 1000, 30, 100)};
    // The page rule works from the middle of the box. For the tall box that gives 1200 - 144 =
    // 1056, which would hide its top at 1000, so the target is held at 8 above the top, 992. The
    // short box gives 1050 - 144 = 906 and needs no such limit.
    EXPECT_EQ(followTarget(0, layout, ScoreNotationMode::numbered, 0, 600, 1000), 992);
    EXPECT_EQ(followTarget(1, layout, ScoreNotationMode::numbered, 200, 600, 1000), 906);
    // An index past the last box gives nullopt and no access out of range.
    EXPECT_EQ(followTarget(2, layout, ScoreNotationMode::numbered, 0, 600, 1000), std::nullopt);
    // Resuming takes no current offset, so it yields a target even if the note is already in view.
    EXPECT_DOUBLE_EQ(resumeFollowTarget(QRectF(20, 1000, 30, 100), 600), 906);
    EXPECT_DOUBLE_EQ(resumeFollowTarget(QRectF(20, 1000, 30, 400), 600), 992);
    EXPECT_DOUBLE_EQ(resumeFollowTarget(QRectF(20, 50, 30, 100), 600), 0);
}

TEST(ScoreFollowPolicy, StaffSnapsToASystemOnlyOnAWideLandscapeView) {
    const auto document = quarterNotes(16);
    const ScoreLayout wide =
        ScoreLayout::build(*document, ScoreNotationMode::staff, std::nullopt, false, 700, 500);
    ASSERT_EQ(wide.systems.size(), 2u);
    const int secondSystemFirst = wide.systems[1].measures.front().first;
    // Mind the argument order: followTarget takes the viewport height before its width, while
    // ScoreLayout::build takes width before height.
    EXPECT_EQ(followTarget(secondSystemFirst, wide, ScoreNotationMode::staff, 0, 500, 700),
              wide.systems[1].top - 8);
    // The page rule leaves that note where it is; so it does the next note, and the first
    // system's opening note.
    EXPECT_EQ(followTarget(secondSystemFirst, wide, ScoreNotationMode::numbered, 0, 500, 700),
              std::nullopt);
    EXPECT_EQ(followTarget(secondSystemFirst + 1, wide, ScoreNotationMode::staff, 0, 500, 700),
              std::nullopt);
    EXPECT_EQ(followTarget(0, wide, ScoreNotationMode::staff, 0, 500, 700), std::nullopt);

    // None of these views snaps: 850 by 450 is landscape but lower than the view above, 450 by 500
    // is upright, and 700 by 700 is square.
    for (const auto& [width, height] :
         {std::pair{850.0, 450.0}, std::pair{450.0, 500.0}, std::pair{700.0, 700.0}}) {
        const ScoreLayout layout =
            ScoreLayout::build(*document, ScoreNotationMode::staff, 8, false, width, height);
        // A narrow view holds fewer bars in a row.
        ASSERT_GE(layout.systems.size(), 2u);
        const int first = layout.systems[1].measures.front().first;
        EXPECT_EQ(followTarget(first, layout, ScoreNotationMode::staff, 0, height, width),
                  std::nullopt)
            << width << " x " << height;
    }
}

TEST(ScoreFollowPolicy, ActiveAndLastStartedEvents) {
    std::vector<ScoreEvent> events(3);
    events[0].durationQuarter = 1;
    events[1].startQuarter = 1;
    events[1].durationQuarter = 1;
    events[2].startQuarter = 2;
    events[2].durationQuarter = 0.05;

    EXPECT_EQ(activeEventIndex(events, -0.5), -1);
    EXPECT_EQ(activeEventIndex(events, 0), 0);
    // An event counts as reached 0.0001 quarters early: 0.99991 is within that of the start at 1,
    // and 0.9998 is not.
    EXPECT_EQ(activeEventIndex(events, 0.99991), 1);
    EXPECT_EQ(activeEventIndex(events, 0.9998), 0);
    EXPECT_EQ(activeEventIndex(events, 2.09), 2);  // a short event counts 0.1 quarter
    EXPECT_EQ(activeEventIndex(events, 2.11), -1);
    EXPECT_EQ(activeEventIndex({}, 1), -1);

    // The comparison runs the other way here: an event has to be slightly past its start to count.
    // At 0 nothing has started, and at 1.0005 event 1 has not yet either.
    EXPECT_EQ(lastStartedEventIndex(events, 0), -1);
    EXPECT_EQ(lastStartedEventIndex(events, 1.0005), 0);
    EXPECT_EQ(lastStartedEventIndex(events, 1.002), 1);
    // After the end the last event is still reported, where activeEventIndex gives -1.
    EXPECT_EQ(lastStartedEventIndex(events, 50), 2);
}

TEST(ScoreFollowPolicy, PaintWindow) {
    // The offset is rounded down to a multiple of the viewport height, then the window takes two
    // heights before it and four after: 3100 becomes 3000, giving 1800 to 5400.
    EXPECT_EQ(scorePaintWindow(10000, 3100, 600), (ScorePaintWindow{1800, 5400}));
    EXPECT_EQ(scorePaintWindow(10000, 0, 600), (ScorePaintWindow{0, 2400}));
    // The offset is first limited to the last possible one, 10000 - 600 = 9400, which rounds down
    // to 9000. The window then starts at 7800 and is cut at the score's end.
    EXPECT_EQ(scorePaintWindow(10000, 99999, 600), (ScorePaintWindow{7800, 10000}));
    // An infinite height is replaced by 640, so 1300 rounds down to 1280 and the window is 0 to
    // 3840.
    EXPECT_EQ(scorePaintWindow(10000, 1300, std::numeric_limits<double>::infinity()),
              (ScorePaintWindow{0, 3840}));
    EXPECT_EQ(scorePaintWindow(300, 50, 600), (ScorePaintWindow{0, 300}));
    // The window keeps a length of at least 1 even for an empty score in a view without height.
    EXPECT_EQ(scorePaintWindow(0, 0, 0), (ScorePaintWindow{0, 1}));

    EXPECT_DOUBLE_EQ(scoreLayoutWidth(200), 260);
    EXPECT_DOUBLE_EQ(scoreLayoutWidth(700), 700);
    EXPECT_DOUBLE_EQ(scoreViewportHeight(std::numeric_limits<double>::infinity()), 640);
    EXPECT_DOUBLE_EQ(scoreViewportHeight(std::numeric_limits<double>::quiet_NaN()), 640);
    EXPECT_DOUBLE_EQ(scoreViewportHeight(0), 1);
    EXPECT_DOUBLE_EQ(scoreViewportHeight(480), 480);
}

TEST(ScoreFollowPolicy, MeasureUnderAPoint) {
    const auto document = quarterNotes(4);
    const ScoreLayout layout =
        ScoreLayout::build(*document, ScoreNotationMode::staff, 4, false, 1000, 640);
    const SystemLayout& system = layout.systems.front();
    const double middle = system.top + 50;
    const QRectF second = system.measures[1].box;
    EXPECT_EQ(measureStartAt(layout, {second.center().x(), middle}), 4.0);
    // Points left or right of the measures go to the nearest one, so 1 gives the first measure and
    // 999 the last, which starts at quarter 12.
    EXPECT_EQ(measureStartAt(layout, {1, middle}), 0.0);
    EXPECT_EQ(measureStartAt(layout, {999, middle}), 12.0);
    EXPECT_EQ(measureStartAt(layout, {second.center().x(), system.top - 1}), std::nullopt);

    // The staff band, 8 above the top line to 8 below the bottom line.
    const auto staffTop = [](const SystemLayout& s) { return s.top + 30; };
    const double x = second.center().x();
    EXPECT_EQ(measureStartAt(layout, {x, system.top + 22}, staffTop), 4.0);
    EXPECT_EQ(measureStartAt(layout, {x, system.top + 70}, staffTop), 4.0);
    EXPECT_EQ(measureStartAt(layout, {x, system.top + 21}, staffTop), std::nullopt);
    EXPECT_EQ(measureStartAt(layout, {x, system.top + 71}, staffTop), std::nullopt);
}

TEST(ScoreFollowPolicy, AnchorIsTheBoxNearestTheOffset) {
    ScoreLayout layout;
    layout.eventBoxes = {QRectF(0, 0, 10, 10), QRectF(0, 100, 10, 10), QRectF(0, 200, 10, 10)};
    // The anchor holds the event's index and the offset's distance from the top of its box: 140 -
    // 100 = 40. At 150 both neighbours are 50 away and the earlier one wins, and at 190 the
    // distance to box 2 is negative.
    EXPECT_EQ(layoutAnchorAt(layout, 140), (LayoutAnchor{1, 40}));
    EXPECT_EQ(layoutAnchorAt(layout, 150), (LayoutAnchor{1, 50}));
    EXPECT_EQ(layoutAnchorAt(layout, 190), (LayoutAnchor{2, -10}));
    EXPECT_EQ(layoutAnchorAt(ScoreLayout{}, 10), std::nullopt);
}

}  // namespace
}  // namespace reelvane::score::score_follow_policy_tests
