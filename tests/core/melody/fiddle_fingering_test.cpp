/*
 * Runs isPlayable over a table of chords and compares each answer with the expected flag. Pitches
 * are MIDI numbers, and the row names place the open strings at 55, 62, 69 and 76.
 */
#include "core/melody/fiddle_fingering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelvane::melody {
namespace {

struct FingeringCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits or underscores.
    std::string name;
    std::vector<int> pitches;
    bool playable;
};

class FiddleFingeringTest : public testing::TestWithParam<FingeringCase> {};

TEST_P(FiddleFingeringTest, IsPlayable) {
    EXPECT_EQ(FiddleFingering::isPlayable(GetParam().pitches), GetParam().playable);
}

// It helps to read a stopped note as semitones above its string: {57, 66} lies 2 and 4 above 55
// and 62 and passes, while {57, 63} lies 2 and 1 and fails.
INSTANTIATE_TEST_SUITE_P(
    Pitches, FiddleFingeringTest,
    testing::Values(FingeringCase{"OpenGAndOpenEAreNotNeighbours", {55, 76}, false},
                    FingeringCase{"OpenDAndOpenA", {62, 69}, true},
                    FingeringCase{"OrderDoesNotMatter", {69, 62}, true},
                    FingeringCase{"StoppedBesideOpenString", {66, 69}, true},
                    FingeringCase{"TwoStoppedInAShape", {57, 66}, true},
                    FingeringCase{"OneFingerAcrossTwoStrings", {64, 71}, true},
                    FingeringCase{"CrossedFingersOnNeighbours", {57, 63}, false},
                    FingeringCase{"BeyondTheHandOnTheNextString", {57, 76}, false},
                    FingeringCase{"OneStoppedTwoOpen", {57, 62, 69}, true},
                    FingeringCase{"TwoStoppedOneOpen", {62, 66, 69}, true},
                    FingeringCase{"ThreeStoppedWithoutOpenString", {64, 71, 78}, false},
                    FingeringCase{"BelowTheLowestString", {50, 62}, false},
                    FingeringCase{"DuplicatesCountOnce", {62, 62, 69}, true},
                    FingeringCase{"OnePitch", {62}, false},
                    FingeringCase{"FourPitches", {55, 62, 69, 76}, false}),
    [](const testing::TestParamInfo<FingeringCase>& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::melody
