// Event delivery of the playback controller: batch preparation, native scheduling with its
// fallback, in-app dispatch and the sounding state restored at a start position.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <nlohmann/json.hpp>

#include "core/playback/audio_playback_controller.h"
#include "core/playback/native_event_rows.h"
#include "core/playback/performance_state.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_access.h"
#include "support/controller_harness.h"

namespace reelvane::playback::event_delivery_tests {
namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using channels::EncodableList;
using channels::EncodableValue;
using channels::MethodResponse;
using Access = detail::ControllerAccess;
using Rows = std::vector<SynthEventRow>;

constexpr MidiPerformanceEventType cc = MidiPerformanceEventType::controlChange;
constexpr MidiPerformanceEventType bend = MidiPerformanceEventType::pitchBend;
constexpr MidiPerformanceEventType sway = MidiPerformanceEventType::stageSway;

// The time is when the note is struck, with the advance already taken off: a note at 960 with an
// advance of 50 belongs to the beat at 1010.
MidiAction on(std::int64_t t, int channel, int key, int velocity = 90, std::int64_t advance = 0) {
    return MidiAction(t, channel, key, true, velocity, advance);
}
MidiAction off(std::int64_t t, int channel, int key) {
    return MidiAction(t, channel, key, false, 0);
}

TEST(PrepareNativeMidiBatch, OrdersPrunesAndClampsRows) {
    struct Case {
        const char* name;
        Rows input;
        Rows expected;
    };
    // A row is delta in milliseconds, kind, channel and two values; the kinds are 0 note-off, 1
    // note-on, 2 controller, 3 bend and 4 sway. Negative deltas leave as 0. Ordering goes by the
    // deltas before that clamp, so in the last case the note-on from -30 stays ahead of the
    // note-off from -5 although both leave at 0. Note-offs come first where the original deltas
    // are equal.
    const std::vector<Case> cases = {
        {"a past note-on whose release is due now is dropped",
         {{-30, 1, 2, 60, 90}, {-5, 0, 2, 60, 0}},
         {{0, 0, 2, 60, 0}}},
        {"an on and off of one key at 0 both leave, off first",
         {{0, 1, 2, 60, 90}, {0, 0, 2, 60, 0}},
         {{0, 0, 2, 60, 0}, {0, 1, 2, 60, 90}}},
        {"equal deltas: off, controller/bend/sway in input order, on",
         {{7, 1, 0, 60, 90},
          {7, 4, 3, 400, 1000},
          {7, 2, 1, 11, 100},
          {7, 0, 0, 61, 0},
          {7, 3, 2, 0, 9000},
          {3, 1, 5, 70, 80}},
         {{3, 1, 5, 70, 80},
          {7, 0, 0, 61, 0},
          {7, 4, 3, 400, 1000},
          {7, 2, 1, 11, 100},
          {7, 3, 2, 0, 9000},
          {7, 1, 0, 60, 90}}},
        {"a fade suffix stays as it is",
         {{-4, 1, 2, 60, 90, 45, 3, 11}},
         {{0, 1, 2, 60, 90, 45, 3, 11}}},
        {"a past note-on of another key survives",
         {{-30, 1, 2, 61, 90}, {-5, 0, 2, 60, 0}},
         {{0, 1, 2, 61, 90}, {0, 0, 2, 60, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(prepareNativeMidiBatch(c.input), c.expected) << c.name;
}

TEST(StageSwayState, RampsFromThePreviousTarget) {
    const std::vector<MidiPerformanceEvent> events = {
        MidiPerformanceEvent(1000, sway, 4, 400, 200000),
        MidiPerformanceEvent(1050, cc, 4, 11, 100),
    };
    // The state is current value, milliseconds left and target. At 1100 the ramp has run 100 of
    // its 400 ms, so the value is 200000 * 100 / 400 = 50000 with 300 ms left. The controller
    // event on the same channel plays no part.
    EXPECT_EQ(stageSwayStateAt(events, 1100).at(4), (StageSwayState{50000, 300, 200000}));
    // An event exactly at the position is not part of the state yet, so the channel has no entry.
    EXPECT_EQ(stageSwayStateAt(events, 1000).count(4), 0u);
    EXPECT_EQ(stageSwayStateAt(events, 2000).at(4), (StageSwayState{200000, 0, 200000}));
    const std::vector<MidiPerformanceEvent> two = {
        MidiPerformanceEvent(0, sway, 4, 0, 100000),
        MidiPerformanceEvent(1000, sway, 4, 100, -100000),
    };
    // The first event has no ramp and jumps to 100000. Halfway through the second ramp the value
    // is 100000 - 200000 * 50 / 100 = 0, which shows that a ramp starts from the earlier target
    // and not from zero.
    EXPECT_EQ(stageSwayStateAt(two, 1050).at(4), (StageSwayState{0, 50, -100000}));
}

TEST(SustainedNotes, HeldAtTheStartWithoutPercussion) {
    // Channel 5 carries program -1 like channel 9, so percussion is recognised away from channel 9
    // as well. The clicks on channel 15 are also left out by default.
    const ChannelProgramMap programs({{0, 0}, {5, -1}, {9, -1}, {15, 115}});
    // Key 60 is struck, released at 20 and struck again at 30, so the second strike is the one to
    // restore. The result is in order of striking, which puts key 62 from 10 ahead of it.
    const std::vector<MidiAction> actions = {
        on(0, 0, 60),   on(10, 0, 62), on(10, 5, 40),   on(10, 9, 36),  on(10, 15, 76),
        off(20, 0, 60), on(30, 0, 60), off(100, 0, 62), on(100, 0, 64),
    };
    // Released exactly at the start: still held; struck at the start: not.
    EXPECT_EQ(sustainedNotesToRestore(actions, programs, 100),
              (std::vector<MidiAction>{on(10, 0, 62), on(30, 0, 60)}));
    // The extra flag lets the notes of channels 5, 9 and 15 in: two piano notes and three
    // percussion notes make five.
    EXPECT_EQ(sustainedNotesToRestore(actions, programs, 100, true).size(), 5u);
}

// Drives a controller through single private steps and judges it by the calls its plug-in records.
// The usual order is install, begin, one scheduling or dispatch step, then DrainEvents, because
// calls reach the recorder through the event loop. Reading the calls before draining can miss some
// of them.
class EventDeliveryTest : public ::testing::Test {
protected:
    EventDeliveryTest() {
        // Id 3 comes back as "sfId" in the scheduled batches.
        Access::setSoundfont(controller, 3, QStringLiteral("GeneralUser.sf2"));
        Access::setTimeline(controller, 60000, 0);
    }

    testing::RecordingPlugin& plugin() { return harness.channels.plugin; }

    // Replaces the content of the take but leaves the transport's cursors alone, so begin has to
    // follow before events are scheduled from a position. The fields become a set directly,
    // without settings derived from the SoundFont name, so fiddle flags hold exactly as a test
    // gives them.
    void install(std::vector<MidiAction> actions, std::vector<MidiPerformanceEvent> events,
                 ChannelProgramMap programs, set_builder::TradSet::Fields fields = {}) {
        PlaybackTake& take = Access::take(controller);
        take.actions = SharedList<MidiAction>(std::move(actions));
        take.performanceEvents = SharedList<MidiPerformanceEvent>(std::move(events));
        take.channelPrograms = std::move(programs);
        take.currentSet = std::make_shared<const set_builder::TradSet>(fields);
    }

    void begin(std::int64_t position) {
        testing::Await(Access::beginNativeScheduling(controller, position));
    }

    /// The rows of every "scheduleEvents" call so far, one list per call.
    std::vector<Rows> batches() const {
        // Keeps an entry for an empty batch too, so index i here matches the i-th "scheduleEvents"
        // call. The "events" argument must be present in each of them. A value that is no integer
        // turns into -999 and fails the comparison.
        std::vector<Rows> found;
        for (const auto& call : harness.channels.plugin.callsOf("scheduleEvents")) {
            Rows rows;
            for (const EncodableValue& row : call.arguments.find("events")->get<EncodableList>()) {
                SynthEventRow values;
                for (const EncodableValue& value : row.get<EncodableList>())
                    values.push_back(static_cast<std::int32_t>(value.integerOr(-999)));
                rows.push_back(values);
            }
            found.push_back(rows);
        }
        return found;
    }

    static std::int64_t number(const testing::RecordedCall& call, const char* key) {
        // The key must be present, as the result of find is used directly. Tests for a missing
        // argument compare find with nullptr instead.
        return call.arguments.find(key)->integerOr(-999);
    }

    /// "method channel x y" of the in-app calls.
    std::vector<std::string> immediateCalls() const {
        // Takes in every recorded call, queue calls included. Arguments are appended in the fixed
        // order of the key list and absent ones are skipped, so a note reads as channel, key,
        // velocity and a sway as channel, value, target, ramp. A call with none of these keys is
        // just its method name.
        std::vector<std::string> found;
        for (const testing::RecordedCall& call : harness.channels.plugin.calls()) {
            std::string text = call.method;
            for (const char* key : {"channel", "controller", "key", "value", "target",
                                    "rampMilliseconds", "velocity"}) {
                if (const EncodableValue* value = call.arguments.find(key))
                    text += " " + std::to_string(value->integerOr(-999));
            }
            found.push_back(text);
        }
        return found;
    }

    // Must come before the controller, which is a reference to an object obtained from the
    // harness.
    testing::ControllerHarness harness;
    AudioPlaybackController& controller = harness.create();
};

TEST_F(EventDeliveryTest, BeginOpensATokenAndPlacesTheCursors) {
    install({on(0, 0, 60), off(400, 0, 60), on(500, 0, 62), off(900, 0, 62)},
            {MidiPerformanceEvent(450, cc, 0, 11, 100), MidiPerformanceEvent(600, cc, 0, 11, 90)},
            ChannelProgramMap({{0, 0}}));
    begin(450);
    ASSERT_EQ(plugin().callsOf("beginScheduledEvents").size(), 1u);
    EXPECT_EQ(number(plugin().callsOf("beginScheduledEvents")[0], "token"), 1);
    const PlaybackTransport& transport = controller.transport();
    EXPECT_TRUE(transport.nativeActive);
    EXPECT_EQ(transport.nativeToken, 1);
    // Index 2 is the note at 500, the first action not before 450. The controller event at exactly
    // 450 still has to be sent, so its cursor stays at 0.
    EXPECT_EQ(transport.nativeScheduleIndex, 2);
    EXPECT_EQ(transport.nativePerformanceIndex, 0);

    // Deltas count from the position passed here: 450, 500, 600 and 900 become 0, 50, 150 and 450.
    // Actions and controller events are merged into one list by time.
    Access::scheduleNativeEvents(controller, 450);
    testing::DrainEvents();
    ASSERT_EQ(batches().size(), 1u);
    EXPECT_EQ(
        batches()[0],
        (Rows{{0, 2, 0, 11, 100}, {50, 1, 0, 62, 90}, {150, 2, 0, 11, 90}, {450, 0, 0, 62, 0}}));
    const auto call = plugin().callsOf("scheduleEvents")[0];
    EXPECT_EQ(number(call, "position"), 450);
    EXPECT_EQ(number(call, "revision"), 0);
    EXPECT_EQ(number(call, "sfId"), 3);
    EXPECT_EQ(call.arguments.find("replaceFrom"), nullptr);
    EXPECT_EQ(call.arguments.find("repeatFromMilliseconds"), nullptr);  // no loop

    // Nothing due and nothing to replace: no call. Replacing with nothing: an empty batch.
    Access::scheduleNativeEvents(controller, 470);
    testing::DrainEvents();
    EXPECT_EQ(batches().size(), 1u);
    // A replacement has to be sent even when empty, since it also removes what is queued from 700
    // on.
    Access::scheduleNativeEvents(controller, 480, {}, 700);
    testing::DrainEvents();
    ASSERT_EQ(batches().size(), 2u);
    EXPECT_TRUE(batches()[1].empty());
    // The revision goes from 0 to 1 although there was a scheduling step in between; a step that
    // sends nothing uses up no revision.
    EXPECT_EQ(number(plugin().callsOf("scheduleEvents")[1], "revision"), 1);
    EXPECT_EQ(number(plugin().callsOf("scheduleEvents")[1], "replaceFrom"), 700);
}

TEST_F(EventDeliveryTest, ALiveBoundaryOfThisSeekCapsTheWindow) {
    install({on(100, 0, 60), on(119, 0, 62), on(120, 0, 64), on(300, 0, 65)}, {},
            ChannelProgramMap({{0, 0}}));
    begin(0);
    PlaybackTransport& transport = Access::transport(controller);
    // The boundary is exclusive: the note at 119 is sent and the one at 120 is held back. It
    // counts while its generation equals the controller's seek generation, which is why both are
    // set together.
    transport.liveBoundary = 120;
    transport.liveBoundaryGeneration = controller.seekGeneration();
    Access::scheduleNativeEvents(controller, 0);
    testing::DrainEvents();
    EXPECT_EQ(batches().back(), (Rows{{100, 1, 0, 60, 90}, {119, 1, 0, 62, 90}}));
    // A boundary fixed under another seek does not hold.
    transport.liveBoundaryGeneration = controller.seekGeneration() - 1;
    Access::scheduleNativeEvents(controller, 20);
    testing::DrainEvents();
    // The cursor had stopped at the boundary, so the notes at 100 and 119 are not sent again. The
    // others are timed from 20: 120 - 20 = 100 and 300 - 20 = 280.
    EXPECT_EQ(batches().back(), (Rows{{100, 1, 0, 64, 90}, {280, 1, 0, 65, 90}}));
}

TEST_F(EventDeliveryTest, NewInstrumentsFadeInOnceAndControllersFollowTheSettings) {
    install({on(10, 2, 70), on(20, 3, 72), on(30, 2, 74)},
            {MidiPerformanceEvent(5, cc, 2, 11, 120), MidiPerformanceEvent(6, cc, 2, 93, 40)},
            ChannelProgramMap({{0, 0}, {2, 78}, {1, 110}, {3, 178}}));
    // Fade-ins are matched by the exact program. Channel 2 with 78 gets the three extra values on
    // its first note and not on its second, while channel 3 with 178, a variant of 78, gets none.
    Access::transport(controller).pendingFadeInPrograms = {78};
    Access::setOutputProfile(controller, AudioOutputProfile::mobileSpeakerSafe);
    testing::Await(controller.setMidiExpressionBoost(10));
    begin(0);
    Access::scheduleNativeEvents(controller, 0);
    testing::DrainEvents();
    // The boost gives 120 + 10 = 130, which is capped at 127. Controller 93 goes out as 0 instead
    // of 40 under this output profile.
    EXPECT_EQ(batches().back(), (Rows{{5, 2, 2, 11, 127},
                                      {6, 2, 2, 93, 0},
                                      {10, 1, 2, 70, 90, 45, 2, 3},
                                      {20, 1, 3, 72, 90},
                                      {30, 1, 2, 74, 90}}));
}

TEST_F(EventDeliveryTest, AFailedBatchFallsBackToInAppDispatchForGood) {
    testing::Await(harness.bridge.init().future());
    install({on(0, 0, 60), on(100, 0, 62), off(700, 0, 60)},
            {MidiPerformanceEvent(50, cc, 0, 11, 100)}, ChannelProgramMap({{0, 0}}));
    begin(0);
    // The failure is set up after begin, so the queue opens normally and breaks on its first
    // batch.
    plugin().answerOnce("scheduleEvents", MethodResponse::error("queue", "Queue full"));
    // The restore happens at this run start, not at position 0 of the failed batch. By 200 both
    // notes are sounding, as the first is not released until 700.
    Access::transport(controller).runStart = 200;
    // Clearing here makes the failing "scheduleEvents" the first recorded call, which the index
    // checks below depend on.
    plugin().clearCalls();
    Access::scheduleNativeEvents(controller, 0);
    testing::DrainEvents();
    const PlaybackTransport& transport = controller.transport();
    EXPECT_FALSE(transport.nativeActive);
    EXPECT_FALSE(transport.nativeAvailable);
    EXPECT_EQ(transport.nativeToken, 2);
    const std::vector<std::string> calls = immediateCalls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "scheduleEvents");
    // The cancel names token 1, under which the failed queue was opened, although the transport
    // ends at 2.
    EXPECT_EQ(number(plugin().callsOf("cancelScheduledEventsAndDrain")[0], "token"), 1);
    EXPECT_EQ(calls[1], "cancelScheduledEventsAndDrain");
    EXPECT_EQ(calls[2], "stopAllNotes");
    // Restored at 200: the expression, the piano's held notes; the cursors follow.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()),
              (std::vector<std::string>{"controlChange 0 11 100", "restoreStageSway 0 0 0 0",
                                        "playNote 0 60 90", "playNote 0 62 90"}));
    // The next action is the release at 700, after two notes already restored. The single
    // controller event lies behind the position too, so its cursor is at the end.
    EXPECT_EQ(transport.dispatchIndex, 2);
    EXPECT_EQ(transport.dispatchPerformanceIndex, 1);

    plugin().clearCalls();
    // A new start does not try the queue again, because the failure has cleared nativeAvailable.
    begin(0);
    EXPECT_TRUE(plugin().callsOf("beginScheduledEvents").empty());
}

TEST_F(EventDeliveryTest, AMissingQueueAtBeginLogsNothingAndDispatchesFromTheStart) {
    install({on(0, 0, 60), on(300, 0, 62)}, {MidiPerformanceEvent(250, cc, 0, 11, 100)},
            ChannelProgramMap({{0, 0}}));
    plugin().answer("beginScheduledEvents", MethodResponse::notImplemented());
    // Static because a Qt message handler is a plain function pointer, so the lambda can capture
    // nothing. It is cleared below since a static would keep entries if the test ran twice in one
    // process.
    static std::vector<QString> logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged.push_back(text); });
    begin(200);
    // The earlier handler goes back before the checks, so an early exit cannot leave the
    // replacement installed.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(logged.empty());
    EXPECT_FALSE(controller.transport().nativeAvailable);
    EXPECT_EQ(controller.transport().dispatchIndex, 1);
    EXPECT_EQ(controller.transport().dispatchPerformanceIndex, 0);

    plugin().clearCalls();
    // Due means up to and including 300. The controller event at 250 goes out ahead of the note at
    // 300.
    Access::dispatchDueEvents(controller, 300);
    testing::DrainEvents();
    EXPECT_EQ(immediateCalls(),
              (std::vector<std::string>{"controlChange 0 11 100", "playNote 0 62 90"}));
}

TEST_F(EventDeliveryTest, HeldBackClicksStayOutOfTheLoopsFirstPassOnly) {
    // Clicks every 500 ms; a loop over quarters 4 to 8 at 120 a minute (2,000 to 4,000 ms).
    std::vector<MidiAction> clicks;
    for (int t = 0; t < 6000; t += 500) {
        clicks.push_back(on(t, 15, 76));
        clicks.push_back(off(t + 50, 15, 76));
    }
    install(clicks, {}, ChannelProgramMap({{15, 115}}));
    // The take's practice flag, tempo map and loop range have to be in place before begin, which
    // sets up the loop that is asserted after it.
    PlaybackTake& take = Access::take(controller);
    take.isPracticeTake = true;
    take.tempoMap = audio::TempoMap({audio::TempoSpan(0, 16, 120, 1, 4)}, 0);
    Access::setPracticeLoopRange(controller, audio::PracticeLoopRange{4, 8, 4, 0});
    begin(2000);
    ASSERT_TRUE(controller.transport().practiceLoop);
    Access::transport(controller).metronomeHoldUntil = 3000;

    // The first pass holds back 2,000 and 2,500; the repeat's first click (2,000 of the take)
    // plays.
    for (std::int64_t now : {2000, 2600, 3400, 3950}) Access::scheduleNativeEvents(controller, now);
    testing::DrainEvents();
    std::vector<std::int64_t> queued;
    const std::vector<Rows> sent = batches();
    // Position plus delta turns each row back into a time on the running clock, so batches sent
    // from different positions can be compared. Only note-ons are collected.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::int64_t position = number(plugin().callsOf("scheduleEvents")[i], "position");
        for (const SynthEventRow& row : sent[i])
            if (row[1] == 1) queued.push_back(position + row[0]);
    }
    // 4000 is the click at 2000 heard again in the second pass. It is sent although the take
    // position is below the hold, because the hold ends with the first pass. The next one, 4500,
    // is not yet reached from 3950.
    EXPECT_EQ(queued, (std::vector<std::int64_t>{3000, 3500, 4000}));
    // Each batch says where the passes repeat on the clock it is timed on: from the first
    // repeated pass, every 2,000 ms.
    for (const testing::RecordedCall& call : plugin().callsOf("scheduleEvents")) {
        EXPECT_EQ(number(call, "repeatFromMilliseconds"), 4000);
        EXPECT_EQ(number(call, "repeatPeriodMilliseconds"), 2000);
    }

    // In-app dispatch reads its own cursor with the same hold.
    Access::transport(controller).nativeActive = false;
    // Clicks at 2000, 2500 and 3000 are due by now. The hold until 3000 removes the first two,
    // which leaves one to play.
    Access::dispatchDueEvents(controller, 3100);
    testing::DrainEvents();
    int played = 0;
    for (const auto& call : plugin().callsOf("playNote"))
        played += call.arguments.find("channel")->integerOr(-1) == 15 ? 1 : 0;
    EXPECT_EQ(played, 1);
}

TEST_F(EventDeliveryTest, CancelAndResetCloseTheQueue) {
    install({}, {}, ChannelProgramMap({{0, 0}}));
    begin(0);
    // A pending fade-in belongs to the run being cancelled; if it stayed, it would carry over to
    // the next start.
    Access::transport(controller).pendingFadeInPrograms = {24};
    testing::Await(Access::cancelNativeScheduling(controller));
    EXPECT_FALSE(controller.transport().nativeActive);
    EXPECT_TRUE(controller.transport().pendingFadeInPrograms.empty());
    EXPECT_EQ(number(plugin().callsOf("cancelScheduledEventsAndDrain")[0], "token"), 1);

    testing::Await(Access::resetSynth(controller));
    EXPECT_EQ(controller.soundfontId(), std::nullopt);
}

TEST_F(EventDeliveryTest, RestoresControllersSwayAndBendsAtThePosition) {
    install(
        {},
        {MidiPerformanceEvent(100, bend, 1, 0, 9000), MidiPerformanceEvent(110, bend, 2, 0, 7000),
         MidiPerformanceEvent(120, bend, 3, 0, 8500), MidiPerformanceEvent(130, cc, 1, 102, 70),
         MidiPerformanceEvent(140, cc, 4, 102, 60),
         MidiPerformanceEvent(1000, sway, 2, 400, 200000)},
        ChannelProgramMap({{1, 110}, {2, 78}, {3, 73}, {4, 21}, {5, 21}}));
    // Recorded controller values go out first. Then 102 and 103 are set to 64 where the program
    // uses them and no event gave a value: channel 1 lacks 103, channel 2 both and channel 5 just
    // 102, while the flute on channel 3 gets neither. The sway on channel 2 is 100 ms into its 400
    // ms ramp, hence 50000 with 300 ms left. 8192 is the centre of a MIDI bend.
    Access::restorePerformanceState(controller, 1100);
    testing::DrainEvents();
    EXPECT_EQ(
        immediateCalls(),
        (std::vector<std::string>{
            "controlChange 1 102 70", "controlChange 4 102 60", "controlChange 1 103 64",
            "controlChange 2 102 64", "controlChange 2 103 64", "controlChange 5 102 64",
            "restoreStageSway 1 0 0 0", "restoreStageSway 2 50000 200000 300",
            "restoreStageSway 3 0 0 0", "restoreStageSway 4 0 0 0", "restoreStageSway 5 0 0 0",
            // The fiddle's bend waits for bow expression; flute and whistle keep theirs.
            "pitchBend 1 8192", "pitchBend 2 7000", "pitchBend 3 8500"}));

    plugin().clearCalls();
    set_builder::TradSet::Fields bowed;
    bowed.fiddleBowExpression = true;
    // Replaces the set and leaves the events, so the changed bend comes from the expression flag
    // alone. The first bend call is the one for channel 1.
    Access::take(controller).currentSet = std::make_shared<const set_builder::TradSet>(bowed);
    Access::restorePerformanceState(controller, 1100);
    testing::DrainEvents();
    EXPECT_EQ(plugin().callsOf("pitchBend")[0].arguments.find("value")->integerOr(0), 9000);
}

TEST_F(EventDeliveryTest, EarlyAttacksSoundAheadOfTheStart) {
    set_builder::TradSet::Fields fields;
    fields.fiddleComparison = set_builder::FiddleComparison::rr2FullAttack;
    Access::setTimeline(controller, 60000, 60);
    const ChannelProgramMap programs({{1, 110}, {0, 0}});
    // The fiddle note is struck at 960 for a beat at 960 + 50 = 1010, which is still ahead of the
    // start at 1000. It therefore sounds at once, and the start waits the 1000 - 960 = 40 ms it
    // should already have been sounding. The piano note has no advance and is merely held.
    install({on(960, 1, 67, 80, 50), on(970, 0, 60)}, {}, programs, fields);
    // Not awaited here, since the wait runs on the harness clock and ends when the test advances
    // it.
    QFuture<bool> restored = Access::restoreNotesForStart(controller, 1000);
    testing::DrainEvents();
    EXPECT_EQ(immediateCalls(), std::vector<std::string>{"playNote 1 67 80"});
    EXPECT_FALSE(restored.isFinished());
    harness.time.advanceBy(std::chrono::milliseconds(39));
    testing::DrainEvents();
    EXPECT_FALSE(restored.isFinished());
    harness.time.advanceBy(std::chrono::milliseconds(1));
    EXPECT_TRUE(testing::Await(restored));
    // The held piano note follows; the fiddle note is not struck twice.
    EXPECT_EQ(immediateCalls(), (std::vector<std::string>{"playNote 1 67 80", "playNote 0 60 90"}));

    // An advance of 30 ms: the onset passed, so the note is only restored as a held note.
    plugin().clearCalls();
    install({on(960, 1, 67, 80, 30)}, {}, programs, fields);
    restored = Access::restoreNotesForStart(controller, 1000);
    // With the onset at 990 there is nothing to wait for, so the future is finished on return,
    // without any advance of the clock.
    EXPECT_TRUE(restored.isFinished());
    EXPECT_TRUE(restored.result());
    testing::DrainEvents();
    EXPECT_EQ(immediateCalls(), std::vector<std::string>{"playNote 1 67 80"});

    // A seek while waiting abandons the start.
    plugin().clearCalls();
    // The attacks are 20 ms apart: the first sounds at once and the second would follow after 20
    // ms.
    install({on(960, 1, 67, 80, 50), on(980, 1, 69, 80, 50)}, {}, programs, fields);
    restored = Access::restoreNotesForStart(controller, 1000);
    // The seek comes during that wait. When the clock reaches 20 the changed generation is
    // noticed, so the second note is not sent and the result is false.
    Access::bumpSeekGeneration(controller);
    harness.time.advanceBy(std::chrono::milliseconds(20));
    EXPECT_FALSE(testing::Await(restored));
    EXPECT_EQ(immediateCalls(), std::vector<std::string>{"playNote 1 67 80"});
}

TEST_F(EventDeliveryTest, AFadeOvertakenWhileWaitingSendsNothingMore) {
    testing::Await(harness.bridge.init().future());
    plugin().clearCalls();
    QFuture<void> fade = Access::fadeAndStopNotes(controller, controller.generation());
    // Lets the first gain call go out before the generation changes; without it the fade might be
    // overtaken before it had sent anything.
    testing::DrainEvents();
    Access::bumpGeneration(controller);
    harness.time.advanceBy(std::chrono::milliseconds(30));
    testing::Await(fade);
    EXPECT_EQ(plugin().methods(), std::vector<std::string>{"setTransportGain"});

    plugin().clearCalls();
    fade = Access::fadeAndStopNotes(controller, controller.generation());
    testing::DrainEvents();
    harness.time.advanceBy(std::chrono::milliseconds(30));
    testing::Await(fade);
    // Undisturbed, the fade lowers the gain, waits, stops the notes and then brings the gain back
    // for the next start. The frames checked below belong to that last call.
    EXPECT_EQ(plugin().methods(),
              (std::vector<std::string>{"setTransportGain", "stopAllNotes", "setTransportGain"}));
    EXPECT_EQ(plugin().calls().back().arguments.find("frames")->integerOr(0), 221);

    // Without a transport gain the notes still stop, at once and without a restore.
    plugin().clearCalls();
    plugin().answer("setTransportGain", MethodResponse::notImplemented());
    // The clock is not advanced here, so this returns only because no wait takes place once the
    // gain call is refused.
    testing::Await(Access::fadeAndStopNotes(controller, controller.generation()));
    EXPECT_EQ(plugin().methods(), (std::vector<std::string>{"setTransportGain", "stopAllNotes"}));
}

TEST_F(EventDeliveryTest, ExpressionGoesOncePerResetAndFollowsTheBoost) {
    install({}, {MidiPerformanceEvent(10, cc, 1, 11, 90)},
            ChannelProgramMap({{0, 0}, {1, 110}, {2, 78}}));
    Access::applyExpression(controller, 100);
    // The second call adds nothing, even at another position, because the channels already have
    // their expression. Channel 0 has no event and gets 127, and the whistle on channel 2 gets
    // none.
    Access::applyExpression(controller, 200);
    testing::DrainEvents();
    EXPECT_EQ(immediateCalls(),
              (std::vector<std::string>{"controlChange 0 11 127", "controlChange 1 11 90"}));

    testing::Await(harness.bridge.init().future());
    plugin().clearCalls();
    // Paused at 100, the controller reacts to the new boost at once: both channels are first set
    // to 127 and then restored for the position.
    Access::setStatus(controller, PlaybackStatus::paused);
    Access::updatePosition(controller, 100);
    testing::Await(controller.setMidiExpressionBoost(5));
    testing::DrainEvents();
    const std::vector<std::string> calls = immediateCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 2),
              (std::vector<std::string>{"controlChange 0 11 127", "controlChange 1 11 127"}));
    // Then the restore at the position: the fiddle's last expression with the boost.
    EXPECT_EQ(calls[2], "controlChange 1 11 95");
}

TEST_F(EventDeliveryTest, TheGuitarFallbackNoticeFollowsTheTake) {
    // Builds an arrangement that is empty except for the requested chord mode, the fallback and
    // one harmony source whose JSON holds the status under runtime, harmony.
    const auto take = [](std::optional<QString> fallback, set_builder::GuitarChordMode mode,
                         const char* status) {
        auto source = std::make_shared<const nlohmann::ordered_json>(
            nlohmann::ordered_json{{"runtime", {{"harmony", {{"applicationStatus", status}}}}}});
        return arrangement::PcArrangement(
            {}, ChannelProgramMap(), 0, {}, {}, audio::PerformanceTimingMap({}), {},
            audio::TempoMap({}, 0), arrangement::TexturePlan({}, 0, QStringLiteral("natural")), 0,
            {.requestedGuitarChordMode = mode,
             .guitarChordFallback = std::move(fallback),
             .harmonySources = {source}});
    };
    using set_builder::GuitarChordMode;
    Access::displayGuitarFallback(controller, take("b", GuitarChordMode::wholeTuneC, "applied"));
    EXPECT_EQ(controller.noticeMessage(), QStringLiteral("本曲暂用当前吉他方案"));
    // The status is the one thing changed from the call above, so it alone decides that the notice
    // is withdrawn.
    Access::displayGuitarFallback(controller, take("b", GuitarChordMode::wholeTuneC, "fallback"));
    EXPECT_EQ(controller.noticeMessage(), std::nullopt);
    Access::setNotice(controller, QStringLiteral("other"));
    // With no fallback there is nothing to show, and a notice with another text must survive.
    // Clearing is limited to the guitar notice.
    Access::displayGuitarFallback(controller, take({}, GuitarChordMode::currentA, "applied"));
    EXPECT_EQ(controller.noticeMessage(), QStringLiteral("other"));
}

}  // namespace
}  // namespace reelvane::playback::event_delivery_tests
