/*
 * Checks how an ensemble balances soft touches and how notes share gestures. The plan takes raw
 * velocity steps from the seeded timing, finds each player's lowest one in a texture span and
 * derives scales that shrink negative steps to fit a common budget. Gestures then give each note a
 * timing and a balanced velocity, with triplet or bowed notes sharing one result. The tempo and
 * texture spans passed in must be those the plan was built from.
 */
#include "core/performance/ensemble_touch_plan.h"

#include "core/arrangement/runtime_note.h"
#include "core/audio/performance_timing_map.h"
#include "core/foundation/errors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace reelvane::performance {
namespace {

using arrangement::AccentGrid;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using audio::PerformanceTimingMap;
using audio::TempoMap;
using audio::TempoSpan;

constexpr int kBars = 16;

// A reel of 16 one-bar tempo spans, two pulses of two quarters each per bar, 250 ms a quarter.
TempoMap reelTempo() {
    std::vector<TempoSpan> spans;
    // At 120 pulses a minute a pulse lasts 500 ms and covers two quarters, hence 250 ms a quarter.
    // The 16 bars end at quarter 64.
    for (int bar = 0; bar < kBars; ++bar) spans.emplace_back(bar * 4, bar * 4 + 4, 120, 2, 4);
    return TempoMap(std::move(spans), 1);
}

// One texture span per bar; the second half (bars 8 on) is a new section. Accents every
// `spacing` quarters from the bar's origin.
TexturePlan reelTexture(double spacing = 2.0) {
    std::vector<TextureEvent> events;
    for (int bar = 0; bar < kBars; ++bar) {
        events.emplace_back(TextureEvent::Fields{.start = bar * 4.0,
                                                 .end = bar * 4.0 + 4,
                                                 .origin = bar * 4.0,
                                                 .barIndex = bar,
                                                 .section = bar < 8 ? 0 : 1,
                                                 .phrase = bar / 4,
                                                 .accentGrid = AccentGrid{4.0, spacing}});
    }
    return TexturePlan(std::move(events), 1, QStringLiteral("session"));
}

const PerformanceTimingMap kIdentity{{}};

RuntimeNote note(double start, double duration, int pitch, std::int64_t serial = 0) {
    return RuntimeNote({.start = start,
                        .duration = duration,
                        .pitches = {pitch},
                        .serial = serial,
                        .rhythm = QStringLiteral("reel")});
}

// Keeps one timing, tempo map and texture together, so that a plan and the gestures asked of it
// use the same spans. Replace the texture before calling plan(), since the plan is built from it.
struct Ensemble {
    CorrelatedHumanTiming timing;
    TempoMap tempo = reelTempo();
    TexturePlan texture = reelTexture();

    explicit Ensemble(std::int64_t seed) : timing(seed, EnsembleHumanFeel::loose) {}

    EnsembleTouchPlan plan(const std::map<int, std::vector<RuntimeNote>>& notes) const {
        return EnsembleTouchPlan(timing, notes, texture, tempo, kIdentity, kIdentity);
    }

    std::vector<GestureTouch> gestures(const std::vector<RuntimeNote>& notes, int program,
                                       EnsembleTouchPlan& plan,
                                       const std::vector<std::optional<int>>& triplets = {},
                                       const std::unordered_map<int, int>& bowGroups = {},
                                       const std::unordered_set<int>& legato = {}) const {
        return correlatedGestures(notes, program, plan, texture, tempo, kIdentity, triplets,
                                  bowGroups, legato);
    }
};

// There are 960 ticks to a quarter. Rounding rather than truncating keeps a position such as 5 +
// 1/6 on tick 4960 when the product falls just short.
std::int64_t tick(double q) { return std::lround(q * 960); }

// The budget in these cases is the number of players plus the positive lowest touches. When the
// negative ones add up to more than that, the scale is budget / softening, otherwise 1.0. A single
// player has nobody to balance against and gets no scales.
TEST(TouchBalance, ScalesFollowTheSpansBudget) {
    using Scales = EnsembleTouchPlan::SpanScales;
    const auto scales = [](std::map<int, int> lowest) {
        return EnsembleTouchPlan::spanScales(lowest);
    };
    EXPECT_FALSE(scales({{110, -9}}));
    EXPECT_FALSE(scales({}));
    const auto check = [&](std::map<int, int> lowest, Scales expected) {
        const auto got = scales(lowest);
        ASSERT_TRUE(got);
        EXPECT_DOUBLE_EQ(got->others, expected.others);
        EXPECT_DOUBLE_EQ(got->bodhran, expected.bodhran);
    };
    check({{110, -3}, {21, 1}}, {1.0, 1.0});
    check({{110, -5}, {21, 1}}, {3.0 / 5.0, 1.0});
    check({{-1, -6}, {110, 2}}, {1.0, 4.0 / 6.0});
    // Three players plus 2 make a budget of 5, against a softening of 4 + 4 = 8.
    check({{110, -4}, {21, -4}, {24, 2}}, {5.0 / 8.0, 1.0});
    // The bodhrán's softening is its own: the others share what it leaves of the budget.
    check({{-1, -3}, {110, -4}, {21, 0}}, {0.0, 1.0});
    // The budget is 3 + 1 = 4; the bodhrán takes 2 of it, which leaves 2 for the fiddle's 4. In
    // the case above it takes all of 3 + 0, so the others drop to 0.0.
    check({{-1, -2}, {110, -4}, {21, 1}}, {2.0 / 4.0, 1.0});
}

TEST(TouchBalance, EdgesMeetTheNeighboursOfOnePass) {
    std::vector<TextureEvent> events;
    for (int i = 0; i < 4; ++i) {
        events.emplace_back(
            TextureEvent::Fields{.start = i * 4.0, .end = i * 4.0 + 4, .repeat = i < 3 ? 1 : 2});
    }
    // The three values are the span's own scale, its entry and its exit. An edge is the smaller of
    // the own scale and the neighbour's, so 0.8 after 0.5 enters at 0.5. A span without a scale
    // gets no edges and does not pull its neighbours down.
    const auto edges = EnsembleTouchPlan::edgesOf(events, {0.5, 0.8, std::nullopt, 0.6});
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_EQ(edges[0], (TouchEdges{0.5, 0.5, 0.5}));
    EXPECT_EQ(edges[1], (TouchEdges{0.8, 0.5, 0.8}));
    EXPECT_FALSE(edges[2]);
    EXPECT_EQ(edges[3], (TouchEdges{0.6, 0.6, 0.6}));
}

TEST(TouchBalance, ThePlanBalancesTheLowestTouchesOfEachSpan) {
    // Find a seed whose loose swells give two players soft touches in bar 0 and the lowest
    // touches -5 and +1 in bar 1.
    for (std::int64_t seed = 1; seed < 400; ++seed) {
        const Ensemble band(seed);
        // Raw touches do not depend on the notes, so a plan without notes can be searched for
        // suitable positions before the real plan is built.
        EnsembleTouchPlan probe = band.plan({});
        std::map<int, std::vector<RuntimeNote>> notes;
        std::map<int, int> lowest[2];
        bool soft = true;
        for (int bar = 0; bar < 2 && soft; ++bar) {
            for (const int program : {110, 21}) {
                std::optional<double> found;
                for (double q = bar * 4.0; q < bar * 4.0 + 4 && !found; q += 0.25) {
                    // In bar 0 neither player is above 0, so the budget is 2 against a softening
                    // of at least 4. That puts c0 at 0.5 or less, below bar 1's 0.6, and the entry
                    // of bar 1 is then really lowered.
                    const int raw = probe.rawTouch(program, tick(q), q);
                    // Bar 0 soft enough to be scaled; bar 1 exactly -5 and +1.
                    const bool wanted = bar == 0 ? raw <= (program == 110 ? -4 : 0)
                                                 : raw == (program == 110 ? -5 : 1);
                    if (wanted) found = q;
                }
                if (!found) {
                    soft = false;
                    break;
                }
                notes[program].push_back(note(*found, 0.5, 62));
                lowest[bar][program] = probe.rawTouch(program, tick(*found), *found);
            }
        }
        if (!soft) continue;
        EnsembleTouchPlan plan = band.plan(notes);
        const TextureEvent& first = band.texture.events()[0];
        const TextureEvent& second = band.texture.events()[1];
        const double c0 = EnsembleTouchPlan::spanScales(lowest[0])->others;
        const double c1 = EnsembleTouchPlan::spanScales(lowest[1])->others;
        ASSERT_DOUBLE_EQ(c1, 3.0 / 5.0);
        EXPECT_EQ(plan.balance(110, -5, second, 6.0), -3);
        EXPECT_EQ(plan.edgesFor(second, false), (TouchEdges{c1, std::min(c0, c1), c1}));
        EXPECT_EQ(plan.edgesFor(first, false), (TouchEdges{c0, c0, std::min(c0, c1)}));
        EXPECT_FALSE(plan.edgesFor(band.texture.events()[2], false));
        // In the middle the span's own scale, a quarter in the blend towards the entry.
        EXPECT_EQ(plan.balance(110, -7, second, 6.0), static_cast<int>(std::ceil(-7 * c1)));
        // Rounding up moves a scaled negative touch towards zero: -7 x 0.6 = -4.2 gives -4. At
        // quarter 5 the scale is halfway between the entry and the span's own; with an entry of
        // 0.5 that is 0.55, and -3.85 gives -3.
        const double entry = std::min(c0, c1);
        EXPECT_EQ(plan.balance(110, -7, second, 5.0),
                  static_cast<int>(std::ceil(-7 * (entry + 0.5 * (c1 - entry)))));
        // Positive touches, spans without scales and the bodhrán's own scale of 1.0.
        EXPECT_EQ(plan.balance(110, 4, second, 6.0), 4);
        EXPECT_EQ(plan.balance(110, -7, band.texture.events()[5], 22.0), -7);
        EXPECT_EQ(plan.balance(-1, -7, second, 6.0), -7);
        // Raw touches are the timing's velocity steps at the pulse count.
        EXPECT_EQ(
            plan.rawTouch(24, tick(9.5), 9.5),
            band.timing.velocityDelta(tick(9.5), 24, plan.pulseAt(band.tempo.spans()[2], 9.5)));
        // Two quarters make a pulse, counted from the start of the map: 9.5 / 2 = 4.75.
        EXPECT_DOUBLE_EQ(plan.pulseAt(band.tempo.spans()[2], 9.5), 4.75);
        return;
    }
    FAIL() << "no seed gave soft touches";
}

TEST(TouchBalance, RefusesSpansOfAnotherMap) {
    const Ensemble band(3);
    EnsembleTouchPlan plan = band.plan({});
    // This span has the same values as the map's first one and is still refused: spans are
    // recognised by identity, not by content.
    const TempoSpan stray(0, 4, 120, 2, 4);
    EXPECT_THROW(plan.pulseAt(stray, 1.0), ArgumentError);
    const TextureEvent strayEvent(TextureEvent::Fields{.start = 0, .end = 4});
    EXPECT_THROW(plan.balance(110, -3, strayEvent, 1.0), ArgumentError);
    // A copy of the map shares its spans.
    const TempoMap copy = band.tempo;
    EXPECT_DOUBLE_EQ(plan.pulseAt(*copy.spanAt(9.0), 9.0), 4.5);
}

TEST(CorrelatedGestures, ATripletInOneSpanSharesOneGesture) {
    const Ensemble band(11);
    EnsembleTouchPlan plan = band.plan({});
    const std::vector<RuntimeNote> notes = {note(5.0, 1.0 / 6, 62),
                                            note(5.0 + 1.0 / 6, 1.0 / 6, 64),
                                            note(5.0 + 2.0 / 6, 1.0 / 6, 66), note(5.5, 0.5, 67)};
    const auto plain = band.gestures(notes, 73, plan);
    EXPECT_FALSE(plain[0] == plain[1] && plain[1] == plain[2]);
    // Each triplet entry is the index of the group's first note, whose gesture the others take
    // over; nullopt leaves a note on its own.
    const auto grouped = band.gestures(notes, 73, plan, {0, 0, 0, std::nullopt});
    EXPECT_EQ(grouped[1], grouped[0]);
    EXPECT_EQ(grouped[2], grouped[0]);
    EXPECT_NE(grouped[3], grouped[0]);
    // A first note in another span does not pull the note back.
    const std::vector<RuntimeNote> across = {note(3.75, 0.25, 62), note(4.0, 0.25, 64)};
    const auto split = band.gestures(across, 73, plan, {0, 0});
    EXPECT_NE(split[1], split[0]);
}

TEST(CorrelatedGestures, SectionStartsAndBodhranOriginsStayOnTime) {
    for (std::int64_t seed = 1; seed < 100; ++seed) {
        const Ensemble band(seed);
        EnsembleTouchPlan plan = band.plan({});
        // Seeds with a zero touch are skipped, as they could not show that the velocity step
        // survives when the timing is set to zero.
        if (plan.rawTouch(73, tick(32.0), 32.0) == 0 || plan.rawTouch(-1, tick(36.0), 36.0) == 0) {
            continue;
        }
        const auto flute =
            band.gestures({note(32.0, 1, 62), note(33.0, 1, 64), note(36.0, 1, 66)}, 73, plan);
        EXPECT_EQ(flute[0].timingMs, 0.0);
        EXPECT_EQ(flute[0].rawTouch, plan.rawTouch(73, tick(32.0), 32.0));
        // The plan was built without notes, so it has no scales and balancing returns the raw
        // touch.
        EXPECT_EQ(flute[0].velocityDelta, flute[0].rawTouch);
        EXPECT_NE(flute[1].timingMs, 0.0);
        // Bar 9 starts no section.
        EXPECT_NE(flute[2].timingMs, 0.0);
        const auto drum = band.gestures({note(36.0, 1, 38), note(37.0, 1, 38)}, -1, plan);
        // Quarter 36 opens bar 9. The flute may move there because no section starts, but the
        // bodhrán is held to the bar's origin.
        EXPECT_EQ(drum[0].timingMs, 0.0);
        EXPECT_EQ(drum[0].velocityDelta, plan.rawTouch(-1, tick(36.0), 36.0));
        EXPECT_NE(drum[1].timingMs, 0.0);
        return;
    }
    FAIL() << "no seed gave touches";
}

TEST(CorrelatedGestures, NeedATempoAndATextureSpan) {
    const Ensemble band(5);
    EnsembleTouchPlan plan = band.plan({});
    // Quarter 70 lies past the last span, which ends at 64, so that note gets the default touch.
    const auto outside = band.gestures({note(2.0, 1, 62), note(70.0, 1, 62)}, 110, plan);
    EXPECT_NE(outside[0], GestureTouch{});
    EXPECT_EQ(outside[1], GestureTouch{});
    const TempoMap none({}, 1);
    const CorrelatedHumanTiming timing(5, EnsembleHumanFeel::loose);
    EnsembleTouchPlan empty(timing, {{110, {note(2.0, 1, 62)}}}, band.texture, none, kIdentity,
                            kIdentity);
    EXPECT_EQ(empty.rawTouch(110, tick(2.0), 2.0), 0);
    EXPECT_EQ(correlatedGestures({note(2.0, 1, 62)}, 110, empty, band.texture, none, kIdentity, {},
                                 {}, {}),
              (std::vector<GestureTouch>{GestureTouch{}}));
}

TEST(CorrelatedGestures, FiddleEighthsOfOneBeatShareABowStroke) {
    const Ensemble band(17);
    EnsembleTouchPlan plan = band.plan({});
    // Both notes lie in the pulse from 4 to 6. For program 110 a change of pitch is enough to join
    // them; a repeated pitch needs bow-group value 1 at the second note's index, or the first
    // note's index in legato.
    const auto joined = [&](int secondPitch, double firstLength,
                            const std::unordered_map<int, int>& bowGroups,
                            const std::unordered_set<int>& legato, int program = 110) {
        const auto result = band.gestures({note(4.5, firstLength, 62), note(5.0, 0.5, secondPitch)},
                                          program, plan, {}, bowGroups, legato);
        return result[0] == result[1];
    };
    EXPECT_TRUE(joined(64, 0.5, {}, {}));
    EXPECT_FALSE(joined(62, 0.5, {}, {}));
    EXPECT_FALSE(joined(64, 0.5, {}, {}, 73));
    EXPECT_TRUE(joined(62, 0.5, {{1, 1}}, {}));
    EXPECT_FALSE(joined(62, 0.5, {{1, 0}}, {}));
    EXPECT_TRUE(joined(62, 0.5, {}, {0}));
    EXPECT_FALSE(joined(62, 0.5, {}, {1}));
    // A gap breaks the stroke; so does the next beat.
    EXPECT_FALSE(joined(62, 0.4, {{1, 1}}, {}));
    const auto acrossBeat = band.gestures({note(5.5, 0.5, 62), note(6.0, 0.5, 64)}, 110, plan);
    EXPECT_NE(acrossBeat[0], acrossBeat[1]);
    // An accent on the second note starts a new stroke.
    Ensemble accented(17);
    // Accents now fall on each quarter, so one lands on the second note at 5.0; with the default
    // spacing of 2 they fall on 4 and 6. Neither the bow group nor the legato mark overrides it.
    accented.texture = reelTexture(1.0);
    EnsembleTouchPlan accentedPlan = accented.plan({});
    const auto split = accented.gestures({note(4.5, 0.5, 62), note(5.0, 0.5, 64)}, 110,
                                         accentedPlan, {}, {{1, 1}}, {0});
    EXPECT_NE(split[0], split[1]);
}

TEST(CorrelatedGestures, CloseGesturesGetSmallerOffsets) {
    // Sixteenth-note gestures 62.5 ms apart: the window caps a loose offset at 5 ms.
    const Ensemble band(23);
    EnsembleTouchPlan plan = band.plan({});
    std::vector<RuntimeNote> notes;
    // Program 73 does not join notes by bowing, so the sixteenths stay separate gestures, 0.25 x
    // 250 = 62.5 ms apart.
    for (int i = 0; i < 64; ++i) notes.push_back(note(4.0 + i * 0.25, 0.25, 60 + i % 5));
    for (const GestureTouch& touch : band.gestures(notes, 73, plan)) {
        EXPECT_LT(std::abs(touch.timingMs), 0.08 * 62.5 + 1e-9);
    }
}

}  // namespace
}  // namespace reelvane::performance
