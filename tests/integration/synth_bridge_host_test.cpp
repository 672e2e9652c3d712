// The synth bridge and the synth channel against the real host plug-in, whose output is a stub
// the test could drive; nothing needs a sound device.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/playback/synth_bridge/method_channel_synth_bridge.h"
#include "core/playback/synth_bridge/soundfont_cache_name.h"
#include "core/playback/synth_bridge/synth_bridge.h"
#include "core/playback/synth_channel.h"
#include "host.h"
#include "host_plugin/host_fixture.h"
#include "integration/stub_output_host.h"
#include "support/recording_plugin.h"

namespace reelvane::playback {
namespace {

// A system path that may not exist; the test that reads it skips itself when the file cannot be
// opened.
constexpr const char* kTimGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The base class is built first, so its registrar exists when the bridge takes the messenger.
// Among the members, scratch has to precede bridge, whose constructor argument reads the scratch
// path through cacheFolder(), and platform has to precede it because the bridge is built on it.
class SynthBridgeHostTest : public ::testing::Test, protected testing::StubOutputHost {
protected:
    QString cacheFolder() const { return scratch.path() + QStringLiteral("/synth_bridge"); }

    QTemporaryDir scratch;
    MethodChannelSynthBridge platform{registrar.messenger()};
    SynthBridge bridge{platform, cacheFolder()};
};

TEST_F(SynthBridgeHostTest, LoadsABuiltInFontFromTheCacheAndDisposesCleanly) {
    QFile font(kTimGm6mb);
    if (!font.open(QIODevice::ReadOnly)) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
    const QByteArray bytes = font.readAll();

    testing::Await(bridge.init().future());
    const std::int32_t sfId = testing::Await(bridge.loadSoundfontData(bytes).future());
    EXPECT_GE(sfId, 0);
    // The host was given a file, not bytes: the bridge stores the data in the cache folder under a
    // name derived from the bytes.
    EXPECT_EQ(QString::fromStdString(hostPlugin->soundFontPath()),
              cacheFolder() + QLatin1Char('/') + dataSoundfontCacheName(bytes));

    try {
        // The bridge call and the wait are both inside the try, so the refusal is caught whichever
        // of them throws. If nothing is thrown, FAIL() ends the test.
        testing::Await(bridge.playNote(17, 60, sfId, 100).future());
        FAIL() << "channel 17 accepted";
    } catch (const SynthChannelError& error) {
        EXPECT_EQ(error.code(), "channel");
        EXPECT_STREQ(error.what(), "Invalid MIDI channel");
    }
    testing::Await(bridge.playNote(0, 60, sfId, 100).future());
    // The test plays the part of the audio device: it calls the stored callback itself for 4096
    // frames, with no input and two separate output buffers. A result of 0 means success.
    ASSERT_NE(outputs.callback, nullptr) << "no output open";
    std::vector<float> left(4096, 0.0f);
    std::vector<float> right(4096, 0.0f);
    float* out[2] = {left.data(), right.data()};
    ASSERT_EQ(outputs.callback(outputs.data, 4096, 0, nullptr, 2, out), 0);
    EXPECT_GT(host::testing::PeakBetween(left, 0, left.size()), 0.0f) << "the note sounds";

    testing::Await(bridge.dispose().future());
    // Disposing has to undo both sides: the host's synthesizer and the bridge's cache folder.
    EXPECT_EQ(hostPlugin->synth(), nullptr);
    EXPECT_FALSE(QDir(cacheFolder()).exists());
}

TEST_F(SynthBridgeHostTest, ControllerCallsReachTheHost) {
    SynthChannel channel(registrar.messenger());
    EXPECT_THROW(testing::Await(channel.beginScheduledEvents(1)), SynthChannelError)
        << "no synthesizer is open yet";
    // Unlike the begin above, a cancel is accepted while no synthesizer is open.
    EXPECT_NO_THROW(testing::Await(channel.cancelScheduledEventsAndDrain(1)));
    EXPECT_THROW(testing::Await(channel.getAudioDebugInfo()), platform::MissingPluginError);
}

}  // namespace
}  // namespace reelvane::playback
