/*
 * Checks how one planned note is turned into a figure such as a roll, cut or tap, and when it is
 * left alone. A small harness prepares the frame, marks one note as planned and gives its
 * performed start and length. From there a test either names the technique, to see the notes it
 * makes, or lets the figure stage decide, to see the rules that block it. Each figure that is made
 * is also recorded in the render's ornament list, and the stage reads that list to keep figures
 * apart.
 */
#include "core/performance/part_rendering.h"
#include "core/performance/part_rendering_fixture.h"
#include "core/performance/part_rendering_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::performance::part_rendering_figures_tests {
namespace {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using render_fixture::note;
using render_fixture::Render;
using set_builder::OrnamentIntensity;

// One note of the render at `index`, planned for a figure, with its performed start and
// length given; the main note has velocity 90.
struct Figure {
    // Prepares the frame before it overrides the plan and points at the note, since both belong to
    // the prepared frame. The main note is built last because it takes its pitches, serial and
    // rhythm from there.
    Figure(Render& render, int index, double performedStart, double performedLength)
        : inputs(render.inputs()), frame{.in = inputs} {
        detail::prepare(frame);
        frame.planned = {index};
        shaping.index = index;
        shaping.note = &frame.notes[static_cast<std::size_t>(index)];
        detail::noteContext(frame, shaping);
        // 240 beats a minute make a quarter last 250 ms, so limits given in milliseconds can be
        // worked out from the performed length.
        shaping.localBpm = 240;
        shaping.performedStart = performedStart;
        shaping.performedLength = performedLength;
        shaping.anchorLength = shaping.note->duration();
        main = RenderedNote({.start = performedStart,
                             .duration = performedLength,
                             .pitches = shaping.note->pitches(),
                             .velocity = 90,
                             .serial = shaping.note->serial(),
                             .rhythm = shaping.note->rhythm()});
    }

    // Goes straight to the named technique, past the stage that chooses one.
    std::vector<RenderedNote> technique(const char* name) {
        std::vector<RenderedNote> out;
        detail::renderTechnique(frame, shaping, main, QString::fromLatin1(name), out);
        return out;
    }

    // Runs the whole figure stage, which may also return only the main note.
    std::vector<RenderedNote> figures() {
        std::vector<RenderedNote> out;
        detail::renderFigures(frame, shaping, main, out);
        return out;
    }

    // Must stay above the frame: members are set up in the order they are declared, and the frame
    // is built from the inputs.
    RenderInputs inputs;
    detail::RenderFrame frame;
    detail::NoteShaping shaping;
    RenderedNote main{RenderedNote::Fields{}};
};

Render single(int program, double duration, RuntimeNote::Fields fields = {}) {
    Render render;
    render.program = program;
    render.intensity = OrnamentIntensity::rich;
    // Gives pitch 74 an upper and a lower neighbour, the notes that the figures borrow. Values
    // passed in for these two fields are overwritten.
    fields.upper = 76;
    fields.lower = 71;
    render.notes = {note(4, duration, {74}, fields), note(4 + duration, 1, {72})};
    return render;
}

TEST(RenderFigures, ARollOfOneQuarter) {
    struct Case {
        int program;
        std::vector<int> velocities;
    };
    for (const Case& c :
         std::vector<Case>{{110, {88, 83, 86, 83, 87}}, {21, {90, 83, 90, 83, 90}}}) {
        Render render = single(c.program, 1.0);
        Figure figure(render, 0, 3.99, 0.9);
        const std::vector<RenderedNote> out = figure.technique("roll");
        ASSERT_EQ(out.size(), 5u) << c.program;
        // The lengths add up to 1.0, the written quarter, and not to the 0.9 performed. The figure
        // therefore runs from 3.99 to 4.99.
        const std::vector<double> lengths{0.28, 0.08, 0.2, 0.08, 0.36};
        const std::vector<int> pitches{74, 76, 74, 71, 74};
        double at = 3.99;
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_NEAR(out[k].start(), at, 1e-12) << k;
            EXPECT_NEAR(out[k].duration(), lengths[k], 1e-12) << k;
            EXPECT_EQ(out[k].pitches(), std::vector<int>{pitches[k]}) << k;
            EXPECT_EQ(out[k].velocity(), c.velocities[k]) << k;
            // Only the upper and lower neighbours, at places 1 and 3, count as ornaments. The
            // three main pitches don't.
            EXPECT_EQ(out[k].autoOrnament(), k % 2 == 1) << k;
            EXPECT_TRUE(out[k].rhythm().isEmpty());
            at += lengths[k];
        }
        // The figure is recorded at the written start 4.0, not at the performed 3.99; a tolerance
        // of zero shows the difference.
        EXPECT_TRUE(render.ornaments.anyWithin(4.0, 0.0));
    }
}

TEST(RenderFigures, AShortRollIsACutFromAbove) {
    Render render = single(110, 0.5);
    Figure figure(render, 0, 4.0, 0.45);
    const std::vector<RenderedNote> out = figure.technique("roll");
    ASSERT_EQ(out.size(), 2u);
    // The cut takes 0.09 quarter but sounds for nine tenths of it, 0.081, which leaves a small gap
    // before the main note. Its velocity is 8 below the main note's 90.
    EXPECT_EQ(out[0], RenderedNote({.start = 4.0,
                                    .duration = 0.9 * 0.09,
                                    .pitches = {76},
                                    .velocity = 82,
                                    .serial = 401,
                                    .autoOrnament = true}));
    // The main note is delayed by 0.09 and shortened by as much, so it still ends at 4.45.
    EXPECT_EQ(out[1], RenderedNote({.start = 4.0 + 0.09,
                                    .duration = 0.45 - 0.09,
                                    .pitches = {74},
                                    .velocity = 90,
                                    .serial = 401}));
    // Without the neighbour the note stays as it is and records nothing.
    Render bare = single(110, 0.5);
    // The neighbour is removed before the harness is built, because the harness prepares its frame
    // from the render at once.
    RuntimeNote::Fields fields = bare.notes[0].fields();
    fields.upper.reset();
    bare.notes[0] = RuntimeNote(fields);
    Figure plain(bare, 0, 4.0, 0.45);
    EXPECT_EQ(plain.technique("cut"), std::vector<RenderedNote>{plain.main});
    EXPECT_TRUE(bare.ornaments.empty());
}

TEST(RenderFigures, OtherFiguresByName) {
    Render render = single(21, 1.2);
    Figure figure(render, 0, 4.0, 1.1);
    std::vector<RenderedNote> out = figure.technique("reedRepeat");
    ASSERT_EQ(out.size(), 2u);
    // The repeat comes halfway through the written 1.2 quarters and lasts 0.4 of them, 0.48.
    // Measured on the performed 1.1 it would start at 4.55.
    EXPECT_NEAR(out[1].start(), 4.6, 1e-12);
    EXPECT_NEAR(out[1].duration(), 0.48, 1e-12);
    EXPECT_EQ(out[1].velocity(), 86);
    out = figure.technique("bowedTriplet");
    ASSERT_EQ(out.size(), 3u);
    // The last of the three starts after two thirds of 1.2, at 4.8, and lasts 0.3 of it, 0.36. The
    // middle note is the upper neighbour.
    EXPECT_NEAR(out[2].start(), 4.8, 1e-12);
    EXPECT_NEAR(out[2].duration(), 0.36, 1e-12);
    EXPECT_EQ(out[1].pitches(), std::vector<int>{76});
    EXPECT_EQ(figure.technique("tap")[1].pitches(), std::vector<int>{71});
}

TEST(RenderFigures, AFigureBlocksOtherFiguresWithinAQuarterOfAQuarter) {
    // An earlier figure is recorded at 8.0 below. 8.25 is exactly a quarter of a quarter away and
    // still blocked, while 8.26 is just far enough.
    for (const double start : {8.25, 8.26}) {
        Render render;
        render.program = 21;
        render.intensity = OrnamentIntensity::rich;
        // Weak and short of a quarter: no chord notes, and every technique makes a figure.
        render.notes = {note(start, 0.75, {74}, {.beatStrength = 0.4, .upper = 76, .lower = 71}),
                        note(start + 1, 1, {72})};
        render.ornaments.add(8.0);
        Figure figure(render, 0, start, 0.7);
        const std::vector<RenderedNote> out = figure.figures();
        // Compares two truths: the note must be unchanged in the blocked case and changed in the
        // other one.
        EXPECT_EQ(out.size() == 1 && out[0] == figure.main, start == 8.25) << start;
        // A blocked figure must not be recorded, or it would in turn block the notes after it.
        EXPECT_EQ(render.ornaments.size(), start == 8.25 ? 1u : 2u) << start;
    }
}

TEST(RenderFigures, GraceTiedAndShortNotesNeverGetAFigure) {
    for (const RuntimeNote::Fields& fields :
         {RuntimeNote::Fields{.grace = true}, RuntimeNote::Fields{.tie = QStringLiteral("start")},
          RuntimeNote::Fields{}}) {
        // The grace and tied notes are given a full quarter, so their length can't be the reason
        // they stay plain. Only the case without fields gets 0.49, just under half a quarter.
        Render render = single(110, fields.grace || fields.tie ? 1.0 : 0.49, fields);
        Figure figure(render, 0, 4.0, 0.45);
        EXPECT_EQ(figure.figures(), std::vector<RenderedNote>{figure.main});
        EXPECT_TRUE(render.ornaments.empty());
    }
}

TEST(RenderFigures, PlainFiguresStartFromTheOrnamentVelocity) {
    Render render = single(21, 1.0, {.ornamentVelocity = 50});
    render.style = QStringLiteral("plain");
    Figure figure(render, 0, 4.0, 1.0);
    std::vector<int> velocities;
    for (const RenderedNote& n : figure.technique("roll")) velocities.push_back(n.velocity());
    // The base is the 50 of the ornament velocity, and the main note's 90 plays no part. The
    // neighbours are 7 lower, as in the concertina roll from 90 to 83.
    EXPECT_EQ(velocities, (std::vector<int>{50, 43, 50, 43, 50}));
}

// Whistle notes in a reel's bar, none the last of its phrase.
TEST(RenderFigures, WhistleTagsByTheFirstRuleThatHolds) {
    struct Case {
        const char* name;
        double start;
        double duration;
        double performed;
        std::optional<QString> tag;
    };
    for (const Case& c : std::vector<Case>{
             {"roll", 0.0, 1.0, 0.4, QStringLiteral("cut")},  // not a jig; 100 ms
             {"roll", 0.0, 1.0, 0.35, std::nullopt},          // 87.5 ms
             {"cut", 1.0, 1.0, 0.4, std::nullopt},            // not first, off the origin
             {"tap", 1.0, 1.0, 0.4, QStringLiteral("tap")},
             {"slide", 1.0, 1.0, 0.72, QStringLiteral("slide")},
             {"slide", 3.5, 0.495, 0.72, std::nullopt},  // reaches the bar's last 0.01
             {"tap", 3.5, 0.48, 0.4, QStringLiteral("tap")}}) {
        Render render;
        render.program = 78;
        render.intensity = OrnamentIntensity::rich;
        render.texture = arrangement::TexturePlan(
            {arrangement::TextureEvent({.start = 0, .end = 4, .origin = 0})}, 1,
            QStringLiteral("session"));
        // The short note at 3.99 comes later in the bar than any tested note, so the tested one is
        // never the last.
        render.notes = {note(c.start, c.duration, {74}), note(3.99, 0.01, {72})};
        const bool first = c.start == 0.0;
        // The tested note is either the bar's first or has this one at 0 before it. That one is
        // added last, so index 1 below relies on the prepared notes being in order of start.
        render.notes.push_back(first ? note(2, 1, {72}) : note(0, 0.5, {72}));
        Figure figure(render, first ? 0 : 1, c.start, c.performed);
        const std::vector<RenderedNote> out = figure.technique(c.name);
        // A whistle figure adds no notes: the single note carries a technique tag instead, and a
        // rule that fails leaves the tag empty.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].technique(), c.tag) << c.name << " " << c.start;
        // Only a tagged note is recorded, so an untagged one doesn't hold back figures near it.
        EXPECT_EQ(render.ornaments.size(), c.tag.has_value() ? 1u : 0u) << c.name;
    }
}

TEST(RenderFigures, AFluteRollNeedsMoreTimeInAnAir) {
    struct Case {
        const char* rhythm;
        double performed;  // quarters of 250 ms
        bool rolled;
    };
    // With 250 ms to a quarter, an air rolls at 500 ms but not at 490, and a reel at 260 ms but
    // not at 250. The written length is 2.0 in each case, so the performed length decides.
    for (const Case& c : std::vector<Case>{{"air", 2.0, true},
                                           {"air", 1.96, false},
                                           {"reel", 1.04, true},
                                           {"reel", 1.0, false}}) {
        Render render = single(73, 2.0, {.rhythm = QString::fromLatin1(c.rhythm)});
        Figure figure(render, 0, 4.0, c.performed);
        const std::vector<RenderedNote> out = figure.technique("roll");
        EXPECT_EQ(out.size(), c.rolled ? 5u : 1u) << c.rhythm << " " << c.performed;
        if (c.rolled) {
            // The borrowed note moves to another output program and is 10 softer than the main
            // note's 90.
            EXPECT_EQ(out[1].outputProgram(), std::optional<int>(173));
            EXPECT_TRUE(out[1].autoOrnament());
            EXPECT_EQ(out[1].velocity(), 80);
            // The flute roll fills the performed length: at 1.04 it ends at 5.04, although the
            // note is written to last until 6.0.
            EXPECT_NEAR(out[4].start() + out[4].duration(), 4.0 + c.performed, 1e-12);
        }
    }
}

TEST(RenderFigures, ShortFluteNotesInsideAPhrasePlayOnTheShortNoteVoice) {
    Render render;
    render.program = 73;
    // At this level no ornaments are planned, so a change of program can only come from the rule
    // for short notes. The whole render runs here, not a single stage.
    render.intensity = OrnamentIntensity::sourceOnly;
    render.texture = render_fixture::twoPhrases();
    for (int i = 0; i < 4; ++i)
        render.notes.push_back(note(i * 0.4, 0.4, {74}, {.beatStrength = 0.9}));
    const std::vector<RenderedNote> out = render.run();
    ASSERT_EQ(out.size(), 4u);
    // The note that opens the phrase keeps the ordinary voice, though it is as short as the
    // others.
    EXPECT_EQ(out[0].outputProgram(), std::nullopt);
    for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(out[k].outputProgram(), std::optional<int>(173));
}

}  // namespace
}  // namespace reelvane::performance::part_rendering_figures_tests
