/*
 * Checks the short dip in breath that marks a tongued note. An attack, built from start, length
 * and channel, gives a scale factor for any time, and softenWhistleTongue multiplies the breath by
 * it and adds points that draw the dip. The added points follow the given events instead of being
 * merged by time, so the result need not be in time order.
 */
#include "core/melody/whistle_tongue_envelope.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::melody {
namespace {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using Events = std::vector<MidiPerformanceEvent>;

MidiPerformanceEvent breath(std::int64_t time, int value, int channel = 0) {
    return {time, MidiPerformanceEventType::controlChange, channel, 11, value};
}

TEST(WhistleTongueAttackTest, WindowIsAThirdOfTheNoteWithinOneTo45Milliseconds) {
    // The third is rounded down: 134 gives 44 and 62 gives 20. The lower limit of 1 keeps the
    // window from vanishing for lengths 0 and 2.
    for (const auto& [length, window] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {200, 45}, {135, 45}, {134, 44}, {60, 20}, {62, 20}, {2, 1}, {0, 1}}) {
        EXPECT_EQ(WhistleTongueAttack(0, length, 0).windowMilliseconds(), window) << length;
    }
}

TEST(WhistleTongueAttackTest, DipsToTwoThirdsThenRecoversLinearly) {
    const WhistleTongueAttack attack(1000, 60, 0);  // window 20, held until 13.33
    EXPECT_EQ(attack.scaleAt(999), 1.0);
    EXPECT_NEAR(attack.scaleAt(1000), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(attack.scaleAt(1013), 2.0 / 3.0, 1e-12);
    // The recovery runs from 13.33 to 20, so 16.67 is halfway: 2/3 + 1/6 = 5/6.
    EXPECT_NEAR(attack.scaleAt(1000 + 40.0 / 3.0 + 10.0 / 3.0), 5.0 / 6.0, 1e-12);
    EXPECT_NEAR(attack.scaleAt(1019.99), 1.0, 1e-3);
    EXPECT_EQ(attack.scaleAt(1020), 1.0);
}

TEST(SoftenWhistleTongueTest, WithoutAttacksTheEventsComeBackAsGiven) {
    const Events events{breath(0, 100), breath(5, 90)};
    EXPECT_EQ(softenWhistleTongue(events, {}), events);
}

TEST(SoftenWhistleTongueTest, DrawsTheDipOnAChannelWithoutBreath) {
    const Events other{{1000, MidiPerformanceEventType::pitchBend, 0, 0, 9000}};
    const Events result = softenWhistleTongue(other, {WhistleTongueAttack(1000, 60, 0)});
    // Without any breath the dip is drawn from 106: 106 * 2/3 rounds to 71, at 17 ms the scale is
    // 0.85 and gives 90, and the end restores 106.
    EXPECT_EQ(result, (Events{other[0], breath(1000, 71), breath(1007, 71), breath(1013, 71),
                              breath(1017, 90), breath(1020, 106)}));
}

TEST(SoftenWhistleTongueTest, ScalesTheBreathInForceOnItsOwnChannel) {
    const Events events{breath(990, 120), breath(1005, 100), breath(1005, 60, 1),
                        breath(1030, 120)};
    const Events result = softenWhistleTongue(events, {WhistleTongueAttack(1000, 60, 0)});
    // The point at 1000 scales the 120 set at 990 to 80. From 1005 on, 100 is in force, giving 67,
    // 67, 85 and finally 100. Channel 1 keeps its 60.
    EXPECT_EQ(result, (Events{breath(990, 120), breath(1005, 67), breath(1005, 60, 1),
                              breath(1030, 120), breath(1000, 80), breath(1007, 67),
                              breath(1013, 67), breath(1017, 85), breath(1020, 100)}));
}

TEST(SoftenWhistleTongueTest, OnlyTheLatestOverlappingAttackApplies) {
    // The first attack (window 45) would still be recovering at 52 (0.93); the second
    // (window 20, from 30) has ended there, so the breath is untouched.
    const Events events{breath(0, 100), breath(40, 100), breath(52, 100)};
    const Events result = softenWhistleTongue(
        events, {WhistleTongueAttack(10, 180, 0), WhistleTongueAttack(30, 60, 0)});
    ASSERT_GE(result.size(), 3U);
    EXPECT_EQ(result[0], breath(0, 100));
    // 40 is 10 ms into the second attack, still in its held part, so 100 becomes 67.
    EXPECT_EQ(result[1], breath(40, 67));
    EXPECT_EQ(result[2], breath(52, 100));
}

TEST(SoftenWhistleTongueTest, ValuesNeverDropBelowOne) {
    const Events result =
        softenWhistleTongue({breath(0, 0), breath(100, 0)}, {WhistleTongueAttack(0, 60, 0)});
    // Two given events and five drawn points. Even the breath at 100, long after the 20 ms window,
    // is raised from 0 to 1.
    ASSERT_EQ(result.size(), 7U);
    for (const auto& e : result) EXPECT_EQ(e.value(), 1);
}

}  // namespace
}  // namespace reelvane::melody
