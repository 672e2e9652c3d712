/*
 * Pins the numbers and stored names that the audio output settings turn into. A device description
 * resolves to a profile, and a profile combined with a reverb strength and an optional room gives
 * the applied reverb, width and filter values. Two further functions work on single instruments:
 * one narrows a pan position by the stereo width, the other looks up a gain in decibels. The tests
 * are plain value tables and share no state.
 */
#include "core/playback/audio_output_profile.h"

#include <gtest/gtest.h>

namespace reelvane::playback {
namespace {

TEST(AudioOutputProfile, ForProfile) {
    const auto large = AppliedAudioOutputProfile::forProfile(
        AudioOutputProfile::proSpeaker, ReverbStrength::large, ReverbRoom::largeHall, false);
    EXPECT_DOUBLE_EQ(large.reverbRoomSize, 0.55);
    EXPECT_DOUBLE_EQ(large.reverbLevel, 0.3);
    EXPECT_DOUBLE_EQ(large.stereoWidth, 1.0);
    EXPECT_FALSE(large.compressorEnabled);

    const auto mobile = AppliedAudioOutputProfile::forProfile(AudioOutputProfile::mobileSpeakerSafe,
                                                              ReverbStrength::small);
    EXPECT_DOUBLE_EQ(mobile.reverbLevel, 0.05);
    EXPECT_DOUBLE_EQ(mobile.reverbRoomSize, 0.325);
    EXPECT_DOUBLE_EQ(mobile.stereoWidth, 0.7);
    EXPECT_TRUE(mobile.compressorEnabled);
    EXPECT_TRUE(mobile.lowCutEnabled);

    // What the controller starts with, and what it applies with no device description.
    const auto start = AppliedAudioOutputProfile::forProfile(AudioOutputProfile::proSpeaker,
                                                             ReverbStrength::medium);
    // With the last argument left at its default the level is 0.1; passing false for the same
    // profile and strength gives 0.2, as the next check shows.
    EXPECT_DOUBLE_EQ(start.reverbLevel, 0.1);
    EXPECT_DOUBLE_EQ(
        AppliedAudioOutputProfile::forProfile(AudioOutputProfile::proSpeaker,
                                              ReverbStrength::medium, std::nullopt, false)
            .reverbLevel,
        0.2);
    EXPECT_DOUBLE_EQ(AppliedAudioOutputProfile::forProfile(
                         AudioOutputProfile::headphones, ReverbStrength::small, ReverbRoom::bedroom)
                         .reverbRoomSize,
                     0.1);
}

TEST(AudioOutputProfile, ResolvesTheDeviceDescription) {
    struct Case {
        const char16_t* device;
        const char16_t* kind;
        AudioOutputProfile profile;
    };
    // For bluetooth and headphones the kind decides and the device text x plays no part. For
    // builtInSpeaker the device text matters: iPhone17,2 and iPhone15,2 give different profiles.
    // The trailing space in the last row is part of the input.
    const Case cases[] = {
        {u"unknown", u"unknown", AudioOutputProfile::proSpeaker},
        {u"x", u"bluetooth", AudioOutputProfile::bluetooth},
        {u"x", u"headphones", AudioOutputProfile::headphones},
        {u"iPhone17,2", u"builtInSpeaker", AudioOutputProfile::proSpeaker},
        {u"iPhone15,2", u"builtInSpeaker", AudioOutputProfile::mobileSpeakerSafe},
        {u"iPhone18,2 ", u"builtInSpeaker", AudioOutputProfile::mobileSpeakerSafe},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveAudioOutputProfile(c.device, c.kind), c.profile)
            << QString::fromUtf16(c.device).toStdString();
}

TEST(AudioOutputProfile, StoredNames) {
    EXPECT_EQ(audioOutputProfileName(AudioOutputProfile::autoDetect), "auto");
    EXPECT_EQ(audioOutputProfileName(AudioOutputProfile::mobileSpeakerSafe), "mobileSpeakerSafe");
    EXPECT_EQ(reverbStrengthFromStorage(reverbStrengthName(ReverbStrength::large)),
              ReverbStrength::large);
    // Stored names are matched with their case, so the capital L makes this unrecognised and it
    // falls back to medium.
    EXPECT_EQ(reverbStrengthFromStorage(u"Large"), ReverbStrength::medium);
    EXPECT_EQ(reverbRoomFromStorage(reverbRoomName(ReverbRoom::largeHall)), ReverbRoom::largeHall);
    EXPECT_EQ(reverbRoomFromStorage(u""), ReverbRoom::hall);
}

TEST(AudioOutputProfile, PanWithStereoWidth) {
    // Each row is pan, width in percent, expected pan. The distance from the centre, 64, is
    // scaled: 127 at 70 percent is 64 + 63 * 0.7 = 108.1, so 108. Halves round up, 64.5 to 65 and
    // 63.5 to 64. The last two rows show out-of-range input ending at 127 and 0.
    const int cases[][3] = {{127, 70, 108}, {20, 0, 64},  {65, 50, 65},    {36, 100, 36},
                            {0, 50, 32},    {63, 50, 64}, {200, 100, 127}, {-9, 150, 0}};
    for (const auto& [pan, widthPercent, expected] : cases)
        EXPECT_EQ(panWithStereoWidth(pan, widthPercent / 100.0), expected)
            << pan << " " << widthPercent;
}

TEST(AudioOutputProfile, InstrumentOutputGain) {
    // Each row is program, bank, expected decibels. The last row shows that a negative program
    // gets no gain instead of failing.
    const int cases[][3] = {{411, 33, 4}, {110, 25, 1}, {410, 39, 4}, {412, 40, 1}, {378, 3, 3},
                            {78, 0, 3},   {126, 1, 1},  {24, 0, 1},   {0, 0, 0},    {-1, 128, 0}};
    for (const auto& [program, bank, gain] : cases)
        EXPECT_EQ(instrumentOutputGainDb(program, bank), gain) << program << ":" << bank;
}

}  // namespace
}  // namespace reelvane::playback
