/*
 * Runs the synth start of AudioPlaybackController against a recording plug-in and compares the
 * order and the arguments of the calls it makes. A start opens the engine, loads a soundfont and
 * configures the channel programs; what the controller has already done is remembered, so later
 * starts send less. The stored built-in soundfont, the scripted answers and the recorded calls are
 * the state the tests work on. Answers have to be scripted before the call that needs them, and
 * clearCalls() between two steps leaves just the calls of the second.
 */
#include "core/playback/audio_playback_controller.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/audio/soundfont_asset_codec.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_harness.h"

namespace reelvane::playback {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResponse;
using testing::Await;
using testing::kFakeFilesChannel;

/// A controller on the recording fake whose plug-in, like the desktop one, answers neither the
/// device description nor the device profile.
class SynthSetupTest : public ::testing::Test {
protected:
    // The fixture's members, the controller among them, are initialised before this runs, so
    // creating the controller must not depend on these answers or on the stored soundfont.
    void SetUp() override {
        plugin().answer("getAudioDebugInfo", MethodResponse::notImplemented());
        plugin().answer("setDeviceAudioProfile", MethodResponse::notImplemented());
        // The length 16 is given because the bytes contain NULs; without it QByteArray would stop
        // after "RIFF". They form the opening of a RIFF file of type sfbk, the SoundFont
        // container.
        storeBuiltIn(audio::packBundledSoundfont(QByteArray("RIFF\0\0\0\0sfbkLIST", 16)));
    }

    testing::RecordingPlugin& plugin() { return harness.channels.plugin; }

    // Replaces the built-in soundfont in the asset folder. A failed ASSERT_TRUE leaves just this
    // helper, not the caller. QFile closes the file at the end of the scope, which writes the
    // bytes out before the controller reads them.
    void storeBuiltIn(const QByteArray& bytes) {
        const QString folder = harness.assets.folder() + QStringLiteral("/assets/audio_bank");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/reelvane.rvsnd"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static std::shared_ptr<const set_builder::TradSet> makeSet(int lead,
                                                               std::vector<int> accompaniment,
                                                               QString soundfont = "reelvane.sf2") {
        set_builder::TradSet::Fields fields;
        fields.leadInstrumentProgram = lead;
        fields.accompanimentPrograms = std::move(accompaniment);
        fields.soundfontName = std::move(soundfont);
        return std::make_shared<const set_builder::TradSet>(
            withFiddleSettings(set_builder::TradSet(fields)));
    }

    /// The synth-channel calls as "method" or "method channel controller value".
    std::vector<std::string> synthCalls() const {
        std::vector<std::string> found;
        for (const testing::RecordedCall& call : harness.channels.plugin.calls()) {
            std::string text = call.method;
            if (call.method == "controlChange") {
                for (const char* key : {"channel", "controller", "value"})
                    text += " " + std::to_string(call.arguments.find(key)->get<std::int32_t>());
            }
            found.push_back(text);
        }
        return found;
    }

    /// A list of numbers however the channel carried it.
    static std::vector<double> numbers(const EncodableValue* value) {
        // A typed vector is returned as it is. A list is converted entry by entry, because whole
        // numbers such as 500 may arrive as int32.
        if (const auto* doubles = value->getIf<std::vector<double>>()) return *doubles;
        std::vector<double> found;
        for (const EncodableValue& entry : value->get<EncodableList>())
            found.push_back(entry.getIf<double>() ? entry.get<double>()
                                                  : entry.get<std::int32_t>());
        return found;
    }

    // Turns the outcome of a future into text. After the wait, waitForFinished rethrows the stored
    // exception, whose message is returned; "no failure" stands for a normal finish.
    std::string failureOf(QFuture<void> future) {
        testing::WaitFor(future);
        try {
            future.waitForFinished();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }

    testing::ControllerHarness harness;
    AudioPlaybackController& controller = harness.create();
};

TEST_F(SynthSetupTest, FirstStartOpensLoadsAndConfiguresThenOnlyConfigures) {
    plugin().answer("configureAudioPrograms",
                    MethodResponse::success(EncodableMap{{"applied", true}}));
    const arrangement::ChannelProgramMap programs({{1, 24}});
    Await(controller.ensureSynth(programs, makeSet(78, {24})).future());
    // The fixture answers getAudioDebugInfo and setDeviceAudioProfile with not-implemented, yet
    // setReverb and the rest still follow: a start does not depend on those two.
    EXPECT_EQ(
        plugin().methods(),
        (std::vector<std::string>{"configureAudioSession", "init", "setMasterGain",
                                  "getAudioDebugInfo", "setDeviceAudioProfile", "setReverb",
                                  "listSoundfonts", "loadSoundfont", "configureAudioPrograms"}));
    EXPECT_EQ(plugin().callsOf("setMasterGain")[0].arguments.find("gain")->get<double>(), 1.5);
    const EncodableValue reverb = plugin().callsOf("setReverb")[0].arguments;
    EXPECT_EQ(reverb.find("roomSize")->get<double>(), 0.325);
    EXPECT_EQ(reverb.find("level")->get<double>(), 0.2);
    const std::string path =
        plugin().callsOf("loadSoundfont")[0].arguments.find("path")->get<std::string>();
    EXPECT_NE(path.find("/data_"), std::string::npos) << path;
    EXPECT_TRUE(path.ends_with(".rvdat")) << path;
    EXPECT_EQ(controller.loadedSoundfontName(), "reelvane.sf2");
    // 0 is a real id, so a loaded soundfont has to be told by the optional holding a value, not by
    // the number.
    EXPECT_EQ(controller.soundfontId(), 0);
    EXPECT_EQ(controller.batchConfiguration(),
              AudioPlaybackController::BatchConfiguration::available);

    plugin().clearCalls();
    // Session, engine, gain, reverb and soundfont are in place now. The list of soundfonts is
    // still read again, but nothing is reloaded.
    Await(controller.ensureSynth(programs, makeSet(78, {24})).future());
    EXPECT_EQ(plugin().methods(),
              (std::vector<std::string>{"listSoundfonts", "configureAudioPrograms"}));
}

TEST_F(SynthSetupTest, PreparedSoundLeavesTheFirstTakeOnlyItsConfiguration) {
    plugin().answer("configureAudioPrograms",
                    MethodResponse::success(EncodableMap{{"applied", true}}));
    // Goes through the same steps as a start but stops before configureAudioPrograms, since it is
    // given no channel programs.
    Await(controller.prepareSound(*makeSet(78, {24})));
    EXPECT_EQ(plugin().methods(),
              (std::vector<std::string>{"configureAudioSession", "init", "setMasterGain",
                                        "getAudioDebugInfo", "setDeviceAudioProfile", "setReverb",
                                        "listSoundfonts", "loadSoundfont"}));
    EXPECT_EQ(controller.loadedSoundfontName(), "reelvane.sf2");

    plugin().clearCalls();
    // A repeated preparation sends nothing, not even listSoundfonts, whereas ensureSynth below
    // still asks for the list.
    Await(controller.prepareSound(*makeSet(78, {24})));
    EXPECT_TRUE(plugin().methods().empty()) << "prepared once";
    Await(controller.ensureSynth(arrangement::ChannelProgramMap({{1, 24}}), makeSet(78, {24}))
              .future());
    EXPECT_EQ(plugin().methods(),
              (std::vector<std::string>{"listSoundfonts", "configureAudioPrograms"}));
}

TEST_F(SynthSetupTest, AFailedPreparationIsLeftToTheFirstTake) {
    plugin().answer("loadSoundfont", MethodResponse::error("soundfont", "Unable to load bundled SF2"));
    // The set is a temporary that is gone at the end of this statement, so prepareSound cannot
    // rely on the reference afterwards. The load error is swallowed: the future finishes normally,
    // and the missing id is the sign of the failure.
    const QFuture<void> prepared = controller.prepareSound(*makeSet(78, {24}));
    EXPECT_EQ(failureOf(prepared), "no failure");
    EXPECT_FALSE(controller.soundfontId().has_value());

    plugin().answer("loadSoundfont", MethodResponse::success(EncodableValue(std::int32_t{3})));
    plugin().answer("configureAudioPrograms",
                    MethodResponse::success(EncodableMap{{"applied", true}}));
    plugin().clearCalls();
    Await(controller.ensureSynth(arrangement::ChannelProgramMap({{1, 24}}), makeSet(78, {24}))
              .future());
    // The steps that succeeded during the preparation are not repeated; listing, loading and
    // configuring remain, and the id is the 3 scripted above.
    EXPECT_EQ(plugin().methods(), (std::vector<std::string>{"listSoundfonts", "loadSoundfont",
                                                            "configureAudioPrograms"}));
    EXPECT_EQ(controller.soundfontId(), 3);
}

TEST_F(SynthSetupTest, OneCallEntriesCarryTheChannelValues) {
    plugin().answer("configureAudioPrograms",
                    MethodResponse::success(EncodableMap{{"applied", true}}));
    // Three kinds of channel: 278 comes out as bank 2 with program 78, -1 as bank 128, and channel
    // 15 is marked as the cue. The entries follow the channel order 3, 9, 15.
    Await(controller
              .ensureSynth(arrangement::ChannelProgramMap({{3, 278}, {9, -1}, {15, 0}}),
                           makeSet(78, {-1}))
              .future());
    const EncodableValue call = plugin().callsOf("configureAudioPrograms")[0].arguments;
    EXPECT_EQ(call.find("enabled")->get<bool>(), true);
    EXPECT_EQ(call.find("roomSize")->get<double>(), 0.325);
    EXPECT_EQ(call.find("level")->get<double>(), 0.2);
    const EncodableList& entries = call.find("channels")->get<EncodableList>();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].find("bank")->get<std::int32_t>(), 2);
    EXPECT_EQ(entries[0].find("program")->get<std::int32_t>(), 78);
    EXPECT_EQ(entries[0].find("gainDb")->get<double>(), 3.0);
    EXPECT_EQ(entries[0].find("pitchRange")->get<std::int32_t>(), 2);
    EXPECT_EQ(entries[1].find("bank")->get<std::int32_t>(), 128);
    EXPECT_EQ(entries[1].find("cc91")->get<std::int32_t>(), 15);
    EXPECT_TRUE(numbers(entries[1].find("frequencies")).empty());
    EXPECT_EQ(entries[2].find("cc7")->get<std::int32_t>(), 82);
    EXPECT_EQ(entries[2].find("cue")->get<bool>(), true);
    EXPECT_EQ(numbers(entries[2].find("frequencies")), (std::vector<double>{80, 150, 300}));
}

TEST_F(SynthSetupTest, RefusedOneCallFormGoesCallByCallForGood) {
    // One refusal is enough: the first start meets applied = false, and the controller then stays
    // with single calls. A second attempt at the one-call form would show up in the list below as
    // configureAudioPrograms.
    plugin().answerOnce("configureAudioPrograms",
                        MethodResponse::success(EncodableMap{{"applied", false}}));
    const auto set = makeSet(78, {24});
    const arrangement::ChannelProgramMap programs({{3, 278}});
    Await(controller.ensureSynth(programs, set).future());
    plugin().clearCalls();
    Await(controller.configurePrograms(programs, set).future());
    EXPECT_EQ(synthCalls(), (std::vector<std::string>{
                                "selectInstrument", "controlChange 3 91 30", "controlChange 3 93 0",
                                "controlChange 3 7 76", "controlChange 3 10 64",
                                "controlChange 3 1 0", "setChannelEqualizer", "setChannelGain",
                                "setPitchBendRange", "pitchBend", "setReverb"}));
    const EncodableValue select = plugin().callsOf("selectInstrument")[0].arguments;
    EXPECT_EQ(select.find("bank")->get<std::int32_t>(), 2);
    EXPECT_EQ(select.find("program")->get<std::int32_t>(), 78);
    EXPECT_EQ(numbers(plugin().callsOf("setChannelEqualizer")[0].arguments.find("frequencies")),
              (std::vector<double>{500, 1200, 3000, 6000}));
    EXPECT_EQ(plugin().callsOf("setChannelGain")[0].arguments.find("gainDb")->get<double>(), 3.0);
    // 8192 is the centre of the 14-bit range 0 to 16383, so the channel starts without a bend.
    EXPECT_EQ(plugin().callsOf("pitchBend")[0].arguments.find("value")->get<std::int32_t>(), 8192);

    plugin().clearCalls();
    // The set {2} limits the work to channel 2 although the map also holds channel 3. setReverb
    // concerns the whole synth and carries no channel, so it is excluded by name.
    Await(controller
              .configurePrograms(arrangement::ChannelProgramMap({{2, 24}, {3, 278}}), set,
                                 std::set<int>{2})
              .future());
    for (const testing::RecordedCall& call : plugin().calls()) {
        EXPECT_NE(call.method, "configureAudioPrograms");
        EXPECT_NE(call.method, "setReverb");
        if (const EncodableValue* channel = call.arguments.find("channel")) {
            EXPECT_EQ(channel->get<std::int32_t>(), 2) << call.method;
        }
    }
}

TEST_F(SynthSetupTest, SoundfontChoice) {
    plugin().answer("configureAudioPrograms",
                    MethodResponse::success(EncodableMap{{"applied", true}}));
    // The name is matched without regard to case, and the loaded name is reported in the built-in
    // spelling.
    Await(controller
              .ensureSynth(arrangement::ChannelProgramMap({{1, 24}}),
                           makeSet(78, {24}, "REELVANE.SF2"))
              .future());
    EXPECT_EQ(controller.loadedSoundfontName(), "reelvane.sf2");

    plugin().answer(kFakeFilesChannel, "listSoundfonts",
                    MethodResponse::success(EncodableList{"b.sf2", "A.sf2"}));
    EXPECT_EQ(Await(controller.soundfontLibrary().list()),
              (QStringList{"A.sf2", "b.sf2", "reelvane.sf2"}));
    // A listed name without a path is no candidate; the built-in one never asks for one.
    plugin().answer(kFakeFilesChannel, "soundfontPath", MethodResponse::success("/x/A.sf2"));
    // The wanted file comes first, again found regardless of case, then the other listed one, and
    // the built-in last. The fake gives both listed names the same path, so the names are what is
    // compared.
    const auto candidates = Await(controller.soundfontLibrary().candidates("B.SF2").future());
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].name, "b.sf2");
    EXPECT_EQ(candidates[1].name, "A.sf2");
    EXPECT_EQ(candidates[2], (ResolvedSoundfont{"reelvane.sf2", std::nullopt}));
    // With no files plug-in at all, the list shrinks to the built-in entry and does not fail.
    plugin().removeHandler(kFakeFilesChannel);
    EXPECT_EQ(Await(controller.soundfontLibrary().list()), QStringList{"reelvane.sf2"});
}

TEST_F(SynthSetupTest, UnusableBuiltInEntryEndsTheStart) {
    const arrangement::ChannelProgramMap programs({{1, 24}});
    // The first entry is the soundfont of SetUp stored unpacked, the second is just 11 bytes long.
    // Both are refused for the same reason, and the second round shows that a failed start can be
    // tried again on the same controller.
    for (const QByteArray& stored :
         {QByteArray("RIFF\0\0\0\0sfbkLIST", 16), QByteArray("RVSF\0\0\0\0RVB", 11)}) {
        storeBuiltIn(stored);
        EXPECT_EQ(failureOf(controller.ensureSynth(programs, makeSet(78, {24}))),
                  "没有可加载的 SF2 / SF3 音色库:Invalid bundled ReelVane soundfont");
        EXPECT_EQ(controller.soundfontId(), std::nullopt);
    }
    QFile::remove(harness.assets.folder() + QStringLiteral("/assets/audio_bank/reelvane.rvsnd"));
    EXPECT_EQ(failureOf(controller.ensureSynth(programs, makeSet(78, {24}))),
              "没有可加载的 SF2 / SF3 音色库:Unable to load asset: "
              "assets/audio_bank/reelvane.rvsnd");
}

TEST_F(SynthSetupTest, SoundSettingsWithoutATake) {
    Await(controller.initializeSynth().future());
    int notifications = 0;
    QObject::connect(&controller, &AudioPlaybackController::changed, [&] { ++notifications; });
    Await(controller.setReverbRoom(ReverbRoom::largeHall));
    plugin().clearCalls();
    Await(controller.setReverbStrength(ReverbStrength::large));
    // at(0) throws when no call was recorded, so a missing setReverb ends the test with an error
    // instead of reading past the end.
    const EncodableValue reverb = plugin().callsOf("setReverb").at(0).arguments;
    EXPECT_EQ(reverb.find("roomSize")->get<double>(), 0.55);
    EXPECT_DOUBLE_EQ(reverb.find("level")->get<double>(), 0.3);
    // One notification for the room and one for the strength; repeating the same strength below
    // adds neither a call nor a notification.
    EXPECT_EQ(notifications, 2);
    plugin().clearCalls();
    Await(controller.setReverbStrength(ReverbStrength::large));
    EXPECT_TRUE(plugin().calls().empty());
    EXPECT_EQ(notifications, 2);

    // 120 becomes 100 although 250 is accepted as given, so this is no range clamp: a value
    // between the supported steps is moved to one of them.
    Await(controller.setLowCutFrequency(120));
    EXPECT_EQ(controller.lowCutFrequency(), 100);
    Await(controller.setLowCutFrequency(250));
    EXPECT_EQ(controller.lowCutFrequency(), 250);
    // The boost is held within 0 to 10: 14 gives 10, and -3 gives 0.
    controller.setMidiExpressionBoost(14);
    EXPECT_EQ(controller.midiExpressionBoost(), 10);
    controller.setMidiExpressionBoost(-3);
    EXPECT_EQ(controller.midiExpressionBoost(), 0);
    EXPECT_EQ(controller.resolvedOutputProfile(), AudioOutputProfile::proSpeaker);
}

}  // namespace
}  // namespace reelvane::playback
