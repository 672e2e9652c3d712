// The transport heard through the real host plug-in: a start reaches its first note on time, a
// take plays to its one completed end, a user stop fades to silence before the gain returns,
// and a practice count-in clicks on its plan before the music comes in on the next bar. Every
// step is 20 ms of fake time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/playback/audio_playback_controller.h"
#include "core/playback/practice_count_in.h"
#include "integration/controller_sound_stage.h"

namespace reelvane::playback::transport_sound_tests {
namespace {

using testing::soundFrameAt;

constexpr int kStepLimit = 15000;  // five minutes of fake time

class PlaybackTransportSoundTest : public ::testing::Test, protected testing::ControllerSoundStage {
protected:
    void SetUp() override {
        if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
    }

    /// Steps until `done` holds after a step's events (before its frames, which will be the
    /// next rendered); false at the limit.
    template <class Done>
    bool stepUntil(Done done, int limit = kStepLimit) {
        for (int i = 0; i < limit; ++i) {
            testing::DrainEvents();
            if (done()) return true;
            if (outputs.callback != nullptr) render();
            time.advanceBy(std::chrono::milliseconds(20));
        }
        return false;
    }

    /// Steps for `milliseconds` of fake time.
    void stepFor(std::int64_t milliseconds) {
        for (std::int64_t at = 0; at < milliseconds; at += 20) step();
    }

    /// The first frame from `from` louder than 1e-3; none in what is rendered.
    std::optional<std::size_t> firstSoundFrom(std::size_t from) const {
        for (std::size_t i = from; i < output.size(); ++i)
            if (output[i] > 1e-3f) return i;
        return std::nullopt;
    }

    /// The first frame in [from, to), in 1 ms steps, where a new sound comes in: its next 5 ms
    /// louder than 1e-3 and three times the 20 ms before it.
    std::optional<std::size_t> onsetBetween(std::size_t from, std::size_t to) const {
        const std::size_t ahead = soundFrameAt(5);
        const std::size_t before = soundFrameAt(20);
        for (std::size_t i = from; i < to && i + ahead <= output.size(); i += soundFrameAt(1)) {
            const float coming = peak(i, i + ahead);
            if (coming > 1e-3f && coming > 3.0f * peak(i > before ? i - before : 0, i)) return i;
        }
        return std::nullopt;
    }

    /// A new sound within 25 ms of `expected`.
    std::optional<std::size_t> onsetNear(std::size_t expected) const {
        const std::size_t reach = soundFrameAt(25);
        return onsetBetween(expected > reach ? expected - reach : 0, expected + reach + 1);
    }

    std::int64_t firstNoteOn() const {
        for (const arrangement::MidiAction& action : controller.take().actions)
            if (action.isOn()) return action.timeMilliseconds();
        return -1;
    }

    bool playing() const { return controller.status() == PlaybackStatus::playing; }
    bool idle() const { return controller.status() == PlaybackStatus::idle; }
};

/// Milliseconds between two frames, for messages.
double millisecondsBetween(std::size_t from, std::size_t to) {
    return (static_cast<double>(to) - static_cast<double>(from)) * 1000.0 / 44100.0;
}

TEST_F(PlaybackTransportSoundTest, AStartSoundsItsFirstNoteOnTimeAndEndsItselfOnce) {
    controller.playSet(testing::pianoReelSet());
    ASSERT_TRUE(stepUntil([this] { return playing(); })) << "the start reached playing";
    const std::size_t playingFrame = output.size();
    const std::int64_t noteOn = firstNoteOn();
    ASSERT_GE(noteOn, 0);
    stepFor(noteOn + 200);

    const std::optional<std::size_t> heard = firstSoundFrom(playingFrame);
    ASSERT_TRUE(heard) << "no sound within 200 ms of the first note-on at " << noteOn << " ms";
    EXPECT_GE(*heard, playingFrame + soundFrameAt(noteOn))
        << "sound " << millisecondsBetween(playingFrame, *heard)
        << " ms after playing, before the first note-on at " << noteOn << " ms";
    EXPECT_LE(*heard, playingFrame + soundFrameAt(noteOn + 25))
        << "the first note-on at " << noteOn << " ms sounds at "
        << millisecondsBetween(playingFrame, *heard) << " ms";

    const std::int64_t stopAt = controller.stopAtMilliseconds();
    ASSERT_TRUE(stepUntil([this] { return idle(); })) << "the take ended by itself";
    EXPECT_EQ(controller.endReason(), PlaybackEndReason::completed);
    EXPECT_EQ(controller.completedPlays(), 1);
    EXPECT_EQ(controller.positionMilliseconds(), stopAt);
    EXPECT_EQ(controller.take().segments.size(), 2u) << "a completed end keeps the segments";
    const std::size_t endFrame = output.size();
    EXPECT_GT(peak(endFrame - soundFrameAt(2000), endFrame), 1e-3f) << "the take played on";

    // The released notes die away and nothing plays again.
    stepFor(4000);
    EXPECT_LT(peak(output.size() - soundFrameAt(1000), output.size()), 1e-4f);
    EXPECT_EQ(controller.completedPlays(), 1);
    EXPECT_EQ(controller.status(), PlaybackStatus::idle);
}

TEST_F(PlaybackTransportSoundTest, AUserStopIsSilentBeforeTheGainReturnsAndStartsNoNote) {
    controller.playSet(testing::pianoReelSet());
    ASSERT_TRUE(stepUntil([this] { return playing(); }));
    stepFor(3000);
    ASSERT_GT(peak(output.size() - soundFrameAt(500), output.size()), 1e-3f) << "mid-take";

    const QFuture<void> stopping = controller.stop().future();
    const host::TransportGain& gain = hostPlugin->mixer().transportGain;
    bool faded = false;
    ASSERT_TRUE(stepUntil(
        [&] {
            faded = faded || gain.target == 0.0;
            return faded && gain.target == 1.0;
        },
        50))
        << "the stop faded the transport out and brought the gain back";
    const std::size_t restoredFrame = output.size();
    EXPECT_LT(peak(restoredFrame - soundFrameAt(2), restoredFrame), 1e-4f)
        << "silent when the gain returns";

    ASSERT_TRUE(stopping.isFinished());
    EXPECT_EQ(controller.status(), PlaybackStatus::idle);
    EXPECT_EQ(controller.endReason(), PlaybackEndReason::userStopped);

    // What comes back with the gain is the effects' tail, dying away; no note starts.
    stepFor(1500);
    EXPECT_EQ(fluid_synth_get_active_voice_count(hostPlugin->synth()), 0);
    const std::optional<std::size_t> late =
        onsetBetween(restoredFrame + soundFrameAt(25), output.size());
    EXPECT_FALSE(late) << "a sound starts " << millisecondsBetween(restoredFrame, late.value_or(0))
                       << " ms after the gain returned";
}

TEST_F(PlaybackTransportSoundTest, APracticeCountInClicksOnItsPlanThenTheMusicComesIn) {
    controller.playPracticeSet(testing::pianoReelSet(), std::nullopt, 1);
    ASSERT_TRUE(stepUntil([this] { return controller.isCountingIn(); }));
    const std::size_t countInFrame = output.size();
    ASSERT_TRUE(stepUntil([this] { return playing(); }));
    stepFor(1000);

    const std::shared_ptr<const set_builder::TradSet> set = controller.take().currentSet;
    ASSERT_TRUE(set && controller.take().tempoMap && !controller.take().tempoMap->spans().empty());
    const PracticeCountInPlan plan =
        PracticeCountInPlan::fromTempoMap(controller.take().tempoMap, 1, set->countInPulsesPerBar(),
                                          controller.take().tempoMap->spans().front().pulseBpm());
    ASSERT_FALSE(plan.pulses().empty());
    const std::optional<std::size_t> first = onsetBetween(countInFrame, output.size());
    ASSERT_TRUE(first) << "the count-in sounds";

    const auto frameOfMicroseconds = [&](std::int64_t microseconds) {
        return *first + soundFrameAt((microseconds + 500) / 1000);
    };
    for (const CountInPulse& pulse : plan.pulses()) {
        const std::size_t expected = frameOfMicroseconds(pulse.offsetMicroseconds);
        const std::optional<std::size_t> onset = onsetNear(expected);
        EXPECT_TRUE(onset) << "no click within 25 ms of " << pulse.offsetMicroseconds << " us";
    }

    // The take's first quarter comes after its lead-in, which elapses inside the count-in.
    const std::int64_t music = firstNoteOn() - controller.leadInMilliseconds();
    ASSERT_GE(music, 0);
    const std::size_t expected = frameOfMicroseconds(plan.totalMicroseconds() + music * 1000);
    const std::optional<std::size_t> onset = onsetNear(expected);
    EXPECT_TRUE(onset) << "the music does not come in within 25 ms of the count-in's total, "
                       << plan.totalMicroseconds() << " us";
}

}  // namespace
}  // namespace reelvane::playback::transport_sound_tests
