#include "host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host_plugin/host_fixture.h"

namespace reelvane::host {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResponse;
using testing::Args;
using testing::HostTest;
using testing::ProcessTempPath;
using testing::WriteTinySoundFont;

// Dispatch before "init": set-up methods work, table methods need the synthesizer first.
struct StoppedCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores, or GoogleTest rejects it.
    std::string name;
    std::string method;
    EncodableValue arguments;
    MethodResponse expected;
};
// GoogleTest finds this by the namespace of its argument, so it has to stay beside the struct.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const StoppedCase& c, std::ostream* os) { *os << c.name; }

class HostStoppedDispatch : public HostTest, public ::testing::WithParamInterface<StoppedCase> {};

// No init is called here, so each row meets a host without a synthesizer. The whole response is
// compared, so an error with the right code but another message fails too.
TEST_P(HostStoppedDispatch, AnswersAsTheSynthesizerIsStopped) {
    const MethodResponse response = Call(GetParam().method, GetParam().arguments);
    EXPECT_EQ(response, GetParam().expected)
        << response.errorCode() << ": " << response.errorMessage();
}

// The refusal expected of a table method while there is no synthesizer. The dispose test uses it
// as well, to show that a disposed host answers like one that was never initialized.
const MethodResponse kNotInitialized =
    MethodResponse::error("not_initialized", "Initialize Windows audio first");

// Channel 40 would be refused after init, so getting not_initialized for it fixes the order of the
// two checks. "ControlChange" differs from a real method only in its first letter, and must be
// unknown rather than refused for want of a synthesizer.
INSTANTIATE_TEST_SUITE_P(
    BeforeInit, HostStoppedDispatch,
    ::testing::Values(
        StoppedCase{"ControlChangeNeedsInit", "controlChange",
                    Args({{"channel", 0}, {"controller", 7}, {"value", 100}}), kNotInitialized},
        // The synthesizer check comes before the channel check.
        StoppedCase{"BadChannelStillNeedsInitFirst", "setChannelGain", Args({{"channel", 40}}),
                    kNotInitialized},
        StoppedCase{"BeginScheduledEventsNeedsInit", "beginScheduledEvents", Args({{"token", 1}}),
                    kNotInitialized},
        StoppedCase{"CancelAndDrainAnswersNull", "cancelScheduledEventsAndDrain",
                    Args({{"token", 1}}), MethodResponse::success()},
        StoppedCase{"AudioSessionAnswersNull", "configureAudioSession", EncodableValue(3),
                    MethodResponse::success()},
        StoppedCase{"DisposeWhileStoppedAnswersNull", "dispose", {}, MethodResponse::success()},
        StoppedCase{
            "DebugInfoIsNotImplemented", "getAudioDebugInfo", {}, MethodResponse::notImplemented()},
        StoppedCase{
            "NamesMatchWithTheirCase", "ControlChange", {}, MethodResponse::notImplemented()},
        // The export needs no synthesizer, only a SoundFont path.
        StoppedCase{"ExportNeedsOnlyASoundFontPath",
                    "renderAudioFile",
                    {},
                    MethodResponse::error("soundfont", "No loaded SF2")},
        StoppedCase{"ExportProgressBeforeAnyExport",
                    "getAudioExportProgress",
                    {},
                    MethodResponse::success(0.0)},
        StoppedCase{"ExportCancelWhileIdle", "cancelAudioExport", {}, MethodResponse::success()}),
    [](const auto& info) { return info.param.name; });

// The channel check covers every table method, also those that play on no channel.
struct ChannelCase {
    std::string name;
    // Kept as a raw channel value, not an int, so that rows can send doubles, 64-bit integers and
    // booleans as a caller might.
    EncodableValue channel;
    bool accepted;
};
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class HostChannelCheck : public HostTest, public ::testing::WithParamInterface<ChannelCase> {};

// The synthesizer check comes first, so init must succeed before a bad channel can be seen at all.
// Master gain belongs to no channel, which makes it a good probe for a check made ahead of the
// method itself.
TEST_P(HostChannelCheck, SetMasterGainChecksTheChannelItIgnores) {
    ASSERT_TRUE(Call("init").isSuccess());
    const MethodResponse response =
        Call("setMasterGain", Args({{"channel", GetParam().channel}, {"gain", 2.0}}));
    if (GetParam().accepted) {
        EXPECT_TRUE(response.isSuccess()) << response.errorCode();
    } else {
        EXPECT_EQ(response, MethodResponse::error("channel", "Invalid MIDI channel"));
    }
}

// Valid channels end at 16, the last of 17 groups. 16.9 loses its fraction and passes as 16. The
// 64-bit value 2^40 has only zeros in its low 32 bits, so narrowing it before the range check
// would turn it into channel 0 and let it through. A boolean is no number, so the default channel
// is used.
INSTANTIATE_TEST_SUITE_P(
    AfterInit, HostChannelCheck,
    ::testing::Values(ChannelCase{"Twenty", EncodableValue(20), false},
                      ChannelCase{"Seventeen", EncodableValue(17), false},
                      ChannelCase{"Negative", EncodableValue(-1), false},
                      ChannelCase{"Sixteen", EncodableValue(16), true},
                      ChannelCase{"DoubleTruncatesToSixteen", EncodableValue(16.9), true},
                      ChannelCase{"HugeInt64", EncodableValue(std::int64_t{1} << 40), false},
                      ChannelCase{"BooleanCountsAsMissing", EncodableValue(true), true}),
    [](const auto& info) { return info.param.name; });

// Five periods of 256 frames are 1280 frames, about 29 ms at 44,100 frames a second. The latency
// in the answer is the 27.5 that the output reports, not a figure worked out from those periods.
TEST_F(HostTest, InitOpensOneStereoOutputOnSeventeenGroups) {
    outputs.latencyMilliseconds = 27.5;
    // The answer tells how long the output takes from rendering to the listener.
    ASSERT_EQ(
        Call("init", Args({{"bufferSize", 256}, {"polyphony", 64}})),
        MethodResponse::success(EncodableMap{{EncodableValue("outputLatencyMilliseconds"), 27.5}}));
    ASSERT_NE(host->synth(), nullptr);
    EXPECT_EQ(outputs.open, 1);
    // Rendered 256 frames at a time, with five periods (29 ms) queued.
    EXPECT_EQ(outputs.periodSize, 256);
    EXPECT_EQ(outputs.periods, 5);
    EXPECT_EQ(outputs.audioChannels, 1);
    EXPECT_EQ(fluid_synth_count_audio_groups(host->synth()), 17);
    EXPECT_EQ(fluid_synth_count_effects_groups(host->synth()), 17);
    EXPECT_EQ(fluid_synth_get_polyphony(host->synth()), 64);
}

// A request for 64 frames is raised to 128, and more periods are queued to make up for the shorter
// ones: 9 × 128 = 1152 frames, close to the 1280 used with periods of 256.
TEST_F(HostTest, SmallBufferSizeOpensWithAPeriodOf128Frames) {
    ASSERT_TRUE(Call("init", Args({{"bufferSize", 64}})).isSuccess());
    EXPECT_EQ(outputs.periodSize, 128);
    // 9 × 128 frames: 26 ms between the synthesizer and the listener.
    EXPECT_EQ(outputs.periods, 9);
}

// A failed output must not take the synthesizer with it. Methods that only set state go on
// working, while those that play or schedule are refused with the same error code and message as
// init, but without its details.
TEST_F(HostTest, WithoutAnOutputTheSynthStaysForExportAndLivePlaybackIsRefused) {
    outputs.fail = true;
    const MethodResponse noOutput =
        MethodResponse::error("audio_init", "Unable to open the audio output (PulseAudio, ALSA)");
    // The details tell the caller that the synthesizer stays for offline work.
    EXPECT_EQ(Call("init"),
              MethodResponse::error("audio_init", noOutput.errorMessage(),
                                    EncodableMap{{EncodableValue("synthesizerRunning"), true}}));
    ASSERT_NE(host->synth(), nullptr);
    const std::string path = ProcessTempPath(::testing::TempDir(), "reelvane_host_tiny_font.sf2");
    EXPECT_TRUE(Call("loadSoundfont", Args({{"path", WriteTinySoundFont(path)}})).isSuccess());
    EXPECT_TRUE(Call("setChannelGain", Args({{"channel", 2}, {"gainDb", 6.0}})).isSuccess());
    EXPECT_TRUE(Call("setReverb", Args({{"enabled", true}})).isSuccess());
    // Only the controller is given; the missing channel and value fall back to defaults instead of
    // making the call fail.
    EXPECT_TRUE(Call("controlChange", Args({{"controller", 7}})).isSuccess());
    EXPECT_EQ(Call("playNote", Args({{"key", 60}, {"velocity", 100}})), noOutput);
    EXPECT_EQ(Call("beginScheduledEvents", Args({{"token", 1}})), noOutput);
    EXPECT_EQ(Call("scheduleEvents", Args({{"token", 1}})), noOutput);
    // A later init with an output plays again.
    outputs.fail = false;
    // No dispose is needed between the failed init and this one: init can be called again on a
    // host that still has its synthesizer.
    EXPECT_TRUE(Call("init").isSuccess());
    EXPECT_TRUE(Call("beginScheduledEvents", Args({{"token", 1}})).isSuccess());
}

// The real output factory, told to use a driver that cannot open, as on a machine without a
// sound device: the export still works.
TEST(HostWithoutSoundDevice, ExportsWhenNoDriverOpens) {
    // A null function silences FluidSynth's error messages, as the failure to open a driver is
    // intended here. The setting is global to the process, so the last line of the test puts the
    // default back for later tests.
    fluid_set_log_function(FLUID_ERR, nullptr, nullptr);
    ASSERT_EQ(setenv(kAudioDriverVariable, "reelvane-no-such-driver", 1), 0);
    channels::FakePluginRegistrar registrar;
    // The registrar takes ownership of the host, so it is declared first and outlives the channel
    // that sends through its messenger.
    registrar.addPlugin(std::make_unique<Host>(registrar));
    channels::MethodChannel synth(registrar.messenger(), kSynthChannelName);
    const auto call = [&](const std::string& method, const EncodableValue& arguments = {}) {
        return testing::Await(synth.invokeMethod(method, arguments));
    };
    EXPECT_EQ(call("init"),
              MethodResponse::error("audio_init",
                                    "Unable to open the audio output (reelvane-no-such-driver)",
                                    EncodableMap{{EncodableValue("synthesizerRunning"), true}}));
    // The variable belongs to the whole process. It has done its work once init has failed, and
    // must not reach tests that run later.
    unsetenv(kAudioDriverVariable);
    const std::string font = ProcessTempPath(::testing::TempDir(), "reelvane_host_tiny_font.sf2");
    EXPECT_TRUE(call("loadSoundfont", Args({{"path", WriteTinySoundFont(font)}})).isSuccess());
    const std::string output = ProcessTempPath(::testing::TempDir(), "no_device_take.wav");
    EXPECT_EQ(call("renderAudioFile", Args({{"outputPath", output}, {"events", EncodableList{}}})),
              MethodResponse::success(output));
    // The event list is empty, yet the file has a fixed length: 44 bytes of WAV header and 352,800
    // bytes of samples.
    EXPECT_EQ(std::filesystem::file_size(output), 352'844u);
    std::filesystem::remove(output);
    fluid_set_log_function(FLUID_ERR, fluid_default_log_function, nullptr);
}

// Changes a gain, loads a font and starts a queue first, so that each later check can tell a reset
// value from one that was never touched.
TEST_F(HostTest, SecondInitReplacesSynthAndOutputAndResetsTheMixer) {
    const std::int32_t sfId = StartWithTinyFont();
    ASSERT_GE(sfId, 0);
    ASSERT_TRUE(Call("setChannelGain", Args({{"channel", 2}, {"gainDb", 6.0}})).isSuccess());
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 4}})).isSuccess());

    ASSERT_TRUE(Call("init").isSuccess());
    // `opened` counts every opening so far and `open` those not yet closed. Two and one together
    // show that the first output was closed and not left running beside the second.
    EXPECT_EQ(outputs.opened, 2);
    EXPECT_EQ(outputs.open, 1);
    EXPECT_EQ(host->soundFontId(), -1) << "the new synthesizer has no SoundFont";
    EXPECT_EQ(fluid_synth_sfcount(host->synth()), 0);
    EXPECT_DOUBLE_EQ(host->mixer().channelGains[2], 1.0);
    EXPECT_FALSE(host->eventQueue().active());
}

// Unlike a second init, dispose leaves the mixer's values alone: -20 dB is a factor of 10^(-20/20)
// = 0.1, and it is still there afterwards.
TEST_F(HostTest, DisposeClosesOutputAndQueueButKeepsMixerValues) {
    StartWithTinyFont();
    ASSERT_TRUE(Call("setChannelGain", Args({{"channel", 2}, {"gainDb", -20.0}})).isSuccess());
    ASSERT_TRUE(Call("beginScheduledEvents", Args({{"token", 4}})).isSuccess());
    EXPECT_EQ(Call("dispose"), MethodResponse::success());
    EXPECT_EQ(host->synth(), nullptr);
    EXPECT_EQ(outputs.open, 0);
    EXPECT_EQ(host->soundFontId(), -1);
    EXPECT_FALSE(host->eventQueue().active());
    EXPECT_NEAR(host->mixer().channelGains[2], 0.1, 1e-12);
    EXPECT_EQ(Call("stopAllNotes"), kNotInitialized);
}

// The host is gone after destroyPlugins, so only the fixture's own record of outputs may be read
// from here on.
TEST_F(HostTest, DestroyingTheHostClosesTheOutput) {
    ASSERT_TRUE(Call("init").isSuccess());
    registrar.destroyPlugins();
    EXPECT_EQ(outputs.open, 0);
}

// The list holds a number and the other argument is a string, yet neither is an error: without a
// map there are no named values, so period size, polyphony, channel and gain all take their
// defaults.
TEST_F(HostTest, ArgumentsThatAreNotAMapTakeEveryDefault) {
    ASSERT_TRUE(Call("init", EncodableValue(EncodableList{EncodableValue(64)})).isSuccess());
    EXPECT_EQ(outputs.periodSize, 128);
    EXPECT_EQ(fluid_synth_get_polyphony(host->synth()), 96);
    // Channel 0 by default, so the call passes the channel check.
    EXPECT_TRUE(Call("setMasterGain", EncodableValue("loud")).isSuccess());
    EXPECT_NEAR(host->masterGain(), 1.5, 1e-12);
}

// The power channel: one inhibit at most, released by anything but a bare true.
TEST_F(HostTest, PowerHoldsOneInhibitWhileTrueIsRepeated) {
    auto& services = registrar.fakeServices();
    EXPECT_EQ(CallPower("setIdleTimerDisabled", EncodableValue(true)), MethodResponse::success());
    EXPECT_EQ(CallPower("setIdleTimerDisabled", EncodableValue(true)), MethodResponse::success());
    EXPECT_TRUE(services.idleInhibited());
    EXPECT_EQ(services.idleInhibitsTaken(), 1);
    EXPECT_EQ(CallPower("setIdleTimerDisabled", EncodableValue(false)), MethodResponse::success());
    EXPECT_FALSE(services.idleInhibited());
}

struct PowerReleaseCase {
    std::string name;
    EncodableValue argument;
};
void PrintTo(const PowerReleaseCase& c, std::ostream* os) { *os << c.name; }

class HostPowerRelease : public HostTest, public ::testing::WithParamInterface<PowerReleaseCase> {};

// The inhibit is taken first, because a release could not be seen on a host that held none. The
// number 1 and a map with a true inside must not be read as true.
TEST_P(HostPowerRelease, AnythingButABareTrueReleases) {
    ASSERT_TRUE(CallPower("setIdleTimerDisabled", EncodableValue(true)).isSuccess());
    EXPECT_EQ(CallPower("setIdleTimerDisabled", GetParam().argument), MethodResponse::success());
    EXPECT_FALSE(registrar.fakeServices().idleInhibited());
}

INSTANTIATE_TEST_SUITE_P(Power, HostPowerRelease,
                         ::testing::Values(PowerReleaseCase{"MapWithEnabledTrue",
                                                            Args({{"enabled", true}})},
                                           PowerReleaseCase{"NoArgument", EncodableValue()},
                                           PowerReleaseCase{"NumberOne", EncodableValue(1)},
                                           PowerReleaseCase{"False", EncodableValue(false)}),
                         [](const auto& info) { return info.param.name; });

TEST_F(HostTest, DestroyingTheHostReleasesTheInhibit) {
    ASSERT_TRUE(CallPower("setIdleTimerDisabled", EncodableValue(true)).isSuccess());
    registrar.destroyPlugins();
    EXPECT_FALSE(registrar.fakeServices().idleInhibited());
}

// Names are matched with their case here too; the capital S makes the method unknown, and its
// argument true must then have no effect.
TEST_F(HostTest, PowerAnswersOtherNamesAsNotImplemented) {
    EXPECT_EQ(CallPower("SetIdleTimerDisabled", EncodableValue(true)),
              MethodResponse::notImplemented());
    EXPECT_FALSE(registrar.fakeServices().idleInhibited());
}

}  // namespace
}  // namespace reelvane::host
