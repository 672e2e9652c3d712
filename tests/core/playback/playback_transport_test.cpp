// The transport of the playback controller on the recording fake plug-in with hand-moved time:
// starts and their failures, the tick and the end of a take, stop, pause, seek and the practice
// metronome switched while a take plays.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/audio/soundfont_asset_codec.h"
#include "core/concurrency/channel_future.h"
#include "core/playback/audio_playback_controller.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_access.h"
#include "support/controller_harness.h"
#include "support/log_capture.h"
#include "support/playback_sets.h"

namespace reelvane::playback::playback_transport_tests {
namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiAction;
using arrangement::PcArrangement;
using arrangement::PcPlaybackSegment;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResponse;
using set_builder::TradSet;
using Access = detail::ControllerAccess;
using testing::playbackTune;

/// Two reels `a` and `b` played once each, fiddle lead with guitar.
TradSet::Fields twoReels() {
    // The tests change single fields of this set to make their own cases. The soundfont's base
    // name matches the bank file that SetUp writes.
    TradSet::Fields fields = testing::setOf({playbackTune("a"), playbackTune("b")}, 1);
    fields.leadInstrumentProgram = 110;
    fields.accompanimentPrograms = {24};
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    return fields;
}

/// Quarter 0..8 is reel a, 8..16 reel b, at 120 quarters a minute (4000 ms each); a fiddle note
/// every quarter and a guitar chord every bar.
PcArrangement take(ChannelProgramMap programs = ChannelProgramMap({{0, 110}, {1, 24}})) {
    // Times count from the first quarter without the lead-in, which the expectations add: the
    // chord of quarter 4 is at 2,000 here and at 2,000 plus the lead-in on the controller's
    // timeline.
    std::vector<MidiAction> actions;
    for (int quarter = 0; quarter < 16; ++quarter) {
        // Keys run through 62 to 66, so neighbouring notes differ. Each is released after 400 ms,
        // 100 ms before the next begins.
        actions.emplace_back(quarter * 500, 0, 62 + quarter % 5, true, 80);
        actions.emplace_back(quarter * 500 + 400, 0, 62 + quarter % 5, false, 0);
        if (quarter % 4 == 0) {
            actions.emplace_back(quarter * 500, 1, 50, true, 70);
            // The chord is released 100 ms before the next bar, so the same key is not struck
            // while it still sounds.
            actions.emplace_back(quarter * 500 + 1900, 1, 50, false, 0);
        }
    }
    // The loop above appends out of order: the chord's release at 1,900 ms comes before the note
    // of quarter 1 at 500 ms.
    arrangement::sortActions(actions);
    // The parts agree with each other: 16 quarters of 500 ms are the 8,000 ms of the arrangement,
    // and the two segments split them at quarter 8. A change to one has to be carried through to
    // the others.
    return PcArrangement(std::move(actions), std::move(programs), 8000, {}, {},
                         audio::PerformanceTimingMap({}),
                         {PcPlaybackSegment(playbackTune("a"), 0, 1, 1, 0, 8, 0),
                          PcPlaybackSegment(playbackTune("b"), 1, 1, 1, 8, 16, 0)},
                         audio::TempoMap({audio::TempoSpan(0, 16, 120, 1, 4)}, 0),
                         arrangement::TexturePlan({}, 0, QStringLiteral("natural")), 7);
}

class PlaybackTransportTest : public ::testing::Test {
protected:
    // Puts in place what a start needs: the plug-in's answers and a bank file on disk. A fatal
    // failure here makes the framework skip the test body. Tests that need other answers replace
    // them afterwards.
    void SetUp() override {
        plugin().answer("getAudioDebugInfo", MethodResponse::notImplemented());
        plugin().answer("setDeviceAudioProfile", MethodResponse::notImplemented());
        plugin().answer("configureAudioPrograms",
                        MethodResponse::success(EncodableMap{{"applied", true}}));
        const QString folder = harness.assets.folder() + QStringLiteral("/assets/audio_bank");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/reelvane.rvsnd"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The smallest content that looks like a soundfont: a header of 16 bytes. The length is
        // given because the zero bytes inside would otherwise end the string after "RIFF".
        file.write(audio::packBundledSoundfont(QByteArray("RIFF\0\0\0\0sfbkLIST", 16)));
        // Counts each change signal, whatever caused it, so tests compare it before and after a
        // step rather than with a fixed number.
        QObject::connect(&controller, &AudioPlaybackController::changed,
                         [this] { ++notifications; });
    }

    testing::RecordingPlugin& plugin() { return harness.channels.plugin; }

    /// Moves the fake time 1 ms at a time until `future` finishes (at most `limit` ms).
    void settle(const QFuture<void>& future, int limit = 3000) {
        // Events run before time moves, so a future that needs no waiting finishes at the same
        // fake time. The final drain lets work started by the last millisecond end.
        for (int at = 0; at < limit && !future.isFinished(); ++at) {
            testing::DrainEvents();
            if (future.isFinished()) break;
            harness.time.advanceBy(std::chrono::milliseconds(1));
        }
        testing::DrainEvents();
        // A fatal check in a helper leaves just the helper; the calling test goes on with its next
        // line.
        ASSERT_TRUE(future.isFinished());
    }

    /// Moves the fake time by `ms`, in 1 ms steps with the events run between.
    void advance(int ms) {
        // Small steps let timers that start other timers fire at their own times. One large jump
        // could run several ticks with the clock already at the end.
        for (int i = 0; i < ms; ++i) {
            harness.time.advanceBy(std::chrono::milliseconds(1));
            testing::DrainEvents();
        }
    }

    void play(TradSet::Fields fields = twoReels(), double progress = 0.0,
              PlaySetOptions options = {}) {
        // Queues one arrangement for one request of the generator. A test whose start asks twice
        // has to queue another before calling this. On return the start has finished and fake time
        // may have moved.
        harness.generatorScript->answers.push_back(take());
        settle(controller.playSet(TradSet(fields), progress, std::nullopt, options));
    }

    /// Synth calls since the last clear as "method" or "controlChange channel controller".
    std::vector<std::string> synthCalls() const {
        // A control change carries its value as a third number, as in "controlChange 0 123 0";
        // other calls give just their method name. The order is that of the calls.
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

    int count(const std::string& method) const {
        return static_cast<int>(harness.channels.plugin.callsOf(method).size());
    }

    /// The continuous-clock time of every queued note-on of `channel` and `key`, and each
    /// batch's "position" in call order.
    std::vector<std::int64_t> queuedOnsets(int channel, int key,
                                           std::vector<std::int64_t>* positions = nullptr) const {
        // A row holds an offset from its batch's position, a type, a channel and a key; type 1 is
        // a note-on. A batch at 2,500 with a row offset of 300 gives 2,800.
        std::vector<std::int64_t> onsets;
        for (const testing::RecordedCall& call : harness.channels.plugin.callsOf("scheduleEvents")) {
            const std::int64_t position = call.arguments.find("position")->integerOr(-1);
            // Recorded for batches without a matching note too, so the list shows the order of all
            // batches.
            if (positions != nullptr) positions->push_back(position);
            for (const channels::EncodableValue& row :
                 call.arguments.find("events")->get<channels::EncodableList>()) {
                const auto& values = row.get<channels::EncodableList>();
                if (values[1].integerOr(-1) == 1 && values[2].integerOr(-1) == channel &&
                    values[3].integerOr(-1) == key)
                    onsets.push_back(position + values[0].integerOr(0));
            }
        }
        return onsets;
    }

    /// Moves time until the take completes (at most `limit` ms); whether it did.
    bool playUntilCompleted(int limit = 12000) {
        // Steps by 1 ms so that the caller stands right at the end of the take. The default limit
        // leaves room beyond the 8,000 ms of music and the lead-in.
        for (int i = 0; i < limit && controller.endReason() != PlaybackEndReason::completed; ++i)
            advance(1);
        return controller.endReason() == PlaybackEndReason::completed;
    }

    // Cues are the notes sent directly on channel 15. Notes queued in scheduled batches are not
    // counted here.
    int cueNotes() const {
        int notes = 0;
        for (const testing::RecordedCall& call : harness.channels.plugin.callsOf("playNote"))
            if (call.arguments.find("channel")->get<std::int32_t>() == 15) ++notes;
        return notes;
    }

    // Declared before the controller because the reference is bound to what this member creates.
    testing::ControllerHarness harness;
    AudioPlaybackController& controller = harness.create();
    int notifications = 0;
};

TEST_F(PlaybackTransportTest, StartPlaysFromTheBeginning) {
    play();
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_EQ(controller.endReason(), std::nullopt);
    EXPECT_EQ(controller.take().segments.size(), 2u);
    // Without an option to stop earlier, the take's stop is its full duration.
    EXPECT_EQ(controller.stopAtMilliseconds(), controller.durationMilliseconds());
    EXPECT_EQ(controller.generation(), 1);
    // The plug-in took the scheduled events, so notes go out in batches instead of one by one from
    // the app.
    EXPECT_TRUE(controller.transport().nativeActive);
    EXPECT_GE(count("scheduleEvents"), 1);
    EXPECT_EQ(harness.generatorScript->requests.size(), 1u);
    ASSERT_NE(controller.transport().tickTimer, nullptr);
}

TEST_F(PlaybackTransportTest, StartFailures) {
    // The set's one tune is marked unplayable, so the start must be refused before the generator
    // is asked.
    TradSet::Fields unplayable;
    unplayable.entries.emplace_back(
        set_builder::SetEntry::Fields{.tune = playbackTune("x", false)});
    settle(controller.playSet(TradSet(unplayable)));
    EXPECT_EQ(controller.status(), PlaybackStatus::error);
    EXPECT_EQ(controller.endReason(), PlaybackEndReason::error);
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("当前播放器项目没有可用曲谱。"));
    EXPECT_EQ(controller.generation(), 1) << "after a stop";
    EXPECT_TRUE(harness.generatorScript->requests.empty());

    TradSet::Fields silent = twoReels();
    // Lead program -2 stands for no lead here, as the message expected below shows: without a
    // lead, at least one accompanying instrument must be on.
    silent.leadInstrumentProgram = -2;
    silent.accompanimentPrograms = {};
    settle(controller.playSet(TradSet(silent)));
    EXPECT_EQ(controller.status(), PlaybackStatus::error);
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("无主奏模式下，请至少启用一件伴奏乐器。"));
    EXPECT_TRUE(harness.generatorScript->requests.empty());

    // In practice the metronome alone is enough.
    settle(controller.configurePracticeMetronome(true, MetronomeVolume::low));
    // The arrangement has programs for channels 0 and 1 alone. Program 0 on channel 15, checked
    // below, is therefore added by the controller for the metronome.
    harness.generatorScript->answers.push_back(take());
    settle(controller.playPracticeSet(TradSet(silent)));
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_TRUE(controller.take().isPracticeTake);
    EXPECT_EQ(controller.take().channelPrograms.programFor(15), 0);
}

TEST_F(PlaybackTransportTest, AFailedStartIsRetriedOnceWithAFreshSynthesizer) {
    // Fails one call; the retry gets the ordinary answer again.
    plugin().answerOnce("init", MethodResponse::error("init", "no device"));
    // The second attempt asks the generator anew, so two arrangements are needed: this one and the
    // one play() queues.
    harness.generatorScript->answers.push_back(take());
    play();
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_EQ(count("init"), 2);
    EXPECT_EQ(harness.generatorScript->requests.size(), 2u);

    // Refused twice: an error that a later stop keeps.
    settle(controller.stop());
    // Answers for single calls are used in the order given, which is why the message expected
    // below is that of the second attempt.
    plugin().answerOnce("init", MethodResponse::error("init", "no device"));
    plugin().answerOnce("init", MethodResponse::error("init", "still no device"));
    // The start above left a working synthesizer. Dropping it makes the next start call init
    // again, which is where the two errors wait.
    Access::resetSynth(controller);
    testing::DrainEvents();
    harness.generatorScript->answers.push_back(take());
    play();
    EXPECT_EQ(controller.status(), PlaybackStatus::error);
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("still no device"));
    settle(controller.stop());
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("still no device"));
}

TEST_F(PlaybackTransportTest, OvertakenStartsChangeNothing) {
    harness.generatorScript->answers.push_back(take());
    // Kept pending on purpose: the drained events let the start get under way, and the stop then
    // overtakes it.
    const QFuture<void> start = controller.playSet(TradSet(twoReels()));
    testing::DrainEvents();
    settle(controller.stop());
    // An overtaken start still finishes its future, so callers that wait for it are not left
    // hanging.
    settle(start);
    EXPECT_EQ(controller.status(), PlaybackStatus::idle);
    EXPECT_EQ(controller.endReason(), PlaybackEndReason::userStopped);
    EXPECT_EQ(controller.take().currentArrangement, nullptr);
    EXPECT_EQ(count("init"), 0) << "the overtaken start set nothing up";

    // Of two quick starts only the second plays.
    harness.generatorScript->answers.push_back(take());
    // One arrangement for each of the two starts, as the first may have asked before the second
    // overtakes it.
    harness.generatorScript->answers.push_back(take());
    const QFuture<void> first = controller.playSet(TradSet(twoReels()));
    TradSet::Fields second = twoReels();
    // With one entry instead of two, the second set can be told from the first by its size.
    second.entries.pop_back();
    const QFuture<void> last = controller.playSet(TradSet(second));
    // The later start is waited for first; the earlier one must then finish without undoing it.
    settle(last);
    settle(first);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_EQ(controller.take().currentSet->entries().size(), 1u);

    // After dispose a pending start calls no listener.
    harness.generatorScript->answers.push_back(take());
    const QFuture<void> late = controller.playSet(TradSet(twoReels()));
    controller.dispose();
    // Read after dispose, so a signal sent by dispose itself would not be mistaken for one from
    // the pending start.
    const int before = notifications;
    settle(late);
    EXPECT_EQ(notifications, before);
}

// The output reports 30 ms between rendering a sound and the listener hearing it: the position
// shown is the place being heard, which starts moving 30 ms after the take does.
TEST_F(PlaybackTransportTest, ThePositionShownIsThePlaceBeingHeard) {
    // The latency arrives with the reply to init, which the start in play() calls, so the answer
    // has to be set first.
    plugin().answer("init", MethodResponse::success(
                                EncodableMap{{"outputLatencyMilliseconds", EncodableValue(30.0)}}));
    play();
    const std::int64_t start = controller.transport().runStart;
    // Shorter than the latency of 30 ms, although a tick has already come at 20 ms.
    advance(25);
    EXPECT_EQ(controller.positionMilliseconds(), start) << "nothing heard yet";
    advance(1000);
    // The tick comes every 20 ms; the position is that of the last one.
    const std::int64_t rendered =
        controller.transport().runStart + controller.transport().clock.elapsedMilliseconds();
    // The position is one latency behind and up to one tick old. With 5,000 ms rendered it lies
    // between 4,951 and 4,970.
    EXPECT_LE(controller.positionMilliseconds(), rendered - 30);
    EXPECT_GT(controller.positionMilliseconds(), rendered - 30 - 20);
}

TEST_F(PlaybackTransportTest, TickNotifiesEvery50Milliseconds) {
    play();
    // However many milliseconds the start took, the test stands on a tick first: with the last
    // notification long ago the next tick notifies at once, and notes its position.
    PlaybackTransport& transport = Access::transport(controller);
    // So far back that the distance is above 50 ms at whatever position the next tick finds.
    constexpr std::int64_t longAgo = -1'000'000;
    transport.lastNotifiedPosition = longAgo;
    int before = notifications;
    // Stops on the very millisecond of the first notification. The later steps of 20 ms rely on
    // this to land exactly on a tick.
    for (int ms = 0; ms < 100 && notifications == before; ++ms) advance(1);
    ASSERT_EQ(notifications, before + 1) << "no tick";
    const std::int64_t tick = transport.lastNotifiedPosition;
    // Other notifications raise the counter without noting a position, so a changed value proves
    // that the tick sent this one.
    ASSERT_NE(tick, longAgo) << "a notification that was not the tick's";

    // The next tick, 20 ms on, comes 49 ms after the last notification: quiet.
    transport.lastNotifiedPosition = tick + 20 - 49;
    // With the tick at 1,000, the last notification is now set to 971 and the next tick comes at
    // 1,020, a distance of 49.
    before = notifications;
    advance(20);
    EXPECT_EQ(notifications, before) << "49 ms";
    EXPECT_EQ(transport.lastNotifiedPosition, tick + 20 - 49);
    // The one after, 50 ms after it: notifies.
    transport.lastNotifiedPosition = tick + 40 - 50;
    // In the same example the tick comes at 1,040 and the last notification is set to 990, so the
    // distance is exactly 50 and the limit itself counts.
    before = notifications;
    advance(20);
    EXPECT_EQ(notifications, before + 1) << "50 ms";
    EXPECT_EQ(transport.lastNotifiedPosition, tick + 40);
}

TEST_F(PlaybackTransportTest, TheEndIsACompletedStop) {
    TradSet::Fields fields = twoReels();
    PlaySetOptions options;
    // Ends the take after the first reel, so that the stop and the full duration differ and can be
    // told apart.
    options.stopAfterTuneIndex = 0;
    play(fields, 0.0, options);
    const std::int64_t stopAt = controller.stopAtMilliseconds();
    EXPECT_EQ(stopAt, controller.take().segments[0].endMilliseconds);
    EXPECT_LT(stopAt, controller.durationMilliseconds());
    // Drops the calls of the start, so that what is recorded from here belongs to the rest of the
    // play and its end.
    plugin().clearCalls();
    {
        // The end goes to the debug log, which is off unless asked for: nothing on stderr.
        testing::QtLogCapture log;
        // The extra 200 ms leave room for the tick that notices the end and for the calls that
        // follow it.
        advance(static_cast<int>(stopAt) + 200);
        EXPECT_FALSE(log.contains(QStringLiteral("[PlaybackEnd]"))) << log.captured().join('\n').toStdString();
    }

    EXPECT_EQ(controller.status(), PlaybackStatus::idle);
    EXPECT_EQ(controller.completedPlays(), 1);
    EXPECT_EQ(controller.endReason(), PlaybackEndReason::completed);
    // A completed take stays at its stop and keeps its segments, whereas a stop by the user clears
    // the segments and returns to 0.
    EXPECT_EQ(controller.positionMilliseconds(), stopAt);
    EXPECT_EQ(controller.take().segments.size(), 2u) << "kept";
    // The spaces around the numbers make them match the controller and not the value:
    // "controlChange 0 102 64" is found through " 102 ", not through its final 64, which no space
    // follows.
    std::vector<std::string> release;
    for (const std::string& call : synthCalls())
        for (const char* controller : {" 64 ", " 123 ", " 102 ", " 103 "})
            if (call.starts_with("controlChange") && call.find(controller) != std::string::npos)
                release.push_back(call);
    // Each channel first lifts the sustain pedal (64) and then turns all notes off (123). The two
    // resets on channel 0 follow once both channels are released.
    EXPECT_EQ(release,
              (std::vector<std::string>{"controlChange 0 64 0", "controlChange 0 123 0",
                                        "controlChange 1 64 0", "controlChange 1 123 0",
                                        "controlChange 0 102 64", "controlChange 0 103 64"}));

    // A stop right after sends no fade, no release and no bend reset.
    plugin().clearCalls();
    // The completed end has already silenced the channels, and stopping again must not count a
    // second completed play.
    settle(controller.stop());
    EXPECT_EQ(count("transportFadeOut"), 0);
    EXPECT_EQ(count("controlChange"), 0);
    EXPECT_EQ(count("pitchBend"), 0);
    EXPECT_EQ(controller.completedPlays(), 1);
}

TEST_F(PlaybackTransportTest, ProgramGuardAfterACompletedEnd) {
    PlaySetOptions options;
    options.stopAfterTuneIndex = 0;
    play(twoReels(), 0.0, options);
    for (int i = 0; i < 10000 && controller.endReason() != PlaybackEndReason::completed; ++i)
        advance(1);
    ASSERT_EQ(controller.endReason(), PlaybackEndReason::completed);
    // Taken on the fake clock right after the end, as the loop above moves 1 ms at a time.
    const std::int64_t ended = harness.time.elapsedMilliseconds();

    // Other programs: the start waits until 120 ms have passed since the end.
    harness.generatorScript->answers.push_back(take(ChannelProgramMap({{0, 78}})));
    const QFuture<void> start = controller.playSet(TradSet(twoReels()));
    // Stays at -1 until the programs are configured for the second time; the first time belongs to
    // the start above.
    std::int64_t configuredAt = -1;
    for (int i = 0; i < 400 && configuredAt < 0; ++i) {
        // Events run and the call is looked for before time moves on, so the time noted is the one
        // at which the call was made.
        testing::DrainEvents();
        if (count("configureAudioPrograms") == 2) configuredAt = harness.time.elapsedMilliseconds();
        harness.time.advanceBy(std::chrono::milliseconds(1));
    }
    settle(start);
    EXPECT_GE(configuredAt - ended, 120);
}

TEST_F(PlaybackTransportTest, CountInOnlyFromTheStart) {
    PlaySetOptions options;
    options.countInBars = 1;
    // Half way is quarter 8, the start of the second reel. Even the start of a tune gets no
    // count-in if it is not the start of the take.
    play(twoReels(), 0.5, options);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_EQ(cueNotes(), 0) << "a start at half way has no count-in";

    harness.generatorScript->answers.push_back(take());
    const QFuture<void> start = controller.playSet(TradSet(twoReels()), 0.0, std::nullopt, options);
    bool countedIn = false;
    // Stepped by hand instead of with settle(), because counting in happens while the start is
    // still pending and is over once its future finishes.
    for (int i = 0; i < 4000 && !start.isFinished(); ++i) {
        testing::DrainEvents();
        countedIn = countedIn || controller.isCountingIn();
        harness.time.advanceBy(std::chrono::milliseconds(1));
    }
    settle(start);
    EXPECT_TRUE(countedIn);
    EXPECT_FALSE(controller.isCountingIn());
    // One bar of four quarters gives four cues. Calls were not cleared, but the first start added
    // none.
    EXPECT_EQ(cueNotes(), 4);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
}

TEST_F(PlaybackTransportTest, PauseSeekAndResume) {
    play();
    advance(300);
    settle(controller.pause());
    EXPECT_EQ(controller.status(), PlaybackStatus::paused);
    // A paused take has no tick timer; resuming has to bring the ticks back.
    EXPECT_EQ(controller.transport().tickTimer, nullptr);

    // Noted after the pause, so that a batch sent by the seek would show as a difference.
    const int batches = count("scheduleEvents");
    settle(controller.seek(0.5));
    EXPECT_EQ(controller.status(), PlaybackStatus::paused);
    const std::int64_t lead = controller.leadInMilliseconds();
    // Progress covers the music without the lead-in. With a lead-in of 100 ms and a duration of
    // 8,100 ms, half way would be 100 + 4,000 = 4,100.
    EXPECT_EQ(controller.transport().runStart,
              lead + (controller.durationMilliseconds() - lead) / 2);
    EXPECT_EQ(count("scheduleEvents"), batches) << "no batch while paused";

    settle(controller.resume());
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_GT(count("scheduleEvents"), batches);
    ASSERT_TRUE(controller.currentSegment());
    // The boundary between the reels belongs to the one that starts there.
    EXPECT_EQ(controller.currentSegment()->entryIndex, 1);
}

TEST_F(PlaybackTransportTest, AnotherTuneOfThePlayingSetMovesWithinTheTake) {
    play();
    advance(100);
    PlaySetOptions options;
    // The same set is asked for again with its second tune, so the take at hand can serve and the
    // number of generator requests stays at one.
    options.startTuneIndex = 1;
    // The option holds although the take was playing when the jump was asked for.
    options.startPaused = true;
    const QFuture<void> jump = controller.playSet(TradSet(twoReels()), 0.0, std::nullopt, options);
    testing::DrainEvents();
    settle(jump);
    EXPECT_EQ(harness.generatorScript->requests.size(), 1u) << "no preparation";
    EXPECT_EQ(controller.status(), PlaybackStatus::paused);
    EXPECT_EQ(controller.transport().runStart, controller.take().segments[1].startMilliseconds);
}

TEST_F(PlaybackTransportTest, UserStopDropsThePracticeAndPlayerPrefetches) {
    play();
    // Fills both prefetches, the flag choosing between player and practice, and prepares a score
    // set as well, so that the stop has something to drop.
    Access::prefetchUpcomingSet(controller, TradSet(twoReels()), false);
    Access::prefetchUpcomingSet(controller, TradSet(twoReels()), true);
    settle(controller.prepareScoreSet(TradSet(twoReels())));
    settle(controller.stop());
    EXPECT_EQ(controller.playerPrefetch(), nullptr);
    EXPECT_EQ(controller.practicePrefetch(), nullptr);
    EXPECT_EQ(controller.status(), PlaybackStatus::idle);
    // Unlike the completed end, a stop by the user leaves no segments and no position behind.
    EXPECT_TRUE(controller.take().segments.empty());
    EXPECT_EQ(controller.positionMilliseconds(), 0);
}

TEST_F(PlaybackTransportTest, MetronomeSwitchedOnMidBarWaitsForTheNextDownbeat) {
    // Queued here because play() starts an ordinary take, and the metronome switch concerns a
    // practice take.
    harness.generatorScript->answers.push_back(take());
    settle(controller.playPracticeSet(TradSet(twoReels())));
    ASSERT_EQ(controller.status(), PlaybackStatus::playing);
    advance(1300);  // the third quarter of the first bar
    settle(controller.configurePracticeMetronome(true, MetronomeVolume::high));
    EXPECT_TRUE(controller.practiceMetronomeEnabled());
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_EQ(controller.take().channelPrograms.programFor(15), 0);
    // Clicks before this time are held back, so the metronome does not enter in the middle of a
    // bar.
    const std::int64_t hold = controller.transport().metronomeHoldUntil;
    // Computed from the take's own actions and the place where the run was restarted, so the check
    // does not depend on how many milliseconds the start took.
    EXPECT_EQ(hold, nextPracticeMetronomeDownbeat(controller.take().actions,
                                                  controller.transport().runStart,
                                                  controller.durationMilliseconds()));
    EXPECT_GT(hold, controller.transport().runStart);

    // Off, then on again inside the lead-in: nothing is held back.
    settle(controller.configurePracticeMetronome(false, MetronomeVolume::high));
    EXPECT_EQ(controller.transport().metronomeHoldUntil, 0);
    // Going back to the start and pausing puts the position before the first downbeat, so the
    // metronome can come in with the music and 0 means no hold.
    settle(controller.seek(0.0));
    settle(controller.pause());
    settle(controller.configurePracticeMetronome(true, MetronomeVolume::low));
    EXPECT_EQ(controller.transport().metronomeHoldUntil, 0);
}

/// The first reel's second bar (quarters 4 to 8), with one quarter of gap before each repeat.
constexpr audio::PracticeLoopRange kSecondBarLoop{4, 8, 4, 1};

TEST_F(PlaybackTransportTest, APracticeLoopRepeatsOnAClockThatNeverRunsBack) {
    // Set before the start, which then prepares the loop and begins at its first quarter instead
    // of the top of the take.
    controller.setPracticeLoop(kSecondBarLoop);
    harness.generatorScript->answers.push_back(take());
    settle(controller.playPracticeSet(TradSet(twoReels())));
    ASSERT_TRUE(controller.transport().practiceLoop);
    const std::int64_t lead = controller.leadInMilliseconds();
    const PreparedPracticeLoop loop = *controller.transport().practiceLoop;
    EXPECT_EQ(loop.endGap(), 500) << "one quarter at 120 a minute";
    // Four quarters of 500 ms are 2,000 ms and eight are 4,000 ms, both moved on by the lead-in.
    EXPECT_EQ(loop.loopStart(), 2000 + lead);
    EXPECT_EQ(loop.loopEnd(), 4000 + lead);
    EXPECT_EQ(controller.transport().runStart, loop.loopStart());

    // Three wraps, at 2,500 ms intervals from the start; the position shown stops short of the
    // loop's end.
    std::int64_t shown = 0;
    // Steps of 1 ms record the furthest place shown. 9,000 ms hold the wraps at 2,500, 5,000 and
    // 7,500 ms; the fourth would come at 10,000.
    for (int i = 0; i < 9000; ++i) {
        advance(1);
        shown = std::max(shown, controller.positionMilliseconds());
    }
    EXPECT_EQ(controller.status(), PlaybackStatus::playing) << "a looping take never ends";
    // During the gap the position rests on the last millisecond of the loop. It neither runs on
    // into the music after it nor reaches the exclusive end.
    EXPECT_EQ(shown, loop.loopEnd() - 1);
    // One pass takes 2,000 ms of music and 500 ms of gap. The offset adds these up, so the clock
    // can go on while the place in the take returns.
    EXPECT_EQ(controller.transport().loopClockOffset, 3 * 2500);
    std::vector<std::int64_t> positions;
    // The gap follows the loop's end, so the second pass starts 500 ms after it on the continuous
    // clock.
    const std::int64_t wrap = loop.loopEnd() + 500;
    EXPECT_EQ(queuedOnsets(1, 50, &positions),
              (std::vector<std::int64_t>{loop.loopStart(), wrap, wrap + 2500, wrap + 5000}))
        << "each pass's chord once";
    // Batch positions follow the continuous clock too; a batch that jumped back with the music
    // would break the order.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));

    // Without the loop the take goes on from where it stands and ends by itself.
    const int batches = count("scheduleEvents");
    // Switched off while playing. The loop is gone from the transport at once, and the new batch
    // goes out when the events run.
    controller.setPracticeLoop(std::nullopt);
    EXPECT_FALSE(controller.transport().practiceLoop);
    testing::DrainEvents();
    const std::vector<testing::RecordedCall> sent = plugin().callsOf("scheduleEvents");
    ASSERT_EQ(static_cast<int>(sent.size()), batches + 1) << "what the loop queued is replaced";
    const channels::EncodableValue* replaceFrom = sent.back().arguments.find("replaceFrom");
    ASSERT_NE(replaceFrom, nullptr);
    // The two fallback values differ, so two missing numbers could not pass as equal. Replacing
    // from the batch's own position removes the loop's notes that were queued ahead.
    EXPECT_EQ(replaceFrom->integerOr(-1), sent.back().arguments.find("position")->integerOr(-2));
    EXPECT_LE(sent.back().arguments.find("events")->get<channels::EncodableList>().size(), 6u)
        << "only the next 500 ms, not the skipped passes";
    // The calls above leave the take running, and it must now reach its end like one that never
    // had a loop.
    EXPECT_TRUE(playUntilCompleted());
    EXPECT_EQ(controller.completedPlays(), 1);
}

TEST_F(PlaybackTransportTest, InAppDispatchReadsTheLoopToo) {
    // Without scheduled events in the plug-in the app sends each note itself through playNote, and
    // the loop has to hold on that path too.
    plugin().answer("beginScheduledEvents", MethodResponse::notImplemented());
    controller.setPracticeLoop(kSecondBarLoop);
    harness.generatorScript->answers.push_back(take());
    settle(controller.playPracticeSet(TradSet(twoReels())));
    ASSERT_FALSE(controller.transport().nativeActive);
    advance(9000);
    int chords = 0;
    for (const testing::RecordedCall& call : plugin().callsOf("playNote"))
        if (call.arguments.find("channel")->get<std::int32_t>() == 1) ++chords;
    // The passes begin 0, 2,500, 5,000 and 7,500 ms into the run, each with one chord on channel
    // 1. The next is due at 10,000 ms, after the 9,000 played here.
    EXPECT_EQ(chords, 4) << "the first pass and three repeats";
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
}

TEST_F(PlaybackTransportTest, ALoopWithoutLengthPlaysOnLinearly) {
    // Capturing begins before the loop is set, so the message is caught whether setting it or
    // starting the take reports the failure.
    testing::QtLogCapture log;
    // Start and end are both quarter 4, so a pass would have no length. The loop is given up with
    // a message in the log, and the take plays to its end.
    controller.setPracticeLoop(audio::PracticeLoopRange{4, 4, 4, 0});
    harness.generatorScript->answers.push_back(take());
    settle(controller.playPracticeSet(TradSet(twoReels())));
    EXPECT_FALSE(controller.transport().practiceLoop);
    EXPECT_TRUE(log.contains(QStringLiteral("ReelVane practice loop failed: ")));
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_TRUE(playUntilCompleted());
}

/// The platform's audio session calling the controller.
class AudioSessionEventsTest : public PlaybackTransportTest {
protected:
    // The returned future is not waited for. The 200 ms give the controller time to pause, recover
    // or resume, and tests that compare positions must count them.
    void event(const std::string& name, const channels::EncodableValue& arguments = {}) {
        concurrency::invokeAsFuture(session, name, arguments);
        advance(200);
    }
    // Lists the reasons given to the engine's recovery, in call order since the last clear.
    std::vector<std::string> recoveries() const {
        std::vector<std::string> events;
        for (const testing::RecordedCall& call : harness.channels.plugin.callsOf("recoverAudioEngine"))
            events.push_back(call.arguments.find("event")->get<std::string>());
        return events;
    }

    // Shares the messenger with the controller, so calls made here reach its handler. The harness
    // belongs to the base class and therefore exists before this member is built.
    channels::MethodChannel session{harness.channels.messenger, kAudioSessionChannelName};
};

TEST_F(AudioSessionEventsTest, AnInterruptionPausesAndItsEndResumesAfterTheRecovery) {
    play();
    advance(1000);
    event("interruptionBegan");
    EXPECT_EQ(controller.status(), PlaybackStatus::paused);
    // The end reason tells an interruption from a pause by the user, though both leave the status
    // paused.
    EXPECT_EQ(controller.endReason(), PlaybackEndReason::interrupted);
    EXPECT_EQ(controller.noticeMessage(), QStringLiteral("音频被系统暂时中断。"));
    const std::int64_t paused = controller.positionMilliseconds();

    // From here a scheduled batch can come from nothing but the resume, which the last check of
    // this part relies on.
    plugin().clearCalls();
    event("interruptionEnded", testing::ArgumentMap({{"shouldResume", true}}));
    EXPECT_EQ(recoveries(), std::vector<std::string>{"interruptionEnded"});
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_EQ(controller.noticeMessage(), std::nullopt);
    // The resumed take goes on from where it was paused and does not start again.
    EXPECT_GE(controller.positionMilliseconds(), paused);
    EXPECT_GE(count("scheduleEvents"), 1);

    // Without the platform's leave to resume, the take stays paused and says why.
    event("interruptionBegan");
    // The same event with the flag false changes the notice but not the status; playing on is left
    // to the user.
    event("interruptionEnded", testing::ArgumentMap({{"shouldResume", false}}));
    EXPECT_EQ(controller.status(), PlaybackStatus::paused);
    EXPECT_EQ(controller.noticeMessage(), QStringLiteral("系统中断已结束，请点播放继续。"));
}

TEST_F(AudioSessionEventsTest, ARecoveryRebuildsThePlayingTakeAtItsPosition) {
    play();
    advance(1000);
    const std::int64_t before = controller.positionMilliseconds();
    plugin().clearCalls();
    // Each event takes 200 ms of play, hence the 400 ms expected below. The tolerance covers the
    // 20 ms between ticks and the time the two rebuilds need.
    event("mediaServicesReset");
    event("applicationDidBecomeActive");
    EXPECT_EQ(recoveries(),
              (std::vector<std::string>{"mediaServicesReset", "applicationDidBecomeActive"}));
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_EQ(controller.noticeMessage(), QStringLiteral("音频服务已恢复。"));
    EXPECT_NEAR(static_cast<double>(controller.positionMilliseconds()),
                static_cast<double>(before + 400), 60.0);
    // The channels are configured again and each gets its expression back.
    EXPECT_GE(count("configureAudioPrograms"), 2);
    const std::vector<std::string> calls = synthCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "controlChange 1 11 127"), calls.end());
    // The rebuilt take must tick again, or its position and its end would go unnoticed.
    ASSERT_NE(controller.transport().tickTimer, nullptr);

    // Two requests at once share one recovery.
    plugin().clearCalls();
    // No time passes between the two calls, so the second finds the first still running and joins
    // it. The recorded reason is that of the first.
    concurrency::invokeAsFuture(session, "mediaServicesReset", {});
    concurrency::invokeAsFuture(session, "applicationDidBecomeActive", {});
    advance(200);
    EXPECT_EQ(recoveries(), std::vector<std::string>{"mediaServicesReset"});
}

TEST_F(AudioSessionEventsTest, AnEngineWithoutItsOwnRecoveryStillGetsTheTakeBack) {
    play();
    advance(500);
    // Set after the start. An engine that does not know the call is no failure: the controller
    // still configures the channels and plays on.
    plugin().answer("recoverAudioEngine", MethodResponse::notImplemented());
    plugin().clearCalls();
    event("mediaServicesReset");
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_EQ(controller.noticeMessage(), QStringLiteral("音频服务已恢复。"));
    EXPECT_GE(count("configureAudioPrograms"), 1);
}

TEST_F(AudioSessionEventsTest, AFailedRecoveryEndsInAnError) {
    play();
    // Queued after play(), so the single error meets the recovery's configuration and not that of
    // the start.
    plugin().answerOnce("configureAudioPrograms", MethodResponse::error("engine", "gone"));
    event("mediaServicesReset");
    EXPECT_EQ(controller.status(), PlaybackStatus::error);
    EXPECT_EQ(controller.endReason(), PlaybackEndReason::error);
    ASSERT_TRUE(controller.errorMessage().has_value());
    // Compares just the beginning, as the cause follows it in the message.
    EXPECT_TRUE(controller.errorMessage()->startsWith(QStringLiteral("音频服务恢复失败:")))
        << controller.errorMessage()->toStdString();
}

TEST_F(AudioSessionEventsTest, RouteChangesAndEngineChangesRecoverOnlyAnOpenSynthesizer) {
    // Nothing has been played yet, so there is no engine to recover, but the user is still told
    // about the new output.
    event("routeChanged", testing::ArgumentMap({{"reason", "newDeviceAvailable"}}));
    EXPECT_TRUE(recoveries().empty()) << "no synthesizer yet";
    EXPECT_EQ(controller.noticeMessage(), QStringLiteral("已连接新的音频输出；点播放继续。"));

    play();
    advance(500);
    plugin().clearCalls();
    // Losing the output pauses the take, so that it does not suddenly sound from the speaker, as
    // the notice tells the user.
    event("routeChanged", testing::ArgumentMap({{"reason", "oldDeviceUnavailable"}}));
    EXPECT_EQ(controller.status(), PlaybackStatus::paused);
    EXPECT_EQ(controller.noticeMessage(),
              QStringLiteral("音频设备已断开，已暂停以避免从扬声器突然播放。"));
    // For a route change the reason is joined to the event's name.
    EXPECT_EQ(recoveries(), std::vector<std::string>{"routeChanged:oldDeviceUnavailable"});
    EXPECT_EQ(count("getAudioDebugInfo"), 1) << "the output profile is looked at again";

    // The synthesizer reports engine changes on a channel of its own, separate from the audio
    // session's.
    channels::MethodChannel recovery{harness.channels.messenger, kSynthRecoveryChannelName};
    plugin().clearCalls();
    concurrency::invokeAsFuture(recovery, "audioEngineConfigurationChanged", {});
    advance(200);
    // The reason passed on is shorter than the name of the incoming call. The recovery leaves a
    // paused take paused.
    EXPECT_EQ(recoveries(), std::vector<std::string>{"engineConfigurationChanged"});
    EXPECT_EQ(controller.status(), PlaybackStatus::paused);
    // An unknown event is ignored: the single recovery counted below is the one from before.
    event("somethingElse");
    EXPECT_EQ(recoveries().size(), 1u);
}

}  // namespace
}  // namespace reelvane::playback::playback_transport_tests
