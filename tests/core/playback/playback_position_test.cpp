// Position and score mapping of the playback controller on a two-tune take.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/audio/tempo_policy.h"
#include "core/playback/audio_playback_controller.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_access.h"
#include "support/controller_harness.h"

namespace reelvane::playback::playback_position_tests {
namespace {

using Access = detail::ControllerAccess;

// The path serves the tests as the tune's identity, and the meter comes back in the tempo
// snapshot; the other fields keep their defaults.
library::Tune tune(const char* path, const char* meter) {
    library::Tune::Fields fields;
    fields.assetPath = path;
    fields.meter = meter;
    return library::Tune(fields);
}

/// Lead-in 100 ms, 10,100 ms long at 120 quarters a minute: tune A from 100 to 5,100 ms, tune B
/// from 5,100 to 10,100 ms, five bars each.
class PlaybackPositionTest : public ::testing::Test {
protected:
    PlaybackPositionTest() {
        Access::setTimeline(controller, 10100, 100);
        PlaybackTake& take = Access::take(controller);
        // Twenty quarters at 500 ms each make 10,000 ms, which with the 100 ms lead-in fills the
        // timeline set above. Change one of these and the other must follow.
        take.tempoMap = audio::TempoMap({audio::TempoSpan(0, 20, 120, 1, 4)}, 0);
        // The segments meet at 5,100 ms without a gap. Their entry indices are 0 and 2, so a test
        // can tell an entry index from a place in this list, where tune B stands at 1.
        take.segments = {
            PlaybackSegment{
                .tune = a, .entryIndex = 0, .startMilliseconds = 100, .endMilliseconds = 5100},
            PlaybackSegment{
                .tune = b, .entryIndex = 2, .startMilliseconds = 5100, .endMilliseconds = 10100},
        };
        std::vector<arrangement::TextureEvent> spans;
        // Bar n covers quarters 4n to 4n + 4, so the last one, index 4, ends at quarter 20
        // together with the tempo map.
        for (int bar = 0; bar < 5; ++bar)
            spans.emplace_back(arrangement::TextureEvent::Fields{
                .start = bar * 4.0, .end = bar * 4.0 + 4.0, .barIndex = bar});
        take.texturePlan = arrangement::TexturePlan(std::move(spans), 0, QStringLiteral("natural"));
        set_builder::TradSet::Fields fields;
        fields.tempoPolicyVersion = audio::TempoPolicy::jigReferencePolicy.toString();
        take.currentSet = std::make_shared<const set_builder::TradSet>(fields);
    }

    library::Tune a = tune("a.abc", "4/4");
    library::Tune b = tune("b.abc", "6/8");
    // The harness has to be declared before the reference below, whose initializer calls it;
    // members are initialized in the order of their declaration.
    testing::ControllerHarness harness;
    AudioPlaybackController& controller = harness.create();
};

TEST_F(PlaybackPositionTest, PositionsFindTheirSegmentAndProgress) {
    struct Case {
        std::int64_t position;
        std::int64_t shown;
        double progress;
        int entry;
    };
    // Progress leaves out the lead-in: (5,099 - 100) / 10,000 is 0.4999. Inside the lead-in it is
    // 0 and the first tune is already current. 5,100 belongs to the tune that starts there, 10,200
    // is cut to the duration, and the last case goes back to 0 to show that an earlier position is
    // taken too.
    for (const Case& c :
         {Case{50, 50, 0.0, 0}, Case{5099, 5099, 0.4999, 0}, Case{5100, 5100, 0.5, 2},
          Case{10200, 10100, 1.0, 2}, Case{0, 0, 0.0, 0}}) {
        Access::updatePosition(controller, c.position);
        EXPECT_EQ(controller.positionMilliseconds(), c.shown) << c.position;
        EXPECT_DOUBLE_EQ(controller.progress(), c.progress) << c.position;
        // Fatal on purpose, because the next line dereferences the optional.
        ASSERT_TRUE(controller.currentSegment()) << c.position;
        EXPECT_EQ(controller.currentSegment()->entryIndex, c.entry) << c.position;
        EXPECT_EQ(controller.currentTune()->assetPath(), c.entry == 0 ? "a.abc" : "b.abc");
    }
    // Progress above 1 is cut to 1.0, and a restored presentation has neither a current segment
    // nor a current tune.
    controller.restorePresentation(1.5);
    EXPECT_EQ(controller.currentSegment(), std::nullopt);
    EXPECT_EQ(controller.currentTune(), std::nullopt);
    EXPECT_EQ(controller.progress(), 1.0);
}

TEST_F(PlaybackPositionTest, ScoreQuartersMapBothWays) {
    // Quarter 20 is the very end of the score, yet the result stays just below 1.0.
    EXPECT_DOUBLE_EQ(controller.progressForScoreQuarter(120, 20), 0.999999);
    EXPECT_DOUBLE_EQ(controller.progressForScoreQuarter(120, 10), 0.5);
    // A rate of zero gives 0 even though the tempo map could answer.
    EXPECT_EQ(controller.progressForScoreQuarter(0, 10), 0.0);
    // 5,100 ms less the lead-in is 5,000 ms, or ten quarters of 500 ms. A position inside the
    // lead-in, such as 40 ms below, counts as quarter 0.
    EXPECT_DOUBLE_EQ(controller.scoreQuarterForPositionMilliseconds(5100, 120), 10.0);
    EXPECT_EQ(controller.scoreQuarterForPositionMilliseconds(5100, 0), 0.0);
    EXPECT_EQ(controller.scoreQuarterForPositionMilliseconds(40, 120), 0.0);
    EXPECT_EQ(Access::scoreAudioPosition(controller, 10), 5100);
    // Quarter 0 maps to the start of the audio, lead-in included, while the loop variant below
    // maps it to the first sound at 100 ms. Other quarters add the lead-in: 10 * 500 + 100 is
    // 5,100.
    EXPECT_EQ(Access::scoreAudioPosition(controller, 0), 0);
    EXPECT_EQ(Access::loopScoreAudioPosition(controller, 0), 100);

    // Without a tempo map the quarter rate stands in.
    Access::take(controller).tempoMap.reset();
    // At 60 a minute a quarter lasts 1,000 ms, so the same 5,000 ms are now five quarters.
    EXPECT_DOUBLE_EQ(controller.scoreQuarterForPositionMilliseconds(5100, 60), 5.0);
    EXPECT_DOUBLE_EQ(controller.progressForScoreQuarter(60, 5), 0.5);
}

TEST_F(PlaybackPositionTest, TheMusicEndsWithTheLastPassBeforeTheStop) {
    EXPECT_EQ(controller.musicEndMilliseconds(), 10100);
    // The fourth argument moves the stop to the end of tune A, and tune B no longer counts.
    // Without segments the result is 0, whatever the timeline says.
    Access::setTimeline(controller, 10100, 100, 5100);
    EXPECT_EQ(controller.musicEndMilliseconds(), 5100);
    Access::take(controller).segments.clear();
    EXPECT_EQ(controller.musicEndMilliseconds(), 0);
    EXPECT_TRUE(controller.planSegments().empty());
}

TEST_F(PlaybackPositionTest, TheScoreBarAndTempoAtThePosition) {
    Access::updatePosition(controller, 5100);
    EXPECT_EQ(controller.currentScoreBar(), std::nullopt) << "idle";
    Access::setStatus(controller, PlaybackStatus::paused);
    // 5,100 ms is quarter 10, which lies in the span from 8 to 12 with index 2; bars are reported
    // counting from 1.
    EXPECT_EQ(controller.currentScoreBar(), 3);
    Access::setCountingIn(controller, true);
    EXPECT_EQ(controller.currentScoreBar(), std::nullopt);
    Access::setCountingIn(controller, false);

    const std::optional<PlaybackTempoSnapshot> snapshot = controller.tempoSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->displayBpm(), 120);
    // An ordered object keeps its keys in the order of insertion, so the comparison below checks
    // their order as well as their names.
    const nlohmann::ordered_json json = snapshot->toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "tempo_policy_version", "local_score_quarter", "master_pulse_bpm",
                        "effective_pulse_bpm", "pulse_quarters", "effective_quarter_bpm",
                        "is_paused", "meter", "active_tune_index", "tempo_source"}));
    EXPECT_EQ(json["tempo_policy_version"], "jig_reference_bpm_v5_80_140");
    // The quarter counts from the start of the take, not of tune B, which begins exactly here.
    EXPECT_EQ(json["local_score_quarter"], 10.0);
    EXPECT_EQ(json["effective_quarter_bpm"], 120.0);
    EXPECT_EQ(json["is_paused"], true);
    EXPECT_EQ(json["meter"], "6/8");
    // This is the entry index of tune B's segment, not its place in the list.
    EXPECT_EQ(json["active_tune_index"], 2);
    EXPECT_EQ(json["tempo_source"], "dance_profile_scale");

    Access::take(controller).tempoMap.reset();
    EXPECT_EQ(controller.tempoSnapshot(), std::nullopt);
}

TEST_F(PlaybackPositionTest, APracticeLoopHoldsThePosition) {
    EXPECT_EQ(Access::positionInsideLoop(controller, 9000), 9000) << "no loop";
    Access::take(controller).isPracticeTake = true;
    // Quarters 4 to 8 are 2,100 to 4,100 ms with the lead-in. The end is exclusive: 4,099 stays,
    // while 4,100 and places before the loop go to its start.
    Access::setPracticeLoopRange(controller, audio::PracticeLoopRange{4, 8, 4, 0});
    EXPECT_EQ(Access::positionInsideLoop(controller, 2500), 2500);
    EXPECT_EQ(Access::positionInsideLoop(controller, 4099), 4099);
    EXPECT_EQ(Access::positionInsideLoop(controller, 4100), 2100);
    EXPECT_EQ(Access::positionInsideLoop(controller, 1000), 2100);
    // Wrapping depends on the prepared loop in the transport, and setting the range alone has not
    // made one.
    EXPECT_EQ(Access::wrapPracticePosition(controller, 9000), 9000) << "no loop is prepared";
}

// The output reports 30 ms from rendering to the listener: a run shows the place it started
// from until its first sound is heard, then the place 30 ms back, and just after a loop wraps
// the end of the pass before.
TEST_F(PlaybackPositionTest, ThePlaceShownIsTheOneBeingHeard) {
    // The answer must be in place before init is called below, since the latency comes with its
    // reply.
    harness.channels.plugin.answer(
        "init", channels::MethodResponse::success(channels::EncodableMap{
                    {"outputLatencyMilliseconds", channels::EncodableValue(30.0)}}));
    testing::Await(harness.bridge.init().future());
    PlaybackTransport& transport = Access::transport(controller);
    transport.practiceLoop.emplace(PreparedPracticeLoop({}, 4100, 0, 0, {}, 2100, 2100));
    transport.clock.start();
    // After 10 ms, less than the latency, 2,110 - 30 would be 2,080, a place before the loop that
    // was never played.
    harness.time.advanceBy(std::chrono::milliseconds(10));
    EXPECT_EQ(Access::heardPosition(controller, 2110), 2100) << "nothing heard yet";
    harness.time.advanceBy(std::chrono::milliseconds(1000));
    EXPECT_EQ(Access::heardPosition(controller, 3110), 3080);
    transport.loopClockOffset = 2000;  // the loop has wrapped once
    // 2,110 - 30 falls 20 ms short of the loop's start, so it is counted back from the loop's end:
    // 4,100 - 20 is 4,080. At 2,140 the result is inside the new pass again.
    EXPECT_EQ(Access::heardPosition(controller, 2110), 4080) << "the previous pass's end";
    EXPECT_EQ(Access::heardPosition(controller, 2140), 2110);
}

}  // namespace
}  // namespace reelvane::playback::playback_position_tests
