/*
 * Pins the argument maps that the synth_arguments builders produce for the synth channel. The
 * builders run as plain functions, with no messenger or plug-in involved, and their results are
 * compared with literal maps. Equality of a whole map covers its keys, its values and the absence
 * of extra keys, while find() returning a null pointer shows that an optional key was left out.
 */
#include "core/playback/synth_channel_arguments.h"

#include <gtest/gtest.h>

#include "support/recording_plugin.h"

namespace reelvane::playback {
namespace {

using channels::EncodableList;
using channels::EncodableValue;
using testing::ArgumentMap;

TEST(SynthChannelArgumentsTest, FixedValuesAndKeysOfTheSetUpCalls) {
    EXPECT_EQ(synth_arguments::init(),
              ArgumentMap({{"sampleRate", 44100}, {"bufferSize", 128}, {"polyphony", 96}}));
    // The caller gives the path alone; bank 0 and program 78 are filled in by the builder.
    // setReverb below works likewise: its arguments land in enabled, roomSize and level, while
    // damping and width are fixed at 0.0 and 0.5.
    EXPECT_EQ(synth_arguments::loadSoundfont("/tmp/a.sf2"),
              ArgumentMap({{"path", "/tmp/a.sf2"}, {"bank", 0}, {"program", 78}}));
    EXPECT_EQ(synth_arguments::setReverb(true, 0.325, 0.2), ArgumentMap({{"enabled", true},
                                                                         {"roomSize", 0.325},
                                                                         {"damping", 0.0},
                                                                         {"width", 0.5},
                                                                         {"level", 0.2}}));
    EXPECT_EQ(
        synth_arguments::configureAudioSession(),
        ArgumentMap({{"category", "playback"}, {"mixWithOthers", false}, {"duckOthers", false}}));
    EXPECT_TRUE(synth_arguments::dispose().isNull());
    // At the 44100 Hz passed to init, 1103 frames last about 25 ms and 221 about 5 ms, so fading
    // out takes longer than coming back.
    EXPECT_EQ(synth_arguments::transportFadeOut(), ArgumentMap({{"gain", 0.0}, {"frames", 1103}}));
    EXPECT_EQ(synth_arguments::transportRestore(), ArgumentMap({{"gain", 1.0}, {"frames", 221}}));
}

TEST(SynthChannelArgumentsTest, ScheduledBatchCarriesReplaceFromAndSendingStampOnlyWhenGiven) {
    const std::vector<SynthEventRow> rows{{0, 1, 3, 60, 90}};
    const EncodableValue plain = synth_arguments::scheduleEvents(7, 2, rows, 1500, 4, std::nullopt);
    // The row becomes a list inside the events list. A key for replaceFrom, the sending stamp or
    // the repeat would make the maps differ.
    EXPECT_EQ(plain, ArgumentMap({{"token", 7},
                                  {"sfId", 2},
                                  {"events", EncodableList{EncodableList{0, 1, 3, 60, 90}}},
                                  {"position", std::int64_t{1500}},
                                  {"revision", 4}}));
    const EncodableValue replacing = synth_arguments::scheduleEvents(7, 2, rows, 1500, 5, 1200);
    ASSERT_NE(replacing.find("replaceFrom"), nullptr);
    EXPECT_EQ(*replacing.find("replaceFrom"), EncodableValue(std::int64_t{1200}));
    EXPECT_EQ(replacing.find("sentAtMicroseconds"), nullptr);
    // The stamp is larger than 2,147,483,647, so it would not survive being narrowed to 32 bits on
    // the way.
    const EncodableValue stamped =
        synth_arguments::scheduleEvents(7, 2, rows, 1500, 4, std::nullopt, 9'000'000'123);
    ASSERT_NE(stamped.find("sentAtMicroseconds"), nullptr);
    EXPECT_EQ(*stamped.find("sentAtMicroseconds"), EncodableValue(std::int64_t{9'000'000'123}));
    EXPECT_EQ(stamped.find("repeatFromMilliseconds"), nullptr);
    const EncodableValue looped = synth_arguments::scheduleEvents(
        7, 2, rows, 1500, 4, std::nullopt, std::nullopt, ScheduledRepeat{4000, 2667});
    ASSERT_NE(looped.find("repeatFromMilliseconds"), nullptr);
    EXPECT_EQ(*looped.find("repeatFromMilliseconds"), EncodableValue(std::int64_t{4000}));
    ASSERT_NE(looped.find("repeatPeriodMilliseconds"), nullptr);
    EXPECT_EQ(*looped.find("repeatPeriodMilliseconds"), EncodableValue(std::int64_t{2667}));
    EXPECT_EQ(looped.find("sentAtMicroseconds"), nullptr);
}

TEST(SynthChannelArgumentsTest, DispatchNoteClampsVelocityAndFadesTheListedChannels) {
    // 200 is cut to 127, the top of the MIDI range. The 45 ms fade length is not passed in but
    // added by the builder.
    EXPECT_EQ(synth_arguments::playNoteWithFade(1, 4, 62, 200, {4, 5}),
              ArgumentMap({{"sfId", 1},
                           {"channel", 4},
                           {"key", 62},
                           {"velocity", 127},
                           {"fadeInMilliseconds", 45},
                           {"fadeInChannels", EncodableList{4, 5}}}));
    // 0 is raised to 1, because MIDI reads a note-on with velocity 0 as a note-off. The pointer
    // from find() refers into a temporary map that lives until the comparison is done.
    EXPECT_EQ(*synth_arguments::playNoteWithFade(1, 4, 62, 0, {}).find("velocity"),
              EncodableValue(1));
}

TEST(SynthChannelArgumentsTest, RenderKeysChannelsAsText) {
    RenderAudioFileArguments render;
    render.exportId = "e1";
    // Channel numbers are integers in the struct and become text keys in the map, 9 to "9" and 0
    // to "0", for instruments, equalizers and gains alike.
    render.instruments = {{9, {128, 0}}};
    render.channelEqualizers = {{0, {{500.0}, {1.5}, {1.0}}}};
    render.channelGains = {{0, -3.0}};
    render.sfId = 1;
    // Rendering sends its events as one flat int32 vector, unlike the nested lists of
    // scheduleEvents.
    render.events = {{0, 1, 0, 60, 100}};
    render.durationMilliseconds = 2000;
    render.outputPath = "/tmp/out.wav";
    EXPECT_EQ(
        synth_arguments::renderAudioFile(render),
        ArgumentMap({{"exportId", "e1"},
                     {"instruments", ArgumentMap({{"9", EncodableList{128, 0}}})},
                     {"channelEqualizers",
                      ArgumentMap({{"0", ArgumentMap({{"frequencies", EncodableList{500.0}},
                                                      {"gains", EncodableList{1.5}},
                                                      {"bandwidths", EncodableList{1.0}}})}})},
                     {"channelGains", ArgumentMap({{"0", -3.0}})},
                     {"sfId", 1},
                     {"events", std::vector<std::int32_t>{0, 1, 0, 60, 100}},
                     {"durationMilliseconds", 2000},
                     {"outputPath", "/tmp/out.wav"}}));
}

}  // namespace
}  // namespace reelvane::playback
