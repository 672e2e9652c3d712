/*
 * Checks the controller and pitch-bend events that applyWebBowExpression adds for fiddle notes,
 * and the reelJoinGain curve on its own. The stroke tests build notes with reelNote, send them
 * through apply and filter the result: gains keeps controllers 102 and 103, bends keeps the pitch
 * bends in time order. Note starts and lengths are in quarters while event times are in
 * milliseconds, and the shared tempo makes the step between them a plain factor of 1000.
 */
#include "core/melody/fiddle_bow_expression.h"

#include "core/audio/tempo_map.h"
#include "core/melody/fiddle_performance_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <vector>

namespace reelvane::melody {
namespace {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using arrangement::TextureEvent;

// One quarter lasts one second.
const audio::TempoMap kTempo({audio::TempoSpan(0, 1000, 60, 1, 4)}, 0);

// Gives a plain note that the tests then alter. Fields are returned rather than a finished
// FiddleEventNote, so a test can still set connected, ornament or texture before it builds the
// note. A start of 1.9 becomes an onset at 1900 ms.
FiddleEventNote::Fields reelNote(double start, double duration, std::int64_t serial, int pitch) {
    return {.start = start,
            .duration = duration,
            .channel = 2,
            .serial = serial,
            .rhythm = QStringLiteral("Reel"),
            .pitches = {pitch},
            .sourceStart = start};
}

std::vector<MidiPerformanceEvent> apply(const std::vector<FiddleEventNote>& notes,
                                        std::vector<MidiPerformanceEvent> events = {}) {
    // The events come in by value and are changed in place, so a list passed by a test stays as it
    // was.
    applyWebBowExpression(notes, kTempo, events);
    return events;
}

std::vector<MidiPerformanceEvent> gains(const std::vector<MidiPerformanceEvent>& events) {
    std::vector<MidiPerformanceEvent> kept;
    std::copy_if(events.begin(), events.end(), std::back_inserter(kept), [](const auto& event) {
        return event.type() == MidiPerformanceEventType::controlChange &&
               (event.controller() == 102 || event.controller() == 103);
    });
    return kept;
}

std::vector<MidiPerformanceEvent> bends(const std::vector<MidiPerformanceEvent>& events) {
    std::vector<MidiPerformanceEvent> kept;
    std::copy_if(events.begin(), events.end(), std::back_inserter(kept), [](const auto& event) {
        return event.type() == MidiPerformanceEventType::pitchBend;
    });
    // Tests read front and back as the first and last bend in time, which needs sorted events; the
    // stable sort keeps bends of the same millisecond in the order they were written.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.timeMilliseconds() < b.timeMilliseconds();
    });
    return kept;
}

TEST(FiddleBowExpressionTest, ReelJoinGainCurve) {
    // The samples at both ends check that the curve is 0 outside its range. 125 is one step before
    // the end at 126, where 0.2 / 13, about 0.015 dB, is still missing, so a curve cut off early
    // fails.
    for (const auto& [x, decibels] : {std::pair{-20.0, 0.0},
                                      {-17.0, 0.0},
                                      {-12.0, -0.35},
                                      {23.0, -2.23},
                                      {58.0, 0.295},
                                      {63.0, 1.37},
                                      {125.0, 0.0 - 0.2 / 13.0},
                                      {126.0, 0.0},
                                      {300.0, 0.0}}) {
        EXPECT_NEAR(reelJoinGain(x), decibels, 1e-9) << x;
    }
}

TEST(FiddleBowExpressionTest, GainCurvesOfAStroke) {
    // An open string, so no finger dip: only the two gain curves.
    const auto events = apply({FiddleEventNote(reelNote(1, 1, 1, 62))});
    const auto curve = gains(events);
    ASSERT_EQ(curve.size(), events.size());
    ASSERT_FALSE(curve.empty());
    // Nothing at the first sample (onset + 20, envelope 0); a value is written only on change.
    std::map<int, int> last{{102, 64}, {103, 64}};
    // Both controllers start at 64 in the map, so a first event of 64 fails too: it would repeat
    // the neutral value. Later events are compared with the previous one on their own controller.
    for (const auto& event : curve) {
        EXPECT_GT(event.timeMilliseconds(), 1020);
        EXPECT_LE(event.timeMilliseconds(), 2000);
        EXPECT_NE(event.value(), last[event.controller()]) << event.timeMilliseconds();
        last[event.controller()] = event.value();
    }
    EXPECT_EQ(last[102], 64);  // closed at 0 dB
    EXPECT_EQ(last[103], 64);
    EXPECT_TRUE(apply({}).empty());
}

TEST(FiddleBowExpressionTest, ShortStrokeWritesNoGainButMayDip) {
    EXPECT_TRUE(gains(apply({FiddleEventNote(reelNote(3, 0.072, 1, 64))})).empty());
    // A jig beat cut 70 ms after its onset by a stroke on another channel: too short for a
    // curve, still a finger dip.
    auto beat = reelNote(3, 0.2, 1, 64);
    beat.rhythm = QStringLiteral("jig");
    auto next = reelNote(3.07, 0.5, 2, 62);
    next.channel = 3;
    const auto events = apply({FiddleEventNote(beat), FiddleEventNote(next)});
    // The second stroke lasts 500 ms and may have curves of its own on channel 3, so only gains on
    // channel 2 would be wrong. Its pitch 62 is an open string, which leaves the beat at 3000 ms
    // as the source of the dip.
    for (const auto& event : gains(events)) EXPECT_EQ(event.channel(), 3);
    const auto dipped = bends(events);
    ASSERT_FALSE(dipped.empty());
    EXPECT_EQ(dipped.front().timeMilliseconds(), 3000);
    EXPECT_EQ(dipped.front().channel(), 2);
}

TEST(FiddleBowExpressionTest, FourConnectedEighthsAreAReelRunOnlyOnAHalfBar) {
    // Four connected eighths of one bow; the run needs a start on a half-bar and new pitches.
    const auto stroke = [](double origin, bool repeated) {
        std::vector<FiddleEventNote> notes;
        for (int k = 0; k < 4; ++k) {
            auto eighth = reelNote(4 + 0.5 * k, 0.5, 10 + k, repeated && k == 1 ? 64 : 64 + 2 * k);
            eighth.connected = k > 0;
            eighth.texture = TextureEvent({.start = 4, .end = 8, .origin = origin});
            notes.emplace_back(eighth);
        }
        return gains(apply(notes));
    };
    // With origin 4 the first eighth, at quarter 4, lies 0 quarters into the grid, so the run
    // counts and a repeated pitch changes the gains. With origin 3 it lies 1 quarter in, off the
    // half-bar, so no run is found either way and both variants match.
    EXPECT_NE(stroke(4, false), stroke(4, true));
    EXPECT_EQ(stroke(3, false), stroke(3, true));
}

TEST(FiddleBowExpressionTest, FingerDipOfAStoppedNote) {
    const auto dipped = bends(apply({FiddleEventNote(reelNote(1, 0.4, 1, 64))}));
    ASSERT_EQ(dipped.size(), 10u);  // 1000, 1008, ... 1064 and 1067
    // 6758 is 8192 - 1434: the dip starts at its deepest and climbs back to the centre value 8192.
    // The last event closes it at 1067, only 3 ms after the step before.
    EXPECT_EQ(dipped.front(),
              (MidiPerformanceEvent(1000, MidiPerformanceEventType::pitchBend, 2, 0, 6758)));
    EXPECT_EQ(dipped.back(),
              (MidiPerformanceEvent(1067, MidiPerformanceEventType::pitchBend, 2, 0, 8192)));
    EXPECT_TRUE(std::is_sorted(dipped.begin(), dipped.end(),
                               [](const auto& a, const auto& b) { return a.value() < b.value(); }));
}

TEST(FiddleBowExpressionTest, NoFingerDip) {
    struct Case {
        const char* name;
        std::vector<FiddleEventNote::Fields> notes;
        std::size_t dips;
    };
    auto crowded = reelNote(1.9, 1, 2, 64);
    auto connected = reelNote(1, 0.4, 1, 64);
    connected.connected = true;
    auto ornamented = reelNote(1, 0.4, 1, 64);
    // The grace note ends at 1.0, where the main note begins, and shares its serial 1. That alone
    // rules out the dip, since the same main note without it does dip in the test above.
    auto grace = reelNote(0.95, 0.05, 1, 66);
    grace.ornament = true;
    // Rows expecting 1 or 2 show where the dip returns. 1.22 quarters are 1220 ms, one short of
    // the needed spacing, so only the first note dips; at 1.221 both do. In the leap row the notes
    // are 1500 ms apart, so the fall of 8 semitones from 72 to 64, not the spacing, drops the
    // second dip.
    for (const Case& row : {
             Case{"open string", {reelNote(1, 0.4, 1, 62)}, 0},
             Case{"connected", {connected}, 0},
             Case{"ornament on its serial", {grace, ornamented}, 0},
             Case{"double stop",
                  {[] {
                      auto pair = reelNote(1, 0.4, 1, 64);
                      pair.pitches = {64, 69};
                      return pair;
                  }()},
                  0},
             Case{"too short off the beat", {reelNote(1, 0.26, 1, 64)}, 0},
             Case{"within 1221 ms of the last dip",
                  {reelNote(0, 0.4, 1, 64), reelNote(1.22, 0.4, 2, 65)},
                  1},
             Case{"1221 ms after the last dip",
                  {reelNote(0, 0.4, 1, 64), reelNote(1.221, 0.4, 2, 65)},
                  2},
             Case{"crowded under the previous note", {reelNote(1, 1, 1, 62), crowded}, 0},
             Case{"after the previous note", {reelNote(1, 0.9, 1, 62), reelNote(1.9, 1, 2, 64)}, 1},
             Case{"a leap of a string or more",
                  {reelNote(0, 0.4, 1, 72), reelNote(1.5, 0.4, 2, 64)},
                  1},
         }) {
        std::vector<FiddleEventNote> notes;
        for (const auto& fields : row.notes) notes.emplace_back(fields);
        const auto events = bends(apply(notes));
        // Without bends of its own, a channel gets a bend at a note's onset only from a dip.
        const auto dips =
            std::count_if(row.notes.begin(), row.notes.end(), [&](const auto& fields) {
                return std::any_of(events.begin(), events.end(), [&](const auto& event) {
                    return event.timeMilliseconds() == std::llround(fields.start * 1000) &&
                           event.value() < 8192;
                });
            });
        EXPECT_EQ(static_cast<std::size_t>(dips), row.dips) << row.name;
    }
}

TEST(FiddleBowExpressionTest, DipFollowsTheBendsBeneath) {
    const std::vector<MidiPerformanceEvent> existing{
        {999, MidiPerformanceEventType::pitchBend, 2, 0, 8300},
        {1020, MidiPerformanceEventType::pitchBend, 2, 0, 8600},
        {1020, MidiPerformanceEventType::pitchBend, 3, 0, 8600},
        {1500, MidiPerformanceEventType::pitchBend, 2, 0, 8192}};
    const auto events = bends(apply({FiddleEventNote(reelNote(1, 0.4, 1, 64))}, existing));
    const auto at = [&](std::int64_t time, int channel) {
        std::vector<int> values;
        for (const auto& event : events) {
            if (event.timeMilliseconds() == time && event.channel() == channel) {
                values.push_back(event.value());
            }
        }
        return values;
    };
    EXPECT_EQ(at(999, 2), std::vector<int>{8300});          // before the window: kept
    EXPECT_EQ(at(1000, 2), std::vector<int>{8300 - 1434});  // the dip starts from it
    ASSERT_EQ(at(1020, 2).size(), 1u);                      // replaced, not doubled
    // The dip rides on the new value beneath. 20 ms in it has partly recovered, so the bend lies
    // between 8600 - 1434 = 7166 and 8600.
    EXPECT_LT(at(1020, 2).front(), 8600);
    EXPECT_GT(at(1020, 2).front(), 8600 - 1434);
    EXPECT_EQ(at(1067, 2), std::vector<int>{8600});  // back on the curve beneath
    EXPECT_EQ(at(1020, 3), std::vector<int>{8600});  // another channel untouched
    EXPECT_EQ(at(1500, 2), std::vector<int>{8192});
}

}  // namespace
}  // namespace reelvane::melody
