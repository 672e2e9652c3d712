/*
 * Checks how a timeline is delayed by a fixed lookahead so that notes with a late sample onset can
 * start ahead of the rest. An action moves by the lookahead minus its own lag, and most
 * performance events move by the full lookahead. The results are sorted by time again, and the
 * duration and the lead-in grow by the lookahead. The last test covers forActions, which picks the
 * lookahead from the largest lag in the actions.
 */
#include "core/performance/sample_onset_lookahead.h"

#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::performance {
namespace {

using accompaniment::BodhranAudioTimeline;
using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

// With 50 ms, a note-on whose lag is 50 or more lands back on its given time and no earlier.
constexpr SampleOnsetLookahead kFifty(50);

MidiPerformanceEvent control(std::int64_t time, int controller, int channel = 0) {
    return MidiPerformanceEvent(time, MidiPerformanceEventType::controlChange, channel, controller,
                                90);
}

TEST(SampleOnsetLookahead, NoteOnsGoEarlyByTheirLagAndEverythingElseByTheLookahead) {
    const std::vector<MidiAction> actions = {MidiAction(1000, 0, 64, true, 80, 80),
                                             MidiAction(1400, 0, 64, false, 0, 0),
                                             MidiAction(1000, 1, 60, true, 80, 20)};
    // Controller 11 at 999 and 1000 and the pitch bend travel with their channel's note-on at
    // 1000. At 1001, after the onset, the full delay applies. Controllers 102 and 103 and the
    // stage sway take the full delay even at the onset itself.
    const std::vector<MidiPerformanceEvent> events = {
        control(1000, 11),
        control(999, 11),
        control(1001, 11),
        control(1000, 102),
        control(1000, 103),
        control(1000, 11, 1),
        MidiPerformanceEvent(1000, MidiPerformanceEventType::pitchBend, 0, 5, 9000),
        MidiPerformanceEvent(1000, MidiPerformanceEventType::stageSway, 0, 200, -3),
        control(10, 11, 2)};
    const BodhranAudioTimeline result =
        kFifty.apply(BodhranAudioTimeline(actions, 3000, 0, {}), events);

    // The lag of 80 is limited to the lookahead, so the first note-on moves by 50 - 50 = 0 and
    // carries 50 from then on. The lag of 20 gives 1000 + 50 - 20 = 1030. The note-off has no lag
    // and moves by the full 50.
    EXPECT_EQ(result.actions(), (std::vector{MidiAction(1000, 0, 64, true, 80, 50),
                                             MidiAction(1030, 1, 60, true, 80, 20),
                                             MidiAction(1450, 0, 64, false, 0, 0)}));
    // Channel 1 follows its own note to 1030, not that of channel 0. Events that end up at the
    // same time keep the order in which they were given.
    EXPECT_EQ(
        result.performanceEvents(),
        (std::vector{control(60, 11, 2), control(999, 11), control(1000, 11),
                     MidiPerformanceEvent(1000, MidiPerformanceEventType::pitchBend, 0, 0, 9000),
                     control(1030, 11, 1), control(1050, 102), control(1050, 103),
                     MidiPerformanceEvent(1050, MidiPerformanceEventType::stageSway, 0, 200, -3),
                     control(1051, 11)}));
    EXPECT_EQ(result.durationMilliseconds(), 3050);
    EXPECT_EQ(result.leadInMilliseconds(), 50);
}

TEST(SampleOnsetLookahead, AnEarlierNextOnsetCutsTheNoteBeforeIt) {
    // Two touching notes of one key; only the second has a lag.
    const std::vector<MidiAction> actions = {
        MidiAction(1000, 0, 64, true, 80), MidiAction(1200, 0, 64, false, 0),
        MidiAction(1200, 0, 64, true, 80, 30), MidiAction(1400, 0, 64, false, 0, 30)};
    const BodhranAudioTimeline result =
        kFifty.apply(BodhranAudioTimeline(actions, 2000, 0, {}), {});
    // The second note-on moves to 1200 + 50 - 30 = 1220, while the first note's end would move to
    // 1250 and release the same key 30 ms into the new note. The end is therefore drawn back to
    // 1220 and placed before the note-on. The second note's end has the same lag as its start, so
    // that note keeps its 200 ms.
    EXPECT_EQ(result.actions(),
              (std::vector{
                  MidiAction(1050, 0, 64, true, 80, 0), MidiAction(1220, 0, 64, false, 0, 0),
                  MidiAction(1220, 0, 64, true, 80, 30), MidiAction(1420, 0, 64, false, 0, 30)}));

    // Without any lag nothing overlaps and nothing is cut.
    const std::vector<MidiAction> plain = {
        MidiAction(1000, 0, 64, true, 80), MidiAction(1200, 0, 64, false, 0),
        MidiAction(1200, 0, 64, true, 80), MidiAction(1400, 0, 64, false, 0)};
    EXPECT_EQ(kFifty.apply(BodhranAudioTimeline(plain, 2000, 0, {}), {}).actions(),
              (std::vector{MidiAction(1050, 0, 64, true, 80), MidiAction(1250, 0, 64, false, 0),
                           MidiAction(1250, 0, 64, true, 80), MidiAction(1450, 0, 64, false, 0)}));
}

TEST(SampleOnsetLookahead, NoLookaheadReturnsEverythingAsGiven) {
    const std::vector<MidiAction> actions = {MidiAction(1000, 0, 64, true, 80, 40),
                                             MidiAction(1400, 0, 64, false, 0, 40)};
    const std::vector<MidiPerformanceEvent> unsorted = {control(900, 11), control(100, 11)};
    const BodhranAudioTimeline result =
        SampleOnsetLookahead(0).apply(BodhranAudioTimeline(actions, 3000, 0, {}), unsorted);
    // With a lookahead of 0 the lags are not limited to 0 and the events are not even sorted.
    EXPECT_EQ(result, BodhranAudioTimeline(actions, 3000, 0, unsorted));
}

TEST(SampleOnsetLookahead, TheLimitFollowsTheLargestAdvance) {
    std::vector<MidiAction> actions = {MidiAction(0, 0, 60, true, 80, 50)};
    EXPECT_EQ(SampleOnsetLookahead::forActions(actions), SampleOnsetLookahead(50));
    // The largest lag is taken from note-offs too, and going from 50 to 51 raises the lookahead
    // straight to 100.
    actions.emplace_back(10, 0, 60, false, 0, 51);
    EXPECT_EQ(SampleOnsetLookahead::forActions(actions), SampleOnsetLookahead(100));
}

}  // namespace
}  // namespace reelvane::performance
