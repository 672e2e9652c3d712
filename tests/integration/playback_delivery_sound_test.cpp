// A take of two reels of our own, prepared by the controller and delivered to the real host
// plug-in tick by tick (native batches, then in-app dispatch), rendered through the host's
// own audio callback: silence until the first note, and sound right after every note-on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/playback/audio_playback_controller.h"
#include "integration/controller_sound_stage.h"
#include "support/controller_access.h"

namespace reelvane::playback::delivery_sound_tests {
namespace {

using Access = detail::ControllerAccess;

// The bool parameter picks the delivery path: true for native batches, false for in-app dispatch.
// Both paths must meet the same silence and sound checks.
class PlaybackDeliverySoundTest : public ::testing::TestWithParam<bool>,
                                  protected testing::ControllerSoundStage {};

TEST_P(PlaybackDeliverySoundTest, EveryNoteSoundsOnTimeAndNothingBefore) {
    const bool native = GetParam();
    if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
    const auto set =
        std::make_shared<const set_builder::TradSet>(withFiddleSettings(testing::pianoReelSet()));
    const std::optional<PreparedTake> prepared =
        testing::Await(Access::preparePlaybackTake(controller, set, true, [] { return true; }));
    ASSERT_TRUE(prepared);

    // The take is filled in by hand instead of through playSet, so the loop below decides when
    // each tick delivers. This has to come before ensureSynth, which is given the channel programs
    // set here.
    PlaybackTake& take = Access::take(controller);
    take.actions = prepared->audio.sharedActions();
    take.performanceEvents = prepared->audio.sharedPerformanceEvents();
    take.channelPrograms = prepared->arrangement.programs();
    take.currentSet = set;
    Access::setTimeline(controller, prepared->audio.durationMilliseconds(),
                        prepared->audio.leadInMilliseconds());
    testing::Await(controller.ensureSynth(take.channelPrograms, set).future());
    ASSERT_EQ(controller.loadedSoundfontName(), QStringLiteral("reelvane.sf2"));

    std::vector<std::int64_t> noteOns;
    for (const arrangement::MidiAction& action : take.actions) {
        // Eight note-ons are enough; each must fall, with its listening window, inside the 4
        // seconds rendered below.
        if (action.isOn() && noteOns.size() < 8) noteOns.push_back(action.timeMilliseconds());
    }
    ASSERT_EQ(noteOns.size(), 8u) << take.actions.size() << " actions, "
                                  << take.channelPrograms.size() << " channels, "
                                  << prepared->arrangement.segments().size() << " segments, "
                                  << prepared->sources[0]->dump().substr(0, 300);

    if (native) {
        testing::Await(Access::beginNativeScheduling(controller, 0));
        ASSERT_TRUE(controller.transport().nativeActive);
    } else {
        // With native delivery off, both dispatch indexes go back to 0 so that in-app dispatch
        // begins at the take's first action and first performance event.
        Access::transport(controller).nativeAvailable = false;
        Access::transport(controller).dispatchIndex = 0;
        Access::transport(controller).dispatchPerformanceIndex = 0;
    }

    // Each step: the tick's delivery at the clock's time, then 20 ms of sound.
    const std::int64_t start = time.elapsedMilliseconds();
    // 200 steps of 20 ms render 4000 ms of the take.
    for (int step = 0; step < 200; ++step) {
        const std::int64_t now = time.elapsedMilliseconds() - start;
        if (native)
            Access::scheduleNativeEvents(controller, now);
        else
            Access::dispatchDueEvents(controller, now);
        // Queued events run before the render, so what this tick delivered can reach the host
        // ahead of the 20 ms it belongs to.
        testing::DrainEvents();
        render();
        time.advanceBy(std::chrono::milliseconds(20));
    }

    // Frame 0 of the output stands for take time 0, so nothing may be rendered before the loop.
    const auto frameAt = testing::soundFrameAt;
    EXPECT_LT(peak(0, frameAt(noteOns.front())), 1e-4f) << "silence before the first note";
    // In-app delivery happens only on a tick, so its window is one 20 ms step wider: a note-on at
    // 30 ms may wait for the tick at 40 ms.
    const std::int64_t window = native ? 25 : 45;
    for (const std::int64_t at : noteOns) {
        EXPECT_GT(peak(frameAt(at), frameAt(at + window)), 1e-3f)
            << "a note-on at " << at << " ms is heard within " << window << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Delivery, PlaybackDeliverySoundTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Native" : "InApp"; });

}  // namespace
}  // namespace reelvane::playback::delivery_sound_tests
