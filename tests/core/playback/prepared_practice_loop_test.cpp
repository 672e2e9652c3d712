// The prepared practice loop on crafted take lists: loop start and restart at 10,000 ms, loop
// end at 14,000 ms (a snap tolerance of 20 ms).
#include <gtest/gtest.h>

#include "core/foundation/errors.h"
#include "core/playback/prepared_practice_loop.h"

namespace reelvane::playback::prepared_practice_loop_tests {
namespace {

using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using Events = std::vector<PracticeLoopEvent>;

// The loop is 4,000 ms long, so without a gap or an origin the passes start at 10,000, 14,000,
// 18,000 and so on.
constexpr std::int64_t kStart = 10000;
constexpr std::int64_t kEnd = 14000;

// The advance is how far ahead of its onset the note is played: a time of 9975 with an advance of
// 10 means an onset at 9985.
PracticeLoopEvent on(std::int64_t t, int channel, int key, std::int64_t advance = 0) {
    return PracticeLoopEvent(MidiAction(t, channel, key, true, 90, advance));
}
PracticeLoopEvent off(std::int64_t t, int channel, int key) {
    return PracticeLoopEvent(MidiAction(t, channel, key, false, 0));
}
PracticeLoopEvent control(std::int64_t t, int channel, int controller, int value) {
    return PracticeLoopEvent(MidiPerformanceEvent(t, MidiPerformanceEventType::controlChange,
                                                  channel, controller, value));
}

/// The loop of `take` (sorted) from 10,000 to 14,000 ms with the end gap and clock origin.
PreparedPracticeLoop loopOf(const Events& take, std::int64_t endGap = 0, std::int64_t origin = 0) {
    // The constructor takes notes and controllers as two lists. Splitting a sorted list keeps each
    // part sorted.
    std::vector<MidiAction> actions;
    std::vector<MidiPerformanceEvent> events;
    for (const PracticeLoopEvent& e : take) {
        if (const MidiAction* action = e.action())
            actions.push_back(*action);
        else
            events.push_back(*e.performanceEvent());
    }
    return PreparedPracticeLoop(actions, kEnd, endGap, origin, events, kStart, kStart);
}

TEST(PreparedPracticeLoopTest, NotesAtTheLoopStart) {
    struct Case {
        const char* name;
        Events take;
        Events intro;
        Events recurring;
    };
    // Time plus advance is held against the tolerance of 20 ms. 9975 + 10 is 9985, 15 ms early, so
    // the strike is kept as it is. 9965 + 10 is 9975, 25 ms early: the first pass gets only the
    // release, and later passes strike the note at 9990, whose advance puts the onset on 10,000.
    // At the other end, 13,990 is within 20 ms of 14,000 and is left to the next pass.
    const std::vector<Case> cases = {
        {"an onset 15 ms early belongs to the pass",
         {on(9975, 0, 60, 10), off(10400, 0, 60)},
         {on(9975, 0, 60, 10), off(10400, 0, 60)},
         {on(9975, 0, 60, 10), off(10400, 0, 60)}},
        {"an onset 25 ms early sounds into the pass and is struck again",
         {on(9965, 0, 60, 10), off(10300, 0, 60)},
         {off(10300, 0, 60)},
         {on(9990, 0, 60, 10), off(10300, 0, 60)}},
        {"a note ending 100 ms into the pass is not struck again",
         {on(9965, 0, 60, 10), off(10100, 0, 60)},
         {off(10100, 0, 60)},
         {}},
        {"a note ending at the start is not part of the loop",
         {on(9000, 0, 60), off(10000, 0, 60)},
         {},
         {}},
        {"an onset at the end belongs to the next pass",
         {on(13990, 0, 60), off(14200, 0, 60)},
         {},
         {}},
    };
    for (const Case& c : cases) {
        const PreparedPracticeLoop loop = loopOf(c.take);
        EXPECT_EQ(loop.intro(), c.intro) << c.name;
        EXPECT_EQ(loop.recurring(), c.recurring) << c.name;
    }
}

TEST(PreparedPracticeLoopTest, ControllersAtTheRestart) {
    // The value 10 at 9000 is overtaken by 80 at 9700, so only the 80 is replayed. Controllers 123
    // and 120, which in MIDI silence a whole channel, are left out of both passes.
    const PreparedPracticeLoop loop =
        loopOf({control(9000, 2, 11, 10), control(9700, 2, 11, 80), control(9950, 2, 11, 90),
                control(11000, 2, 123, 0), control(11000, 2, 120, 0), on(12000, 2, 70),
                off(12500, 2, 70)});
    // The latest state before the pass is replayed 101 ms ahead of it; the late one is the
    // pass's own.
    EXPECT_EQ(loop.recurring(), (Events{control(9899, 2, 11, 80), control(9950, 2, 11, 90),
                                        on(12000, 2, 70), off(12500, 2, 70)}));
    EXPECT_EQ(loop.intro(), (Events{control(9950, 2, 11, 90), on(12000, 2, 70), off(12500, 2, 70)}));
    EXPECT_EQ(loop.early(), 101);

    std::vector<std::int64_t> replays;
    // The window ends at 30,000, just where a pass restarts, and the replay for that pass at
    // 29,899 must be in it. A pass therefore has to be looked at before its restart is reached.
    for (const PracticeLoopEvent& e : loop.window(0, 30000)) {
        const MidiPerformanceEvent* event = e.performanceEvent();
        if (event == nullptr) continue;
        EXPECT_NE(event->controller(), 123);
        EXPECT_NE(event->controller(), 120);
        if (event->value() == 80) replays.push_back(e.time());
    }
    // Before every repetition's restart at 14,000 + 4,000 × i.
    EXPECT_EQ(replays, (std::vector<std::int64_t>{13899, 17899, 21899, 25899, 29899}));

    const PracticeLoopEvent bend(MidiPerformanceEvent(5, MidiPerformanceEventType::pitchBend, 1, 7, 9000));
    // The time moves from 5 to 15 and the value stays; the 7 given as controller plays no part in
    // a shifted pitch bend.
    EXPECT_EQ(bend.shifted(10),
              PracticeLoopEvent(MidiPerformanceEvent(15, MidiPerformanceEventType::pitchBend, 1, 0, 9000)));
}

TEST(PreparedPracticeLoopTest, AHeldNoteIsReleasedAtItsReattack) {
    // Key 70, struck at 12,000, would be released at 14,300, but the next pass strikes it at
    // 14,000 and holds it to 14,500. A release at 14,300 would cut that new note short, so it
    // moves to 14,000.
    const PreparedPracticeLoop loop = loopOf(
        {on(10000, 1, 70), off(10500, 1, 70), on(12000, 1, 70), on(13000, 1, 72),
         off(14300, 1, 70), off(14300, 1, 72)});
    const PracticeLoopEvent released(MidiAction(14000, 1, 70, false, 0, 0));
    for (const Events* pass : {&loop.intro(), &loop.recurring()}) {
        EXPECT_EQ(pass->back(), off(14300, 1, 72)) << "another key keeps its release";
        EXPECT_NE(std::find(pass->begin(), pass->end(), released), pass->end());
        EXPECT_EQ(std::count(pass->begin(), pass->end(), off(14300, 1, 70)), 0);
    }
    // On the clock the release comes just before the next pass strikes the key again.
    const Events atWrap = loop.window(14000, 14000);
    EXPECT_EQ(atWrap, (Events{released, on(14000, 1, 70)}));
    EXPECT_EQ(loop.tail(), 300);
}

TEST(PreparedPracticeLoopTest, WindowsFollowTheContinuousClock) {
    const Events take = {on(10000, 0, 60), off(10400, 0, 60), on(11000, 0, 62),
                         control(12000, 2, 11, 70), off(12000, 0, 62), on(12000, 0, 64),
                         off(12300, 0, 64), on(13500, 0, 65), off(14500, 0, 65)};
    // A 500 ms gap: each repetition starts 500 ms after the previous pass's end.
    const PreparedPracticeLoop loop = loopOf(take, 500, 700);
    // This is 14,000 − 10,000 + 500. The origin of 700 shifts the clock but not the period, so key
    // 60 is struck at 10,700 and then every 4,500 ms.
    EXPECT_EQ(loop.period(), 4500);
    const Events all = loop.window(0, 30000);
    std::vector<std::int64_t> restarts;
    for (const PracticeLoopEvent& e : all)
        if (e.action() && e.action()->isOn() && e.action()->key() == 60) restarts.push_back(e.time());
    EXPECT_EQ(restarts, (std::vector<std::int64_t>{10700, 15200, 19700, 24200, 28700}));
    // At one time: performance events, note-offs, note-ons.
    EXPECT_EQ(loop.window(12700, 12700),
              (Events{control(12700, 2, 11, 70), off(12700, 0, 62), on(12700, 0, 64)}));
    // A window includes both its ends, and one that ends before it starts is empty rather than an
    // error.
    EXPECT_TRUE(loop.window(20000, 19999).empty());

    // A cursor hands every event out once, whatever its steps.
    PracticeLoopCursor cursor = loop.cursor(0);
    EXPECT_EQ(cursor.through(15000), loop.window(0, 15000));
    EXPECT_TRUE(cursor.through(15000).empty());
    // The first time not handed out yet, one past the inclusive end of the last step.
    EXPECT_EQ(cursor.from(), 15001);

    // In 20 ms steps over three wraps; the pass ending on a step boundary still hands out its
    // last release.
    PracticeLoopCursor stepped = loop.cursor(0);
    Events joined;
    // The steps are 0 to 19, 20 to 39 and so on. The release at 14,500 in the take is at 15,200 on
    // the clock, which is the first millisecond of a step and also the next pass's restart.
    for (std::int64_t to = 19; to < 30000; to += 20) {
        const Events part = stepped.through(to);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, loop.window(0, 29999));
}

TEST(PreparedPracticeLoopTest, ALoopWithoutLengthIsRefused) {
    // The period is the end minus the start plus the gap: 0 here and 400 − 500 = −100 next, both
    // refused. The last line gives 1, the shortest whole period that is accepted.
    EXPECT_THROW(PreparedPracticeLoop({}, kStart, 0, 0, {}, kStart, kStart), StateError);
    EXPECT_THROW(PreparedPracticeLoop({}, kStart, -500, 0, {}, kStart - 400, kStart), StateError);
    EXPECT_EQ(PreparedPracticeLoop({}, kStart, 0, 0, {}, kStart - 1, kStart).period(), 1);
}

}  // namespace
}  // namespace reelvane::playback::prepared_practice_loop_tests
