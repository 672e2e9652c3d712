/*
 * Checks the MIDI controller and pitch bend events that are built for whistle and flute notes.
 * Most tests describe notes as plain fields, pass them through build, which makes the note objects
 * and calls buildWindPerformanceEvents, and then filter the result by controller, channel or time
 * before comparing. Controller 11 carries a breath curve over each phrase, controllers 102 and 103
 * the finger expression of single notes, and pitch bends the slides, the vibrato and a detuning
 * that follows the breath. The last note of a list is clipped differently from the others, so
 * several tests add a note far later and cut its events off again.
 */
#include "core/melody/wind_performance_events.h"

#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/audio/tempo_span.h"
#include "core/performance/ensemble_timing_humanizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::melody {
namespace {

using arrangement::MidiPerformanceEvent;
using arrangement::MidiPerformanceEventType;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using performance::EnsembleHumanFeel;
using Events = std::vector<MidiPerformanceEvent>;

// One quarter a second, so a quarter is 1000 ms.
const audio::TempoMap kTempo({audio::TempoSpan(0, 1000, 60, 1, 4)}, 0);
// A plan without spans, for tests that don't depend on phrase limits; their notes still get a
// breath curve.
const TexturePlan kNoSpans({}, 0, "session");

WindEventNote::Fields whistle(std::int64_t serial, double start, double duration, int channel = 0) {
    return {.start = start,
            .duration = duration,
            .channel = channel,
            .program = 78,
            .serial = serial,
            .rhythm = "jig"};
}

WindEventNote::Fields flute(std::int64_t serial, double start, double duration, const char* rhythm,
                            std::optional<QString> technique = {}) {
    return {.start = start,
            .duration = duration,
            .channel = 5,
            .program = 73,
            .serial = serial,
            .rhythm = rhythm,
            .technique = std::move(technique)};
}

Events build(const std::vector<WindEventNote::Fields>& fields, const TexturePlan& plan = kNoSpans,
             EnsembleHumanFeel feel = EnsembleHumanFeel::session) {
    std::vector<WindEventNote> notes;
    for (const auto& f : fields) notes.emplace_back(f);
    return buildWindPerformanceEvents(notes, feel, kTempo, plan, true);
}

// Copying keeps the order of the events, so tests can index the result and use its front and back
// as the first and last in time.
Events controller(const Events& events, int number, int channel) {
    Events out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out), [&](const auto& e) {
        return e.type() == MidiPerformanceEventType::controlChange && e.controller() == number &&
               e.channel() == channel;
    });
    return out;
}

Events bends(const Events& events, int channel) {
    Events out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out), [&](const auto& e) {
        return e.type() == MidiPerformanceEventType::pitchBend && e.channel() == channel;
    });
    return out;
}

// The events before a time.
Events before(std::int64_t time, const Events& events) {
    Events out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [&](const auto& e) { return e.timeMilliseconds() < time; });
    return out;
}

// Plain notes far later, so that the notes before them are not the last ones.
const WindEventNote::Fields kLaterFlute = flute(99, 10, 1, "reel");
const WindEventNote::Fields kLaterWhistle = whistle(99, 10, 0.1);

// Bend values are 14-bit with 8192 as the centre. The slides and detunings expected below work out
// at 40.96 steps a cent, which is 8192 over 200 cents. The controller number has no meaning for a
// bend and is 0.
MidiPerformanceEvent bend(std::int64_t time, int value, int channel) {
    return {time, MidiPerformanceEventType::pitchBend, channel, 0, value};
}

TEST(WindPerformanceEventsTest, EmptyListGivesNoEvents) { EXPECT_TRUE(build({}).empty()); }

// Steps of 3 ms from 0 to 99 give 34 events, and the end at 100 is not a multiple of 3, so it gets
// one more. The steps seen in this suite, 3, 63 and 100 ms for phrases of 100, 2000 and 3200 ms,
// all fit a thirty-second of the length, rounded.
TEST(WindPerformanceEventsTest, ShortPhraseStepsBy3MillisecondsAndEndsOnTheLastValue) {
    const Events breath = controller(build({whistle(1, 0, 0.1)}), 11, 0);
    ASSERT_EQ(breath.size(), 35U);
    for (std::size_t i = 0; i + 1 < breath.size(); ++i) {
        EXPECT_EQ(breath[i].timeMilliseconds(), 3 * static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(breath.front().value(), 106);
    EXPECT_EQ(breath[34].timeMilliseconds(), 100);
    EXPECT_EQ(breath[34].value(), 104);
}

// Here the step divides the length evenly: 32 steps of 100 ms make 33 events, and the end needs no
// extra one.
TEST(WindPerformanceEventsTest, LongPhraseStepsBy100MillisecondsOntoItsEnd) {
    const Events breath = controller(build({whistle(1, 0, 3.2)}), 11, 0);
    ASSERT_EQ(breath.size(), 33U);
    EXPECT_EQ(breath[10].timeMilliseconds(), 1000);
    EXPECT_EQ(breath[32].timeMilliseconds(), 3200);
    EXPECT_EQ(breath[32].value(), 104);
    // The swell peaks at 70 % of the phrase.
    const auto peak =
        std::max_element(breath.begin(), breath.end(),
                         [](const auto& a, const auto& b) { return a.value() < b.value(); });
    EXPECT_EQ(peak->value(), 116);
}

// 0.4 ms rounds to 0, so start and end fall on the same millisecond and there is no length to
// spread a curve over.
TEST(WindPerformanceEventsTest, NotesThatRoundToOneMillisecondGetNoCurve) {
    EXPECT_TRUE(controller(build({whistle(1, 0, 0.0004)}), 11, 0).empty());
}

TEST(WindPerformanceEventsTest, EveryChannelOfTheProgramGetsEachPhrasesCurve) {
    const TexturePlan plan({TextureEvent({.start = 0, .end = 4, .phrase = 0}),
                            TextureEvent({.start = 4, .end = 8, .barIndex = 1, .phrase = 1})},
                           0, "session");
    // Whistle notes lie on channel 0 in the first phrase and on channel 11 in the second, yet both
    // channels must follow both curves. The second curve ends at 5000, where its note ends, and
    // not at 8000, where the span does.
    const Events events =
        build({whistle(1, 0, 1, 0), whistle(2, 4, 1, 11), flute(3, 0, 2, "reel")}, plan);
    for (const int channel : {0, 11}) {
        const Events breath = controller(events, 11, channel);
        const auto at = [&](std::int64_t time) {
            return std::count_if(breath.begin(), breath.end(),
                                 [&](const auto& e) { return e.timeMilliseconds() == time; });
        };
        // Counting exactly one event catches a missing curve as well as one that is written twice.
        EXPECT_EQ(at(0), 1) << channel;
        EXPECT_EQ(at(4000), 1) << channel;
        EXPECT_EQ(at(5000), 1) << channel;
    }
    // The flute breathes on its own table and channel only.
    const Events fluteBreath = controller(events, 11, 5);
    ASSERT_FALSE(fluteBreath.empty());
    EXPECT_EQ(fluteBreath.front().value(), 102);
    EXPECT_EQ(fluteBreath.back().timeMilliseconds(), 2000);
    EXPECT_EQ(fluteBreath.back().value(), 101);
}

TEST(WindPerformanceEventsTest, SlowDancesBreatheOnTheirOwnTable) {
    WindEventNote::Fields air = whistle(1, 0, 3.2);
    // The capitals and the space are part of the case: the name must still be recognised as a slow
    // dance. A jig of the same length starts at 106 and ends at 104 instead.
    air.rhythm = "Slow Air";
    const Events breath = controller(build({air}), 11, 0);
    EXPECT_EQ(breath.front().value(), 98);
    EXPECT_EQ(breath.back().value(), 102);
}

// The later whistle note keeps the tested one from being the last, so its full length counts: 124
// ms gets no finger expression and 125 ms does. A note with a technique such as a cut gets it even
// at 100 ms.
TEST(WindPerformanceEventsTest, WhistleFingerExpressionFrom125Milliseconds) {
    for (const auto& [length, expressed] :
         std::vector<std::pair<double, bool>>{{0.124, false}, {0.125, true}}) {
        const Events events = before(5000, build({whistle(1, 0, length), kLaterWhistle}));
        EXPECT_EQ(controller(events, 102, 0).empty(), !expressed) << length;
        EXPECT_EQ(controller(events, 103, 0).empty(), !expressed) << length;
    }
    WindEventNote::Fields cut = whistle(1, 0, 0.1);
    cut.technique = "cut";
    EXPECT_FALSE(controller(build({cut}), 102, 0).empty());
}

TEST(WindPerformanceEventsTest, LastNoteEndsOneMillisecondEarly) {
    // Without a next note the clipped end still lies one millisecond before the note's end.
    EXPECT_TRUE(controller(build({whistle(1, 0, 0.125)}), 102, 0).empty());
    // One millisecond is lost at the end, so 126 ms leaves the 125 ms that finger expression
    // needs, while the 125 ms note above drops to 124.
    EXPECT_FALSE(controller(build({whistle(1, 0, 0.126)}), 102, 0).empty());
    EXPECT_EQ(bends(build({flute(1, 0, 0.5, "reel", "slide")}), 5).back(), bend(499, 8192, 5));
}

// The grace note starts at 300 ms, inside the melody note that runs to 600, so the melody note's
// expression must stop by 299. The same limit shows that the grace note adds no expression events
// of its own, as those would lie at 300 or later.
TEST(WindPerformanceEventsTest, OrnamentNotesGetNoBendsButClipTheNoteBefore) {
    WindEventNote::Fields melody = whistle(1, 0, 0.6);
    melody.technique = "roll";
    WindEventNote::Fields grace = whistle(1, 0.3, 0.05);
    grace.ornament = true;
    const Events events = build({melody, grace});
    const Events gainB = controller(events, 103, 0);
    ASSERT_FALSE(gainB.empty());
    EXPECT_LE(gainB.back().timeMilliseconds(), 299);
    for (const auto& e : controller(events, 102, 0)) EXPECT_LE(e.timeMilliseconds(), 299);
}

TEST(WindPerformanceEventsTest, FluteSlides) {
    // 44 ms is too short for a glide, but the bend back to centre at the note's end is still sent.
    EXPECT_EQ(before(5000, bends(build({flute(1, 0, 0.044, "reel", "slide"), kLaterFlute}), 5)),
              (Events{bend(44, 8192, 5)}));
    // 45 ms: a 7 ms glide from -35 cents in thirds.
    EXPECT_EQ(before(5000, bends(build({flute(1, 0, 0.045, "reel", "slide"), kLaterFlute}), 5)),
              (Events{bend(0, 6758, 5), bend(2, 7236, 5), bend(5, 7714, 5), bend(7, 8192, 5),
                      bend(45, 8192, 5)}));
}

// Zero and negative serials must be skipped like 3, so the remainder test has to hold for them
// too. What remains is the bend back to centre at the end.
TEST(WindPerformanceEventsTest, FluteVibratoSkipsSerialsDivisibleByThree) {
    for (const std::int64_t serial : {3, -3, 0}) {
        EXPECT_EQ(before(5000, bends(build({flute(serial, 0, 2, "air"), kLaterFlute}), 5)),
                  (Events{bend(2000, 8192, 5)}))
            << serial;
    }
    // 25 bends run from the onset at 780 to the release at 1840, both at the centre so that the
    // vibrato enters and leaves without a jump, and one more closes the note at 2000.
    const Events vibrato = before(5000, bends(build({flute(4, 0, 2, "air"), kLaterFlute}), 5));
    ASSERT_EQ(vibrato.size(), 26U);
    // Serial 4: onset at 39 % of the note, release 160 ms before its end.
    EXPECT_EQ(vibrato.front(), bend(780, 8192, 5));
    EXPECT_EQ(vibrato[24], bend(1840, 8192, 5));
    EXPECT_EQ(vibrato[25], bend(2000, 8192, 5));
    const auto [lowest, highest] =
        std::minmax_element(vibrato.begin(), vibrato.end(),
                            [](const auto& a, const auto& b) { return a.value() < b.value(); });
    // 41 is 40.96 rounded up, which leaves room for the rounding of single values at full depth.
    EXPECT_GE(lowest->value(), 8192 - 11 * 41);  // depth (4 mod 8) + 7 = 11 cents
    EXPECT_LE(highest->value(), 8192 + 11 * 41);
    EXPECT_LT(lowest->value(), 8192);
    EXPECT_GT(highest->value(), 8192);
    // Only slow dances and notes of 1.5 quarters or more.
    EXPECT_TRUE(bends(build({flute(4, 0, 2, "reel"), kLaterFlute}), 5).empty());
    // A slow dance note that is too short for vibrato still gets its closing bend, whereas the
    // plain reel note above gets no bend at all.
    EXPECT_EQ(before(5000, bends(build({flute(4, 0, 1.4, "air"), kLaterFlute}), 5)),
              (Events{bend(1400, 8192, 5)}));
}

TEST(WindPerformanceEventsTest, WhistleBendsFollowTheBreath) {
    const Events session = bends(build({whistle(1, 0, 0.1)}), 0);
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(session.front(), bend(0, 8124, 0));  // breath 106: 4/24 of 10 cents flat
    // The pitch returns to centre at 129 ms, 29 ms after the note has ended, and not at its end.
    EXPECT_EQ(session.back(), bend(129, 8192, 0));
    const Events tight = bends(build({whistle(1, 0, 0.1)}, kNoSpans, EnsembleHumanFeel::tight), 0);
    // The tight feel halves the detuning: 34 steps below centre instead of 68.
    EXPECT_EQ(tight.front(), bend(0, 8158, 0));
}

TEST(WindPerformanceEventsTest, TonguedNoteSoftensTheBreathAtItsOnset) {
    WindEventNote::Fields first = whistle(1, 0, 1);
    WindEventNote::Fields second = whistle(2, 1, 1);
    const Events plain = controller(build({first, second}), 11, 0);
    second.tongued = true;
    const Events tongued = controller(build({first, second}), 11, 0);

    // The breath in force at 1000 ms, from the untongued curve (it steps every 63 ms).
    int inForce = 0;
    // Events come in time order, so the last one that passes the test is the value still sounding
    // at the onset. Steps of 63 ms put events at 945 and 1008, which makes it the one at 945.
    for (const auto& e : plain) {
        if (e.timeMilliseconds() <= 1000) inForce = e.value();
    }
    EXPECT_TRUE(std::none_of(plain.begin(), plain.end(),
                             [](const auto& e) { return e.timeMilliseconds() == 1000; }));
    const auto atOnset = std::find_if(tongued.begin(), tongued.end(),
                                      [](const auto& e) { return e.timeMilliseconds() == 1000; });
    ASSERT_NE(atOnset, tongued.end());
    EXPECT_EQ(atOnset->value(), static_cast<int>(std::lround(inForce * 2.0 / 3.0)));
    // The dip is over by 45 ms, and untouched before the onset.
    EXPECT_EQ(tongued.size(), plain.size() + 5);
    for (const auto& e : plain) {
        if (e.timeMilliseconds() < 1000 || e.timeMilliseconds() >= 1045) {
            EXPECT_NE(std::find(tongued.begin(), tongued.end(), e), tongued.end());
        }
    }
}

// The roll, the tonguing and the flute's slide bring controller changes and bends from overlapping
// notes into one list, so events built note by note have to be merged. The order among events of
// equal time and type is left open.
TEST(WindPerformanceEventsTest, EventsAreSortedByTimeThenType) {
    WindEventNote::Fields note = whistle(1, 0, 0.5);
    note.technique = "roll";
    note.tongued = true;
    const Events events = build({note, flute(2, 0.2, 0.5, "reel", "slide")});
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(), [](const auto& a, const auto& b) {
        if (a.timeMilliseconds() != b.timeMilliseconds()) {
            return a.timeMilliseconds() < b.timeMilliseconds();
        }
        return a.type() < b.type();
    }));
}

}  // namespace
}  // namespace reelvane::melody
