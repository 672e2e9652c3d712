#include "scheduled_event_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace reelvane::host {

// Internal linkage: other test files may print events their own way.
static void PrintTo(const ScheduledEvent& e, std::ostream* os) {
    *os << "{time " << e.timeMs << ", type " << e.type << ", channel " << e.channel << ", "
        << e.data1 << ", " << e.data2 << ", fade " << e.fadeFrames << " mask " << e.fadeGroupMask
        << "}";
}

namespace {

ScheduledEvent EventAt(std::int64_t timeMs, std::int32_t type = event_type::kNoteOn,
                       std::int32_t data1 = 60) {
    ScheduledEvent event;
    event.timeMs = timeMs;
    event.type = type;
    event.data1 = data1;
    event.data2 = 90;
    return event;
}

std::vector<ScheduledEvent> TakeAllDue(ScheduledEventQueue& queue) {
    std::vector<ScheduledEvent> taken;
    ScheduledEvent event;
    while (queue.TakeDue(event)) {
        taken.push_back(event);
    }
    return taken;
}

std::vector<std::int64_t> PendingTimes(ScheduledEventQueue& queue) {
    queue.AdvanceRenderedFrames(1'000'000'000);
    std::vector<std::int64_t> times;
    for (const ScheduledEvent& event : TakeAllDue(queue)) {
        times.push_back(event.timeMs);
    }
    return times;
}

class ScheduledEventQueueOpen : public ::testing::Test {
protected:
    void SetUp() override {
        queue.BeginQueue(kToken);
        // A first revision above 0 must name what it replaces, here nothing queued yet.
        ASSERT_TRUE(queue.AcceptBatch(kToken, 5, 0, 0));
        queue.PushEvent(EventAt(11999));
        queue.PushEvent(EventAt(12000));
        queue.PushEvent(EventAt(15000));
    }
    static constexpr std::int32_t kToken = 7;
    ScheduledEventQueue queue;
};

TEST_F(ScheduledEventQueueOpen, DropsABatchOfAnOlderRevision) {
    EXPECT_FALSE(queue.AcceptBatch(kToken, 3, 0, 0));
    EXPECT_EQ(queue.revision(), 5);
    EXPECT_EQ(queue.size(), 3u);
}

TEST_F(ScheduledEventQueueOpen, DropsANewerRevisionThatDoesNotSayWhatItReplaces) {
    EXPECT_FALSE(queue.AcceptBatch(kToken, 6, 0, std::nullopt));
    EXPECT_EQ(queue.revision(), 5);
    EXPECT_EQ(queue.size(), 3u);
}

TEST_F(ScheduledEventQueueOpen, NewerRevisionReplacesEventsFromItsTimeOn) {
    EXPECT_TRUE(queue.AcceptBatch(kToken, 6, 0, 12000));
    EXPECT_EQ(queue.revision(), 6);
    queue.PushEvent(EventAt(12500));
    EXPECT_EQ(PendingTimes(queue), (std::vector<std::int64_t>{11999, 12500}));
}

TEST_F(ScheduledEventQueueOpen, SameRevisionAddsToWhatIsQueued) {
    EXPECT_TRUE(queue.AcceptBatch(kToken, 5, 0, 0));
    EXPECT_EQ(queue.size(), 3u);
}

TEST_F(ScheduledEventQueueOpen, RefusesAnotherTokenAndEverythingOnceClosed) {
    EXPECT_FALSE(queue.AcceptBatch(kToken + 1, 5, 0, std::nullopt));
    queue.ClearQueue();
    EXPECT_FALSE(queue.active());
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.AcceptBatch(kToken, 5, 0, std::nullopt));
}

TEST_F(ScheduledEventQueueOpen, NewTokenDiscardsTheOldTakeAndItsBatches) {
    queue.BeginQueue(kToken + 1);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.revision(), 0);
    EXPECT_FALSE(queue.anchored());
    EXPECT_FALSE(queue.AcceptBatch(kToken, 5, 0, std::nullopt));
    EXPECT_TRUE(queue.AcceptBatch(kToken + 1, 0, 0, std::nullopt));
}

TEST_F(ScheduledEventQueueOpen, CancelOnlyClosesItsOwnToken) {
    EXPECT_FALSE(queue.CancelToken(kToken + 1));
    EXPECT_TRUE(queue.active());
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_TRUE(queue.CancelToken(kToken));
    EXPECT_FALSE(queue.active());
    EXPECT_TRUE(queue.empty());
}

TEST(ScheduledEventQueueTiming, FirstBatchAnchorsItsPositionToTheFrameRenderedNow) {
    ScheduledEventQueue queue;
    queue.AdvanceRenderedFrames(100'000);
    queue.BeginQueue(1);
    ASSERT_TRUE(queue.AcceptBatch(1, 0, 1000, std::nullopt));
    // 55,900 is 28 frames past a block's start: the take starts on that block.
    EXPECT_EQ(queue.baseFrame(), 100'000 - 44'100 - 28);
    queue.PushEvent(
        *ScheduledEventQueue::EventFromRow(std::vector<std::int32_t>{10, 1, 0, 60, 90}, 1000));
    EXPECT_EQ(queue.NextFrame(), 100'000 - 28 + 441);

    // A later batch at another position offsets only its own rows.
    queue.AdvanceRenderedFrames(5000);
    ASSERT_TRUE(queue.AcceptBatch(1, 0, 2000, std::nullopt));
    EXPECT_EQ(queue.baseFrame(), 100'000 - 44'100 - 28);
}

// The synthesizer starts a note only at the start of one of its blocks: a take starts on the
// block start nearest the frame its position was sent at (never more than half a block off),
// counted from the frame the synthesizer began at, so that every note falls in its block where
// it falls in the take's export, whose first block starts the take.
TEST(ScheduledEventQueueTiming, ATakeStartsOnTheNearestBlockOfTheSynthesizer) {
    const struct {
        std::int64_t synthFrom;
        std::int64_t sentAt;
        std::int64_t base;
    } cases[] = {{0, 64'000, 64'000},     {0, 64'031, 64'000},     {0, 64'032, 64'064},
                 {0, 63'990, 64'000},     {1'000, 64'000, 63'976}, {1'000, 64'008, 64'040},
                 {12'345, 12'345, 12'345}};
    for (const auto& c : cases) {
        ScheduledEventQueue queue;
        queue.AdvanceRenderedFrames(c.synthFrom);
        queue.StartSynthBlocks();
        queue.AdvanceRenderedFrames(c.sentAt + 44'100 - c.synthFrom);
        queue.BeginQueue(1);
        ASSERT_TRUE(queue.AcceptBatch(1, 0, 1000, std::nullopt));
        EXPECT_EQ(queue.baseFrame(), c.base)
            << "synthesizer from " << c.synthFrom << ", sent at " << c.sentAt;
        EXPECT_EQ((queue.baseFrame() - c.synthFrom) % kSynthBlockFrames, 0);
    }
}

// The first batch's position falls where the sample clock stood when the batch was sent (on
// the nearest block start); a batch held up longer than 200 ms starts the take that much
// later instead.
TEST(ScheduledEventQueueTiming, FirstBatchAnchorsItsPositionToTheFrameItWasSentAt) {
    const struct {
        std::int64_t sentFramesAgo;
        std::int64_t base;
    } cases[] = {{0, 100'000 - 44'100 - 28},
                 {2'205, 100'000 - 2'205 - 44'100 + 1},
                 {8'820, 100'000 - 8'820 - 44'100 + 24},
                 {50'000, 100'000 - 8'820 - 44'100 + 24},
                 {-300, 100'000 - 44'100 - 28}};
    for (const auto& c : cases) {
        ScheduledEventQueue queue;
        queue.AdvanceRenderedFrames(100'000);
        queue.BeginQueue(1);
        ASSERT_TRUE(queue.AcceptBatch(1, 0, 1000, std::nullopt, c.sentFramesAgo));
        EXPECT_EQ(queue.baseFrame(), c.base) << "sent " << c.sentFramesAgo << " frames ago";
        // Later batches are timed on that anchor, however long they took.
        ASSERT_TRUE(queue.AcceptBatch(1, 0, 2000, std::nullopt, 4'000));
        EXPECT_EQ(queue.baseFrame(), c.base);
    }
}

// A loop of 2667 ms is 117,614.7 frames, no whole number of the synthesizer's 64-frame blocks:
// each pass is laid a whole number of blocks after the first, at most half a block off its
// time (no drift), also for the
// hundredth pass and for a first pass that began before the repeat, and the timeline goes on
// from the frames it had when the repeat began and when it ended.
TEST(ScheduledEventQueueTiming, RepeatedPassesLieWholeBlocksApartAndDoNotDrift) {
    constexpr std::int64_t kPeriod = 2667;
    constexpr std::int64_t kFrom = 3109;
    ScheduledEventQueue queue;
    queue.AdvanceRenderedFrames(100'003);
    queue.BeginQueue(1);
    ASSERT_TRUE(queue.AcceptBatch(1, 0, 2059, std::nullopt, 77));
    const std::int64_t fromFrame = queue.FrameOf(kFrom);
    const std::int64_t startFrame = queue.FrameOf(2059);
    queue.SetRepeat(TakeRepeat{kFrom, kPeriod}, 2059);
    EXPECT_EQ(queue.FrameOf(kFrom), fromFrame);
    for (const std::int64_t time : {442, 1000, 2059, 2060, 3108}) {  // the first pass
        const std::int64_t first = queue.FrameOf(time);
        EXPECT_LE(std::abs(first - (startFrame + (time - 2059) * 441 / 10)), 33) << time;
        for (std::int64_t pass = 1; pass <= 100; ++pass) {
            const std::int64_t apart = queue.FrameOf(time + pass * kPeriod) - first;
            EXPECT_EQ(apart % kSynthBlockFrames, 0) << time << " pass " << pass;
            EXPECT_LT(std::abs(static_cast<double>(apart) - pass * kPeriod * 44.1),
                      kSynthBlockFrames)
                << time << " pass " << pass;
            // No drift: half a block at most off its time.
            const std::int64_t at = time + pass * kPeriod;
            EXPECT_LE(std::abs(static_cast<double>(queue.FrameOf(at) - fromFrame) -
                               static_cast<double>(at - kFrom) * 44.1),
                      32.5)
                << time << " pass " << pass;
        }
    }
    // The same repeat again changes nothing; its end plays straight on from the position.
    const std::int64_t later = queue.FrameOf(20'000);
    queue.SetRepeat(TakeRepeat{kFrom, kPeriod}, 19'000);
    EXPECT_EQ(queue.FrameOf(20'000), later);
    queue.SetRepeat(std::nullopt, 20'000);
    EXPECT_EQ(queue.FrameOf(20'000), later);
    EXPECT_EQ(queue.FrameOf(21'000), later + 44'100);
}

// Where a pass is laid up to half a block early, the last events of the pass before still
// come first: every pass boundary of a hundred, with events 1 ms either side of it.
TEST(ScheduledEventQueueTiming, NoEventOfARepeatedPassComesBeforeTheEndOfThePassBefore) {
    constexpr std::int64_t kPeriod = 2667;
    ScheduledEventQueue queue;
    queue.BeginQueue(1);
    ASSERT_TRUE(queue.AcceptBatch(1, 0, 0, std::nullopt));
    queue.SetRepeat(TakeRepeat{0, kPeriod}, 0);
    for (std::int64_t pass = 1; pass <= 100; ++pass) {
        queue.PushEvent(EventAt(pass * kPeriod - 1, event_type::kNoteOff));
        queue.PushEvent(EventAt(pass * kPeriod, event_type::kNoteOn));
    }
    queue.AdvanceRenderedFrames(queue.FrameOf(101 * kPeriod));
    const std::vector<ScheduledEvent> order = TakeAllDue(queue);
    ASSERT_EQ(order.size(), 200u);
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_LT(order[i - 1].timeMs, order[i].timeMs) << "at " << order[i].timeMs;
    }
}

TEST(ScheduledEventQueueTiming, SendingStampIsReadAsFramesSinceIt) {
    constexpr std::int64_t kNow = 5'000'000'000;
    EXPECT_EQ(FramesSince(static_cast<double>(kNow - 30'000), kNow), 1'323);
    EXPECT_EQ(FramesSince(static_cast<double>(kNow), kNow), 0);
    EXPECT_EQ(FramesSince(static_cast<double>(kNow + 10), kNow), 0);  // later than now
    EXPECT_EQ(FramesSince(-1.0, kNow), 0);                             // absent
    EXPECT_EQ(FramesSince(std::nan(""), kNow), 0);
    EXPECT_EQ(FramesSince(0.0, kNow), 44'100'000);  // bounded: a billion microseconds
}

TEST(ScheduledEventQueueTiming, EventIsDueOnlyOnceItsFrameIsRendered) {
    ScheduledEventQueue queue;
    queue.BeginQueue(1);
    ASSERT_TRUE(queue.AcceptBatch(1, 0, 0, std::nullopt));
    queue.PushEvent(EventAt(10));  // frame 441
    ScheduledEvent taken;
    queue.AdvanceRenderedFrames(440);
    EXPECT_FALSE(queue.TakeDue(taken));
    queue.AdvanceRenderedFrames(1);
    EXPECT_TRUE(queue.TakeDue(taken));
    EXPECT_EQ(taken.timeMs, 10);
}

TEST(ScheduledEventQueueTiming, ClearingKeepsTheRenderedTimeline) {
    ScheduledEventQueue queue;
    queue.AdvanceRenderedFrames(12345);
    queue.BeginQueue(1);
    queue.ClearQueue();
    queue.BeginQueue(2);
    EXPECT_EQ(queue.renderedFrames(), 12345);
}

TEST(ScheduledEventQueueOrder, EventsOfTheSameFrameComeInArrivalOrder) {
    ScheduledEventQueue queue;
    queue.BeginQueue(1);
    ASSERT_TRUE(queue.AcceptBatch(1, 0, 0, std::nullopt));
    queue.PushEvent(EventAt(20, event_type::kNoteOff));
    queue.PushEvent(EventAt(20, event_type::kNoteOn));
    queue.AdvanceRenderedFrames(882);
    const std::vector<ScheduledEvent> taken = TakeAllDue(queue);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].type, event_type::kNoteOff);
    EXPECT_EQ(taken[1].type, event_type::kNoteOn);
}

// Whatever the arrival order, entries leave ordered by frame and, within a frame, by arrival.
TEST(ScheduledEventQueueOrder, TakesEntriesInFrameThenArrivalOrder) {
    std::mt19937 random(15);
    std::uniform_int_distribution<std::int64_t> time(0, 200);
    ScheduledEventQueue queue;
    queue.BeginQueue(1);
    ASSERT_TRUE(queue.AcceptBatch(1, 0, 0, std::nullopt));
    for (std::int32_t arrival = 0; arrival < 2000; ++arrival) {
        queue.PushEvent(EventAt(time(random), event_type::kNoteOn, arrival));
    }
    queue.AdvanceRenderedFrames(1'000'000);
    const std::vector<ScheduledEvent> taken = TakeAllDue(queue);
    ASSERT_EQ(taken.size(), 2000u);
    for (std::size_t i = 1; i < taken.size(); ++i) {
        const ScheduledEvent& before = taken[i - 1];
        const ScheduledEvent& after = taken[i];
        ASSERT_LE(before.timeMs, after.timeMs);
        if (before.timeMs == after.timeMs) {
            ASSERT_LT(before.data1, after.data1) << "arrival order broken at " << i;
        }
    }
}

struct RowCase {
    const char* name;
    std::vector<std::int32_t> row;
    std::optional<ScheduledEvent> expected;
};

void PrintTo(const RowCase& rowCase, std::ostream* os) { *os << rowCase.name; }

class ScheduledEventFromRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(ScheduledEventFromRow, ReadsTheRowAtTheBatchPosition) {
    EXPECT_EQ(ScheduledEventQueue::EventFromRow(GetParam().row, 5000), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScheduledEventFromRow,
    ::testing::Values(
        RowCase{"plain_note_on", {250, 1, 2, 60, 90}, ScheduledEvent{5250, 1, 2, 60, 90, 0, 0}},
        RowCase{"four_elements_skipped", {0, 1, 2, 60}, std::nullopt},
        RowCase{"empty_skipped", {}, std::nullopt},
        RowCase{"negative_delta_at_position",
                {-40, 0, 3, 61, 0},
                ScheduledEvent{5000, 0, 3, 61, 0, 0, 0}},
        RowCase{"note_on_with_fade",
                {0, 1, 2, 60, 90, 25, 2, 3},
                ScheduledEvent{5000, 1, 2, 60, 90, 1103, 0b1100}},
        RowCase{"note_off_ignores_fade",
                {0, 0, 2, 60, 90, 25, 2, 3},
                ScheduledEvent{5000, 0, 2, 60, 90, 0, 0}},
        RowCase{"fade_needs_seven_elements",
                {0, 1, 2, 60, 90, 25},
                ScheduledEvent{5000, 1, 2, 60, 90, 0, 0}},
        RowCase{"fade_ignores_channels_outside_groups",
                {0, 1, 2, 60, 90, 45, 17, -1, 16},
                ScheduledEvent{5000, 1, 2, 60, 90, 1985, 1 << 16}},
        RowCase{"fade_length_limited_to_five_seconds",
                {0, 1, 2, 60, 90, 9000, 0},
                ScheduledEvent{5000, 1, 2, 60, 90, 220500, 1}},
        RowCase{"channel_not_checked_here",
                {0, 2, 17, 7, 100},
                ScheduledEvent{5000, 2, 17, 7, 100, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reelvane::host
