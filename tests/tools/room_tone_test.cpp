/*
 * Judges the synthesized room tone by measurement: repeatability, loudness, peaks, channel
 * difference and the loop's seam. The samples are interleaved 16-bit stereo, so frame i lies at 2i
 * and 2i + 1. The same tone then goes through the MP3 encoder and the frame reader, and the last
 * test applies that reader to the recording in the built archive, if there is one.
 */
#include "room_tone.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/platform/resource_archive.h"
#include "mp3_file_encoder.h"
#include "reelvane_test_paths.h"

namespace reelvane::tools::room_tone_tests {
namespace {

constexpr int kFrames = 8 * kRoomToneSampleRate;

// Root mean square over both channels together, as a fraction of full scale: a constant 328 gives
// about 0.01, or -40 dB. The vector must not be empty, since its size is the divisor.
double rms(const std::vector<std::int16_t>& samples) {
    double energy = 0.0;
    for (const std::int16_t sample : samples) energy += double(sample) * sample;
    return std::sqrt(energy / static_cast<double>(samples.size())) / 32768.0;
}

TEST(RoomTone, TheSameSeedGivesTheSameSamplesAndAnotherSeedOthers) {
    const auto first = synthesizeRoomTone(kFrames, 7);
    EXPECT_EQ(first.size(), 2u * kFrames);
    EXPECT_EQ(synthesizeRoomTone(kFrames, 7), first);
    EXPECT_NE(synthesizeRoomTone(kFrames, 8), first);
}

TEST(RoomTone, IsQuietWithoutPeaksAndTheTwoChannelsDiffer) {
    const auto samples = synthesizeRoomTone(kFrames, 7);
    // On this scale -40 dB is 0.01 of full scale and -28 dB about 0.04.
    const double level = 20.0 * std::log10(rms(samples));
    EXPECT_GT(level, -40.0);
    EXPECT_LT(level, -28.0);
    // Widened to int before taking the magnitude, because that of -32768 does not fit in 16 bits.
    const auto peak = std::max_element(samples.begin(), samples.end(), [](auto a, auto b) {
        return std::abs(int(a)) < std::abs(int(b));
    });
    EXPECT_LT(std::abs(int(*peak)), 32768 / 4);
    int equal = 0;
    for (int i = 0; i < kFrames; ++i) equal += samples[2 * i] == samples[2 * i + 1];
    // Two copies of one channel would match in every frame; independent noise matches only by
    // chance.
    EXPECT_LT(equal, kFrames / 100);
}

TEST(RoomTone, TheLastFrameRunsOnIntoTheFirstLikeAnyTwoNeighbours) {
    const auto samples = synthesizeRoomTone(kFrames, 7);
    for (int channel = 0; channel < 2; ++channel) {
        double stepEnergy = 0.0;
        for (int i = 1; i < kFrames; ++i) {
            const double step = samples[2 * i + channel] - samples[2 * (i - 1) + channel];
            stepEnergy += step * step;
        }
        // The root mean square step between neighbouring frames of this channel; kFrames frames
        // have kFrames - 1 steps.
        const double typicalStep = std::sqrt(stepEnergy / (kFrames - 1));
        // The step a looping player makes from the last frame back to the first; a click there
        // would stand far above the typical step.
        const double seam = std::abs(samples[channel] - samples[2 * (kFrames - 1) + channel]);
        EXPECT_LT(seam, 4.0 * typicalStep) << "channel " << channel;
    }
}

TEST(Mp3FileEncoder, WritesTheSameWholeStreamOfFramesForTheSameSamples) {
    const auto samples = synthesizeRoomTone(5 * kRoomToneSampleRate, 3);
    const QByteArray mp3 = encodeMp3(samples, kRoomToneSampleRate, 128);
    EXPECT_EQ(encodeMp3(samples, kRoomToneSampleRate, 128), mp3);
    const Mp3Frames frames = readMp3Frames(mp3);
    EXPECT_TRUE(frames.complete);
    EXPECT_EQ(frames.sampleRate, kRoomToneSampleRate);
    EXPECT_GE(frames.audioSeconds(), 5.0);
    // MP3 holds whole frames, so the stream may run slightly past the five seconds but never short
    // of them.
    EXPECT_LT(frames.audioSeconds(), 5.1);
    // The information frame names the encoder and carries the exact length.
    EXPECT_TRUE(mp3.left(400).contains("Info"));
    // Cutting ten bytes leaves the last frame short, which the reader must report.
    EXPECT_FALSE(readMp3Frames(mp3.left(mp3.size() - 10)).complete);
}

TEST(BuiltAmbienceRecording, TheArchiveCarriesALoopOfAboutThirtySeconds) {
    if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE))) GTEST_SKIP() << "no archive";
    platform::ResourceArchive archive(QStringLiteral(REELVANE_BUILT_ARCHIVE));
    const std::optional<QByteArray> recording = archive.read(QStringLiteral("assets/audio/bg.mp3"));
    ASSERT_TRUE(recording.has_value());
    const Mp3Frames frames = readMp3Frames(*recording);
    EXPECT_TRUE(frames.complete);
    EXPECT_EQ(frames.sampleRate, 44100);
    EXPECT_GT(frames.audioSeconds(), 29.9);
    EXPECT_LT(frames.audioSeconds(), 30.2);
}

}  // namespace
}  // namespace reelvane::tools::room_tone_tests
