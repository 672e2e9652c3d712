/*
 * Checks the chord notes and double stops added to a melody note, and the plans made for fiddle
 * bowing. The companion tests build a frame by hand, set up note 2 and call that one stage, so the
 * performed times and the last companion are given, not computed. Whether a note gets companions
 * depends on the seed, so a helper first looks for a seed that works. The fiddle tests run only
 * the preparation and read its plans, then render once to see that they arrive.
 */
#include "core/performance/part_rendering.h"
#include "core/performance/part_rendering_fixture.h"
#include "core/performance/part_rendering_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace reelvane::performance::part_rendering_companions_tests {
namespace {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using render_fixture::note;
using render_fixture::Render;
using set_builder::OrnamentIntensity;
using set_builder::FiddleLegatoStyle;

// A melody note of a G major chord on a strong beat, with room before and after it.
Render chordNote(int program, OrnamentIntensity intensity, std::int64_t seed) {
    Render render;
    render.program = program;
    render.intensity = intensity;
    render.seed = seed;
    render.texture = render_fixture::twoPhrases();
    // The pitch classes are G, B and D, and each melody note below is one of them: 67, 71 and 74
    // leave 7, 11 and 2 when divided by 12.
    const RuntimeNote::Fields chord{.beatStrength = 1.0, .harmonyPitchClasses = {7, 11, 2}};
    render.notes = {note(0, 1, {67}, chord), note(1, 1, {71}, chord), note(2, 1, {74}, chord),
                    note(3, 1, {67}, chord)};
    return render;
}

// The flag is what the stage returned. The notes are what it wrote, with the main note first when
// companions were added.
struct Outcome {
    bool added = false;
    std::vector<RenderedNote> notes;
};

// The companion stage of note 2 at performed start 2, performed length `length`, after a
// companion `since` quarters and `indexesSince` notes earlier (none when not given).
Outcome companionsOf(Render& render, std::optional<double> since = std::nullopt,
                     int indexesSince = 2, double length = 1.0, int velocity = 90) {
    RenderInputs inputs = render.inputs();
    detail::RenderFrame frame{.in = inputs};
    // This must come first: the notes read below are those of the prepared frame, not the ones in
    // the render.
    detail::prepare(frame);
    detail::NoteShaping shaping;
    shaping.index = 2;
    shaping.note = &frame.notes[2];
    // Needs the index and the note set above. The performed values come after it, so the numbers
    // given by the test are the ones that stand.
    detail::noteContext(frame, shaping);
    shaping.performedStart = 2.0;
    shaping.performedLength = length;
    shaping.anchorLength = 1.0;
    // Turned back into a place before note 2: 1.99 quarters and 2 notes since give a last start of
    // 0.01 and a last index of 0. When nothing is given, the frame keeps its own starting state,
    // which counts as no companion yet.
    if (since.has_value()) {
        frame.lastCompanionStart = 2.0 - *since;
        frame.lastCompanionIndex = 2 - indexesSince;
    }
    const RenderedNote main({.start = 2.0,
                             .duration = length,
                             .pitches = {74},
                             .velocity = velocity,
                             .serial = shaping.note->serial()});
    Outcome outcome;
    outcome.added = detail::renderCompanions(frame, shaping, main, true, outcome.notes);
    return outcome;
}

int companionCount(const Outcome& outcome) {
    return static_cast<int>(
        std::ranges::count_if(outcome.notes, [](const RenderedNote& n) { return n.companion(); }));
}

// The first seed under which note 2 gets companions with nothing before it.
std::int64_t seedWithCompanions(int program, OrnamentIntensity intensity, int voices = 1) {
    // The search runs without an earlier companion. A test that reuses the seed with one can then
    // blame a missing companion on the spacing alone.
    for (std::int64_t seed = 1; seed < 500; ++seed) {
        Render render = chordNote(program, intensity, seed);
        const Outcome outcome = companionsOf(render);
        if (outcome.added && companionCount(outcome) >= voices) return seed;
    }
    // This marks the test as failed but doesn't stop it, so a seed must still be returned.
    ADD_FAILURE() << "no seed gives companions";
    return 0;
}

TEST(RenderCompanions, TheSpacingRuleCountsQuartersAndNotes) {
    struct Case {
        OrnamentIntensity intensity;
        double since;
        int indexesSince;
        bool added;
    };
    // Both distances must be met at once, and the limits themselves still pass. The rich level
    // needs 2 quarters and 2 notes, so 2.0 quarters with 1 note fails. The light level needs 4
    // quarters.
    for (const int program : {21, 110}) {
        for (const Case& c : std::vector<Case>{{OrnamentIntensity::rich, 2.0, 2, true},
                                               {OrnamentIntensity::rich, 1.99, 2, false},
                                               {OrnamentIntensity::rich, 2.0, 1, false},
                                               {OrnamentIntensity::light, 4.0, 2, true},
                                               {OrnamentIntensity::light, 3.99, 2, false}}) {
            Render render =
                chordNote(program, c.intensity, seedWithCompanions(program, c.intensity));
            EXPECT_EQ(companionsOf(render, c.since, c.indexesSince).added, c.added)
                << program << " " << c.since << " " << c.indexesSince;
        }
    }
}

TEST(RenderCompanions, AWeakShortNonChordFiddleNoteNeverGetsADoubleStop) {
    for (std::int64_t seed = 1; seed <= 60; ++seed) {
        Render render = chordNote(110, OrnamentIntensity::rich, seed);
        // Turns round all that favours a double stop in chordNote: the beat is weak, the written
        // note is shorter than a quarter, and pitch class 2 is not in the harmony of 0 and 4.
        render.notes[2] = note(2, 0.75, {74}, {.beatStrength = 0.4, .harmonyPitchClasses = {0, 4}});
        EXPECT_FALSE(companionsOf(render).added) << seed;
    }
}

TEST(RenderCompanions, OnlyTheFullLevelGivesTwoCompanions) {
    int most = 0;
    for (std::int64_t seed = 1; seed <= 80; ++seed) {
        Render session = chordNote(21, OrnamentIntensity::session, seed);
        EXPECT_LE(companionCount(companionsOf(session)), 1) << seed;
        Render full = chordNote(21, OrnamentIntensity::rich, seed);
        most = std::max(most, companionCount(companionsOf(full)));
    }
    // Two must turn up under some seed and three under none, so this checks the upper limit and
    // that it is reached.
    EXPECT_EQ(most, 2);
}

TEST(RenderCompanions, ConcertinaChordNotesFollowTheMainNoteAndSkipTooShortOnes) {
    // Asks for two voices, because one companion would be enough to end the search otherwise and
    // the spacing between the two could not be checked.
    const std::int64_t seed = seedWithCompanions(21, OrnamentIntensity::rich, 2);
    Render render = chordNote(21, OrnamentIntensity::rich, seed);
    const Outcome whole = companionsOf(render, std::nullopt, 2, 1.0, 91);
    ASSERT_EQ(whole.notes.size(), 3u);
    EXPECT_FALSE(whole.notes[0].companion());
    EXPECT_LT(whole.notes[1].pitches(), whole.notes[2].pitches());  // ascending
    for (std::size_t k = 1; k < 3; ++k) {
        const RenderedNote& companion = whole.notes[k];
        // Each chord note comes 7 ms after the one before, with 250 ms to a quarter: the first at
        // 2.028, the second at 2.056.
        EXPECT_NEAR(companion.start(), 2.0 + 7.0 * static_cast<double>(k) / 250.0, 1e-12);
        EXPECT_EQ(companion.velocity(), 73);  // round(0.8 x 91)
        EXPECT_TRUE(companion.autoOrnament());
        // Companions share the serial of the main note but carry no rhythm name.
        EXPECT_TRUE(companion.rhythm().isEmpty());
        EXPECT_EQ(companion.serial(), whole.notes[0].serial());
    }
    // With 0.08 quarter performed, the second chord note would end within 0.02 of its delayed
    // start (at most 0.072 against 0.056): it is skipped, the first is kept.
    Render shorter = chordNote(21, OrnamentIntensity::rich, seed);
    const Outcome cut = companionsOf(shorter, std::nullopt, 2, 0.08, 91);
    EXPECT_TRUE(cut.added);
    ASSERT_EQ(cut.notes.size(), 2u);
    // The one that is left is the lower of the two, as they are written in ascending order.
    EXPECT_EQ(cut.notes[1].pitches(), whole.notes[1].pitches());
}

TEST(RenderCompanions, APlainDoubleStopTakesTheOrnamentVelocity) {
    const std::int64_t seed = seedWithCompanions(110, OrnamentIntensity::session);
    Render render = chordNote(110, OrnamentIntensity::session, seed);
    render.style = QStringLiteral("plain");
    // A note is changed by copying its fields, editing the copy and building a new note, here to
    // add a velocity for ornaments.
    RuntimeNote::Fields fields = render.notes[2].fields();
    fields.ornamentVelocity = 50;
    render.notes[2] = RuntimeNote(fields);
    const Outcome outcome = companionsOf(render, std::nullopt, 2, 1.0, 90);
    // The seed was found without the plain style and the ornament velocity, so this confirms that
    // it still gives companions with them.
    ASSERT_TRUE(outcome.added);
    ASSERT_GE(outcome.notes.size(), 2u);
    // The main note keeps its own base and loses one, 90 to 89. The companions start from the
    // ornament velocity, which also loses one, 50 to 49, before the factor 0.8.
    EXPECT_EQ(outcome.notes[0].velocity(), 89);
    EXPECT_FALSE(outcome.notes[0].companion());
    for (std::size_t k = 1; k < outcome.notes.size(); ++k) {
        EXPECT_EQ(outcome.notes[k].velocity(), 39);  // round(0.8 x 49)
    }
}

// A reel's running eighths with a triplet in the middle.
Render fiddleRun(FiddleLegatoStyle legato) {
    Render render;
    render.program = 110;
    render.legato = legato;
    render.texture = render_fixture::twoPhrases();
    // The eighths have the indices 0 to 7, the triplet 8 to 10 and the last eighths 11 to 16. The
    // remainders make the pitch move at every step, so no two neighbours repeat a pitch.
    for (int i = 0; i < 8; ++i) render.notes.push_back(note(i * 0.5, 0.5, {62 + (i * 3) % 7}));
    for (int i = 0; i < 3; ++i) render.notes.push_back(note(4 + i / 3.0, 1 / 3.0, {69 + i * 2}));
    for (int i = 0; i < 6; ++i) render.notes.push_back(note(5 + i * 0.5, 0.5, {64 + (i * 5) % 7}));
    return render;
}

FiddlePlans plansOf(Render& render) {
    RenderInputs inputs = render.inputs();
    // The fiddle plans are asked for here. They are returned by value, since the frame ends with
    // this function.
    detail::RenderFrame frame{.in = inputs, .planFiddle = true};
    detail::prepare(frame);
    return frame.fiddle;
}

TEST(RenderFiddleEngines, WithLegatoOffOnlyTripletsAndCompensationsArePlanned) {
    Render off = fiddleRun(FiddleLegatoStyle::off);
    const FiddlePlans plans = plansOf(off);
    // Plans are looked up by note index, so there must be one place for each note before the loop
    // below reads them.
    ASSERT_EQ(plans.triplets.size(), off.notes.size());
    EXPECT_TRUE(std::ranges::none_of(plans.bowGroups, [](const auto& g) { return g.has_value(); }));
    EXPECT_TRUE(
        std::ranges::none_of(plans.transitions, [](const auto& t) { return t.has_value(); }));
    for (std::size_t i = 0; i < off.notes.size(); ++i) {
        // Each note has either a triplet plan or a compensation, never both and never neither.
        const bool triplet = i >= 8 && i < 11;
        EXPECT_EQ(plans.triplets[i].has_value(), triplet) << i;
        EXPECT_EQ(plans.compensations[i].has_value(), !triplet) << i;
    }
}

TEST(RenderFiddleEngines, LegatoPlansGroupsAndTransitionsButNoPlainOnes) {
    Render legato = fiddleRun(FiddleLegatoStyle::expressive);
    const FiddlePlans plans = plansOf(legato);
    EXPECT_TRUE(std::ranges::any_of(plans.bowGroups, [](const auto& g) { return g.has_value(); }));
    EXPECT_TRUE(
        std::ranges::any_of(plans.transitions, [](const auto& t) { return t.has_value(); }));
    for (std::size_t i = 0; i < plans.transitions.size(); ++i) {
        if (!plans.transitions[i].has_value()) continue;
        // A transition that would change nothing is left empty, so a plan that exists always means
        // another articulation.
        EXPECT_NE(plans.transitions[i]->articulation, melody::FiddleArticulation::normal) << i;
        // A slur inside a bow group joins its next note with the bow group's slide.
        const auto& group = plans.bowGroups[i];
        // Only notes with a successor in their own group are checked, which is also what makes
        // reading the next entry valid. The slide in cents is stored with the note it leads to.
        if (group.has_value() && group->position + 1 < group->size) {
            EXPECT_EQ(plans.transitions[i]->slideLength, 20) << i;
            EXPECT_EQ(plans.transitions[i]->slideCents, plans.bowGroups[i + 1]->slideCents) << i;
        }
    }
    // The triplet notes are in no bow group.
    for (std::size_t i = 8; i < 11; ++i) EXPECT_FALSE(plans.bowGroups[i].has_value()) << i;
    // The plans reach the rendered notes.
    const std::vector<RenderedNote> out = legato.runPlanned();
    EXPECT_TRUE(std::ranges::any_of(out, [](const RenderedNote& n) { return n.legato(); }));
}

}  // namespace
}  // namespace reelvane::performance::part_rendering_companions_tests
