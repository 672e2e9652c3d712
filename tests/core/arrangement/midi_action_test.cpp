/*
 * Pins the order and equality of MIDI actions, the shortest ornament range and the text form of
 * event types. The cases use literal values and are independent of one another.
 */
#include "core/arrangement/midi_action.h"
#include "core/arrangement/midi_performance_event.h"
#include "core/arrangement/ornament_range.h"

#include <gtest/gtest.h>

#include <sstream>

namespace reelvane::arrangement {
namespace {

// At 10 ms both note-offs precede the note-ons. The note-ons stay on channel 3, then 1, as they
// came in, so the channel number does not break ties.
TEST(MidiActionTest, OffSortsBeforeOnAtTheSameMillisecondWhateverTheChannel) {
    std::vector<MidiAction> actions{
        MidiAction(10, 3, 62, true, 90), MidiAction(10, 0, 62, false, 0),
        MidiAction(5, 9, 40, true, 70),  MidiAction(10, 16, 70, false, 0),
        MidiAction(10, 1, 64, true, 80),
    };
    sortActions(actions);
    const std::vector<MidiAction> expected{
        MidiAction(5, 9, 40, true, 70),   MidiAction(10, 0, 62, false, 0),
        MidiAction(10, 16, 70, false, 0), MidiAction(10, 3, 62, true, 90),
        MidiAction(10, 1, 64, true, 80),
    };
    EXPECT_EQ(actions, expected);
}

// Two actions that differ only in their advance are unequal, so comparing action lists also
// compares advances.
TEST(MidiActionTest, AudioAdvanceDefaultsToZeroAndTakesPartInEquality) {
    const MidiAction plain(100, 2, 60, true, 64);
    EXPECT_EQ(plain.audioAdvanceMilliseconds(), 0);
    EXPECT_EQ(plain, MidiAction(100, 2, 60, true, 64, 0));
    EXPECT_NE(plain, MidiAction(100, 2, 60, true, 64, 12));
}

// An end at 1120 is moved to 1000 + 350 = 1350, while 1500 is already late enough and stays.
TEST(MidiActionTest, OrnamentRangeLastsAtLeast350Milliseconds) {
    EXPECT_EQ(ornamentRangeFor(110, 1000, 1120), OrnamentRange(110, 1000, 1350));
    EXPECT_EQ(ornamentRangeFor(110, 1000, 1500), OrnamentRange(110, 1000, 1500));
    // The record itself keeps what it is given.
    EXPECT_EQ(OrnamentRange(21, 1000, 1001).endMilliseconds(), 1001);
}

TEST(MidiActionTest, EventTypeTextNamesTheEnumeration) {
    EXPECT_EQ(midiPerformanceEventTypeText(MidiPerformanceEventType::controlChange),
              "MidiPerformanceEventType.controlChange");
    EXPECT_EQ(midiPerformanceEventTypeText(MidiPerformanceEventType::stageSway),
              "MidiPerformanceEventType.stageSway");
    std::ostringstream out;
    out << MidiPerformanceEvent(0, MidiPerformanceEventType::pitchBend, 4, 0, 8192);
    // Only the type's name is required; the rest of the streamed layout may change.
    EXPECT_NE(out.str().find("MidiPerformanceEventType.pitchBend"), std::string::npos);
}

}  // namespace
}  // namespace reelvane::arrangement
