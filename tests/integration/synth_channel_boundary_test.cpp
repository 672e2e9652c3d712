// Every call the controller makes on the host's channels, built by the controller's own
// argument builders (and, for the files and power channels, its own clients), sent through the
// real codec to the real host plug-in; each case checks what the host then acted on.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "biquad.h"
#include "channels/method_channel.h"
#include "core/concurrency/channel_future.h"
#include "core/platform/files_channel.h"
#include "core/platform/power_channel.h"
#include "core/playback/synth_channel.h"
#include "core/playback/synth_channel_arguments.h"
#include "host.h"
#include "host_plugin/host_fixture.h"
#include "host_plugin/tiny_sound_font.h"
#include "integration/stub_output_host.h"
#include "mixer_state.h"
#include "reverb_preset.h"
#include "support/recording_plugin.h"

namespace reelvane::playback {
namespace {

namespace args = synth_arguments;
using channels::EncodableValue;
using channels::MethodChannel;
using channels::MethodResponse;
using host::Host;

// Not zero, so a channel number lost on the way and read as 0 would show up in the checks on this
// channel.
constexpr int kChannel = 3;

// One host with its stub output, plus the means to call it and to look inside it. Calls go out
// through Send or SendEncoded over the messenger, while checks read the host, its mixer and the
// FluidSynth object directly. Nothing is rendered unless a case asks for it, so queued events and
// gain ramps stay as the call left them.
class Boundary : public testing::StubOutputHost {
public:
    // Waits for the answer, so the host has handled the call before the next line of a case reads
    // its state. A refusal comes back as a response rather than an exception, and the caller has
    // to look at it.
    MethodResponse Send(const std::string& method, const EncodableValue& arguments) {
        return testing::Await(concurrency::invokeAsFuture(synth, method, arguments));
    }
    // The same round trip for a call whose arguments were encoded beforehand; the call is moved in
    // and cannot be sent again.
    MethodResponse SendEncoded(MethodChannel::EncodedCall call) {
        return testing::Await(concurrency::invokeAsFuture(synth, std::move(call)));
    }

    /// Opens the synthesizer and loads the tiny SoundFont; answers its id.
    std::int32_t Open() {
        // These are EXPECT checks because a fatal gtest assertion can only be used in a function
        // returning void. A failed step is reported but the case goes on, and an answer without an
        // integer gives the id -1.
        EXPECT_TRUE(Send("init", args::init()).isSuccess());
        const MethodResponse loaded = Send("loadSoundfont", args::loadSoundfont(fontPath()));
        EXPECT_TRUE(loaded.isSuccess()) << loaded.errorMessage();
        return static_cast<std::int32_t>(loaded.value().integerOr(-1));
    }

    QString fontPath() {
        // The font is written on first use and the path is kept, so Open and a later comparison
        // name the same file. It lives in scratch and is removed with it.
        if (font.isEmpty()) {
            font = QString::fromStdString(host::testing::WriteTinySoundFont(
                scratch.filePath(QStringLiteral("tiny.sf2")).toStdString()));
        }
        return font;
    }

    Host& host() { return *hostPlugin; }
    const host::MixerState& mixer() { return hostPlugin->mixer(); }
    // Null until init has succeeded and again after dispose.
    fluid_synth_t* synthesizer() { return hostPlugin->synth(); }

    // Reads a controller of kChannel only. The -1 lies outside the MIDI range 0 to 127, so a read
    // that leaves the value untouched cannot match an expected one.
    int controller(int number) {
        int value = -1;
        fluid_synth_get_cc(synthesizer(), kChannel, number, &value);
        return value;
    }

    /// The sounding voices' channel, key and velocity.
    std::vector<std::array<int, 3>> voices() {
        // The array starts out all null and FluidSynth fills it from the front, so the first null
        // ends the list. At most 64 voices are seen; the -1 asks for voices of any id.
        std::array<fluid_voice_t*, 64> list{};
        fluid_synth_get_voicelist(synthesizer(), list.data(), static_cast<int>(list.size()), -1);
        std::vector<std::array<int, 3>> found;
        for (fluid_voice_t* voice : list) {
            if (voice == nullptr) break;
            // A voice that has received its note-off no longer counts as on, even if its release
            // is still fading. That is why stopNote can be checked without rendering any audio.
            if (fluid_voice_is_on(voice))
                found.push_back({fluid_voice_get_channel(voice), fluid_voice_get_actual_key(voice),
                                 fluid_voice_get_actual_velocity(voice)});
        }
        return found;
    }

    /// The group's equaliser equals the sections built from `bands` alone.
    void expectEqualizer(int group, const ChannelEqualizer& bands) {
        // The three lists of a profile run in parallel: entry i of each describes band i. The
        // expected sections come from the host's own builder, so this checks that the bands
        // arrived intact, not the filter arithmetic.
        std::vector<host::EqualizerBand> expected;
        for (std::size_t i = 0; i < bands.frequencies.size(); ++i)
            expected.push_back({bands.frequencies[i], bands.gains[i], bands.bandwidths[i]});
        const host::GroupEqualizer built = host::BuildGroupEqualizer(expected);
        for (int side = 0; side < 2; ++side) {
            const std::vector<host::Biquad>& sections = mixer().equalizers[group][side];
            // The sizes must match before the loop indexes both lists. A failure here leaves only
            // this helper, and the calling case carries on.
            ASSERT_EQ(sections.size(), built[side].size()) << "side " << side;
            for (std::size_t i = 0; i < sections.size(); ++i) {
                EXPECT_DOUBLE_EQ(sections[i].b0, built[side][i].b0);
                EXPECT_DOUBLE_EQ(sections[i].b1, built[side][i].b1);
                EXPECT_DOUBLE_EQ(sections[i].a2, built[side][i].a2);
            }
        }
    }

    /// A tone profile of three bands, as a channel's settings give it.
    static ChannelEqualizer profile() {
        return ChannelEqualizer{{150.0, 1200.0, 8000.0}, {1.9, -1.5, -2.2}, {1.0, 1.5, 2.0}};
    }

    QTemporaryDir scratch;
    QString font;
    // Built after the base class, because it needs the registrar's messenger, and destroyed before
    // it.
    MethodChannel synth{registrar.messenger(), kSynthChannelName};
};

// The method field is a label, not necessarily the name sent: it may add a remark or name several
// methods. The call itself is made inside run.
struct BoundaryCase {
    std::string method;
    std::function<void(Boundary&)> run;
};
// Found by gtest through the argument's namespace; a failing case is then reported by its label
// instead of a dump of bytes.
void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.method; }

// Each case gets a new stage, so no case sees the synthesizer, queue or mixer left by another.
class SynthChannelBoundary : public ::testing::TestWithParam<BoundaryCase> {
protected:
    Boundary stage;
};

// A fatal assertion inside run returns only from that lambda, which is enough because nothing
// follows it here.
TEST_P(SynthChannelBoundary, TheHostActsOnWhatTheControllerSends) { GetParam().run(stage); }

const BoundaryCase kCases[] = {
    {"init",
     [](Boundary& b) {
         // The last two numbers are checked below: 256 has to reach the output as its period size
         // and 64 the synthesizer as its polyphony.
         ASSERT_TRUE(b.Send("init", args::init(44100, 256, 64)).isSuccess());
         ASSERT_NE(b.synthesizer(), nullptr);
         EXPECT_EQ(b.outputs.periodSize, 256);
         EXPECT_EQ(fluid_synth_get_polyphony(b.synthesizer()), 64);
     }},
    {"dispose",
     [](Boundary& b) {
         b.Open();
         EXPECT_TRUE(b.Send("dispose", args::dispose()).isSuccess());
         EXPECT_EQ(b.synthesizer(), nullptr);
         // The stub counts open outputs, so 0 shows that dispose closed the device as well as
         // dropping the synthesizer.
         EXPECT_EQ(b.outputs.open, 0);
     }},
    {"configureAudioSession",
     [](Boundary& b) {
         // Comparing the whole response also requires that the success carries no value.
         EXPECT_EQ(b.Send("configureAudioSession", args::configureAudioSession()),
                   MethodResponse::success());
     }},
    {"loadSoundfont",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         EXPECT_EQ(b.host().soundFontPath(), b.fontPath().toStdString());
         EXPECT_EQ(b.host().soundFontId(), sfId);
         // The id in the answer has to be the one FluidSynth itself knows, since later calls pass
         // it back.
         EXPECT_NE(fluid_synth_get_sfont_by_id(b.synthesizer(), sfId), nullptr);
     }},
    {"unloadSoundfont",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         EXPECT_TRUE(b.Send("unloadSoundfont", args::unloadSoundfont(sfId)).isSuccess());
         EXPECT_EQ(fluid_synth_get_sfont_by_id(b.synthesizer(), sfId), nullptr);
     }},
    {"selectInstrument",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         ASSERT_TRUE(b.Send("selectInstrument",
                            args::selectInstrument(sfId, kChannel, 0,
                                                   host::testing::kAccordionPresetProgram))
                         .isSuccess());
         // Starting from -1 keeps a failed query from looking like a real program or font.
         int font = -1, bank = -1, program = -1;
         fluid_synth_get_program(b.synthesizer(), kChannel, &font, &bank, &program);
         EXPECT_EQ(program, host::testing::kAccordionPresetProgram);
         EXPECT_EQ(font, sfId);
     }},
    {"playNote",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         ASSERT_TRUE(b.Send("playNote", args::playNote(kChannel, 64, 77, sfId)).isSuccess());
         // Exactly one voice is expected, with the key and velocity in the order given: key 64,
         // velocity 77.
         EXPECT_EQ(b.voices(), (std::vector<std::array<int, 3>>{{kChannel, 64, 77}}));
     }},
    {"playNote with fade",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         // The velocity 300 is above the MIDI maximum and has to arrive as 127. The list names the
         // channels to fade, here 3 and 5.
         ASSERT_TRUE(
             b.Send("playNote", args::playNoteWithFade(sfId, kChannel, 62, 300, {kChannel, 5}))
                 .isSuccess());
         EXPECT_EQ(b.voices(), (std::vector<std::array<int, 3>>{{kChannel, 62, 127}}));
         // The added 500 rounds milliseconds to the nearest frame: a 15 ms fade would be (661500 +
         // 500) / 1000 = 662 frames. Channel 4 lies between the two listed channels and has to
         // stay without a fade.
         const std::int32_t frames = (args::kFadeInMilliseconds * 44100 + 500) / 1000;
         EXPECT_EQ(b.mixer().fades[kChannel].length, frames);
         EXPECT_EQ(b.mixer().fades[5].length, frames);
         EXPECT_EQ(b.mixer().fades[4].length, 0);
     }},
    {"stopNote",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         b.Send("playNote", args::playNote(kChannel, 64, 77, sfId));
         ASSERT_TRUE(b.Send("stopNote", args::stopNote(kChannel, 64, sfId)).isSuccess());
         EXPECT_TRUE(b.voices().empty());
     }},
    {"stopAllNotes",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         b.Send("beginScheduledEvents", args::beginScheduledEvents(4));
         // The row asks for a note at 500 ms. The case never runs the output callback, so the
         // event is still queued when stopAllNotes arrives, which has to empty the queue and end
         // the schedule too.
         b.Send("scheduleEvents", args::scheduleEvents(4, sfId, {{500, 1, 0, 60, 90}}, 0, 0, {}));
         ASSERT_EQ(b.host().eventQueue().size(), 1u);
         ASSERT_TRUE(b.Send("stopAllNotes", args::stopAllNotes(sfId)).isSuccess());
         EXPECT_TRUE(b.host().eventQueue().empty());
         EXPECT_FALSE(b.host().eventQueue().active());
     }},
    {"controlChange",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         ASSERT_TRUE(b.Send("controlChange", args::controlChange(sfId, kChannel, 11, 93)).isSuccess());
         EXPECT_EQ(b.controller(11), 93);
         // Controller 91, the reverb send, is looked for in the mixer, whereas controller 11 above
         // is read back from FluidSynth.
         b.Send("controlChange", args::controlChange(sfId, kChannel, 91, 45));
         EXPECT_DOUBLE_EQ(b.mixer().reverbSends[kChannel], 45.0) << "the mixer's own send";
     }},
    {"pitchBend",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         // Pitch bend is a 14-bit value with its centre at 8192, so 9000 is a slight upward bend
         // that differs from the resting state.
         ASSERT_TRUE(b.Send("pitchBend", args::pitchBend(sfId, kChannel, 9000)).isSuccess());
         int bend = 0;
         fluid_synth_get_pitch_bend(b.synthesizer(), kChannel, &bend);
         EXPECT_EQ(bend, 9000);
     }},
    {"setPitchBendRange",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         // No range is passed; the builder supplies 2 semitones by default.
         ASSERT_TRUE(b.Send("setPitchBendRange", args::setPitchBendRange(sfId, kChannel)).isSuccess());
         int range = 0;
         fluid_synth_get_pitch_wheel_sens(b.synthesizer(), kChannel, &range);
         EXPECT_EQ(range, 2);
     }},
    {"setMasterGain",
     [](Boundary& b) {
         b.Open();
         ASSERT_TRUE(b.Send("setMasterGain", args::setMasterGain(0.8)).isSuccess());
         EXPECT_DOUBLE_EQ(b.host().masterGain(), 0.8);
         // The gain is kept twice, as a double in the host and as a float in FluidSynth, and both
         // have to follow.
         EXPECT_FLOAT_EQ(fluid_synth_get_gain(b.synthesizer()), 0.8f);
     }},
    {"setChannelGain",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         ASSERT_TRUE(b.Send("setChannelGain", args::setChannelGain(sfId, kChannel, -6.0)).isSuccess());
         // Decibels become a linear factor: -6 dB gives 10^(-0.3), about 0.501.
         EXPECT_NEAR(b.mixer().channelGains[kChannel], std::pow(10.0, -6.0 / 20.0), 1e-12);
     }},
    {"setChannelEqualizer",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         ASSERT_TRUE(b.Send("setChannelEqualizer",
                            args::setChannelEqualizer(sfId, kChannel, Boundary::profile()))
                         .isSuccess());
         b.expectEqualizer(kChannel, Boundary::profile());
     }},
    {"setReverb",
     [](Boundary& b) {
         b.Open();
         // After the switch come the room size and the level. The room size 0.5 is not stored as
         // such here but selects a preset, whose wet gain is compared; the level 0.6 is kept
         // unchanged.
         ASSERT_TRUE(b.Send("setReverb", args::setReverb(true, 0.5, 0.6)).isSuccess());
         EXPECT_TRUE(b.mixer().reverbEnabled);
         EXPECT_DOUBLE_EQ(b.mixer().reverbLevel, 0.6);
         EXPECT_DOUBLE_EQ(b.mixer().reverbWetGain, host::ReverbPresetForRoomSize(0.5).wetGain);
     }},
    {"configureAudioPrograms",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         // One call sets what the cases above set one at a time: program, controllers, bend range,
         // gain, equaliser and reverb. The values differ from field to field where they could be
         // mixed up, so a swapped pair, such as volume 90 and pan 40, would be noticed.
         ChannelProgramConfig config;
         config.channel = kChannel;
         config.preset = {.bank = 0, .program = host::testing::kAccordionPresetProgram};
         config.volume = 90;
         config.pan = 40;
         config.reverbSend = 25;
         config.chorusSend = 12;
         config.fiddle = true;
         config.pitchRange = 2;
         config.gainDb = -4.0;
         config.equalizer = Boundary::profile();
         const MethodResponse answer =
             b.Send("configureAudioPrograms",
                    args::configureAudioPrograms(sfId, {args::programEntry(config)}, true, 0.5, 0.3));
         // Success alone is not enough: the answer has to be a map saying that the configuration
         // was applied.
         ASSERT_EQ(answer, MethodResponse::success(channels::EncodableMap{{"applied", true}}));
         int font = -1, bank = -1, program = -1;
         fluid_synth_get_program(b.synthesizer(), kChannel, &font, &bank, &program);
         EXPECT_EQ(program, host::testing::kAccordionPresetProgram);
         EXPECT_EQ(b.controller(7), 90);
         EXPECT_EQ(b.controller(10), 40);
         EXPECT_EQ(b.controller(93), 12);
         // Controller 72 is the release time, and the expected value happens to be 72 as well. No
         // field of the config holds it; it follows from the fiddle flag.
         EXPECT_EQ(b.controller(72), 72) << "a fiddle's release";
         EXPECT_DOUBLE_EQ(b.mixer().reverbSends[kChannel], 25.0);
         int range = 0;
         fluid_synth_get_pitch_wheel_sens(b.synthesizer(), kChannel, &range);
         EXPECT_EQ(range, 2);
         // -4 dB gives 10^(-0.2), about 0.631.
         EXPECT_NEAR(b.mixer().channelGains[kChannel], std::pow(10.0, -4.0 / 20.0), 1e-12);
         b.expectEqualizer(kChannel, Boundary::profile());
         EXPECT_TRUE(b.mixer().reverbEnabled);
         EXPECT_DOUBLE_EQ(b.mixer().reverbLevel, 0.3);
     }},
    {"getAudioDebugInfo",
     [](Boundary& b) {
         b.Open();
         // The host does not implement this method, and the answer has to say so rather than
         // report an ordinary error. The next two cases expect the same of their methods.
         EXPECT_TRUE(b.Send("getAudioDebugInfo", args::getAudioDebugInfo()).isMissingPlugin());
     }},
    {"setDeviceAudioProfile",
     [](Boundary& b) {
         b.Open();
         EXPECT_TRUE(b.Send("setDeviceAudioProfile",
                            args::setDeviceAudioProfile({.profile = QStringLiteral("headphones")}))
                         .isMissingPlugin());
     }},
    {"recoverAudioEngine",
     [](Boundary& b) {
         b.Open();
         EXPECT_TRUE(b.Send("recoverAudioEngine", args::recoverAudioEngine(QStringLiteral("reset")))
                         .isMissingPlugin());
     }},
    {"beginScheduledEvents",
     [](Boundary& b) {
         b.Open();
         ASSERT_TRUE(b.Send("beginScheduledEvents", args::beginScheduledEvents(41)).isSuccess());
         EXPECT_TRUE(b.host().eventQueue().active());
         // The token names the schedule; later batches and cancels carry it to say which schedule
         // they mean.
         EXPECT_EQ(b.host().eventQueue().token(), 41);
     }},
    {"scheduleEvents",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         b.Send("beginScheduledEvents", args::beginScheduledEvents(41));
         // The first batch puts two rows in the queue. The second replaces from 2000 ms on, and
         // since both earlier rows lie before that they stay: 2 + 1 = 3. The 3 passed before the
         // last 2000 is the revision that the queue reports afterwards.
         b.Send("scheduleEvents",
                args::scheduleEvents(41, sfId, {{0, 1, 2, 60, 90}, {250, 0, 2, 60, 0}}, 1000, 0, {}));
         ASSERT_TRUE(b.Send("scheduleEvents",
                            args::scheduleEvents(41, sfId, {{10, 1, 2, 64, 90, 45, 2, 3}}, 2000, 3,
                                                 2000))
                         .isSuccess());
         EXPECT_EQ(b.host().eventQueue().revision(), 3);
         EXPECT_EQ(b.host().eventQueue().size(), 3u) << "rows before 2000 ms kept, one added";
         EXPECT_TRUE(b.host().eventQueue().anchored());
     }},
    {"cancelScheduledEventsAndDrain",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         b.Send("beginScheduledEvents", args::beginScheduledEvents(41));
         b.Send("scheduleEvents", args::scheduleEvents(41, sfId, {{0, 1, 2, 60, 90}}, 0, 0, {}));
         // A cancel for token 40 must leave the schedule of token 41 alone, so a late cancel of
         // one playback cannot silence another. Only the matching token below empties the queue.
         b.Send("cancelScheduledEventsAndDrain", args::cancelScheduledEventsAndDrain(40));
         EXPECT_EQ(b.host().eventQueue().size(), 1u) << "another token's cancel";
         ASSERT_TRUE(
             b.Send("cancelScheduledEventsAndDrain", args::cancelScheduledEventsAndDrain(41))
                 .isSuccess());
         EXPECT_TRUE(b.host().eventQueue().empty());
         EXPECT_FALSE(b.host().eventQueue().active());
     }},
    {"setTransportGain",
     [](Boundary& b) {
         b.Open();
         ASSERT_TRUE(b.Send("setTransportGain", args::setTransportGain(0.5, 300)).isSuccess());
         EXPECT_DOUBLE_EQ(b.mixer().transportGain.target, 0.5);
         // The callback has not run, so the whole ramp of 300 frames is still ahead.
         EXPECT_EQ(b.mixer().transportGain.framesRemaining, 300);
         // The fade-out arrives while the first ramp is unfinished and has to replace its target
         // and its length.
         ASSERT_TRUE(b.Send("setTransportGain", args::transportFadeOut()).isSuccess());
         EXPECT_DOUBLE_EQ(b.mixer().transportGain.target, 0.0);
         EXPECT_EQ(b.mixer().transportGain.framesRemaining, args::kTransportFadeOutFrames);
     }},
    {"setStageSway",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         // Positions travel as whole millionths and times as milliseconds: 40'000 becomes 0.04,
         // and 100 ms at 44100 Hz becomes 4410 frames. The expected gains come from the host's own
         // function applied to a fresh mixer state.
         ASSERT_TRUE(
             b.Send("setStageSway", args::setStageSway(sfId, kChannel, 40'000, 100)).isSuccess());
         host::MixerState expected;
         host::SetStageSwayTarget(expected, kChannel, 0.04, 4410);
         EXPECT_DOUBLE_EQ(b.mixer().sway[kChannel].targetLeft, expected.sway[kChannel].targetLeft);
         EXPECT_EQ(b.mixer().sway[kChannel].framesRemaining, 4410);
     }},
    {"restoreStageSway",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         // Restoring sends where the sway was, where it was heading and the time left: from -0.03
         // to 0.02 over 200 ms, or 8820 frames.
         ASSERT_TRUE(b.Send("restoreStageSway",
                            args::restoreStageSway(sfId, kChannel, -30'000, 20'000, 200))
                         .isSuccess());
         host::MixerState expected;
         // With 0 frames the position is taken at once, which gives the starting point for the
         // ramp set by the next line. The order of the two calls matters.
         host::SetStageSwayTarget(expected, kChannel, -0.03, 0);
         host::SetStageSwayTarget(expected, kChannel, 0.02, 8820);
         EXPECT_DOUBLE_EQ(b.mixer().sway[kChannel].currentLeft, expected.sway[kChannel].currentLeft);
         EXPECT_DOUBLE_EQ(b.mixer().sway[kChannel].targetLeft, expected.sway[kChannel].targetLeft);
         EXPECT_EQ(b.mixer().sway[kChannel].framesRemaining, 8820);
     }},
    {"renderAudioFile, getAudioExportProgress",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         RenderAudioFileArguments render;
         render.exportId = QStringLiteral("7");
         render.instruments = {{kChannel, {0, host::testing::kAccordionPresetProgram}}};
         render.channelEqualizers = {{kChannel, Boundary::profile()}};
         render.channelGains = {{kChannel, -3.0}};
         render.sfId = sfId;
         // Each row gives the time in milliseconds, the kind (2 controller, 1 note-on, 0
         // note-off), the channel and two data values. Here the volume is set at 0 ms and key 69
         // sounds from 100 to 600 ms.
         render.events = {{0, 2, kChannel, 7, 100}, {100, 1, kChannel, 69, 100}, {600, 0, kChannel, 69, 0}};
         render.durationMilliseconds = 1000;
         render.outputPath = b.scratch.filePath(QStringLiteral("take.wav"));
         // Once as the export sends it, encoded ahead; once through the plain builder.
         for (const bool encodedAhead : {true, false}) {
             // Both ways have to give the same result; the second pass writes to the same path
             // under the same export id.
             const MethodResponse answer =
                 encodedAhead ? b.SendEncoded(SynthChannel::encodeRenderAudioFile(render))
                              : b.Send("renderAudioFile", args::renderAudioFile(render));
             ASSERT_EQ(answer, MethodResponse::success(render.outputPath.toStdString()))
                 << answer.errorMessage();
             const std::string wav = host::testing::ReadBytes(render.outputPath.toStdString());
             // A 44-byte header, then 4 bytes per frame for two 16-bit channels. The 1000 ms take
             // is 44'100 frames and the file holds 88'200 more, two further seconds, which makes
             // 529'244 bytes in all.
             ASSERT_EQ(wav.size(), 44u + (88'200u + 44'100u) * 4u);
             // The note sounds from 100 ms: the rows were read.
             std::int16_t loudest = 0;
             // The scan covers the held note: 4'410 frames are 100 ms and 26'460 frames are 600
             // ms. The extra 4'000 bytes skip 1'000 frames, about 23 ms, of the attack.
             for (std::size_t at = 44 + 4'410 * 4 + 4'000; at + 2 <= 44 + 26'460 * 4; at += 2) {
                 std::int16_t sample = 0;
                 std::memcpy(&sample, wav.data() + at, 2);
                 loudest = std::max<std::int16_t>(loudest, static_cast<std::int16_t>(std::abs(sample)));
             }
             EXPECT_GT(loudest, 300);
             // The progress can still be asked for by export id after the render has ended, and
             // then stands at 1.0.
             EXPECT_EQ(b.Send("getAudioExportProgress", args::getAudioExportProgress(render.exportId)),
                       MethodResponse::success(1.0));
         }
     }},
    {"cancelAudioExport",
     [](Boundary& b) {
         const std::int32_t sfId = b.Open();
         RenderAudioFileArguments render;
         render.exportId = QStringLiteral("8");
         render.sfId = sfId;
         render.events = {{0, 1, 0, 60, 100}};
         // Forty minutes of audio keep the render busy long enough for the cancel to reach it.
         render.durationMilliseconds = 40 * 60'000;
         render.outputPath = b.scratch.filePath(QStringLiteral("long.wav"));
         // The future is kept rather than awaited, because the cancel has to be sent while the
         // render is still pending.
         QFuture<MethodResponse> rendering = concurrency::invokeAsFuture(
             b.synth, "renderAudioFile", args::renderAudioFile(render));
         ASSERT_TRUE(b.Send("cancelAudioExport", args::cancelAudioExport(render.exportId)).isSuccess());
         // The cancelled render still answers, with an error, and leaves no partial file behind.
         EXPECT_EQ(testing::Await(rendering), MethodResponse::error("render_failed", "Export cancelled"));
         EXPECT_FALSE(QFile::exists(render.outputPath));
     }},
    {"listSoundfonts, soundfontPath (files channel)",
     [](Boundary& b) {
         platform::FilesChannel files(b.registrar.messenger());
         EXPECT_EQ(testing::Await(files.listSoundfonts()), QStringList{QStringLiteral("reelvane.sf2")})
             << "none besides the built-in one";
         // An unknown name gives an empty optional instead of an error.
         EXPECT_EQ(testing::Await(files.soundfontPath(QStringLiteral("other.sf2"))), std::nullopt);
     }},
    {"setIdleTimerDisabled (power channel)",
     [](Boundary& b) {
         platform::PowerChannel power(b.registrar.messenger());
         // Each call is awaited before the flag is read, and both directions are tried, since the
         // flag has to be cleared again as well as set.
         testing::Await(power.setIdleTimerDisabled(true));
         EXPECT_TRUE(b.registrar.fakeServices().idleInhibited());
         testing::Await(power.setIdleTimerDisabled(false));
         EXPECT_FALSE(b.registrar.fakeServices().idleInhibited());
     }},
};

// Test names may hold only letters, digits and underscores and must be unique, so the labels have
// to stay distinct once stripped: "playNote with fade" becomes "playNotewithfade" beside
// "playNote".
INSTANTIATE_TEST_SUITE_P(EveryMethod, SynthChannelBoundary, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : info.param.method)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
}  // namespace reelvane::playback
