/*
 * These tests check how bar grids, meters and tempo policy become a tempo map of adjoining spans,
 * and how single notes are moved by a swing map. A tune, its playback map and its segment are tied
 * together by the entry index, which picks the source and the set's entry. Expected spans read as
 * start, end, pulses a minute, quarters in a pulse and quarters in a bar. The last tests cover the
 * small meter functions on their own.
 */
#include "core/arrangement/set_tempo_map.h"

#include "core/audio/performance_timing_map.h"
#include "core/foundation/errors.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace reelvane::arrangement {
namespace {

using Json = nlohmann::ordered_json;
using audio::TempoMap;
using audio::TempoSpan;
using library::Tune;
using set_builder::SetEntry;
using set_builder::TradSet;

// The meter given here belongs to the tune; the playback map carries its own numerator and
// denominator, which the tests set separately and may make invalid.
Tune tune(const char* rhythm, const char* meter) {
    Tune::Fields fields;
    fields.assetPath = QStringLiteral("test.abc");
    fields.rhythm = QString::fromLatin1(rhythm);
    fields.meter = QString::fromLatin1(meter);
    return Tune(fields);
}

// A playback map whose strum part has the meter and bar grid given.
std::shared_ptr<const Json> source(Json partFields) {
    return std::make_shared<const Json>(
        Json{{"runtime", {{"guitars", {{"strum", std::move(partFields)}}}}}});
}

// A set of the given tunes under the legacy quarter rate of 150.
TradSet setOf(const std::vector<Tune>& tunes) {
    std::vector<SetEntry> entries;
    for (const Tune& t : tunes) entries.emplace_back(t);
    return TradSet(TradSet::Fields{.legacyQuarterBpm = std::nullopt, .entries = entries});
}

// The source start is the tune quarter that falls on the segment's start, so a bar at tune quarter
// q lies at start + (q - sourceStart) in the set.
PcPlaybackSegment segment(const Tune& t, int entry, double start, double end,
                          double sourceStart = 0.0) {
    return PcPlaybackSegment(t, entry, 1, 1, start, end, sourceStart);
}

TEST(CompileTempoMapTest, AnEmptyGridGivesOneSpanOverTheSegment) {
    const Tune reel = tune("reel", "4/4");
    const TempoMap map =
        compileTempoMap({source(Json::object())}, setOf({reel}), {segment(reel, 0, 0, 16)}, 99);
    ASSERT_EQ(map.spans().size(), 1U);
    // Under the legacy policy a reel's half-bar pulse plays at 150 / 2.
    EXPECT_EQ(map.spans()[0], TempoSpan(0, 16, 75, 2, 4));
    // The seed passed as the last argument is carried into the map unchanged.
    EXPECT_EQ(map.grooveSeed(), 99);
}

TEST(CompileTempoMapTest, AThreeEightBarKeepsTheCompoundPulseOfAJig) {
    const Tune jig = tune("jig", "6/8");
    // The 3/8 bar is only half as long, 1.5 quarters, but keeps the jig's pulse of 1.5 and so its
    // rate of 150 / 1.5 = 100. The entry that is not an object is skipped, and the bar without a
    // meter returns to the tune's 6/8.
    const Json grid = Json::parse(R"([{"start": 0, "meter": "6/8"}, {"start": 3, "meter": "3/8"},
                                      "not a bar", {"start": 4.5}])");
    const TempoMap map = compileTempoMap(
        {source({{"meter_numerator", 6}, {"meter_denominator", 8}, {"bar_grid", grid}})},
        setOf({jig}), {segment(jig, 0, 0, 7.5)});
    ASSERT_EQ(map.spans().size(), 3U);
    EXPECT_EQ(map.spans()[0], TempoSpan(0, 3, 100, 1.5, 3));
    EXPECT_EQ(map.spans()[1], TempoSpan(3, 4.5, 100, 1.5, 1.5));
    EXPECT_EQ(map.spans()[2], TempoSpan(4.5, 7.5, 100, 1.5, 3));

    // When 3/8 is the tune's own meter, the compound pulse does not apply: the bar is still 1.5
    // quarters long, but the pulse is 1.
    const Tune waltz = tune("waltz", "3/8");
    const TempoMap own =
        compileTempoMap({source({{"meter_numerator", 3},
                                 {"meter_denominator", 8},
                                 {"bar_grid", Json::parse(R"([{"start": 0, "meter": "3/8"}])")}})},
                        setOf({waltz}), {segment(waltz, 0, 0, 1.5)});
    ASSERT_EQ(own.spans().size(), 1U);
    EXPECT_EQ(own.spans()[0].pulseQuarters(), 1.0);
    EXPECT_EQ(own.spans()[0].barQuarters(), 1.5);
}

TEST(CompileTempoMapTest, BarsInsideTheSegmentCutSpansAndEdgesAddNone) {
    const Tune reel = tune("reel", "4/4");
    // The segment starts one pickup quarter into the tune: tune quarter 1 lies on set
    // quarter 10, so the bar at 1 falls on the segment's start and the bar at 9 on its end.
    const Json grid = Json::parse(R"([{"start": 1}, {"start": 5}, {"start": 9}])");
    const TempoMap map = compileTempoMap({source({{"bar_grid", grid}})}, setOf({reel}),
                                         {segment(reel, 0, 10, 18, 1)});
    // Only the bar at 5 cuts: it lies at 10 + (5 - 1) = 14. Bars on the edges must not leave spans
    // of zero length.
    ASSERT_EQ(map.spans().size(), 2U);
    EXPECT_EQ(map.spans()[0].startQuarter(), 10);
    EXPECT_EQ(map.spans()[0].endQuarter(), 14);
    EXPECT_EQ(map.spans()[1].endQuarter(), 18);
}

TEST(CompileTempoMapTest, AGapBetweenSegmentsTakesThePreviousTempo) {
    const Tune reel = tune("reel", "4/4");
    const Tune jig = tune("jig", "6/8");
    const TempoMap map = compileTempoMap(
        {source(Json::object()), source({{"meter_numerator", 6}, {"meter_denominator", 8}})},
        setOf({reel, jig}), {segment(reel, 0, 0, 8), segment(jig, 1, 9, 15)});
    ASSERT_EQ(map.spans().size(), 3U);
    // The quarter between the segments belongs to neither, yet the map must have no hole, so it
    // repeats the reel's rate, pulse and bar. The jig's values begin at 9.
    EXPECT_EQ(map.spans()[1], TempoSpan(8, 9, 75, 2, 4));
    EXPECT_EQ(map.spans()[2], TempoSpan(9, 15, 100, 1.5, 3));
}

TEST(CompileTempoMapTest, WrittenMeterGroupsGiveOnsetsAndTheFirstBarsPulse) {
    const Tune slip = tune("slip jig", "9/8");
    const Json grid = Json::parse(
        R"([{"start": 0, "meter": "9/8"}, {"start": 4.5, "meter": "7/8", "meter_groups": [2, 2, 3]}])");
    const TempoMap map = compileTempoMap(
        {source({{"meter_numerator", 9}, {"meter_denominator", 8}, {"bar_grid", grid}})},
        setOf({slip}), {segment(slip, 0, 0, 8)});
    ASSERT_EQ(map.spans().size(), 2U);
    // The groups count eighths, so 2, 2 and 3 start at 0, 1 and 2 quarters in a bar of 3.5. The
    // pulse stays at 1.5 as in the 9/8 bar before it, instead of following the first group's
    // length of 1 quarter.
    EXPECT_EQ(map.spans()[1], TempoSpan(4.5, 8, 100, 1.5, 3.5, std::vector<double>{0, 1, 2}));
}

TEST(CompileTempoMapTest, MeterNumbersThatAreNotPositiveFallBack) {
    const Tune reel = tune("reel", "4/4");
    // One bar has a zero denominator and the other a zero numerator, since each has to be caught:
    // the first would divide by zero and the second would give a bar of no length.
    const Json grid =
        Json::parse(R"([{"start": 0, "meter": "3/0"}, {"start": 4, "meter": "0/4"}])");
    // The tune meter 0/8 counts as 4/4, and the bar meters take the tune meter.
    const TempoMap map = compileTempoMap(
        {source({{"meter_numerator", 0}, {"meter_denominator", 8}, {"bar_grid", grid}})},
        setOf({reel}), {segment(reel, 0, 0, 8)});
    ASSERT_EQ(map.spans().size(), 2U);
    for (const TempoSpan& span : map.spans()) {
        EXPECT_EQ(span.barQuarters(), 4.0);
        EXPECT_EQ(span.pulseQuarters(), 2.0);
    }
}

TEST(CompileTempoMapTest, ThePulseRatePolicyIgnoresTheBarMeter) {
    const Tune jig = tune("jig", "6/8");
    const TradSet legacy = setOf({jig});
    // The copy differs from the legacy set only in its policy, under which the pulse rate comes
    // from the entry alone.
    const TradSet set =
        legacy.copyWith({.tempoPolicyVersion = QStringLiteral("primary_pulse_v4_80_160")});
    // The bars last 3, 1.5 and 2 quarters, which fills the segment to 6.5. All three must run at
    // the same pulse rate.
    const Json grid = Json::parse(
        R"([{"start": 0}, {"start": 3, "meter": "3/8"}, {"start": 4.5, "meter": "2/4"}])");
    const TempoMap map = compileTempoMap(
        {source({{"meter_numerator", 6}, {"meter_denominator", 8}, {"bar_grid", grid}})}, set,
        {segment(jig, 0, 0, 6.5)});
    ASSERT_EQ(map.spans().size(), 3U);
    for (const TempoSpan& span : map.spans()) EXPECT_EQ(span.pulseBpm(), set.pulseBpmForEntry(0));
}

TEST(CompileTempoMapTest, MalformedInputRaises) {
    const Tune reel = tune("reel", "4/4");
    const TradSet set = setOf({reel});
    const auto grouped = [](Json groups) {
        return source({{"bar_grid", Json::array({{{"start", 0}, {"meter_groups", groups}}})}});
    };
    // Groups must be JSON integers: 2.0 is refused although its value is whole, and so is a number
    // in quotes. This is stricter than bar meters, which fall back when unusable.
    EXPECT_THROW(compileTempoMap({grouped(Json::array({2, 2.0}))}, set, {segment(reel, 0, 0, 4)}),
                 TypeError);
    EXPECT_THROW(compileTempoMap({grouped(Json::array({2, "3"}))}, set, {segment(reel, 0, 0, 4)}),
                 TypeError);
    // The second segment starts at 4, before the first has ended at 8; segments may leave a gap
    // but not overlap.
    EXPECT_THROW(compileTempoMap({source(Json::object())}, set,
                                 {segment(reel, 0, 0, 8), segment(reel, 0, 4, 12)}),
                 FormatException);
    // The segment refers to entry 0, but there is no source at that index.
    EXPECT_THROW(compileTempoMap({}, set, {segment(reel, 0, 0, 4)}), RangeError);
}

TEST(ApplyPerformanceTimingTest, MovesEachProgramsNotesItsOwnWay) {
    // One swung beat: score 0.5 is played at 0.6, 0.25 at 0.3 and 0.75 at 0.8.
    const audio::PerformanceTimingMap swing({audio::PerformanceTimingBeat(0, 0.6)});
    const RuntimeNote note(RuntimeNote::Fields{.start = 0.5, .duration = 0.25, .pitches = {62}});

    // A melody note has both ends mapped: 0.5 goes to 0.6 and 0.75 to 0.8, so the duration shrinks
    // to 0.2.
    const RuntimeNote melody = applyPerformanceTiming(note, 78, swing);
    EXPECT_DOUBLE_EQ(melody.start(), 0.6);
    EXPECT_DOUBLE_EQ(melody.duration(), 0.2);

    // A strum moves by the shift of its anchor and not of its own start: 0.25 is played at 0.3, so
    // 0.05 is added to 0.5. This keeps the strum's offset from its anchor, and the duration is
    // untouched.
    RuntimeNote::Fields strum = note.fields();
    strum.attackAnchor = 0.25;
    const RuntimeNote guitar = applyPerformanceTiming(RuntimeNote(strum), 24, swing);
    EXPECT_DOUBLE_EQ(guitar.start(), 0.55);
    EXPECT_EQ(guitar.duration(), 0.25);

    // Program -1 has its start mapped like a melody note but keeps its written duration.
    EXPECT_DOUBLE_EQ(applyPerformanceTiming(note, -1, swing).start(), 0.6);
    EXPECT_EQ(applyPerformanceTiming(note, -1, swing).duration(), 0.25);

    EXPECT_EQ(applyPerformanceTiming(note, 0, swing), note);  // left hand
    // The right hand also keeps its duration. A figure sent to output program 100 is instead
    // shortened like a melody note, although both are filed under program 0.
    RuntimeNote::Fields right = note.fields();
    right.pianoRightHand = true;
    EXPECT_EQ(applyPerformanceTiming(RuntimeNote(right), 0, swing).duration(), 0.25);
    RuntimeNote::Fields figure = note.fields();
    figure.outputProgram = 100;
    EXPECT_DOUBLE_EQ(applyPerformanceTiming(RuntimeNote(figure), 0, swing).duration(), 0.2);

    // An ending note is returned unchanged, even for a program whose other notes swing.
    RuntimeNote::Fields ending = note.fields();
    ending.ending = true;
    EXPECT_EQ(applyPerformanceTiming(RuntimeNote(ending), 78, swing), RuntimeNote(ending));
}

TEST(MeterHelpersTest, PulsePositionStrengthAndFamily) {
    EXPECT_EQ(principalPulseQuarter(9, 8), 1.5);
    EXPECT_EQ(principalPulseQuarter(3, 8), 0.5);
    EXPECT_EQ(principalPulseQuarter(3, 4), 1.0);
    EXPECT_EQ(principalPulseQuarter(2, 2), 2.0);

    // A position before the bar's origin wraps to the end of the previous bar: -0.5 becomes 3.5. A
    // bar length of zero or infinity cannot be used for wrapping and gives 0.
    EXPECT_EQ(positionInBar(-0.5, 0, 4), 3.5);
    EXPECT_EQ(positionInBar(9, 1, 4), 0.0);
    EXPECT_EQ(positionInBar(2, 0, 0), 0.0);
    EXPECT_EQ(positionInBar(2, 0, std::numeric_limits<double>::infinity()), 0.0);

    EXPECT_EQ(beatStrengthAt(Json::object(), 0), 0.25);
    // Keys are read as numbers and "x" is passed over. The position 1.500001 is one millionth from
    // two keys, and the first listed wins with 0.6. With no key close enough, the strength is
    // 0.25.
    const Json strengths = Json::parse(R"({"x": 0.1, "0": 1, "1.5": 0.6, "1.500002": 0.4})");
    EXPECT_EQ(beatStrengthAt(strengths, 1.500001), 0.6);
    EXPECT_EQ(beatStrengthAt(strengths, 0), 1.0);
    EXPECT_EQ(beatStrengthAt(strengths, 3), 0.25);

    // The family name comes back in lower case with an underscore, whatever the capitals and space
    // in the rhythm.
    EXPECT_EQ(danceFamily(u"Slip Jig", 9, 8), "slip_jig");
}

}  // namespace
}  // namespace reelvane::arrangement
