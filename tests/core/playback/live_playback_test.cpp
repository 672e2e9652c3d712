// Live changes of a playing or paused take on the recording fake plug-in with hand-moved time:
// requests, debounce and preparation, the tempo switch at a pulse, the re-seek switch at a bar
// line with its roll-back, the instrument splice and the loop tempo switch; and the pure rules
// that place a switch.
#include <gtest/gtest.h>

#include "core/playback/audio_playback_controller.h"
#include "core/playback/live_playback_settings.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_access.h"
#include "support/controller_harness.h"
#include "support/log_capture.h"
#include "support/playback_sets.h"

namespace reelvane::playback::live_playback_tests {
namespace {

using arrangement::ChannelProgramMap;
using arrangement::MidiAction;
using arrangement::MidiPerformanceEvent;
using arrangement::PcArrangement;
using arrangement::PcPlaybackSegment;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResponse;
using set_builder::TradSet;
using Access = detail::ControllerAccess;
using Rows = std::vector<SynthEventRow>;

constexpr auto kControl = arrangement::MidiPerformanceEventType::controlChange;
// The notice shown after a failed live update: the settings could not be updated and the current
// performance is kept. The failing generation and the refused synthesizer update both have to end
// in this same text.
const QString kNotice = QStringLiteral("演奏设置更新失败，已保留当前演奏。");

/// Reels `a` and `b` once each, fiddle lead, at 120 quarters a minute.
TradSet::Fields reels(std::vector<int> accompaniment = {}) {
    TradSet::Fields fields =
        testing::setOf({testing::playbackTune("a"), testing::playbackTune("b")}, 1);
    // At 120 a quarter lasts 500 ms, the same as in liveTake's default. The set and the scripted
    // take have to agree on this, since the tests compute pulses and bar lines in steps of 500 and
    // 2000 ms.
    fields.legacyQuarterBpm = 120.0;
    fields.leadInstrumentProgram = 110;
    fields.accompanimentPrograms = std::move(accompaniment);
    fields.guitarStyle = QStringLiteral("strum");
    fields.melodySupportMode = QStringLiteral("guide");
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    return fields;
}

/// Sixteen quarters (two reels of two bars) at `quarterBpm`: a fiddle note on channel 0 every
/// quarter, a held chord every bar on each guitar channel, the fiddle's gain (CC 102) set at
/// the start, one texture bar every four quarters.
PcArrangement liveTake(ChannelProgramMap programs, int fiddleGain = 70, double quarterBpm = 120) {
    const double quarter = 60000.0 / quarterBpm;
    const auto at = [quarter](double q) { return static_cast<std::int64_t>(std::llround(q * quarter)); };
    std::vector<MidiAction> actions;
    // At 120 a note starts every 500 ms and stops 400 ms later, so the fiddle is silent for the
    // last 100 ms of a quarter. The pitch runs through 62 to 66 and starts again.
    for (int q = 0; q < 16; ++q) {
        actions.emplace_back(at(q), 0, 62 + q % 5, true, 80);
        actions.emplace_back(at(q + 0.8), 0, 62 + q % 5, false, 0);
    }
    for (const auto& [channel, program] : programs.entries()) {
        // Only program 24 gets notes. An accordion in the map occupies its channel and its set-up
        // but plays nothing, so rows for channel 1 in these tests belong to a guitar.
        if (program != 24) continue;
        for (int bar = 0; bar < 4; ++bar) {
            // The pitch depends on the channel, which makes a guitar note recognisable in a batch:
            // channel 1 plays 51 at velocity 70. It is held for 3.8 of the bar's 4 quarters, 1900
            // of 2000 ms at 120.
            actions.emplace_back(at(bar * 4.0), channel, 50 + channel, true, 70);
            actions.emplace_back(at(bar * 4.0 + 3.8), channel, 50 + channel, false, 0);
        }
    }
    // The actions were appended instrument by instrument, so the guitar's first chord stands
    // behind the fiddle's last note until they are sorted by time.
    arrangement::sortActions(actions);
    // Bars start at quarters 0, 4, 8 and 12. bar / 2 gives entries 0, 0, 1, 1, which matches the
    // two segments below, quarters 0 to 8 and 8 to 16.
    std::vector<arrangement::TextureEvent> bars;
    for (int bar = 0; bar < 4; ++bar)
        bars.emplace_back(arrangement::TextureEvent::Fields{
            .start = bar * 4.0, .end = bar * 4.0 + 4.0, .entryIndex = bar / 2});
    // The programs are moved only here, after the loop above has read them. The length is at(16),
    // 8000 ms at 120, without any lead-in.
    return PcArrangement(std::move(actions), std::move(programs), at(16), {},
                         {MidiPerformanceEvent(0, kControl, 0, 102, fiddleGain)},
                         audio::PerformanceTimingMap({}),
                         {PcPlaybackSegment(testing::playbackTune("a"), 0, 1, 1, 0, 8, 0),
                          PcPlaybackSegment(testing::playbackTune("b"), 1, 1, 1, 8, 16, 0)},
                         audio::TempoMap({audio::TempoSpan(0, 16, quarterBpm, 1, 4)}, 5),
                         arrangement::TexturePlan(std::move(bars), 5, QStringLiteral("natural")),
                         11);
}

// The pure rules.

TEST(LiveBoundaryTest, BarBoundaryIsTheFirstBarLineAtLeast35MillisecondsAhead) {
    const PcArrangement take = liveTake(ChannelProgramMap({{0, 110}}));
    // Fixes the 50 ms lead-in, so position and stop point are timeline times that include it:
    // quarter 4 at 2000 ms of music is the bar line at 2050.
    const auto boundary = [&take](std::int64_t position, std::int64_t stopAt) {
        return detail::liveBarBoundary(&take.texturePlan(), take.timingMap(), take.tempoMap(), 50,
                                       position, stopAt);
    };
    // Bar lines at 0, 2050, 4050 and 6050 on the timeline with a 50 ms lead-in.
    EXPECT_EQ(boundary(1000, 8050), 2050);
    // 2030 + 35 = 2065 lies past the bar line at 2050, so the search goes on to 4050. From 2015
    // the sum is exactly 2050, and an equal value is accepted.
    EXPECT_EQ(boundary(2030, 8050), 4050) << "20 ms before a bar line: the next one";
    EXPECT_EQ(boundary(2015, 8050), 2050) << "35 ms ahead is enough";
    EXPECT_EQ(boundary(6100, 8050), 6135) << "no bar line left: 35 ms ahead";
    // The fallback must also leave 10 ms before the stop point: 6145 - 10 = 6135 still admits it,
    // while 6144 leaves room only up to 6134 and gives no boundary at all.
    EXPECT_EQ(boundary(6100, 6145), 6135);
    EXPECT_EQ(boundary(6100, 6144), std::nullopt) << "within 10 ms of the stop point";
    // The bar line at 4050 is only 5 ms before the stop at 4055, inside the 10 ms margin, so the
    // fallback 3000 + 35 is used instead.
    EXPECT_EQ(boundary(3000, 4055), 3035) << "a bar line past the stop point is not used";
    EXPECT_EQ(detail::liveBarBoundary(nullptr, take.timingMap(), take.tempoMap(), 50, 100, 8050),
              135);
}

TEST(LiveBoundaryTest, PulseBoundaryIsTheFirstPulseAfterTheLead) {
    // Quarters of 500 ms, then of 250 ms from quarter 4, lead-in 50.
    const audio::TempoMap map(
        {audio::TempoSpan(0, 4, 120, 1, 4), audio::TempoSpan(4, 8, 240, 1, 4)}, 0);
    using Pulse = detail::LivePulseBoundary;
    // The last argument is the lead in milliseconds. 1042 + 8 = 1050 just reaches the pulse of
    // quarter 2, while 1043 + 8 = 1051 misses it and takes quarter 3 at 1550.
    EXPECT_EQ(detail::livePulseBoundary(map, 50, 1000, 9000, 8), (Pulse{1050, 2.0}));
    EXPECT_EQ(detail::livePulseBoundary(map, 50, 1042, 9000, 8), (Pulse{1050, 2.0}));
    EXPECT_EQ(detail::livePulseBoundary(map, 50, 1043, 9000, 8), (Pulse{1550, 3.0}));
    EXPECT_EQ(detail::livePulseBoundary(map, 50, 1049, 9000, 1), (Pulse{1050, 2.0}));
    // Quarter 4 lies at 50 + 4 × 500 = 2050 and has passed, so the next pulse is 250 ms later at
    // 2300, already at the faster tempo. With the stop point also at 2300 that pulse is refused.
    EXPECT_EQ(detail::livePulseBoundary(map, 50, 2100, 9000, 8), (Pulse{2300, 5.0}));
    EXPECT_EQ(detail::livePulseBoundary(map, 50, 2100, 2300, 8), std::nullopt);
    EXPECT_EQ(detail::livePulseBoundary(map, 50, 3100, 9000, 8), std::nullopt) << "past the end";
}

TEST(LiveBoundaryTest, RetimedTimesKeepThePrefixAndTheDistancePastTheEnd) {
    const audio::TempoMap before({audio::TempoSpan(0, 8, 120, 1, 4)}, 0);  // 4000 ms
    const audio::TempoMap after = before.retimeAfter(
        audio::TempoMap({audio::TempoSpan(0, 8, 60, 1, 4)}, 0), 4.0);  // 2000 + 4 × 1000
    // The boundary 2050 is quarter 4 after the 50 ms lead-in. A time past it goes to its quarter
    // and back: 2550 is quarter 5 in the old map, which the new map puts at 3000, so 3050 with the
    // lead-in.
    const auto moved = [&](std::int64_t t) {
        return detail::liveRetimedMilliseconds(t, 2050, 50, before, after);
    };
    EXPECT_EQ(moved(0), 0);
    EXPECT_EQ(moved(1500), 1500);
    EXPECT_EQ(moved(2050), 2050);
    EXPECT_EQ(moved(2550), 3050);
    EXPECT_EQ(moved(4050), 6050) << "the old end lies on the new end";
    EXPECT_EQ(moved(4090), 6090) << "40 ms past the end stays 40 ms past it";
}

TEST(LiveBoundaryTest, TempoEntriesOnlyForTheTakesEntries) {
    // The indexes 0 and 1 passed below are the entries the take contains; each of them must still
    // hold the same tune and repeats for a pure tempo change.
    const TradSet base(reels());
    TradSet::Fields faster = reels();
    faster.entries[1] = set_builder::SetEntry(set_builder::SetEntry::Fields{
        .tune = testing::playbackTune("b"), .repeats = 1, .tempoMultiplier = 1.1});
    const auto entries = detail::liveTempoEntries(base, TradSet(faster), {0, 1});
    ASSERT_TRUE(entries);
    EXPECT_DOUBLE_EQ((*entries)[1].tempoMultiplier(), 1.1);
    EXPECT_EQ((*entries)[1].tune().assetPath(), QStringLiteral("b"));

    // A missing entry, another tune or three repeats instead of one changes which notes are
    // played. Moving the existing notes in time cannot produce that, so the result is empty and
    // not a partial list.
    TradSet::Fields removed = reels();
    removed.entries.pop_back();
    TradSet::Fields otherTune = reels();
    otherTune.entries[0] = set_builder::SetEntry(testing::playbackTune("c"));
    TradSet::Fields otherRepeats = reels();
    otherRepeats.entries[0] =
        set_builder::SetEntry(set_builder::SetEntry::Fields{.tune = testing::playbackTune("a"), .repeats = 3});
    for (const TradSet::Fields& given : {removed, otherTune, otherRepeats})
        EXPECT_EQ(detail::liveTempoEntries(base, TradSet(given), {0, 1}), std::nullopt);
}

TEST(LiveBoundaryTest, AlignedControllersByInstrument) {
    // Controller 102 is the one liveTake sets at time 0 for the fiddle.
    // ARemovedInstrumentIsCutAndAChangedGainIsSent shows its use: the new take's value is sent at
    // the splice.
    EXPECT_EQ(detail::liveAlignedControllers(21), std::vector<int>{102});
    EXPECT_EQ(detail::liveAlignedControllers(110), std::vector<int>{102});
    EXPECT_EQ(detail::liveAlignedControllers(78), (std::vector<int>{102, 103}));
    EXPECT_TRUE(detail::liveAlignedControllers(24).empty());
}

// The controller.

class LivePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness.prepareStarts());
        QObject::connect(&controller, &AudioPlaybackController::changed,
                         [this] { ++notifications; });
    }

    testing::RecordingPlugin& plugin() { return harness.channels.plugin; }
    // The generator takes its takes from this queue in order, so an answer must be pushed before
    // the request that uses it. An empty optional plays an overtaken generation; an empty queue
    // makes the generation fail with the message that no take is scripted.
    std::deque<std::optional<PcArrangement>>& answers() { return harness.generatorScript->answers; }
    std::size_t generated() const { return harness.generatorScript->requests.size(); }

    // A failed ASSERT leaves only this helper, not the test that called it, so later checks of the
    // test still run.
    void settle(const QFuture<void>& future) { ASSERT_TRUE(harness.settle(future)); }
    void advance(int ms) { harness.advance(ms); }

    void play(TradSet::Fields fields, PcArrangement take) {
        answers().push_back(std::move(take));
        settle(controller.playSet(TradSet(fields)));
        ASSERT_EQ(controller.status(), PlaybackStatus::playing);
    }

    // The clock counts from the start of the current run, so a seek or a switch shows up in
    // runStart. Tests of a paused take read runStart alone.
    std::int64_t position() const {
        return controller.transport().runStart + controller.transport().clock.elapsedMilliseconds();
    }

    /// Ticks (1 ms steps) until `done` holds, at most `limit` ms.
    template <class Done>
    void advanceUntil(Done done, int limit = 4000) {
        // The condition is tested before every millisecond, so the loop ends at the first one at
        // which it holds. It is evaluated once more by the ASSERT, so a lambda that records
        // something must keep returning true after its first success.
        for (int i = 0; i < limit && !done(); ++i) advance(1);
        ASSERT_TRUE(done());
    }

    // Sends a complete set built from reels(), so the accompaniment is the only difference as long
    // as the take was started from reels() too. The tempo in it is 120 again, whatever an earlier
    // tempo() asked for.
    void accompany(std::vector<int> accompaniment) {
        controller.updateLiveAccompaniment(TradSet(reels(std::move(accompaniment))),
                                           harness.scoreAssets.harmonyProfile());
    }

    /// Plays fiddle and accordion, then asks for a guitar on the accordion's channel: not a
    /// splice but a switch at a bar line, staged once prepared.
    void stageGuitarOnTheAccordionChannel() {
        play(reels({21}), liveTake(ChannelProgramMap({{0, 110}, {1, 21}})));
        // Moves past the first bar line, so the next one ahead is at lead-in + 2000 when the
        // change gets staged.
        advance(300);
        answers().push_back(liveTake(ChannelProgramMap({{0, 110}, {1, 24}})));
        accompany({24});
        advanceUntil([this] { return Access::stagedLiveChange(controller).has_value(); });
    }

    void tempo(double quarterBpm) {
        // Starts from reels() without accompaniment. On a take with a guitar this would ask for
        // its removal as well, and the change would no longer be one of tempo alone.
        TradSet::Fields fields = reels();
        fields.legacyQuarterBpm = quarterBpm;
        controller.updateLiveTempo(TradSet(fields));
    }

    static Rows rowsOf(const testing::RecordedCall& call) {
        Rows rows;
        // Only for calls that carry an event list, as the result of find is dereferenced
        // unchecked. A value that is no integer becomes -999 and so fails a comparison with an
        // expected row.
        for (const EncodableValue& row : call.arguments.find("events")->get<EncodableList>()) {
            SynthEventRow values;
            for (const EncodableValue& value : row.get<EncodableList>())
                values.push_back(static_cast<std::int32_t>(value.integerOr(-999)));
            rows.push_back(values);
        }
        return rows;
    }

    static std::int64_t number(const testing::RecordedCall& call, const char* key) {
        const EncodableValue* value = call.arguments.find(key);
        // A missing key gives -1 and a value of the wrong type -999, so a failed check tells the
        // two apart.
        return value ? value->integerOr(-999) : -1;
    }

    /// The replacing batches sent since the last clear.
    std::vector<testing::RecordedCall> replacingBatches() const {
        // The key replaceFrom marks a batch that overwrites events already queued from that time
        // on. Ordinary batches lack it and are left out, so the count of the result is the count
        // of splices and tempo switches.
        std::vector<testing::RecordedCall> found;
        for (const testing::RecordedCall& call : harness.channels.plugin.callsOf("scheduleEvents"))
            if (call.arguments.find("replaceFrom")) found.push_back(call);
        return found;
    }

    std::vector<int> channelsOf(const std::string& method) const {
        // One entry per call, repeats included, so the size also counts the calls.
        std::vector<int> found;
        for (const testing::RecordedCall& call : harness.channels.plugin.callsOf(method))
            found.push_back(static_cast<int>(number(call, "channel")));
        return found;
    }

    // Must stay declared before the controller: members are initialised in this order, and
    // create() needs a finished harness. The controller is only a reference to what create()
    // returns.
    testing::ControllerHarness harness;
    AudioPlaybackController& controller = harness.create();
    int notifications = 0;
};

TEST_F(LivePlaybackTest, RequestsOutsideAPlayingOrPausedTakeAreDropped) {
    tempo(100);
    accompany({24});
    EXPECT_EQ(controller.pendingLiveSettings(), nullptr) << "before any take";

    play(reels(), liveTake(ChannelProgramMap({{0, 110}})));
    for (const PlaybackStatus status :
         {PlaybackStatus::loading, PlaybackStatus::idle, PlaybackStatus::error}) {
        // Sets the status directly and leaves the take loaded, so only the status can be the
        // reason for dropping the request.
        Access::setStatus(controller, status);
        accompany({24});
        EXPECT_EQ(controller.pendingLiveSettings(), nullptr);
    }
    Access::setStatus(controller, PlaybackStatus::playing);

    // A set that no longer has the take's entries changes nothing.
    TradSet::Fields shorter = reels();
    // The tempo differs as well, so there is something to change; the request is dropped because
    // the take's second entry is gone.
    shorter.entries.pop_back();
    shorter.legacyQuarterBpm = 90.0;
    controller.updateLiveTempo(TradSet(shorter));
    EXPECT_EQ(controller.pendingLiveSettings(), nullptr);

    settle(controller.stop());
    accompany({24});
    EXPECT_EQ(controller.pendingLiveSettings(), nullptr) << "after a stop";
}

TEST_F(LivePlaybackTest, DebounceCollapsesRequestsAndAnUndoGeneratesNothing) {
    play(reels(), liveTake(ChannelProgramMap({{0, 110}})));
    const std::size_t before = generated();

    // Changed and changed back within 100 ms: nothing is generated or switched.
    accompany({24});
    ASSERT_NE(controller.pendingLiveSettings(), nullptr);
    EXPECT_TRUE(Access::liveTimerRunning(controller));
    advance(60);
    // Back to what the take already plays, so the pending request and its timer are both removed,
    // 40 ms before the timer would have fired.
    accompany({});
    EXPECT_EQ(controller.pendingLiveSettings(), nullptr);
    EXPECT_FALSE(Access::liveTimerRunning(controller));
    advance(300);
    EXPECT_EQ(generated(), before);

    // The same request again keeps the first timer.
    answers().push_back(liveTake(ChannelProgramMap({{0, 110}, {1, 24}})));
    accompany({24});
    // Kept to compare the pointer itself: the repeated request below must leave the same object
    // pending, not replace it by an equal one.
    const auto first = controller.pendingLiveSettings();
    advance(60);
    accompany({24});
    EXPECT_EQ(controller.pendingLiveSettings(), first);
    // Now 105 ms after the first request but only 45 after the second. A timer restarted by the
    // second would not have fired yet.
    advance(45);
    EXPECT_EQ(generated(), before + 1) << "100 ms after the first request";
    const PerformanceRequest& request = harness.generatorScript->requests.back();
    EXPECT_EQ(request.seed, controller.take().takeSeed) << "the take's own seed";
    EXPECT_EQ(request.set->accompanimentPrograms(), std::vector<int>{24});
}

TEST_F(LivePlaybackTest, AnOvertakenGenerationIsRetriedAndAStopEndsThePreparation) {
    play(reels(), liveTake(ChannelProgramMap({{0, 110}})));
    const std::size_t before = generated();
    // Two overtaken answers and nothing behind them: a third attempt would find the queue empty
    // and fail with a notice, which is how the test would see a retry that outlives the stop.
    answers().push_back(std::nullopt);
    answers().push_back(std::nullopt);
    accompany({24});
    advance(101);
    EXPECT_EQ(generated(), before + 1);
    advance(100);
    EXPECT_EQ(generated(), before + 2) << "retried after 100 ms";
    EXPECT_NE(controller.pendingLiveSettings(), nullptr);

    // The next answer fails, but a stop has come first: no notice.
    advance(50);
    settle(controller.stop());
    advance(300);
    EXPECT_EQ(generated(), before + 2);
    EXPECT_EQ(controller.noticeMessage(), std::nullopt);

    // A failing generation of a current request is reported and the take keeps playing.
    play(reels(), liveTake(ChannelProgramMap({{0, 110}})));
    // The queue is empty again, so the generation asked for next fails. Its request is still
    // current, and therefore it must be reported where the one before the stop was not.
    testing::QtLogCapture log;
    accompany({24});
    advance(120);
    EXPECT_EQ(controller.noticeMessage(), kNotice);
    EXPECT_EQ(controller.pendingLiveSettings(), nullptr);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_TRUE(
        log.contains(QStringLiteral("ReelVane live settings update failed: No take is scripted")));
}


TEST_F(LivePlaybackTest, TempoChangeWhilePlayingSwitchesAtThePulseInOneBatch) {
    play(reels(), liveTake(ChannelProgramMap({{0, 110}})));
    advance(300);
    const std::size_t before = generated();
    // Copied now because the switch replaces the take's actions, and the part before the pulse has
    // to be compared with them.
    const std::vector<MidiAction> oldActions = controller.take().actions;
    const std::int32_t token = controller.transport().nativeToken;
    const std::int32_t revision = controller.transport().nativeRevision;
    const std::int64_t lead = controller.leadInMilliseconds();
    plugin().clearCalls();

    // Two requests in one tick: the second one stands.
    tempo(90);
    tempo(100);
    EXPECT_TRUE(Access::liveTempoOnly(controller));
    // Finds the expected pulse independently: the first lead-in + n × 500 that is at least 8 ms
    // ahead of the position.
    std::int64_t pulse = lead;
    while (pulse < position() + 8) pulse += 500;
    ASSERT_EQ(controller.transport().liveBoundary, pulse);
    ASSERT_TRUE(Access::liveSeamQuarter(controller));

    advanceUntil([this] { return !replacingBatches().empty(); });
    EXPECT_EQ(generated(), before) << "a tempo change generates nothing";
    const std::vector<testing::RecordedCall> batches = replacingBatches();
    ASSERT_EQ(batches.size(), 1u);
    const testing::RecordedCall& batch = batches.front();
    EXPECT_EQ(number(batch, "replaceFrom"), pulse);
    // The token stays and the revision goes up by one: the batch continues the running playback
    // and replaces only what is queued from the pulse on.
    EXPECT_EQ(number(batch, "token"), token);
    EXPECT_EQ(number(batch, "revision"), revision + 1);
    // The batch leaves 45 ms before the pulse, early enough for the plug-in to replace what it has
    // queued there. Since ticks come at intervals, it may be up to 19 ms later than that.
    EXPECT_GE(number(batch, "position"), pulse - 45);
    EXPECT_LT(number(batch, "position"), pulse - 45 + 20) << "the first tick at or after B - 45";

    EXPECT_DOUBLE_EQ(controller.take().currentSet->baseQuarterBpm(), 100.0);
    EXPECT_TRUE(controller.take().tempoMap->liveRetimed());
    EXPECT_EQ(controller.pendingLiveSettings(), nullptr);
    // Strictly before the pulse, as a note at the pulse itself already belongs to the new tempo.
    // What is kept must be identical, because it may have been played or queued already.
    const auto prefix = [pulse](const std::vector<MidiAction>& actions) {
        std::vector<MidiAction> kept;
        for (const MidiAction& action : actions)
            if (action.timeMilliseconds() < pulse) kept.push_back(action);
        return kept;
    };
    EXPECT_EQ(prefix(controller.take().actions), prefix(oldActions));
    EXPECT_GT(controller.take().actions.back().timeMilliseconds(),
              oldActions.back().timeMilliseconds())
        << "slower after the pulse";

    // A seek lays the whole take onto the new tempo.
    settle(controller.seek(0.5));
    // The switch left a map with the old tempo before the pulse and the new one after it. Once a
    // seek restarts playback, nothing ties the earlier part to the old tempo any more.
    EXPECT_FALSE(controller.take().tempoMap->liveRetimed());
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
}

TEST_F(LivePlaybackTest, ATempoSwitchWaitsForItsPreparationAPulseAtATime) {
    play(reels(), liveTake(ChannelProgramMap({{0, 110}})));
    advance(300);
    const std::int64_t lead = controller.leadInMilliseconds();
    plugin().clearCalls();

    // The worker has not finished when the switch is due: the tick moves on to the next pulse.
    harness.executor.holding = true;
    // With the executor holding, the preparation is queued but does not run, which stands for a
    // slow worker.
    tempo(100);
    ASSERT_TRUE(controller.transport().liveBoundary);
    const std::int64_t first = *controller.transport().liveBoundary;
    advanceUntil([&] { return position() >= first - 45; });
    // Goes past at least one tick after the switch was due, as that tick is what moves the
    // boundary.
    advance(20);
    EXPECT_TRUE(replacingBatches().empty());
    EXPECT_EQ(controller.transport().liveBoundary, first + 500);
    // Seam and boundary must move together: the seam is the boundary without the lead-in, in
    // quarters of 500 ms. Left behind, it would retime the take from one pulse and replace events
    // from another.
    EXPECT_DOUBLE_EQ(*Access::liveSeamQuarter(controller), (first + 500 - lead) / 500.0);

    // Once it has, the tick swaps the prepared take in at that pulse.
    harness.executor.holding = false;
    // Both preparations finish, the one for the missed pulse as well. The batch below starts at
    // the second pulse, so the outdated result is not the one swapped in.
    EXPECT_EQ(harness.executor.runHeld(), 2) << "one preparation per pulse";
    advanceUntil([this] { return !replacingBatches().empty(); });
    EXPECT_EQ(number(replacingBatches().front(), "replaceFrom"), first + 500);
    EXPECT_DOUBLE_EQ(controller.take().currentSet->baseQuarterBpm(), 100.0);
    EXPECT_TRUE(controller.take().tempoMap->liveRetimed());

    // A worker that never answers: after three pulses the tick prepares the switch itself.
    plugin().clearCalls();
    harness.executor.holding = true;
    // The take now runs at 100 up to its end, so the pulses ahead are no longer 500 ms apart. The
    // test therefore records the boundaries instead of computing them.
    tempo(90);
    ASSERT_TRUE(controller.transport().liveBoundary);
    std::vector<std::int64_t> boundaries{*controller.transport().liveBoundary};
    advanceUntil([&] {
        const std::optional<std::int64_t> boundary = controller.transport().liveBoundary;
        // The boundary can be empty once the switch is done, so it is tested before it is read.
        // Only a new value is added, which makes the list the first pulse plus one entry per wait:
        // four for three waits.
        if (boundary && *boundary != boundaries.back()) boundaries.push_back(*boundary);
        return !replacingBatches().empty();
    });
    ASSERT_EQ(boundaries.size(), 4u) << "three pulses waited";
    EXPECT_EQ(number(replacingBatches().front(), "replaceFrom"), boundaries.back());
    EXPECT_DOUBLE_EQ(controller.take().currentSet->baseQuarterBpm(), 90.0);
    EXPECT_EQ(controller.pendingLiveSettings(), nullptr);
    // Lets the held preparations answer late, after the tick has done the switch itself, so none
    // is left over when the fixture is torn down.
    harness.executor.holding = false;
    harness.executor.runHeld();
}

TEST_F(LivePlaybackTest, TempoChangeWhilePausedRegeneratesAndAppliesAtOnce) {
    play(reels(), liveTake(ChannelProgramMap({{0, 110}})));
    advance(1300);
    settle(controller.pause());
    const double quarter = controller.scoreQuarterForPositionMilliseconds(
        controller.transport().runStart, 120);
    // Paused, the change goes through the generator, so a take written at 100 has to be waiting in
    // the queue.
    answers().push_back(liveTake(ChannelProgramMap({{0, 110}}), 70, 100));
    tempo(100);
    EXPECT_FALSE(Access::liveTempoOnly(controller)) << "the clock does not run";
    advance(200);
    EXPECT_EQ(harness.generatorScript->requests.back().seed, controller.take().takeSeed);
    EXPECT_EQ(controller.status(), PlaybackStatus::paused);
    EXPECT_DOUBLE_EQ(controller.take().currentSet->baseQuarterBpm(), 100.0);
    // The paused place is kept in quarters, not in milliseconds: quarter 2.5 lies 1250 ms into the
    // music at 120 but 1500 ms at 100. The tolerance covers rounding to whole milliseconds.
    EXPECT_NEAR(controller.scoreQuarterForPositionMilliseconds(controller.transport().runStart, 100),
                quarter, 0.01);
    EXPECT_EQ(controller.pendingLiveSettings(), nullptr);
    EXPECT_FALSE(Access::liveOperationRunning(controller));
}

TEST_F(LivePlaybackTest, APendingTempoChangeIsAppliedByThePause) {
    play(reels(), liveTake(ChannelProgramMap({{0, 110}})));
    advance(700);
    const std::size_t before = generated();
    tempo(100);
    ASSERT_TRUE(Access::liveTempoOnly(controller));
    // The pause does not wait for the pulse the switch was planned for. It applies the tempo at
    // the place where it stops, again without asking the generator.
    settle(controller.pause());
    advance(5);
    const std::int64_t paused = controller.transport().runStart;
    EXPECT_EQ(controller.status(), PlaybackStatus::paused);
    EXPECT_EQ(generated(), before);
    EXPECT_DOUBLE_EQ(controller.take().currentSet->baseQuarterBpm(), 100.0);
    ASSERT_TRUE(controller.take().tempoMap->liveRetimed());
    // The seam lies at the paused position: 500 ms a quarter before it, 600 after.
    const audio::TempoMap& map = *controller.take().tempoMap;
    // The paused position as a quarter. The map is probed on both sides: half a quarter before it
    // takes 250 ms at 120, one quarter after it 600 ms at 100.
    const double seam = (paused - controller.leadInMilliseconds()) / 500.0;
    EXPECT_NEAR(map.millisecondsAt(seam) - map.millisecondsAt(seam - 0.5), 250.0, 1.0);
    EXPECT_NEAR(map.millisecondsAt(seam + 1.0) - map.millisecondsAt(seam), 600.0, 1.0);
    EXPECT_NEAR(controller.scoreQuarterForPositionMilliseconds(paused, 120),
                (paused - controller.leadInMilliseconds()) / 500.0, 0.01);
    EXPECT_EQ(Access::liveSeamQuarter(controller), std::nullopt);
}

TEST_F(LivePlaybackTest, AStagedChangeSwitchesAtTheNextBarLine) {
    // The accordion's channel takes a guitar: not a splice, a switch at a bar line.
    stageGuitarOnTheAccordionChannel();
    EXPECT_FALSE(Access::stagedLiveChange(controller)->toggle);
    const std::int64_t lead = controller.leadInMilliseconds();
    // The position is still in the first bar, which lasts 4 × 500 = 2000 ms after the lead-in.
    EXPECT_EQ(controller.transport().liveBoundary, lead + 2000);

    // A seek while staged: the next tick computes the boundary from the new position.
    settle(controller.seek(0.55));
    // The staged take survives the seek and only its boundary is outdated. 0.55 of about 8000 ms
    // falls in the third bar, so the next bar line is lead-in + 6000.
    ASSERT_TRUE(Access::stagedLiveChange(controller));
    advance(20);
    ASSERT_EQ(controller.transport().liveBoundary, lead + 6000);
    // The boundary remembers the seek generation it was computed for, so after another seek it can
    // be told from a current one.
    EXPECT_EQ(controller.transport().liveBoundaryGeneration, controller.seekGeneration());

    plugin().clearCalls();
    // Remembers that the switch has begun. Without it the wait would end at once, since no
    // operation is running before the bar line either.
    std::int64_t startedAt = -1;
    advanceUntil([&] {
        if (startedAt < 0 && Access::liveOperationRunning(controller)) startedAt = position();
        return startedAt >= 0 && !Access::liveOperationRunning(controller);
    });
    // The new run starts on the bar line itself, not at the later moment when fading and updating
    // are done; the 1 ms either way allows for rounding.
    EXPECT_GE(controller.transport().runStart, lead + 6000 - 1);
    EXPECT_LE(controller.transport().runStart, lead + 6000 + 1);
    EXPECT_EQ(controller.take().channelPrograms.programFor(1), 24);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_NE(controller.transport().tickTimer, nullptr);
    EXPECT_GE(plugin().callsOf("configureAudioPrograms").size(), 1u) << "the synthesizer is updated";
    EXPECT_EQ(plugin().callsOf("setTransportGain").size(), 2u) << "fade out and back";
    EXPECT_EQ(controller.pendingLiveSettings(), nullptr);
}

TEST_F(LivePlaybackTest, ATickPastTheBoundarySwitchesAtItsOwnPosition) {
    stageGuitarOnTheAccordionChannel();
    // Puts the boundary 30 ms behind the position, as if the tick that should have used it had
    // come too late. Starting there would repeat music already heard.
    const std::int64_t missed = position() - 30;
    Access::transport(controller).liveBoundary = missed;
    std::int64_t from = -1;
    advanceUntil([&] {
        if (from < 0 && Access::liveOperationRunning(controller))
            from = controller.transport().runStart;
        return from >= 0;
    });
    EXPECT_GE(from, missed + 30) << "the tick's position, not the passed boundary";
}

TEST_F(LivePlaybackTest, AFailedSynthUpdateRollsBackAndRestartsTheOldTake) {
    stageGuitarOnTheAccordionChannel();
    const std::int64_t boundary = *controller.transport().liveBoundary;
    // Only one call is refused, so the same method answers normally when the roll-back calls it.
    // clearCalls below empties the record of calls but leaves this scripted answer in place.
    plugin().answerOnce("configureAudioPrograms", MethodResponse::error("synth", "refused"));
    testing::QtLogCapture log;
    plugin().clearCalls();
    advanceUntil([&] { return position() >= boundary + 40; });

    EXPECT_EQ(controller.noticeMessage(), kNotice);
    EXPECT_TRUE(log.contains(QStringLiteral("ReelVane live settings update failed: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("refused")));
    EXPECT_EQ(plugin().callsOf("configureAudioPrograms").size(), 2u) << "the update, the roll-back";
    EXPECT_EQ(controller.take().channelPrograms.programFor(1), 21) << "the old take";
    EXPECT_EQ(controller.pendingLiveSettings(), nullptr);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    // The old take restarts at the boundary, less than 20 ms after it, and not where it stood
    // before the fade.
    EXPECT_GE(controller.transport().runStart, boundary);
    EXPECT_LT(controller.transport().runStart, boundary + 20);
}

TEST_F(LivePlaybackTest, ARequestReplacedDuringTheFadeRollsBackAndIsPreparedNext) {
    stageGuitarOnTheAccordionChannel();
    const std::int64_t boundary = *controller.transport().liveBoundary;
    plugin().clearCalls();
    // Stops at the first millisecond of the switch, so the next request arrives between its start
    // and its end.
    advanceUntil([this] { return Access::liveOperationRunning(controller); });

    // A newer request while the old take fades out.
    const std::size_t before = generated();
    answers().push_back(liveTake(ChannelProgramMap({{0, 110}, {1, 24}, {2, 0}})));
    accompany({24, 0});
    advanceUntil([this] { return !Access::liveOperationRunning(controller); });
    // The synthesizer was already set for the guitar when the switch found its request replaced,
    // so a second call has to bring the accordion back. This is no failure, hence no notice below.
    EXPECT_EQ(plugin().callsOf("configureAudioPrograms").size(), 2u) << "updated, rolled back";
    EXPECT_EQ(controller.take().channelPrograms.programFor(1), 21) << "the old take goes on";
    EXPECT_GE(controller.transport().runStart, boundary);
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
    EXPECT_EQ(controller.noticeMessage(), std::nullopt);

    // The newer request is generated after the roll-back. Channel 1 is the accordion again, so the
    // change still replaces an instrument and is staged for a bar line.
    advanceUntil([&] { return generated() == before + 1; });
    EXPECT_EQ(harness.generatorScript->requests.back().set->accompanimentPrograms(),
              (std::vector<int>{24, 0}));
    advanceUntil([this] { return Access::stagedLiveChange(controller).has_value(); });
}

TEST_F(LivePlaybackTest, AnAddedGuitarIsSplicedInWithAFadeIn) {
    play(reels(), liveTake(ChannelProgramMap({{0, 110}})));
    advance(200);
    answers().push_back(liveTake(ChannelProgramMap({{0, 110}, {1, 24}})));
    plugin().clearCalls();
    accompany({24});
    advanceUntil([this] { return !replacingBatches().empty(); });

    // Only the new channel was configured, call by call.
    EXPECT_TRUE(plugin().callsOf("configureAudioPrograms").empty());
    for (const int channel : channelsOf("selectInstrument")) EXPECT_EQ(channel, 1);
    // Needed beside the loop above, which would also pass if no instrument had been selected at
    // all.
    EXPECT_EQ(channelsOf("selectInstrument").size(), 1u);

    const testing::RecordedCall batch = replacingBatches().front();
    const std::int64_t p = number(batch, "position");
    const std::int64_t at = number(batch, "replaceFrom");
    // The splice does not wait for a bar line. It lies 35 ms ahead of the position, the same
    // minimum distance that liveBarBoundary keeps.
    EXPECT_EQ(at, p + 35);
    EXPECT_EQ(controller.take().channelPrograms.programFor(1), 24);
    EXPECT_FALSE(Access::stagedLiveChange(controller));
    // The fiddle goes on: nothing of it is cut at the splice, and its gain did not change.
    for (const SynthEventRow& row : rowsOf(batch)) {
        if (row[2] != 0) continue;
        EXPECT_NE(row[1], 2) << "controller row for the fiddle";
        // Row times count from the batch's position, so at - p = 35 is the moment of the splice. A
        // fiddle note-off there would break off a note that is to sound on.
        if (row[0] == at - p) {
            EXPECT_NE(row[1], 0) << "fiddle cut at the splice";
        }
    }

    // The guitar's first note-on fades in on every guitar channel, once.
    advance(2500);
    // The guitar's chord at the start of the bar has passed before the splice, so its next one
    // comes at lead-in + 2000, within the 2500 ms just advanced.
    int faded = 0;
    bool firstSeen = false;
    for (const testing::RecordedCall& call : plugin().callsOf("scheduleEvents")) {
        for (const SynthEventRow& row : rowsOf(call)) {
            // An ordinary row has five values; two more carry the fade-in. 51 and 70 are
            // liveTake's pitch and velocity on channel 1, so this is the guitar's chord and no
            // other note.
            if (row.size() > 5) {
                EXPECT_EQ(row, (SynthEventRow{row[0], 1, 1, 51, 70, 45, 1}));
                ++faded;
            }
            if (row[1] == 1 && row[2] == 1 && !firstSeen) {
                firstSeen = true;
                EXPECT_GT(row.size(), 5u) << "the first guitar note";
            }
        }
    }
    EXPECT_EQ(faded, 1);
}

TEST_F(LivePlaybackTest, ASpliceAtTheStopPointWaitsAndEndsWithTheTake) {
    play(reels(), liveTake(ChannelProgramMap({{0, 110}})));
    advance(200);
    answers().push_back(liveTake(ChannelProgramMap({{0, 110}, {1, 24}})));
    // Leaves 130 ms to play. The debounce uses 100 of them and a splice lies 35 ms ahead, so it
    // would land at about 135, past the stop point.
    Access::setTimeline(controller, controller.durationMilliseconds(),
                        controller.leadInMilliseconds(), position() + 130);
    plugin().clearCalls();
    accompany({24});
    advanceUntil([this] { return Access::stagedLiveChange(controller).has_value(); });
    advance(20);
    EXPECT_TRUE(Access::stagedLiveChange(controller)) << "the splice would reach the stop point";
    EXPECT_TRUE(replacingBatches().empty());
    advance(200);
    EXPECT_EQ(controller.endReason(), PlaybackEndReason::completed);
    // The end of the take also discards the staged change, so it cannot reach the next take.
    EXPECT_FALSE(Access::stagedLiveChange(controller));
    EXPECT_TRUE(replacingBatches().empty());
}

TEST_F(LivePlaybackTest, ARemovedInstrumentIsCutAndAChangedGainIsSent) {
    play(reels({24}), liveTake(ChannelProgramMap({{0, 110}, {1, 24}}), 70));
    advance(200);
    answers().push_back(liveTake(ChannelProgramMap({{0, 110}}), 90));
    plugin().clearCalls();
    accompany({});
    advanceUntil([this] { return !replacingBatches().empty(); });
    EXPECT_TRUE(plugin().callsOf("selectInstrument").empty()) << "nothing to configure";
    EXPECT_TRUE(plugin().callsOf("configureAudioPrograms").empty());

    const testing::RecordedCall batch = replacingBatches().front();
    // Row times count from the batch's position, so a row at the splice carries this difference
    // and not the timeline time.
    const std::int32_t delta =
        static_cast<std::int32_t>(number(batch, "replaceFrom") - number(batch, "position"));
    // Only rows exactly at the splice are collected, which leaves out the fiddle's normal notes
    // later in the batch.
    std::vector<SynthEventRow> atSplice;
    for (const SynthEventRow& row : rowsOf(batch))
        if (row[0] == delta) atSplice.push_back(row);
    // The guitar chord held since the bar line stops; the fiddle's gain moves to the new take's.
    EXPECT_EQ(atSplice, (std::vector<SynthEventRow>{{delta, 0, 1, 51, 0}, {delta, 2, 0, 102, 90}}));
    EXPECT_EQ(controller.take().channelPrograms, ChannelProgramMap({{0, 110}}));
}

TEST_F(LivePlaybackTest, ALoopTempoSwitchMovesTheTakeButNotThePluginClock) {
    play(reels(), liveTake(ChannelProgramMap({{0, 110}})));
    advance(600);
    tempo(60);
    ASSERT_TRUE(controller.transport().liveBoundary);
    // As if one pass of 8000 ms had been played: the plug-in's clock runs on across passes, while
    // the take's position starts again.
    Access::transport(controller).loopClockOffset = 8000;
    const std::int64_t p = position();
    const std::int64_t boundary = *controller.transport().liveBoundary;
    const double seam = *Access::liveSeamQuarter(controller);
    const std::int64_t runStart = controller.transport().runStart;
    plugin().clearCalls();

    ASSERT_TRUE(Access::switchLoopTempo(controller, p, boundary, true, seam));
    testing::DrainEvents();
    const std::int64_t target =
        controller.leadInMilliseconds() +
        std::llround(controller.take().tempoMap->millisecondsAt(seam));
    // The quarter keeps its place in the music but moves in time: a seam at quarter 2 lies 1000 ms
    // after the lead-in at 120 and 2000 at 60, a shift of 1000.
    const std::int64_t shift = target - boundary;
    EXPECT_GT(shift, 0) << "the same quarter lies later at half the tempo";
    EXPECT_EQ(controller.transport().runStart, runStart + shift);
    // Run start and offset change by opposite amounts, so their sum stays the same. With a shift
    // of 1000 the offset falls to 7000, and the plug-in's clock does not jump.
    EXPECT_EQ(controller.transport().loopClockOffset, 8000 - shift);
    EXPECT_NEAR(controller.scoreQuarterForPositionMilliseconds(target, 60), seam, 1e-6);
    const std::vector<testing::RecordedCall> batches = replacingBatches();
    ASSERT_EQ(batches.size(), 1u);
    // Both times are given on the plug-in's clock, from the position and boundary before the
    // shift: events up to the boundary keep the times at which they were queued.
    EXPECT_EQ(number(batches[0], "position"), p + 8000);
    EXPECT_EQ(number(batches[0], "replaceFrom"), boundary + 8000);
    EXPECT_FALSE(controller.take().tempoMap->liveRetimed()) << "the whole take retimed";
}

TEST_F(LivePlaybackTest, SynthUpdateOnlyWhenTheSoundChanges) {
    const TradSet base(reels({24, -1}));
    const ChannelProgramMap map({{0, 110}, {1, 24}, {9, -1}});
    // Compares the base set and map with one altered set or map at a time, so a true result has a
    // single possible cause.
    const auto changed = [&](const TradSet& other, const ChannelProgramMap& otherMap) {
        return Access::needsLiveSynthUpdate(controller, base, other, map, otherMap);
    };
    const auto with = [&](TradSet::Changes changes) { return base.copyWith(changes); };
    // The mix is keyed by the program number as text; -1 is again the bodhrán.
    const auto mixed = [&](set_builder::InstrumentMix::Fields fields, const char* program) {
        return with({.instrumentMix = set_builder::InstrumentMixMap(
                         {{QString::fromLatin1(program), set_builder::InstrumentMix(fields)}})});
    };
    EXPECT_FALSE(changed(base, map));
    // The ornament level changes no channel, program or mix, so the synthesizer can stay as it is.
    EXPECT_FALSE(changed(with({.ornamentLevel = QStringLiteral("full")}), map));
    EXPECT_TRUE(changed(base, ChannelProgramMap({{0, 110}, {1, 25}, {9, -1}})));
    EXPECT_TRUE(changed(with({.soundfontName = QStringLiteral("other.sf2")}), map));
    EXPECT_TRUE(changed(with({.performanceStyle = QStringLiteral("session")}), map));
    EXPECT_TRUE(changed(mixed({.volume = 37}, "24"), map));
    EXPECT_TRUE(changed(mixed({.pan = QStringLiteral("right50")}, "24"), map));
    EXPECT_TRUE(changed(mixed({.bodhranSound = set_builder::BodhranSound::hotrod}, "-1"), map));
    // No channel of the map plays 73, so its volume cannot be heard. An update here would be
    // needless work during playback.
    EXPECT_FALSE(changed(mixed({.volume = 40}, "73"), map)) << "an instrument not in the map";
}

}  // namespace
}  // namespace reelvane::playback::live_playback_tests
