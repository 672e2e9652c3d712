// A sound server that goes away during a take and comes back, heard through the real host
// plug-in: the next play opens only the output again, over the synthesizer that kept its
// SoundFont, and its first note sounds on time.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "core/playback/audio_playback_controller.h"
#include "integration/controller_sound_stage.h"

namespace reelvane::playback::output_reopening_tests {
namespace {

using testing::soundFrameAt;

constexpr int kStepLimit = 3000;  // a minute of fake time

class OutputReopeningSoundTest : public ::testing::Test, protected testing::ControllerSoundStage {
protected:
    void SetUp() override {
        if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
    }

    template <class Done>
    bool stepUntil(Done done) {
        for (int i = 0; i < kStepLimit; ++i) {
            testing::DrainEvents();
            if (done()) return true;
            if (outputs.callback != nullptr) render();
            time.advanceBy(std::chrono::milliseconds(20));
        }
        return false;
    }

    void stepFor(std::int64_t milliseconds) {
        for (std::int64_t at = 0; at < milliseconds; at += 20) step();
    }

    std::optional<std::size_t> firstSoundFrom(std::size_t from) const {
        for (std::size_t i = from; i < output.size(); ++i)
            if (output[i] > 1e-3f) return i;
        return std::nullopt;
    }

    std::int64_t firstNoteOn() const {
        for (const arrangement::MidiAction& action : controller.take().actions)
            if (action.isOn()) return action.timeMilliseconds();
        return -1;
    }

    bool playing() const { return controller.status() == PlaybackStatus::playing; }

    /// Plays the set until it is heard; the frame its first note sounds at, none if unheard.
    std::optional<std::size_t> playUntilHeard() {
        controller.playSet(testing::pianoReelSet());
        if (!stepUntil([this] { return playing(); })) return std::nullopt;
        const std::size_t playingFrame = output.size();
        const std::int64_t noteOn = firstNoteOn();
        if (noteOn < 0) return std::nullopt;
        stepFor(noteOn + 200);
        const std::optional<std::size_t> heard = firstSoundFrom(playingFrame);
        EXPECT_TRUE(heard) << "no sound within 200 ms of the first note-on at " << noteOn;
        if (heard) {
            EXPECT_LE(*heard, playingFrame + soundFrameAt(noteOn + 25))
                << "the first note sounds late";
        }
        return heard;
    }
};

TEST_F(OutputReopeningSoundTest, ALostOutputOpensAgainOverTheSynthesizerThatKeptItsSoundFont) {
    ASSERT_TRUE(playUntilHeard()) << "the first take sounded";
    fluid_synth_t* const synthesizer = hostPlugin->synth();
    const std::int64_t staged = bridge.stagingCounter();
    const int opened = outputs.opened;

    // The sound server goes away while the take plays.
    ASSERT_TRUE(outputs.failureHandler);
    outputs.failureHandler();
    ASSERT_TRUE(stepUntil([this] { return controller.status() == PlaybackStatus::error; }))
        << "the take ended with the output's failure";
    EXPECT_EQ(outputs.open, 0) << "the lost output was closed";
    EXPECT_EQ(hostPlugin->synth(), synthesizer) << "the synthesizer stayed";
    EXPECT_TRUE(bridge.isInitialized());
    EXPECT_TRUE(bridge.liveOutputError());

    // It is back: the next play opens the output, and only that.
    outputs.callback = nullptr;
    ASSERT_TRUE(playUntilHeard()) << "the take after the failure sounded";
    EXPECT_EQ(outputs.opened, opened + 1);
    EXPECT_EQ(outputs.open, 1);
    EXPECT_EQ(hostPlugin->synth(), synthesizer) << "no new synthesizer";
    EXPECT_EQ(bridge.stagingCounter(), staged) << "the SoundFont was not loaded again";
    EXPECT_EQ(controller.loadedSoundfontName(), QStringLiteral("reelvane.sf2"));
    EXPECT_FALSE(bridge.liveOutputError());
}

// A server still away when the next play comes: the take tells the output's error, the
// synthesizer and its SoundFont stay, and the play after the server's return sounds.
TEST_F(OutputReopeningSoundTest, AServerStillAwayIsToldAndThePlayAfterItsReturnSounds) {
    ASSERT_TRUE(playUntilHeard());
    fluid_synth_t* const synthesizer = hostPlugin->synth();
    const std::int64_t staged = bridge.stagingCounter();
    outputs.failureHandler();
    ASSERT_TRUE(stepUntil([this] { return controller.status() == PlaybackStatus::error; }));

    outputs.callback = nullptr;
    outputs.fail = true;
    controller.playSet(testing::pianoReelSet());
    ASSERT_TRUE(stepUntil([this] { return controller.status() == PlaybackStatus::error; }))
        << "the play without a server failed";
    EXPECT_EQ(outputs.open, 0);
    EXPECT_EQ(hostPlugin->synth(), synthesizer);

    outputs.fail = false;
    ASSERT_TRUE(playUntilHeard()) << "the play after the server's return sounded";
    EXPECT_EQ(hostPlugin->synth(), synthesizer);
    EXPECT_EQ(bridge.stagingCounter(), staged);
}

}  // namespace
}  // namespace reelvane::playback::output_reopening_tests
