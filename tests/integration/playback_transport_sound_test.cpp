// The transport heard through the real host plug-in: a start reaches its first note on time, a
// take plays to its one completed end, a pause, stop or seek falls silent and stays so until
// the next note, and a practice count-in clicks on its plan before the music comes in on the next bar. Every
// step is 20 ms of fake time followed by the 882 frames it covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/playback/audio_playback_controller.h"
#include "core/playback/practice_count_in.h"
#include "integration/controller_sound_stage.h"

namespace reelvane::playback::transport_sound_tests {
namespace {

using testing::kSoundStepFrames;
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

// A pause, a stop and a seek during the music, with the output rendering at the pace of the
// clock and with one that falls behind while the transport stops (as a busy machine's does: the
// calls that fade, stop and restore then reach the host before the fade has been rendered). From
// the end of the fade, which lasts 25 ms, nothing is heard above -40 dB against the music until
// the next note is played: no burst and no effects' tail coming back with the gain.
struct TransportStopCase {
    const char* name;
    enum Action { pause, stop, seek } action;
    /// Frames the output renders per 20 ms step until the transport has stopped.
    int framesPerStep;
};

class TransportStopSoundTest : public PlaybackTransportSoundTest,
                               public ::testing::WithParamInterface<TransportStopCase> {
protected:
    /// The id of the latest voice FluidSynth started (ids only grow), 0 with none sounding.
    unsigned newestVoice() const {
        fluid_voice_t* voices[256] = {};
        fluid_synth_get_voicelist(hostPlugin->synth(), voices, 256, -1);
        unsigned newest = 0;
        for (fluid_voice_t* voice : voices)
            if (voice != nullptr) newest = std::max(newest, fluid_voice_get_id(voice));
        return newest;
    }

    /// One step that renders `frames` frames; once `before` (the newest voice when the fade
    /// started) is known, notes in `nextNote` the first frame a newer voice may be heard from.
    void stepWatchingNotes(int frames, std::optional<unsigned> before,
                           std::optional<std::size_t>& nextNote) {
        testing::DrainEvents();
        if (before && !nextNote && newestVoice() > *before) nextNote = output.size();
        const std::size_t start = output.size();
        renderFrames(frames);
        if (before && !nextNote && newestVoice() > *before) nextNote = start;
        time.advanceBy(std::chrono::milliseconds(20));
    }

    void renderFrames(int frames) {
        std::vector<float> left(static_cast<std::size_t>(frames), 0.0f);
        std::vector<float> right(static_cast<std::size_t>(frames), 0.0f);
        float* out[2] = {left.data(), right.data()};
        ASSERT_EQ(outputs.callback(outputs.data, frames, 0, nullptr, 2, out), 0);
        for (int i = 0; i < frames; ++i)
            output.push_back(std::max(std::abs(left[static_cast<std::size_t>(i)]),
                                      std::abs(right[static_cast<std::size_t>(i)])));
    }
};

TEST_P(TransportStopSoundTest, FallsSilentWithinItsFadeAndStaysSoUntilTheNextNote) {
    const TransportStopCase& c = GetParam();
    controller.playSet(testing::pianoReelSet());
    ASSERT_TRUE(stepUntil([this] { return playing(); }));
    stepFor(3000);
    const float music = peak(output.size() - soundFrameAt(500), output.size());
    ASSERT_GT(music, 1e-2f) << "mid-take";

    QFuture<void> action = c.action == TransportStopCase::pause  ? controller.pause().future()
                           : c.action == TransportStopCase::stop ? controller.stop().future()
                                                                 : controller.seek(0.5).future();
    // The fade starts with the first block rendered after the host took it.
    // During the fade the take's queue is closed: a voice newer than the last one then is the
    // next note.
    std::optional<std::size_t> fadeFrame;
    std::optional<unsigned> before;
    std::optional<std::size_t> nextNote;
    for (int i = 0; i < 100 && !action.isFinished(); ++i) {
        testing::DrainEvents();
        if (!fadeFrame && hostPlugin->mixer().transportGain.target == 0.0) {
            fadeFrame = output.size();
            before = newestVoice();
        }
        stepWatchingNotes(c.framesPerStep, before, nextNote);
    }
    ASSERT_TRUE(action.isFinished());
    ASSERT_TRUE(fadeFrame) << "the transport never faded";
    if (c.action == TransportStopCase::pause) {
        // Paused for long enough that a tail would still ring, then ▶.
        for (int i = 0; i < 20; ++i) stepWatchingNotes(kSoundStepFrames, before, nextNote);
        ASSERT_FALSE(nextNote) << "a note sounded while paused";
        controller.resume();
    }
    for (int i = 0; i < 75 && !nextNote; ++i)
        stepWatchingNotes(kSoundStepFrames, before, nextNote);
    if (c.action == TransportStopCase::stop) {
        EXPECT_FALSE(nextNote) << "a note started after the stop";
    } else {
        ASSERT_TRUE(nextNote) << "the music did not go on";
    }
    // A seek's new notes may come before a late output has rendered the whole fade: what is
    // left of the old sound is then cut at once, and there is no silence to hear.
    const std::size_t quietFrom = *fadeFrame + 1103;
    const std::size_t quietTo = std::max(quietFrom, nextNote.value_or(output.size()));
    if (c.action != TransportStopCase::seek) {
        ASSERT_LT(quietFrom, quietTo);
    }
    const float after = peak(quietFrom, quietTo);
    EXPECT_LT(after, 0.01f * music) << "after the fade the output rises to "
                                    << 20.0 * std::log10(std::max(after / music, 1e-9f))
                                    << " dB against the music";

    if (nextNote) {
        // The music comes back at its level.
        stepFor(1000);
        EXPECT_GT(peak(*nextNote, output.size()), 0.1f * music) << "the music came back silent";
    }
}

INSTANTIATE_TEST_SUITE_P(
    TransportStops, TransportStopSoundTest,
    ::testing::Values(TransportStopCase{"PauseAtPace", TransportStopCase::pause, kSoundStepFrames},
                      TransportStopCase{"PauseBehind", TransportStopCase::pause, 300},
                      TransportStopCase{"StopAtPace", TransportStopCase::stop, kSoundStepFrames},
                      TransportStopCase{"StopBehind", TransportStopCase::stop, 300},
                      TransportStopCase{"SeekAtPace", TransportStopCase::seek, kSoundStepFrames},
                      TransportStopCase{"SeekBehind", TransportStopCase::seek, 300}),
    [](const ::testing::TestParamInfo<TransportStopCase>& info) { return info.param.name; });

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
