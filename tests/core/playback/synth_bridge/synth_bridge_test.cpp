/*
 * Drives the sound font bridge against a fake plugin that records its calls and can be told how to
 * answer the next one, with a real cache folder on disk. A load first stages a file in that folder
 * and then sends its path to the plugin; the bridge counts the users of each file, so that the
 * last unload deletes it. Loading and playing need a successful init, and an open bridge needs
 * dispose before the next init. The last test covers the process-wide platform layer and which
 * messenger it speaks over.
 */
#include "core/playback/synth_bridge/synth_bridge.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>

#include "core/playback/synth_bridge/method_channel_synth_bridge.h"
#include "core/playback/synth_bridge/soundfont_cache_name.h"
#include "core/playback/synth_channel.h"
#include "support/recording_plugin.h"

namespace reelvane::playback {
namespace {

using channels::EncodableList;
using channels::MethodResponse;
using testing::Await;

// The members are built in this order and torn down in reverse: the folder path needs scratch, the
// platform needs the fake's messenger, and the bridge needs both the platform and the path.
class SynthBridgeTest : public ::testing::Test {
protected:
    QString cacheFolder() const { return scratch.path() + QStringLiteral("/cache/synth_bridge"); }
    // Hidden entries are listed too, so a leftover file with a leading dot would not escape the
    // checks. A folder that does not exist gives an empty list.
    QStringList cachedNames() const {
        return QDir(cacheFolder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    void initialise() { Await(bridge.init().future()); }

    QTemporaryDir scratch;
    testing::FakePluginChannels fake;
    MethodChannelSynthBridge platform{fake.messenger};
    SynthBridge bridge{platform, cacheFolder()};
};

TEST_F(SynthBridgeTest, CallsBeforeInitFailAndSendNothing) {
    try {
        Await(bridge.playNote(0, 60, 0, 100).future());
        FAIL() << "no state error";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "SynthBridge is not initialized. Call init() first.");
    }
    EXPECT_THROW(Await(bridge.loadSoundfontData(QByteArray("x")).future()), StateError);
    // Closing what was never opened is an error, not a silent success.
    EXPECT_THROW(Await(bridge.dispose().future()), StateError);
    // The refusals come before a message is sent and before the cache folder is created.
    EXPECT_TRUE(fake.plugin.calls().empty());
    EXPECT_FALSE(QDir(cacheFolder()).exists());
}

TEST_F(SynthBridgeTest, SecondInitFailsWithoutTouchingTheSynthesizer) {
    initialise();
    try {
        Await(bridge.init().future());
        FAIL() << "no state error";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(),
                     "SynthBridge is already initialized. Call dispose() first if you want to "
                     "re-initialize.");
    }
    // The one call is from the first opening; the second is refused in the bridge itself.
    EXPECT_EQ(fake.plugin.callsOf("init").size(), 1u);
}

TEST_F(SynthBridgeTest, FailedInitPassesTheErrorOnAndLeavesTheFolder) {
    ASSERT_TRUE(QDir().mkpath(cacheFolder()));
    // The folder is emptied only when the opening succeeds, so this file must outlive a failed
    // one.
    QFile kept(cacheFolder() + QStringLiteral("/kept"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    fake.plugin.answerOnce("init", MethodResponse::error("audio_init",
                                                         "Unable to open Windows WASAPI audio "
                                                         "output"));
    EXPECT_THROW(Await(bridge.init().future()), SynthChannelError);
    EXPECT_FALSE(bridge.isInitialized());
    EXPECT_EQ(cachedNames(), QStringList{QStringLiteral("kept")});
    EXPECT_THROW(Await(bridge.dispose().future()), StateError);
}

TEST_F(SynthBridgeTest, ASynthesizerKeptWithoutLiveOutputServesSoundFontsAndSaysWhy) {
    ASSERT_TRUE(QDir().mkpath(cacheFolder()));
    QFile stale(cacheFolder() + QStringLiteral("/stale"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    const std::string noOutput = "Unable to open the audio output (PulseAudio, ALSA)";
    // The error code is the same as in the failed opening, but the details say that the
    // synthesizer is running. That makes init succeed, with the message kept in liveOutputError.
    fake.plugin.answerOnce(
        "init", MethodResponse::error("audio_init", noOutput,
                                      channels::EncodableMap{{"synthesizerRunning", true}}));
    initialise();
    EXPECT_TRUE(bridge.isInitialized());
    EXPECT_EQ(bridge.liveOutputError(), QString::fromStdString(noOutput));
    EXPECT_TRUE(cachedNames().isEmpty()) << "initialised: the folder starts empty";
    fake.plugin.answerOnce("loadSoundfont", MethodResponse::success(3));
    EXPECT_EQ(Await(bridge.loadSoundfontData(QByteArray("sound font bytes")).future()), 3);

    // A later opening with a live output forgets the error.
    Await(bridge.dispose().future());
    EXPECT_EQ(bridge.liveOutputError(), std::nullopt);
    initialise();
    EXPECT_EQ(bridge.liveOutputError(), std::nullopt);
}

// The opening answers how long the live output takes to the listener; an answer without a
// sensible figure counts as unknown, and a closed synthesizer has none.
TEST_F(SynthBridgeTest, TheOpeningTellsTheOutputsLatency) {
    struct Case {
        channels::EncodableValue answer;
        double latency;
    };
    const auto latencyAnswer = [](channels::EncodableValue value) {
        return channels::EncodableValue(
            channels::EncodableMap{{"outputLatencyMilliseconds", std::move(value)}});
    };
    // An integer is accepted like a double. No answer, a string, a negative figure and one as
    // large as 1e9 come out as 0, the value for unknown.
    for (const Case& c : {Case{latencyAnswer(26.1), 26.1}, Case{latencyAnswer(40), 40.0},
                          Case{{}, 0.0}, Case{latencyAnswer("26"), 0.0},
                          Case{latencyAnswer(-5.0), 0.0}, Case{latencyAnswer(1e9), 0.0}}) {
        fake.plugin.answerOnce("init", MethodResponse::success(c.answer));
        initialise();
        EXPECT_DOUBLE_EQ(bridge.outputLatencyMilliseconds(), c.latency);
        // Needed in each round, because init fails on a bridge that is still open.
        Await(bridge.dispose().future());
        EXPECT_EQ(bridge.outputLatencyMilliseconds(), 0.0);
    }
}

TEST_F(SynthBridgeTest, SameBytesShareOneFileUntilTheLastUnload) {
    initialise();
    const QByteArray bytes("sound font bytes");
    const std::int32_t first = Await(bridge.loadSoundfontData(bytes).future());
    const std::int32_t second = Await(bridge.loadSoundfontData(bytes).future());
    // The name depends on the bytes alone, so both loads lead to this path, which is also the key
    // of the user count. Each load still reaches the plugin and gets its own id.
    const QString file = cacheFolder() + QLatin1Char('/') + dataSoundfontCacheName(bytes);
    EXPECT_NE(first, second);
    EXPECT_EQ(cachedNames(), QStringList{dataSoundfontCacheName(bytes)});
    EXPECT_EQ(bridge.fileUsers().at(file), 2);
    const auto loads = fake.plugin.callsOf("loadSoundfont");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].arguments,
              testing::ArgumentMap({{"path", file.toStdString()}, {"bank", 0}, {"program", 78}}));

    // The count goes from 2 to 1 and the file stays, since the second id still needs it. The next
    // unload takes the count to 0 and removes the file and its entries.
    Await(bridge.unloadSoundfont(first).future());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(bridge.fileUsers().at(file), 1);
    Await(bridge.unloadSoundfont(second).future());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(bridge.fileUsers().empty());
    EXPECT_TRUE(bridge.soundfontPaths().empty());
}

TEST_F(SynthBridgeTest, RefusedLoadDeletesItsFreshFileAndKeepsTheMaps) {
    initialise();
    fake.plugin.answerOnce("loadSoundfont",
                           MethodResponse::error("soundfont", "Unable to load bundled SF2"));
    // The file is staged before the plugin is asked, so a refusal has to take it away again and
    // leave no entry behind.
    EXPECT_THROW(Await(bridge.loadSoundfontData(QByteArray("broken")).future()), SynthChannelError);
    EXPECT_TRUE(cachedNames().isEmpty());
    EXPECT_TRUE(bridge.soundfontPaths().empty());
    EXPECT_TRUE(bridge.fileUsers().empty());
}

TEST_F(SynthBridgeTest, RefusedLoadKeepsAFileOthersStillUse) {
    initialise();
    const QByteArray bytes("shared");
    Await(bridge.loadSoundfontData(bytes).future());
    fake.plugin.answerOnce("loadSoundfont", MethodResponse::error("soundfont", "no"));
    EXPECT_THROW(Await(bridge.loadSoundfontData(bytes).future()), SynthChannelError);
    // The refused load used the same file name as the first, so cleaning up by name alone would
    // delete a file still in use.
    EXPECT_EQ(cachedNames(), QStringList{dataSoundfontCacheName(bytes)});
}

TEST_F(SynthBridgeTest, LoadNeedsAnIntegerAnswer) {
    initialise();
    fake.plugin.answerOnce("loadSoundfont", MethodResponse::success("7"));
    // Text that looks like a number is not converted, and no id is recorded for the load.
    EXPECT_THROW(Await(bridge.loadSoundfontData(QByteArray("x")).future()), TypeError);
    EXPECT_TRUE(bridge.soundfontPaths().empty());
}

TEST_F(SynthBridgeTest, FileLoadsStageACopyNamedByThePath) {
    initialise();
    const QString source = scratch.path() + QStringLiteral("/font.sf2");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("font");
    file.close();
    // The plugin is given a staged copy, not the source itself. The copy is named from the source
    // path, not from the contents as with loaded bytes.
    Await(bridge.loadSoundfontFile(source).future());
    EXPECT_EQ(cachedNames(), QStringList{fileSoundfontCacheName(source)});
    EXPECT_THROW(Await(bridge.loadSoundfontFile(scratch.path() + "/missing.sf2").future()),
                 StateError);
    EXPECT_EQ(cachedNames().size(), 1) << "a failed copy leaves no staging file";
}

TEST_F(SynthBridgeTest, InitEmptiesTheFolderAndTheStagingCounterCountsOn) {
    initialise();
    Await(bridge.loadSoundfontData(QByteArray("a")).future());
    Await(bridge.loadSoundfontData(QByteArray("b")).future());
    EXPECT_EQ(bridge.stagingCounter(), 2);
    Await(bridge.dispose().future());
    EXPECT_FALSE(QDir(cacheFolder()).exists());
    EXPECT_TRUE(bridge.soundfontPaths().empty());

    ASSERT_TRUE(QDir().mkpath(cacheFolder()));
    QFile stale(cacheFolder() + QStringLiteral("/stale"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    initialise();
    // Init removes the folder itself and does not make a new one; the next load creates it when
    // needed.
    EXPECT_FALSE(QDir(cacheFolder()).exists());
    Await(bridge.loadSoundfontData(QByteArray("c")).future());
    // dispose and init leave the counter alone: it was 2 before them and is 3 after one more load.
    EXPECT_EQ(bridge.stagingCounter(), 3);
    // Disposing is a single call: the two loaded fonts are not unloaded one by one before it.
    EXPECT_EQ(fake.plugin.methods(),
              (std::vector<std::string>{"init", "loadSoundfont", "loadSoundfont", "dispose", "init",
                                        "loadSoundfont"}));
}

TEST_F(SynthBridgeTest, WipeRemovesALinkButNotTheFilesBehindIt) {
    const QString outside = scratch.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile precious(outside + QStringLiteral("/precious"));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.close();
    ASSERT_TRUE(QDir().mkpath(cacheFolder()));
    // The first argument is the target and the second the link. Clearing the folder has to remove
    // the link as an entry; walking into it would delete the file outside.
    ASSERT_TRUE(QFile::link(outside, cacheFolder() + QStringLiteral("/link")));

    initialise();
    EXPECT_FALSE(QDir(cacheFolder()).exists());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious")));
}

TEST_F(SynthBridgeTest, CacheFolderThatIsALinkIsRefusedForStaging) {
    const QString outside = scratch.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    initialise();
    // Init has not created the parent folder, and the link cannot be made without it. Linking
    // after init makes staging, not the clearing at init, the step that meets the link.
    ASSERT_TRUE(QDir().mkpath(scratch.path() + QStringLiteral("/cache")));
    ASSERT_TRUE(QFile::link(outside, cacheFolder()));
    EXPECT_THROW(Await(bridge.loadSoundfontData(QByteArray("x")).future()), StateError);
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(fake.plugin.callsOf("loadSoundfont").empty());
}

TEST_F(SynthBridgeTest, ForwardedCallsCarryTheirArguments) {
    initialise();
    Await(bridge.setChannelEqualizer({1.2, 0.8}, 3, {100.0, 1000.0, 5000.0}, {1.0, -2.0, 0.5}, 4)
              .future());
    Await(bridge.setReverb(true, 0.2, 0.55).future());
    Await(bridge.setPitchBendRange(2, 4).future());
    const auto equalizer = fake.plugin.callsOf("setChannelEqualizer");
    ASSERT_EQ(equalizer.size(), 1u);
    // Two bandwidths are given for three bands, and the plugin gets 1.0 for each band instead.
    EXPECT_EQ(*equalizer[0].arguments.find("bandwidths"), (EncodableList{1.0, 1.0, 1.0}));
    EXPECT_EQ(*equalizer[0].arguments.find("frequencies"), (EncodableList{100.0, 1000.0, 5000.0}));
    // The call's 0.2 arrives as level and its 0.55 as roomSize. Damping and width are not passed
    // by the caller and go out as 0.0 and 0.5.
    EXPECT_EQ(fake.plugin.callsOf("setReverb")[0].arguments,
              testing::ArgumentMap({{"enabled", true},
                                    {"roomSize", 0.55},
                                    {"damping", 0.0},
                                    {"width", 0.5},
                                    {"level", 0.2}}));
    EXPECT_EQ(*fake.plugin.callsOf("setPitchBendRange")[0].arguments.find("semitones"),
              channels::EncodableValue(2));
}

TEST_F(SynthBridgeTest, ChannelErrorsReachTheCallerUnchanged) {
    initialise();
    fake.plugin.answerOnce("controlChange",
                           MethodResponse::error("channel", "Invalid MIDI channel"));
    try {
        // Channel 17 is sent on as it is; the refusal is the plugin's answer, and both its code
        // and its message must arrive.
        Await(bridge.controlChange(17, 7, 0, 100).future());
        FAIL() << "no error";
    } catch (const SynthChannelError& error) {
        EXPECT_EQ(error.code(), "channel");
        EXPECT_STREQ(error.what(), "Invalid MIDI channel");
    }
}

TEST(SynthBridgePlatformTest, TheDefaultLayerFollowsTheMessengerOfAProgramStartedAgain) {
    // The first start's messenger, then a second start's in the same process (the first one's
    // is kept alive here, so a call still sent over it shows instead of reading freed memory).
    testing::FakePluginChannels first;
    SynthBridgePlatform::useMessenger(first.messenger);
    Await(SynthBridgePlatform::instance().configureAudioSession());
    testing::FakePluginChannels second;
    SynthBridgePlatform::useMessenger(second.messenger);
    Await(SynthBridgePlatform::instance().configureAudioSession());
    // One call on each: the second went over the new messenger and did not reach the old one.
    EXPECT_EQ(first.plugin.callsOf("configureAudioSession").size(), 1u);
    EXPECT_EQ(second.plugin.callsOf("configureAudioSession").size(), 1u);

    // An installed layer is kept whatever messenger comes.
    auto installed = std::make_unique<MethodChannelSynthBridge>(first.messenger);
    // Taken before the move, since ownership passes to the platform there; the pointer serves only
    // for the comparison.
    SynthBridgePlatform* layer = installed.get();
    SynthBridgePlatform::setInstance(std::move(installed));
    SynthBridgePlatform::useMessenger(second.messenger);
    EXPECT_EQ(&SynthBridgePlatform::instance(), layer);
    // Takes the installed layer out again, as it was built on a messenger that ends with this
    // test.
    SynthBridgePlatform::setInstance(nullptr);
}

}  // namespace
}  // namespace reelvane::playback
