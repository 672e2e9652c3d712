// A solo audition of the guitar, built as the instruments page builds it, prepared by the
// controller and delivered to the real host plug-in: every note-on is on a guitar channel and
// the guitar is heard.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/playback/audio_playback_controller.h"
#include "features/instruments/data/kerry_polka_solo_preview.h"
#include "integration/controller_sound_stage.h"
#include "support/controller_access.h"

namespace reelvane::playback::solo_audition_sound_tests {
namespace {

using Access = detail::ControllerAccess;

// The test body drives members that come from ControllerSoundStage: the controller, a clock it
// moves by hand and the rendered output. A solo set is built and prepared first, its actions are
// checked against the channel programs, and only then are they scheduled and rendered for the
// listening check.
class SoloAuditionSoundTest : public ::testing::Test, protected testing::ControllerSoundStage {};

// A closed list: the other voices of the ensemble below, 78, 0 and 110, all answer false.
bool isGuitarVoice(int program) {
    return program == 24 || program == 25 || program == 26 || program == 126;
}

TEST_F(SoloAuditionSoundTest, AGuitarAuditionSoundsOnGuitarChannelsOnly) {
    if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
    // The ensemble carries a lead and three accompaniment entries besides 24, so a solo set that
    // let one of those voices play would put a note-on on a channel whose program isGuitarVoice
    // rejects.
    const set_builder::TradSet ensemble = testing::pianoReelSet().copyWith(
        {.leadInstrumentProgram = 78, .accompanimentPrograms = std::vector<int>{0, 24, 110, -1}});
    const library::Tune tune =
        testing::soundTestReel("harbour_lights_reel.abc", "The Harbour Lights", "D");
    const auto set = std::make_shared<const set_builder::TradSet>(
        instruments::KerryPolkaSoloPreview::soloSet(ensemble, 24, QString(), tune));
    ASSERT_EQ(set->soundfontName(), QStringLiteral("reelvane.sf2"));

    const std::optional<PreparedTake> prepared =
        testing::Await(Access::preparePlaybackTake(controller, set, true, [] { return true; }));
    ASSERT_TRUE(prepared);
    // The test fills the controller's take by hand from the prepared result. This has to come
    // before ensureSynth and the scheduling, which work on the programs and the take set here.
    PlaybackTake& take = Access::take(controller);
    take.actions = prepared->audio.sharedActions();
    take.performanceEvents = prepared->audio.sharedPerformanceEvents();
    take.channelPrograms = prepared->arrangement.programs();
    take.currentSet = set;
    Access::setTimeline(controller, prepared->audio.durationMilliseconds(),
                        prepared->audio.leadInMilliseconds());

    int noteOns = 0;
    std::int64_t firstOn = -1;
    for (const arrangement::MidiAction& action : take.actions) {
        if (!action.isOn()) continue;
        ++noteOns;
        // This keeps the first note-on in list order, not the smallest time, so the silence check
        // at the end relies on the actions being in time order.
        if (firstOn < 0) firstOn = action.timeMilliseconds();
        const std::optional<int> program = take.channelPrograms.programFor(action.channel());
        ASSERT_TRUE(program.has_value()) << "channel " << action.channel();
        EXPECT_TRUE(isGuitarVoice(*program))
            << "a note-on on channel " << action.channel() << " of program " << *program;
    }
    // Without a minimum count the loop above would pass on a take with no note-ons at all.
    ASSERT_GT(noteOns, 20);

    testing::Await(controller.ensureSynth(take.channelPrograms, set).future());
    testing::Await(Access::beginNativeScheduling(controller, 0));
    ASSERT_TRUE(controller.transport().nativeActive);
    const std::int64_t start = time.elapsedMilliseconds();
    // 150 steps of 20 ms cover 3000 ms. Each step schedules for the current time, lets the
    // messages arrive and then renders, so the events are with the host before the audio that
    // needs them.
    for (int step = 0; step < 150; ++step) {
        Access::scheduleNativeEvents(controller, time.elapsedMilliseconds() - start);
        testing::DrainEvents();
        render();
        time.advanceBy(std::chrono::milliseconds(20));
    }
    // The output is split at the frame of the first note-on: near silence before it, clear sound
    // after it.
    EXPECT_LT(peak(0, testing::soundFrameAt(firstOn)), 1e-4f) << "silence before the guitar";
    EXPECT_GT(peak(testing::soundFrameAt(firstOn), output.size()), 1e-3f) << "the guitar is heard";
}

}  // namespace
}  // namespace reelvane::playback::solo_audition_sound_tests
