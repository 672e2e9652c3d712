#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <vector>

#include "host.h"
#include "host_plugin/host_fixture.h"

namespace reelvane::host {
namespace {

using channels::EncodableList;
using channels::EncodableValue;
using channels::MethodResponse;
using testing::Args;
using testing::Await;
using testing::HostTest;
using testing::IntList;
using testing::PeakBetween;

int PlayingVoiceCount(fluid_synth_t* synth, int channel) {
    fluid_voice_t* voices[96] = {};
    fluid_synth_get_voicelist(synth, voices, 96, -1);
    int count = 0;
    for (fluid_voice_t* voice : voices) {
        if (voice != nullptr && fluid_voice_is_on(voice) &&
            fluid_voice_get_channel(voice) == channel) {
            ++count;
        }
    }
    return count;
}

TEST_F(HostTest, LoadSoundfontAnswersTheIdAndKeepsThePath) {
    const std::int32_t sfId = StartWithTinyFont();
    EXPECT_GE(sfId, 0);
    EXPECT_EQ(host->soundFontId(), sfId);
    EXPECT_NE(host->soundFontPath().find("reelvane_host_tiny_font.sf2"), std::string::npos);
}

TEST_F(HostTest, LoadSoundfontWithoutPathFailsAndKeepsTheNegativeId) {
    ASSERT_TRUE(Call("init").isSuccess());
    EXPECT_EQ(Call("loadSoundfont"),
              MethodResponse::error("soundfont", "Unable to load bundled SF2"));
    EXPECT_LT(host->soundFontId(), 0);
}

// SoundFonts load away from the platform thread, in the order asked for; a load overtaken by a
// new start of the synthesizer is answered, and leaves the new synthesizer without it.
TEST_F(HostTest, LoadsAnswerInOrderAndALoadOvertakenByARestartIsDropped) {
    ASSERT_TRUE(Call("init").isSuccess());
    const std::string path =
        testing::ProcessTempPath(::testing::TempDir(), "reelvane_host_tiny_font.sf2");
    testing::WriteTinySoundFont(path);
    const EncodableValue arguments = Args({{"path", path}});
    std::future<MethodResponse> first = synthChannel.invokeMethod("loadSoundfont", arguments);
    std::future<MethodResponse> second = synthChannel.invokeMethod("loadSoundfont", arguments);
    const MethodResponse firstAnswer = Await(std::move(first));
    const MethodResponse secondAnswer = Await(std::move(second));
    ASSERT_TRUE(firstAnswer.isSuccess());
    ASSERT_TRUE(secondAnswer.isSuccess());
    EXPECT_LT(firstAnswer.value().get<std::int32_t>(), secondAnswer.value().get<std::int32_t>());
    EXPECT_EQ(host->soundFontId(), secondAnswer.value().get<std::int32_t>());
    EXPECT_EQ(fluid_synth_sfcount(host->synth()), 2);

    // Asked for, then overtaken by a new start before it has been read: both calls wait
    // behind a held platform thread, so the start comes before the load's end.
    std::promise<void> hold;
    registrar.platformTaskRunner().postTask([held = hold.get_future().share()] { held.wait(); });
    std::future<MethodResponse> overtaken = synthChannel.invokeMethod("loadSoundfont", arguments);
    std::future<MethodResponse> restarted = synthChannel.invokeMethod("init", {});
    hold.set_value();
    EXPECT_EQ(Await(std::move(overtaken)).errorCode(), "not_initialized");
    ASSERT_TRUE(Await(std::move(restarted)).isSuccess());
    EXPECT_EQ(host->soundFontId(), -1);
    EXPECT_EQ(fluid_synth_sfcount(host->synth()), 0);
}

TEST_F(HostTest, PlayNoteFadesInTheListedGroupsOnly) {
    StartWithTinyFont();
    const EncodableList channels{EncodableValue(3), EncodableValue(17), EncodableValue("x")};
    ASSERT_TRUE(Call("playNote", Args({{"channel", 3},
                                       {"key", 69},
                                       {"velocity", 100},
                                       {"fadeInMilliseconds", 20},
                                       {"fadeInChannels", channels}}))
                    .isSuccess());
    for (int group = 0; group < kGroupCount; ++group) {
        EXPECT_EQ(host->mixer().fades[group].length, group == 3 ? 882 : 0) << "group " << group;
    }
    EXPECT_EQ(PlayingVoiceCount(host->synth(), 3), 1);
    ASSERT_TRUE(Call("stopNote", Args({{"channel", 3}, {"key", 69}})).isSuccess());
    EXPECT_EQ(PlayingVoiceCount(host->synth(), 3), 0);
}

TEST_F(HostTest, ControlChangeReadsNumbersLeniently) {
    StartWithTinyFont();
    ASSERT_TRUE(
        Call("controlChange", Args({{"channel", 4.7}, {"controller", 7.9}, {"value", 33.2}}))
            .isSuccess());
    int value = -1;
    fluid_synth_get_cc(host->synth(), 4, 7, &value);
    EXPECT_EQ(value, 33);
}

TEST_F(HostTest, StopAllNotesClosesTheQueueAndEndsFades) {
    const std::int32_t sfId = StartWithTinyFont();
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 9}})).isSuccess());
    ASSERT_TRUE(Call("playNote", Args({{"channel", 1},
                                       {"key", 60},
                                       {"velocity", 90},
                                       {"fadeInMilliseconds", 45},
                                       {"fadeInChannels", IntList({1})}}))
                    .isSuccess());
    EXPECT_EQ(Call("panic"), MethodResponse::success());
    EXPECT_FALSE(host->eventQueue().active());
    EXPECT_EQ(host->mixer().fades[1].framesRemaining, 0);
    std::vector<float> left, right;
    Render(left, right, 64);  // FluidSynth ends voices as it renders
    EXPECT_EQ(PlayingVoiceCount(host->synth(), 1), 0);

    const EncodableList rows{IntList({0, 1, 1, 60, 90})};
    ASSERT_TRUE(
        Call("scheduleEvents", Args({{"token", 9}, {"sfId", sfId}, {"events", rows}})).isSuccess());
    EXPECT_TRUE(host->eventQueue().empty()) << "a closed queue drops every batch";
}

// The stop's order of calls (fade out, stop all notes, gain back) reaches the host before the
// output has rendered the fade: the voices sound on under the fade, the renderer silences the
// synthesizer once the fade is rendered, and the gain comes back only with the next note.
TEST_F(HostTest, AFadeToSilenceHoldsTheSoundOffUntilTheNextNote) {
    StartWithTinyFont();
    ASSERT_TRUE(Call("playNote", Args({{"channel", 2}, {"key", 69}, {"velocity", 100}})).isSuccess());
    std::vector<float> left, right;
    Render(left, right, 4096);
    ASSERT_GT(PeakBetween(left, 0, left.size()), 0.01f);

    ASSERT_TRUE(Call("setTransportGain", Args({{"gain", 0.0}, {"frames", 1103}})).isSuccess());
    ASSERT_TRUE(Call("stopAllNotes").isSuccess());
    ASSERT_TRUE(Call("setTransportGain", Args({{"gain", 1.0}, {"frames", 221}})).isSuccess());
    EXPECT_EQ(PlayingVoiceCount(host->synth(), 2), 1) << "the note sounds on under the fade";
    EXPECT_DOUBLE_EQ(host->mixer().transportGain.target, 0.0) << "the gain waits for a note";

    Render(left, right, 1103);
    EXPECT_GT(PeakBetween(left, 0, 200), 0.0f);
    EXPECT_EQ(left.back(), 0.0f);
    EXPECT_TRUE(host->mixer().transportHold.silenced);
    Render(left, right, 44100);
    EXPECT_EQ(PlayingVoiceCount(host->synth(), 2), 0);
    EXPECT_EQ(PeakBetween(left, 0, left.size()), 0.0f) << "nothing rises again";

    ASSERT_TRUE(Call("playNote", Args({{"channel", 2}, {"key", 69}, {"velocity", 100}})).isSuccess());
    EXPECT_DOUBLE_EQ(host->mixer().transportGain.current, 1.0) << "back with the note";
    Render(left, right, 4096);
    EXPECT_GT(PeakBetween(left, 0, left.size()), 0.01f);
}

TEST_F(HostTest, ScheduleEventsQueuesOnlyRowsThatAreListsOfFive) {
    const std::int32_t sfId = StartWithTinyFont();
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 2}})).isSuccess());
    const EncodableList rows{
        IntList({0, 1, 0, 60, 90}),
        IntList({0, 1, 0, 60}),                                      // too short
        EncodableValue(std::vector<std::int32_t>{0, 1, 0, 62, 90}),  // typed list: a row too
        EncodableValue("row"),
        EncodableValue(EncodableList{EncodableValue(5.9), EncodableValue(std::int64_t{0}),
                                     EncodableValue(0), EncodableValue(64), EncodableValue("x")}),
    };
    EXPECT_EQ(Call("scheduleEvents",
                   Args({{"token", 2}, {"sfId", sfId}, {"position", 0}, {"events", rows}})),
              MethodResponse::success());
    EXPECT_EQ(host->eventQueue().size(), 3u);
}

struct DroppedBatchCase {
    std::string name;
    std::int32_t token;
    std::int32_t sfIdOffset;
};
void PrintTo(const DroppedBatchCase& c, std::ostream* os) { *os << c.name; }

class HostDroppedBatch : public HostTest, public ::testing::WithParamInterface<DroppedBatchCase> {};

TEST_P(HostDroppedBatch, IsAnsweredNullAndQueuesNothing) {
    const std::int32_t sfId = StartWithTinyFont();
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 5}})).isSuccess());
    const EncodableList rows{IntList({0, 1, 0, 60, 90})};
    EXPECT_EQ(Call("scheduleEvents", Args({{"token", GetParam().token},
                                           {"sfId", sfId + GetParam().sfIdOffset},
                                           {"events", rows}})),
              MethodResponse::success());
    EXPECT_TRUE(host->eventQueue().empty());
    EXPECT_FALSE(host->eventQueue().anchored());
}

INSTANTIATE_TEST_SUITE_P(Scheduling, HostDroppedBatch,
                         ::testing::Values(DroppedBatchCase{"StaleToken", 4, 0},
                                           DroppedBatchCase{"OtherSoundFont", 5, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(HostTest, CancelAndDrainClosesOnlyTheOpenToken) {
    const std::int32_t sfId = StartWithTinyFont();
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 5}})).isSuccess());
    const EncodableList rows{IntList({100, 1, 0, 60, 90})};
    ASSERT_TRUE(
        Call("scheduleEvents", Args({{"token", 5}, {"sfId", sfId}, {"events", rows}})).isSuccess());
    EXPECT_EQ(Call("cancelScheduledEventsAndDrain", Args({{"token", 6}})),
              MethodResponse::success());
    EXPECT_EQ(host->eventQueue().size(), 1u);
    EXPECT_EQ(Call("cancelScheduledEventsAndDrain", Args({{"token", 5}})),
              MethodResponse::success());
    EXPECT_TRUE(host->eventQueue().empty());
    EXPECT_FALSE(host->eventQueue().active());
}

// A note-on row at 10 ms sounds from frame 441 on; the mixer's look-ahead delays the output
// by 132 frames.
TEST_F(HostTest, ScheduledRowsSoundAtTheirFrames) {
    const std::int32_t sfId = StartWithTinyFont();
    const EncodableList setup{Args({{"channel", 0}, {"program", 0}, {"cc7", 127}})};
    ASSERT_TRUE(
        Call("configureAudioPrograms", Args({{"sfId", sfId}, {"channels", setup}})).isSuccess());
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 1}})).isSuccess());
    const EncodableList rows{IntList({10, 1, 0, 69, 127})};
    ASSERT_TRUE(Call("scheduleEvents",
                     Args({{"token", 1}, {"sfId", sfId}, {"position", 0}, {"events", rows}}))
                    .isSuccess());
    std::vector<float> left, right;
    Render(left, right, 1024);
    constexpr std::size_t kOnset = 441 + 132;
    EXPECT_EQ(PeakBetween(left, 0, kOnset), 0.0f);
    EXPECT_EQ(PeakBetween(right, 0, kOnset), 0.0f);
    EXPECT_GT(PeakBetween(left, kOnset, left.size()), 0.05f);
    EXPECT_TRUE(host->eventQueue().empty());
}

// A stamped batch is timed from its sending: held up 40 ms on its way, it still puts its
// position 40 ms back on the sample clock (a little more, for the time the call itself took).
// An unstamped one, from an older sender, is timed from its arrival. Either starts the take on
// the nearest start of one of the synthesizer's blocks.
TEST_F(HostTest, FirstBatchIsTimedFromItsSendingStamp) {
    const std::int32_t sfId = StartWithTinyFont();
    std::vector<float> left, right;
    Render(left, right, 16384);
    const std::int64_t rendered = host->eventQueue().renderedFrames();
    const EncodableList rows{IntList({10, 1, 0, 69, 127})};
    const auto batch = [&](std::int32_t token, std::optional<std::int64_t> sentAt) {
        EXPECT_TRUE(Call("beginScheduledEvents", Args({{"token", token}})).isSuccess());
        auto arguments = Args({{"token", token}, {"sfId", sfId}, {"position", 100}, {"events", rows}});
        if (sentAt) arguments = Args({{"token", token}, {"sfId", sfId}, {"position", 100},
                                       {"events", rows}, {"sentAtMicroseconds", *sentAt}});
        EXPECT_TRUE(Call("scheduleEvents", arguments).isSuccess());
        EXPECT_EQ(host->eventQueue().baseFrame() % kSynthBlockFrames, 0);
        return host->eventQueue().baseFrame() + 4'410;  // the frame of the position
    };
    const std::int64_t stamped = batch(1, SteadyMicroseconds() - 40'000);
    EXPECT_LE(stamped, rendered - 1'764 + kSynthBlockFrames / 2);
    EXPECT_GE(stamped, rendered - 8'820 - kSynthBlockFrames / 2);
    // Take time 0 would fall on frame 16,384 - 4,410 = 11,974, 6 frames past a block's start.
    ASSERT_EQ(rendered, 16'384);
    EXPECT_EQ(batch(2, std::nullopt), rendered - 6);
    EXPECT_EQ(batch(3, SteadyMicroseconds() + 1'000'000), rendered - 6);  // not from this clock
}

// A practice loop's batch says where its passes repeat, and each pass is laid a whole number of
// the synthesizer's blocks after the one before; a batch from a sender that does not say so
// plays straight on.
TEST_F(HostTest, LoopBatchesLayTheirPassesWholeBlocksApart) {
    const std::int32_t sfId = StartWithTinyFont();
    const EncodableList rows{IntList({10, 1, 0, 69, 127})};
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 1}})).isSuccess());
    ASSERT_TRUE(Call("scheduleEvents", Args({{"token", 1}, {"sfId", sfId}, {"position", 0},
                                            {"events", rows}, {"repeatFromMilliseconds", 0},
                                            {"repeatPeriodMilliseconds", 97}}))
                    .isSuccess());
    const ScheduledEventQueue& queue = host->eventQueue();
    EXPECT_EQ((queue.FrameOf(97 + 10) - queue.FrameOf(10)) % kSynthBlockFrames, 0);
    EXPECT_EQ(queue.FrameOf(2 * 97 + 10) - queue.FrameOf(97 + 10), 4'288);
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 2}})).isSuccess());
    ASSERT_TRUE(Call("scheduleEvents",
                     Args({{"token", 2}, {"sfId", sfId}, {"position", 0}, {"events", rows}}))
                    .isSuccess());
    EXPECT_EQ(queue.FrameOf(97 + 10) - queue.FrameOf(10), 4'278);
}

// The full General MIDI SoundFont the tests install: program 110 makes sound through the
// whole live path (program set-up, note, callback, mixer).
TEST_F(HostTest, RealSoundFontProgram110ProducesSound) {
    const std::string path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    ASSERT_TRUE(Call("init").isSuccess());
    const MethodResponse loaded = Call("loadSoundfont", Args({{"path", path}}));
    ASSERT_TRUE(loaded.isSuccess());
    const std::int32_t sfId = loaded.value().get<std::int32_t>();
    const EncodableList setup{Args({{"channel", 0}, {"program", 110}, {"cc7", 110}})};
    ASSERT_TRUE(
        Call("configureAudioPrograms", Args({{"sfId", sfId}, {"channels", setup}})).isSuccess());
    ASSERT_TRUE(
        Call("playNote", Args({{"channel", 0}, {"key", 62}, {"velocity", 100}})).isSuccess());
    std::vector<float> left, right;
    Render(left, right, 8192);
    // The preset's samples sit to one side; the pair as a whole must sound.
    EXPECT_GT(std::max(PeakBetween(left, 0, left.size()), PeakBetween(right, 0, right.size())),
              0.01f);
}

}  // namespace
}  // namespace reelvane::host
