/*
 * Checks the count-in and the cue levels of the playback controller by the calls it makes on a
 * recording plugin. loadSoundfont() has to come first for any sound; run() then moves the fake
 * clock in steps of 1 ms and turns the recorded calls into short text with their times. Without a
 * soundfont the same requests finish without waiting and make no calls.
 */
#include "core/playback/audio_playback_controller.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/audio/soundfont_asset_codec.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_harness.h"

namespace reelvane::playback::practice_cues_tests {
namespace {

using channels::EncodableMap;
using channels::MethodResponse;
using testing::Await;

/// One cue-channel call as "method key" or "method controller value", with the fake time it
/// was made at.
struct CueCall {
    // Milliseconds since run() began, whereas finishedAt holds the clock's own reading; the two
    // agree while the clock still stands at 0 when run() is called.
    std::int64_t at;
    std::string call;

    bool operator==(const CueCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CueCall& call) {
    return out << call.at << " " << call.call;
}

class PracticeCuesTest : public ::testing::Test {
protected:
    // The controller member already exists here, so these answers have to be in place before
    // loadSoundfont() sets up its synth.
    void SetUp() override {
        plugin().answer("getAudioDebugInfo", MethodResponse::notImplemented());
        plugin().answer("setDeviceAudioProfile", MethodResponse::notImplemented());
        plugin().answer("configureAudioPrograms",
                        MethodResponse::success(EncodableMap{{"applied", true}}));
    }

    testing::RecordingPlugin& plugin() { return harness.channels.plugin; }

    void loadSoundfont() {
        const QString folder = harness.assets.folder() + QStringLiteral("/assets/audio_bank");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/reelvane.rvsnd"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The length is given because the text holds zero bytes; without it the array would end
        // after RIFF, at 4 bytes instead of 16.
        file.write(audio::packBundledSoundfont(QByteArray("RIFF\0\0\0\0sfbkLIST", 16)));
        file.close();
        set_builder::TradSet::Fields fields;
        fields.leadInstrumentProgram = 78;
        fields.soundfontName = QStringLiteral("reelvane.sf2");
        Await(controller
                  .ensureSynth(arrangement::ChannelProgramMap({{0, 78}}),
                               std::make_shared<const set_builder::TradSet>(fields))
                  .future());
        // Drops the setup calls, so a test sees just those of its own request.
        plugin().clearCalls();
    }

    /// Moves the fake time 1 ms at a time until `future` finishes (at most `limit` ms),
    /// noting each call when it is made.
    std::vector<CueCall> run(const QFuture<void>& future, std::int64_t limit,
                             const std::function<void(std::int64_t)>& atEachMillisecond = {}) {
        std::vector<CueCall> calls;
        std::size_t seen = 0;
        // Work due at this millisecond runs and is noted before the finish is checked, so calls
        // made in the last millisecond are kept. The callback comes next and then the clock moves,
        // so calls the callback causes are noted in the following pass.
        for (std::int64_t at = 0; at <= limit; ++at) {
            testing::DrainEventsAndWork();
            const auto& recorded = plugin().calls();
            for (; seen < recorded.size(); ++seen) calls.push_back({at, describe(recorded[seen])});
            if (future.isFinished()) break;
            if (atEachMillisecond) atEachMillisecond(at);
            harness.time.advanceBy(std::chrono::milliseconds(1));
        }
        // Also set when the limit runs out, so a test has to check the future itself.
        finishedAt = harness.time.elapsedMilliseconds();
        return calls;
    }

    static std::string describe(const testing::RecordedCall& call) {
        const auto number = [&](const char* key) {
            return std::to_string(call.arguments.find(key)->get<std::int32_t>());
        };
        if (call.method == "playNote")
            return "on " + number("channel") + " " + number("key") + " " + number("velocity");
        if (call.method == "stopNote") return "off " + number("channel") + " " + number("key");
        if (call.method == "controlChange")
            return "cc " + number("channel") + " " + number("controller") + " " + number("value");
        if (call.method == "setChannelGain")
            return "gain " + number("channel") + " " +
                   std::to_string(call.arguments.find("gainDb")->get<double>());
        if (call.method == "selectInstrument")
            return "select " + number("channel") + " " + number("bank") + " " + number("program");
        // Other methods keep their bare name, so an unexpected call still shows up in an exact
        // comparison.
        return call.method;
    }

    testing::ControllerHarness harness;
    AudioPlaybackController& controller = harness.create();
    std::int64_t finishedAt = -1;
};

TEST_F(PracticeCuesTest, CountInClicksOnItsStopwatchAndEndsAtItsTotal) {
    loadSoundfont();
    // No tempo map: 120 pulses a minute, four to the bar.
    const QFuture<void> countIn = controller.playCountIn(2, controller.generation(), 4, 120);
    const std::vector<CueCall> calls = run(countIn, 5000);

    std::vector<CueCall> expected = {
        {0, "select 15 0 0"}, {0, "cc 15 7 58"}, {0, "gain 15 0.000000"}};
    // Pulses of 500 ms start after the 60 ms settle and are held for 110 ms. For i = 4 that is the
    // second bar's accent, on at 2060 and off at 2170.
    for (int i = 0; i < 8; ++i) {
        const std::string key = i % 4 == 0 ? "84 96" : "72 82";
        expected.push_back({60 + 500 * i, "on 15 " + key});
        expected.push_back({170 + 500 * i, "off 15 " + key.substr(0, 2)});
    }
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(countIn.isFinished());
    EXPECT_EQ(finishedAt, 4060) << "60 ms settle, then the count-in's 4000 ms";
}

TEST_F(PracticeCuesTest, CountInEndsAfterItsWaitOnceOvertaken) {
    loadSoundfont();
    const QFuture<void> countIn = controller.playCountIn(1, controller.generation(), 4, 120);
    const std::vector<CueCall> calls = run(countIn, 5000, [&](std::int64_t at) {
        // The second click starts at 560 and would end at 670. Disposing at 600 falls between
        // them, so its off is missing, and the future ends before 1100 instead of at 2060.
        if (at == 600) controller.dispose();
    });
    ASSERT_TRUE(countIn.isFinished());
    EXPECT_LT(finishedAt, 1100);
    std::vector<std::string> clicks;
    for (const CueCall& call : calls)
        if (call.call.starts_with("on") || call.call.starts_with("off"))
            clicks.push_back(call.call);
    EXPECT_EQ(clicks, (std::vector<std::string>{"on 15 84 96", "off 15 84", "on 15 72 82"}))
        << "the note sounding when overtaken is left to the stop's fade";
}

TEST_F(PracticeCuesTest, WithoutASoundfontTheCountInAndCueLevelsAreSilent) {
    // Four bars at 120 would last 8 seconds, yet the clock isn't moved here: the future has to
    // finish without waiting.
    const QFuture<void> countIn = controller.playCountIn(4, controller.generation(), 4, 120);
    testing::DrainEvents();
    EXPECT_TRUE(countIn.isFinished());
    Await(controller.configureCueGain(true).future());
    EXPECT_TRUE(plugin().calls().empty());
}

TEST_F(PracticeCuesTest, CueLevelsOfTheMetronome) {
    loadSoundfont();
    Await(controller.configureCueGain(true).future());
    std::vector<std::string> calls;
    for (const auto& call : plugin().calls()) calls.push_back(describe(call));
    // The metronome gets 82 on controller 7, MIDI channel volume, where the count-in sends 58, and
    // no instrument is selected.
    EXPECT_EQ(calls, (std::vector<std::string>{"cc 15 7 82", "gain 15 0.000000"}));
}

}  // namespace
}  // namespace reelvane::playback::practice_cues_tests
