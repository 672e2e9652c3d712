#include "core/accompaniment/bodhran_voice_planner.h"

#include "core/accompaniment/bodhran_audio_timeline.h"
#include "core/accompaniment/bodhran_sample_map.h"
#include "core/accompaniment/bodhran_timing_delay.h"
#include "core/arrangement/channel_program_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;

constexpr int kDrum = 9;
const std::vector<int> kDrumChannels{kDrum};

MidiAction on(std::int64_t time, int key, int velocity = 80, int channel = kDrum) {
    return {time, channel, key, true, velocity};
}
MidiAction off(std::int64_t time, int key, int channel = kDrum) {
    return {time, channel, key, false, 0};
}

std::vector<MidiAction> planned(const std::vector<MidiAction>& actions,
                                std::int64_t duration = 60000) {
    return BodhranVoicePlanner::apply(actions, kDrumChannels, duration);
}

TEST(BodhranVoicePlannerTest, OpenStrokesTakeSuccessiveSlotsAndRingOut) {
    EXPECT_EQ(planned({on(0, 36), off(50, 36), on(100, 36, 70), off(150, 36)}),
              (std::vector<MidiAction>{on(0, 36), on(100, 45, 70), off(2200, 36), off(2300, 45)}));
}

TEST(BodhranVoicePlannerTest, ClosedStrokesDampOnlyOpenVoices) {
    // A closed stroke and an accent ring their own time; the closed stroke at 300 ends the
    // open voice but not the earlier closed or accent voice.
    EXPECT_EQ(planned({on(0, 40), on(50, 44), on(100, 37), on(300, 39)}),
              (std::vector<MidiAction>{on(0, 40), on(50, 53), on(100, 55), off(300, 55),
                                       on(300, 66), off(550, 53), off(850, 40), off(1150, 66)}));
}

TEST(BodhranVoicePlannerTest, TheNinthQuickStrokeStealsTheCursorSlot) {
    std::vector<MidiAction> actions;
    for (int i = 0; i < 9; ++i) actions.push_back(on(10 * i, 39));
    const std::vector<MidiAction> result = planned(actions);
    // Slot 0's voice (started at 0) ends 15 ms before the ninth stroke at 80.
    EXPECT_NE(std::find(result.begin(), result.end(), off(65, 39)), result.end());
    // The ninth stroke sounds in slot 0 again.
    EXPECT_NE(std::find(result.begin(), result.end(), on(80, 39)), result.end());
    EXPECT_NE(std::find(result.begin(), result.end(), off(930, 39)), result.end());

    // A steal right after the stolen start ends it 1 ms after its start.
    std::vector<MidiAction> packed;
    for (int i = 0; i < 9; ++i) packed.push_back(on(i, 39));
    const std::vector<MidiAction> tight = planned(packed);
    EXPECT_NE(std::find(tight.begin(), tight.end(), off(1, 39)), tight.end());
}

TEST(BodhranVoicePlannerTest, ASlotIsFreeOnly120MillisecondsAfterItsVoiceEnded) {
    // Slot 0 rings open; slots 1 to 7 hold colour strokes (which do not damp) ending at 860
    // to 920. The closed stroke at the end damps the open voice at its own time.
    std::vector<MidiAction> actions{on(0, 36)};
    for (int i = 1; i < 8; ++i) actions.push_back(on(10 * i, 42));
    const auto with = [&](const MidiAction& last) {
        std::vector<MidiAction> all = actions;
        all.push_back(last);
        return planned(all);
    };
    const auto contains = [](const std::vector<MidiAction>& result, const MidiAction& action) {
        return std::find(result.begin(), result.end(), action) != result.end();
    };
    // At 985 slot 1 has rested 125 ms: it is taken, past the busy slot under the cursor.
    const std::vector<MidiAction> rested = with(on(985, 39));
    EXPECT_TRUE(contains(rested, on(985, 48)));
    EXPECT_TRUE(contains(rested, off(985, 36)));
    // At 975 it has rested only 115 ms: every slot is busy and the open voice is stolen.
    const std::vector<MidiAction> busy = with(on(975, 39));
    EXPECT_TRUE(contains(busy, on(975, 39)));
    EXPECT_TRUE(contains(busy, off(960, 36)));
}

TEST(BodhranVoicePlannerTest, EndOfTheTakeCutsAndDrops) {
    EXPECT_EQ(planned({on(900, 36), on(1000, 39), on(1200, 36)}, 1000),
              (std::vector<MidiAction>{on(900, 36), off(1000, 36)}));
}

TEST(BodhranVoicePlannerTest, KeysOutsideTheBanksPassUnfolded) {
    EXPECT_EQ(planned({on(0, 35), on(10, 108)}),
              (std::vector<MidiAction>{on(0, 35), on(10, 108), off(850, 35), off(860, 108)}));
}

TEST(BodhranVoicePlannerTest, OtherChannelsComeBackUnchanged) {
    const std::vector<MidiAction> actions{on(0, 60, 90, 0), on(0, 36), off(10, 60, 0),
                                          on(5, 62, 70, 3), off(400, 62, 3)};
    EXPECT_EQ(planned(actions),
              (std::vector<MidiAction>{on(0, 60, 90, 0), on(0, 36), on(5, 62, 70, 3),
                                       off(10, 60, 0), off(400, 62, 3), off(2200, 36)}));
    // Each bodhrán channel has its own slots.
    const std::vector<int> two{9, 10};
    EXPECT_EQ(BodhranVoicePlanner::apply({on(0, 36, 80, 9), on(0, 36, 80, 10)}, two, 3000),
              (std::vector<MidiAction>{on(0, 36, 80, 9), on(0, 36, 80, 10), off(2200, 36, 9),
                                       off(2200, 36, 10)}));
}

TEST(BodhranVoicePlannerTest, BodhranChannelsAreThoseOfProgramMinusOne) {
    const ChannelProgramMap map({{0, 110}, {9, -1}, {1, 24}, {14, -1}});
    EXPECT_EQ(BodhranVoicePlanner::bodhranChannels(map), (std::vector<int>{9, 14}));
}

TEST(BodhranSampleMapTest, FoldsAndMapsKeys) {
    struct Case {
        int key;
        int folded;
        bool closed;
        int legacy;
    };
    for (const Case& c : std::vector<Case>{{36, 36, false, 35},
                                           {38, 38, false, 35},
                                           {45, 36, false, 35},
                                           {40, 40, true, 47},
                                           {49, 40, true, 47},
                                           {44, 44, false, 37},
                                           {53, 44, false, 37},
                                           {107, 44, false, 37},
                                           {108, 108, false, 35},
                                           {35, 35, false, 35}}) {
        EXPECT_EQ(BodhranSampleMap::foldedKey(c.key), c.folded) << c.key;
        EXPECT_EQ(BodhranSampleMap::isClosedPitch(c.key), c.closed) << c.key;
        EXPECT_EQ(BodhranSampleMap::legacyPitch(c.key), c.legacy) << c.key;
    }
}

TEST(BodhranTimingDelayTest, KeepsActionsAndDuration) {
    const std::vector<MidiAction> actions{on(0, 36), off(20, 36), on(5, 60, 90, 0)};
    const BodhranAudioTimeline timeline =
        BodhranTimingDelay().apply(actions, 4321, ChannelProgramMap({{9, -1}}));
    EXPECT_EQ(timeline, BodhranAudioTimeline(actions, 4321, 0, {}));
    EXPECT_EQ(timeline.actions(), actions);
    EXPECT_EQ(timeline.leadInMilliseconds(), 0);
    EXPECT_TRUE(timeline.performanceEvents().empty());
    EXPECT_NE(timeline,
              BodhranAudioTimeline(
                  actions, 4321, 0,
                  {MidiPerformanceEvent(0, MidiPerformanceEventType::controlChange, 0, 11, 64)}));
}

}  // namespace
}  // namespace reelvane::accompaniment
