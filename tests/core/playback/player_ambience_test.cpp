/*
 * Pins the gain of the ambience levels, the fade of the ambience after the music ends, and the
 * text names of two playback settings.
 */
#include "core/playback/player_ambience.h"

#include <gtest/gtest.h>

#include "core/playback/main_mode.h"

namespace reelvane::playback::player_ambience_tests {
namespace {

TEST(PlayerAmbienceGain, OffIsSilentSmallIsMinusSevenAndLargeMinusFourDecibels) {
    EXPECT_EQ(ambienceGain(PlayerAmbience::off), 0.0);
    // A level of d decibels is the factor 10^(d/20): -7 gives 10^-0.35 = 0.446684 and -4 gives
    // 10^-0.2 = 0.630957.
    EXPECT_NEAR(ambienceGain(PlayerAmbience::small), 0.446684, 1e-6);
    EXPECT_NEAR(ambienceGain(PlayerAmbience::large), 0.630957, 1e-6);
}

struct EndingCase {
    const char* name;
    double musicEnd;
    double takeEnd;
    double position;
    double expected;
};

class AmbienceEndingGainTest : public ::testing::TestWithParam<EndingCase> {};

// The gain is the share of the gap still to come: at 62000 it is (64000 - 62000) / (64000 - 60000)
// = 0.5. With no gap, because the music end is 0 or not before the take end, it stays 1.0 even at
// 69000, past the take end, so the gap is judged before the position.
TEST_P(AmbienceEndingGainTest, FallsLinearlyFromTheEndOfTheMusicToTheEndOfTheTake) {
    const EndingCase& c = GetParam();
    EXPECT_NEAR(ambienceEndingGain(c.musicEnd, c.takeEnd, c.position), c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AmbienceEndingGainTest,
    ::testing::Values(EndingCase{"no_music_end", 0, 64000, 63000, 1.0},
                      EndingCase{"music_end_at_take_end", 64000, 64000, 63000, 1.0},
                      EndingCase{"music_end_after_take_end", 70000, 64000, 69000, 1.0},
                      EndingCase{"before_the_music_ends", 60000, 64000, 59000, 1.0},
                      EndingCase{"half_way_down", 60000, 64000, 62000, 0.5},
                      EndingCase{"at_the_take_end", 60000, 64000, 64000, 0.0},
                      EndingCase{"after_the_take_end", 60000, 64000, 70000, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaybackSettingNames, RoundTripAndRefuseOtherText) {
    for (PlayerAmbience level : {PlayerAmbience::off, PlayerAmbience::small, PlayerAmbience::large})
        EXPECT_EQ(playerAmbienceFromName(name(level)), level);
    EXPECT_EQ(name(PlayerAmbience::large), "large");
    // Names match by exact case, and unknown text gives no value instead of a default level.
    EXPECT_EQ(playerAmbienceFromName("Large"), std::nullopt);
    for (MainMode mode : {MainMode::practice, MainMode::player})
        EXPECT_EQ(mainModeFromName(name(mode)), mode);
    EXPECT_EQ(name(MainMode::player), "player");
    EXPECT_EQ(mainModeFromName(""), std::nullopt);
}

}  // namespace
}  // namespace reelvane::playback::player_ambience_tests
