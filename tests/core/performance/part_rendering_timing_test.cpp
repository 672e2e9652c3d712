/*
 * Checks where the renderer places a note's onset and release. The expected moves are worked out
 * in milliseconds and turned into quarters, the unit of starts and durations. Calibration,
 * humaniser and written delays are switched on separately, so that a shift can be traced to one
 * rule. Where the size of a shift comes from a table or an engine, the test asks that source for
 * the value and repeats the renderer's limits on it.
 */
#include "core/melody/fiddle_fast_note_compensation.h"
#include "core/melody/wind_attack_profile.h"
#include "core/performance/part_rendering.h"
#include "core/performance/part_rendering_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// The fixture's tempo is 240 quarters a minute: 250 ms a quarter.
namespace reelvane::performance::part_rendering_timing_tests {
namespace {

using arrangement::RenderedNote;
using render_fixture::note;
using render_fixture::Render;
using set_builder::OrnamentIntensity;

// Dividing milliseconds by this gives quarters: 30 ms is 0.12.
constexpr double kQuarterMs = 250.0;

TEST(RenderTiming, WithoutHumaniserOrRulesNotesSoundWhereWritten) {
    Render render;
    render.program = 24;
    render.notes = {note(1, 1, {52}), note(2, 0.5, {55}, {.attackDelayMilliseconds = 30}),
                    note(4, 1, {57})};
    const std::vector<RenderedNote> out = render.run();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_DOUBLE_EQ(out[0].start(), 1.0);
    EXPECT_DOUBLE_EQ(out[0].duration(), 1.0);
    // The delay moves the onset and keeps the written end.
    EXPECT_DOUBLE_EQ(out[1].start(), 2.0 + 30 / kQuarterMs);
    // The onset moves to 2.12 and the duration shrinks from 0.5 to 0.38, so the note still ends at
    // 2.5.
    EXPECT_DOUBLE_EQ(out[1].start() + out[1].duration(), 2.5);
    EXPECT_DOUBLE_EQ(out[2].start(), 4.0);
    for (const RenderedNote& rendered : out) EXPECT_EQ(rendered.audioAdvanceMilliseconds(), 0.0);
}

// A fiddle part at an intensity that plays the neutral profile, which has no timing ratio.
Render neutralFiddle() {
    Render render;
    render.program = 110;
    render.intensity = OrnamentIntensity::light;
    render.calibration = true;
    return render;
}

// A lone note has no successor, so its own length is the spacing. At 0.6 quarters that is 150 ms,
// and a tenth of it, 15 ms, is the limit. At 1.2 quarters a tenth would allow 30 ms, but the
// attack moves by just 20.
TEST(RenderTiming, TheFiddlesAttackMovesEarlierByAtMostATenthOfTheSpacing) {
    struct Case {
        double duration;  // the spacing O is the whole note
        double earlyMs;
    };
    for (const Case& c : std::vector<Case>{{0.6, 15.0}, {1.2, 20.0}}) {
        Render render = neutralFiddle();
        render.notes = {note(4, c.duration, {62, 69})};
        const std::vector<RenderedNote> out = render.run();
        EXPECT_NEAR(out[0].start(), 4.0 - c.earlyMs / kQuarterMs, 1e-12) << c.duration;
        // The same note with calibration off sounds at its written start, so the shift comes from
        // calibration alone.
        render.calibration = false;
        EXPECT_DOUBLE_EQ(render.run()[0].start(), 4.0) << c.duration;
    }
}

TEST(RenderTiming, ASingleFiddleNoteLeadsByItsCompensation) {
    Render render = neutralFiddle();
    render.notes = {note(4, 2, {64})};
    // Asks the engine for the same note the renderer will plan: 240 quarters a minute, pitch 64,
    // the fixture's seed, and 401, the serial that start 4 gets.
    const int lead =
        melody::FiddleFastNoteCompensationEngine::plan(240, 64, render.seed, 401, 2.0, 1.0)
            .attackLeadMilliseconds;
    // Even the smallest lead, 22 ms, exceeds the 20 ms a long chord moves above, so the result
    // shows which of the two was used.
    ASSERT_GE(lead, 22);
    ASSERT_LE(lead, 34);
    // Needs `runPlanned`, because `run` without plans would carry no compensation.
    EXPECT_NEAR(render.runPlanned()[0].start(), 4.0 - lead / kQuarterMs, 1e-12);
}

// Two parts add up: the attack, limited to a tenth of the spacing, and a further lead. That lead
// is 8 ms for a 100 ms spacing; at 200 ms the same share would be 16 ms and is cut to 12.
TEST(RenderTiming, TheWhistlesCalibrationTakesAFurtherEighthOfTheSpacingUpTo12Ms) {
    Render render;
    render.calibration = true;
    render.intensity = OrnamentIntensity::sourceOnly;
    render.notes = {note(4, 0.4, {74})};
    // O = 100: the attack is clamped to 10 ms, then 8 more.
    EXPECT_NEAR(render.run()[0].start(), 4.0 - 18 / kQuarterMs, 1e-12);
    render.notes = {note(4, 0.8, {74})};
    // The attack for this program and pitch is kept between 10 and 25 ms, then limited to 20 ms, a
    // tenth of the 200 ms spacing.
    const int attack = std::clamp(melody::WindAttackProfile::nearestMilliseconds(78, 74), 10, 25);
    EXPECT_NEAR(render.run()[0].start(), 4.0 - (std::min(attack, 20) + 12) / kQuarterMs, 1e-12);
}

// The three notes of a third each must move together, or the humaniser would distort the triplet's
// even spacing. No records are passed in, so the renderer has to recognise the triplet from the
// notes themselves.
TEST(RenderTiming, AllNotesOfATripletShareTheFirstNotesOffset) {
    Render fiddle;
    fiddle.program = 110;
    fiddle.humanize = true;
    fiddle.humanFeel = EnsembleHumanFeel::loose;
    fiddle.texture = render_fixture::twoPhrases();
    fiddle.notes = {note(3, 1, {60}), note(4, 1 / 3.0, {62}), note(4 + 1 / 3.0, 1 / 3.0, {64}),
                    note(4 + 2 / 3.0, 1 / 3.0, {66}), note(5, 1, {67})};
    std::vector<RenderedNote> out = fiddle.run();
    ASSERT_EQ(out.size(), 5u);
    const double offset = out[1].start() - 4.0;
    // With no offset at all the two comparisons below would hold trivially.
    ASSERT_NE(offset, 0.0);
    EXPECT_NEAR(out[2].start() - (4 + 1 / 3.0), offset, 1e-12);
    EXPECT_NEAR(out[3].start() - (4 + 2 / 3.0), offset, 1e-12);
}

// The note would start 15 ms early, a tenth of its 150 ms, but its event begins at 4. The start
// stays there and the lead is reported separately, so that it isn't lost.
TEST(RenderTiming, ANoteHeldBackByItsEventStartsThereWithTheRestAsAudioAdvance) {
    Render render = neutralFiddle();
    render.texture = arrangement::TexturePlan({arrangement::TextureEvent({.start = 4, .end = 8})},
                                              1, QStringLiteral("session"));
    render.notes = {note(4, 0.6, {62, 69})};
    const std::vector<RenderedNote> out = render.run();
    EXPECT_DOUBLE_EQ(out[0].start(), 4.0);
    EXPECT_NEAR(out[0].audioAdvanceMilliseconds(), 15.0, 1e-9);
}

TEST(RenderTiming, AFlutePhraseEndInAnAirReleases40MsEarlyAtMostAFifthOfItsLength) {
    struct Case {
        double duration;
        double gapMs;
    };
    // 500 ms: 40 ms; 250 ms: 15 % = 37.5 ms.
    for (const Case& c : std::vector<Case>{{2.0, 40.0}, {1.0, 37.5}}) {
        Render render;
        render.program = 73;
        render.intensity = OrnamentIntensity::sourceOnly;
        // One span holds both notes, which makes the second the phrase end and the one whose
        // release is shortened.
        render.texture = arrangement::TexturePlan(
            {arrangement::TextureEvent({.start = 0, .end = 8})}, 1, QStringLiteral("session"));
        const QString air = QStringLiteral("air");
        render.notes = {note(0, 2, {74}, {.rhythm = air}),
                        note(2, c.duration, {76}, {.rhythm = air})};
        const std::vector<RenderedNote> out = render.run();
        ASSERT_EQ(out.size(), 2u);
        // In quarters, 2 becomes 1.84 and 1 becomes 0.85.
        EXPECT_NEAR(out[1].duration(), c.duration - c.gapMs / kQuarterMs, 1e-12) << c.duration;
    }
}

TEST(RenderTiming, ARestAfterANoteKeepsTheReleaseFromLengtheningIt) {
    // A 1,000 ms note: with a rest after it, no seed ends it after its written end; without
    // one, some do, and with one, some end it earlier.
    const auto ends = [](double nextStart) {
        std::vector<double> out;
        for (std::int64_t seed = 1; seed <= 40; ++seed) {
            Render render;
            render.program = 24;
            render.humanize = true;
            render.humanFeel = EnsembleHumanFeel::loose;
            render.seed = seed;
            render.texture = render_fixture::twoPhrases();
            render.notes = {note(0, 1, {52}), note(2, 4, {55}), note(nextStart, 1, {57})};
            const RenderedNote rendered = render.run()[1];
            // Start and duration are added because the humaniser may move both.
            out.push_back(rendered.start() + rendered.duration());
        }
        return out;
    };
    const std::vector<double> rest = ends(7.0);
    // The small tolerance covers rounding in the sum.
    EXPECT_TRUE(std::ranges::all_of(rest, [](double end) { return end <= 6.0 + 1e-12; }));
    EXPECT_TRUE(std::ranges::any_of(rest, [](double end) { return end < 6.0 - 1e-6; }));
    const std::vector<double> joined = ends(6.0);
    // Shows that the limit above is due to the rest: without one, the same seeds do carry some
    // endings past 6.
    EXPECT_TRUE(std::ranges::any_of(joined, [](double end) { return end > 6.0 + 1e-6; }));
}

// Humaniser and calibration are both on, yet the duration must come back as exactly 3, so the
// comparison allows no tolerance.
TEST(RenderTiming, AHeldSupportNoteKeepsItsWrittenDuration) {
    Render render;
    render.program = 21;
    render.humanize = true;
    render.calibration = true;
    render.texture = render_fixture::twoPhrases();
    render.notes = {note(1, 0.5, {60}), note(2, 3, {62}, {.heldSupportNote = true})};
    EXPECT_EQ(render.run()[1].duration(), 3.0);
}

}  // namespace
}  // namespace reelvane::performance::part_rendering_timing_tests
