/*
 * Checks two lookups that tell how many milliseconds early a note has to be started, one for
 * fiddle and one for accordion. Both interpolate between measured lengths and limit the advance to
 * a share of the note's length, so a very short note is not moved by more than it lasts. The cases
 * sit between anchors, on layer limits and beyond the ends of the tables.
 */
#include "core/performance/accordion_attack_calibration.h"
#include "core/performance/fiddle_attack_calibration.h"

#include <gtest/gtest.h>

namespace reelvane::performance {
namespace {

struct FiddleCase {
    const char* name;
    bool connected;
    int pitch;
    bool bank25;
    int velocity;
    double length;
    double expected;
};

TEST(FiddleAttackCalibration, InterpolatesTheLayerRowBetweenLengthAnchors) {
    // At 150 ms a note is 40/90 of the way from the 110 ms anchor to the 200 ms one, so its
    // advance goes 40/90 of the way from 4 to 24, to about 12.9.
    const FiddleCase cases[] = {
        // Row 60 plays like the measured row 59.
        {"fresh, between 110 and 200 ms", false, 60, false, 80, 150, 4 + 20 * 40.0 / 90.0},
        {"fresh, between 60 and 110 ms", false, 50, false, 70, 85, 32},
        {"connected, between 60 and 110 ms", true, 50, false, 70, 85, 44},
        // Row 69 plays like the measured row 68; the 0.65 cap (26) does not bite.
        {"short note at layer 1", false, 69, false, 50, 40, 24},
        {"the cap bites", false, 45, false, 80, 30, 0.65 * 30},
        {"velocity 41 is layer 0", false, 57, false, 41, 60, 16},
        {"velocity 42 is layer 1", false, 57, false, 42, 60, 24},
        {"velocity 54 is layer 1 in general", false, 68, false, 54, 200, 40},
        {"velocity 54 is layer 2 on bank 25", false, 68, true, 54, 200, 42},
        {"pitch 40 reads row 45", false, 40, false, 80, 110, 38},
        {"pitch 100 reads row 96, which plays like 86", false, 100, false, 80, 500, 30},
        {"connected row 96 plays like 85", true, 96, false, 80, 60, 38},
    };
    for (const FiddleCase& c : cases)
        EXPECT_NEAR(FiddleAttackCalibration::advanceMilliseconds(c.connected, c.pitch, c.bank25,
                                                                 c.velocity, c.length),
                    c.expected, 0.005)
            << c.name;
}

TEST(AccordionAttackCalibration, InterpolatesCapsAndRounds) {
    struct Case {
        int length;
        int pitch;
        int expected;
    };
    // The cap is 0.9 of the length: 9 for 10 ms and 36 for 40 ms. The result is rounded to a whole
    // millisecond, so 31.33 becomes 31.
    const Case cases[] = {
        {100, 60, 62},  {20, 60, 4},    {35, 60, 4},  {125, 71, 75},
        {240, 55, 100}, {300, 55, 100},  // past the last anchor: the 240 ms value, uncapped
        {60, 40, 2},    {30, 45, 2},    {40, 66, 31},  // 28 + 10 / 3; the cap 36 does not bite
        {10, 62, 9},                                   // 24, capped at 9
        {50, 20, 2},    {50, 120, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccordionAttackCalibration::advanceMilliseconds(c.length, c.pitch), c.expected)
            << c.length << " ms, pitch " << c.pitch;
}

}  // namespace
}  // namespace reelvane::performance
