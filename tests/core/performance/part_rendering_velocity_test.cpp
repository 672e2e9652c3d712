/*
 * Checks how the notes of one part get their final velocity and the onset they are anchored to.
 * The first tests send a whole Render through run() or applyPerformance and compare the result
 * with the written velocity, with render.before or with a figure worked by hand. The later ones
 * build a Frame, which prepares the working state once, then take a NoteShaping for a note and
 * call single detail steps on it. Results can carry over from one note to the next through that
 * frame, so notes sharing an anchor must be shaped in index order on the same Frame.
 */
#include "core/arrangement/seeded_variation.h"
#include "core/performance/ensemble_touch_plan.h"
#include "core/performance/part_rendering_fixture.h"
#include "core/performance/part_rendering_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::performance {
namespace {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using render_fixture::note;
using render_fixture::Render;
using set_builder::InstrumentDynamics;

// A plain guitar note keeps its written velocity up to the strum and scale steps.
Render plainGuitar(RuntimeNote::Fields fields) {
    Render render;
    render.program = 24;
    render.role = QStringLiteral("harmony");
    render.style = QStringLiteral("plain");
    render.notes = {note(0, 1, {55}, std::move(fields))};
    return render;
}

TEST(RenderVelocity, GuitarStrumStrength) {
    struct Case {
        int velocity;
        double scale;
        InstrumentDynamics dynamics;
        std::optional<int> outputProgram;
        std::optional<bool> strong;
    };
    // The limit lies at 85: 85 is a strong strum and 84 is not. The note's scale counts before the
    // decision, since 86 x 0.97 = 83.42 falls below the limit, and soft dynamics weaken the same
    // 86. An output program of 24 still gets an entry, while 25 gets none, which the empty
    // optional stands for.
    for (const Case& c : std::vector<Case>{{86, 1.0, InstrumentDynamics::normal, {}, true},
                                           {86, 1.0, InstrumentDynamics::soft, {}, false},
                                           {85, 1.0, InstrumentDynamics::normal, 24, true},
                                           {84, 1.0, InstrumentDynamics::normal, {}, false},
                                           {86, 0.97, InstrumentDynamics::normal, {}, false},
                                           {86, 1.0, InstrumentDynamics::normal, 25, {}}}) {
        Render render = plainGuitar(
            {.velocity = c.velocity, .velocityScale = c.scale, .outputProgram = c.outputProgram});
        render.dynamics = c.dynamics;
        const std::vector<RenderedNote> out = render.run();
        const std::int64_t serial = render.notes.front().serial();
        if (c.strong.has_value()) {
            EXPECT_EQ(render.strong.at(serial), *c.strong) << c.velocity << " " << c.scale;
        } else {
            // A missing entry is a different result from false: false is a weak strum, no entry
            // means that no strum strength was decided for this serial.
            EXPECT_FALSE(render.strong.contains(serial));
        }
        // The strum never changes the note's own velocity.
        EXPECT_EQ(out.front().velocity(), render.before.at(serial));
    }
}

TEST(RenderVelocity, PlainKeepsTheWrittenOrSupportVelocity) {
    EXPECT_EQ(plainGuitar({.velocity = 50}).run().front().velocity(), 50);
    // A support velocity takes the place of the written one, so 40 comes out and not 50.
    EXPECT_EQ(plainGuitar({.velocity = 50, .supportVelocity = 40}).run().front().velocity(), 40);
    Render session = plainGuitar({.velocity = 50});
    session.style = QStringLiteral("session");
    EXPECT_NE(session.run().front().velocity(), 50);
    // A supporting note keeps its velocity in every style.
    Render support = plainGuitar({.velocity = 50, .supportVelocity = 40});
    support.style = QStringLiteral("natural");
    // Outside the plain style a factor of 0.95 still follows, here without any texture span: 40 x
    // 0.95 = 38. What stays fixed is the support velocity that goes into that step.
    EXPECT_EQ(support.run().front().velocity(), static_cast<int>(arrangement::pyRound(40 * 0.95)));
}

TEST(RenderVelocity, ThePianoIgnoresSupportVelocityAndStyle) {
    const auto piano = [](const char* style, RuntimeNote::Fields fields) {
        Render render;
        render.program = 0;
        render.role = QStringLiteral("harmony");
        render.style = QString::fromLatin1(style);
        // The piano's velocity draw depends on the serial, as in PcPerformance::pianoVelocity.
        // With one serial for all runs, only the style or the field under test can change the
        // result.
        fields.serial = 42;
        render.notes = {note(0, 1, {60, 64}, std::move(fields))};
        return render.run().front().velocity();
    };
    const int velocity = piano("session", {});
    EXPECT_EQ(piano("plain", {}), velocity);
    EXPECT_EQ(piano("session", {.supportVelocity = 20}), velocity);
    // The right-hand lift of a tenth is worked out from the finished whole velocity, then rounded
    // and kept within 1 to 127.
    EXPECT_EQ(piano("session", {.pianoRightHand = true}),
              std::clamp(static_cast<int>(std::lround(velocity * 1.1)), 1, 127));
}

// The accent of 100 pushes the sum to the ceiling, and the limit of 127 has to apply before the
// style's factor. The result is then 127 x 0.95 = 120.65, rounded to 121, however large the accent
// is.
TEST(RenderVelocity, AVelocityReaching127IsClampedBeforeTheSpanIntensity) {
    Render render = plainGuitar({.accent = 100});
    render.style = QStringLiteral("session");
    // 127 x 0.95 without a span.
    EXPECT_EQ(render.run().front().velocity(), 121);
}

TEST(RenderVelocity, TheNotesScaleAppliesOutsideItsTolerance) {
    struct Case {
        double scale;
        int velocity;
    };
    // 86 x 1.1 = 94.6 rounds to 95 and 86 x 0.5 is 43, while 1.00005 leaves 86 as it is. The plain
    // style adds nothing afterwards, so the velocity in render.before already equals the rendered
    // one.
    for (const Case& c : std::vector<Case>{{1.00005, 86}, {1.1, 95}, {0.5, 43}}) {
        Render render = plainGuitar({.velocity = 86, .velocityScale = c.scale});
        EXPECT_EQ(render.run().front().velocity(), c.velocity) << c.scale;
        EXPECT_EQ(render.before.at(render.notes.front().serial()), c.velocity) << c.scale;
    }
}

// With a touch plan present, the final velocity must be the one in render.before plus the
// gesture's delta and nothing else. A humaniser step added on top would break the equality for the
// notes it changes.
TEST(RenderVelocity, GesturesReplaceTheHumanisersVelocityStep) {
    const CorrelatedHumanTiming timing(5, EnsembleHumanFeel::loose);
    Render render = plainGuitar({});
    render.humanize = true;
    render.texture = render_fixture::twoPhrases();
    // plainGuitar leaves one note in the render. It has to go first, so that the indices of the
    // notes, the rendered output and the gestures line up.
    render.notes.clear();
    for (int i = 0; i < 32; ++i) render.notes.push_back(note(i * 0.5, 0.5, {55 + i % 7}));
    // The map takes a copy of the notes, so it must be built after the loop has added all 32. The
    // key 24 is the program that correlatedGestures is asked for below.
    const std::map<int, std::vector<RuntimeNote>> parts = {{24, render.notes}};
    EnsembleTouchPlan plan(timing, parts, render.texture, render.tempo, render.timing,
                           render.timing);
    RenderInputs inputs = render.inputs();
    inputs.touchPlan = &plan;
    const std::vector<RenderedNote> out = applyPerformance(inputs);

    // The expected gestures come from a second plan with the same inputs. The first was handed to
    // applyPerformance by a mutable pointer, so this one makes sure that the comparison starts
    // from an unused plan.
    EnsembleTouchPlan fresh(timing, parts, render.texture, render.tempo, render.timing,
                            render.timing);
    std::vector<std::optional<int>> triplets(render.notes.size());
    const std::vector<GestureTouch> gestures = correlatedGestures(
        render.notes, 24, fresh, render.texture, render.tempo, render.timing, triplets, {}, {});
    int touched = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int before = render.before.at(render.notes[i].serial());
        EXPECT_EQ(out[i].velocity(), std::clamp(before + gestures[i].velocityDelta, 1, 127)) << i;
        if (gestures[i].velocityDelta != 0) ++touched;
    }
    // Without this the test would also pass if every delta were 0, which would show nothing about
    // gestures.
    EXPECT_GT(touched, 0);
}

// The working frame of one call, prepared over the render's notes.
struct Frame {
    // Members are initialised in the order of their declaration, not of this list. plans and
    // inputs therefore have to stay declared above frame, which is built from both. prepare runs
    // last, once the frame is complete, and before any shaping is taken.
    explicit Frame(Render& render) : inputs(render.inputs()), frame{.in = inputs, .fiddle = plans} {
        detail::prepare(frame);
    }

    // Gives the shaping of one note as it stands before any velocity or anchor step. The index
    // must name an existing note. The result points into frame.notes, so it must not be used after
    // this Frame is gone.
    detail::NoteShaping shaping(int index) {
        detail::NoteShaping shaping;
        shaping.index = index;
        shaping.note = &frame.notes[static_cast<std::size_t>(index)];
        detail::noteContext(frame, shaping);
        return shaping;
    }

    FiddlePlans plans;
    RenderInputs inputs;
    detail::RenderFrame frame;
};

TEST(RenderVelocity, OnlyTheAccordionsSwell) {
    // Against the guitar's rule velocity at the same index, which has no swell.
    const auto ruleVelocity = [](int program, double start) {
        Render render;
        render.program = program;
        render.notes = {note(start, 1, {62})};
        Frame frame(render);
        detail::NoteShaping shaping = frame.shaping(0);
        detail::velocityBase(shaping);
        detail::velocityByInstrument(frame.frame, shaping);
        return shaping.velocity;
    };
    struct Case {
        double start;
        int swell;
    };
    // Taking the guitar's velocity away cancels the rules common to both programs and leaves the
    // swell alone. The figures fit 4 x sin(2 pi x start / 8), a wave of eight quarters: at quarter
    // 1 it is 2.83, rounded to 3, and at quarter 6 it is -4.
    for (const Case& c : std::vector<Case>{{0.0, 0}, {2.0, 4}, {4.0, 0}, {6.0, -4}, {1.0, 3}}) {
        const int guitar = ruleVelocity(24, c.start);
        EXPECT_EQ(ruleVelocity(21, c.start) - guitar, c.swell) << c.start;
        EXPECT_EQ(ruleVelocity(110, c.start), guitar) << c.start;
    }
}

TEST(RenderVelocity, BodhranNotesOfOneAnchorShareTheFirstNotesVelocity) {
    Render render;
    render.program = -1;
    render.role = QStringLiteral("percussion");
    render.notes = {
        note(4.0, 0.5, {38}, {.serial = 50, .velocityScale = 0.9, .attackAnchor = 4.0}),
        note(4.02, 0.5, {42}, {.serial = 51, .velocityScale = 0.9, .attackAnchor = 4.0}),
        note(5.0, 0.5, {38}, {.serial = 52, .attackAnchor = 5.0})};
    Frame frame(render);
    std::vector<int> out;
    for (int i = 0; i < 3; ++i) {
        detail::NoteShaping shaping = frame.shaping(i);
        // Gestures that differ from note to note.
        shaping.velocity = 100 - 13 * i;
        detail::velocityScale(frame.frame, shaping);
        out.push_back(shaping.velocity);
    }
    EXPECT_EQ(out, (std::vector<int>{90, 90, 74}));
}

TEST(RenderVelocity, TheAccompanyingFiddlesPulseAccent) {
    struct Case {
        const char* rhythm;
        double bar;
        double pulse;
        double spanEnd;
        double offset;
        std::optional<int> accent;
    };
    // The start of the bar gets 6 and its middle 3. In the reel the other quarters get 0, which is
    // a decided accent and not the same as the empty result for positions between them. A span of
    // 3.98 quarters, short of the bar of 4, gives nothing, nor does a slip jig or a reel with a
    // pulse of 1.
    const std::vector<Case> cases = {
        {"Reel", 4, 2, 4, 0, 6},     {"reel", 4, 2, 4, 2, 3},
        {"reel", 4, 2, 4, 1, 0},     {"reel", 4, 2, 4, 3, 0},
        {"reel", 4, 2, 4, 0.5, {}},  {"reel", 4, 2, 3.98, 0, {}},
        {"jig", 3, 1.5, 3, 0, 6},    {"jig", 3, 1.5, 3, 1.5, 3},
        {"jig", 3, 1.5, 3, 0.5, {}}, {"slip jig", 4.5, 1.5, 4.5, 0, {}},
        {"reel", 4, 1, 4, 0, {}},
    };
    for (const Case& c : cases) {
        Render render;
        render.program = 110;
        render.role = QStringLiteral("melody_accompaniment");
        render.tempo = audio::TempoMap({audio::TempoSpan(0, 40, 100, c.pulse, c.bar)}, 0);
        // Positions count from the span's origin at quarter 8. For the jig this matters, because 8
        // is no multiple of its bar of 3, yet offset 0 must get the accent of a bar start.
        render.texture =
            TexturePlan({TextureEvent({.start = 8, .end = 8 + c.spanEnd, .origin = 8})}, 1,
                        QStringLiteral("session"));
        render.notes = {note(8 + c.offset, 0.5, {62}, {.rhythm = QString::fromLatin1(c.rhythm)})};
        Frame frame(render);
        EXPECT_EQ(detail::fiddleAccompanimentAccent(frame.frame, frame.shaping(0)), c.accent)
            << c.rhythm << " at " << c.offset << " span " << c.spanEnd;
    }
    // Only the accompanying fiddle, and only on ordinary notes under a span.
    Render lead;
    lead.program = 110;
    lead.texture =
        TexturePlan({TextureEvent({.start = 0, .end = 8})}, 1, QStringLiteral("session"));
    lead.notes = {note(0, 0.5, {62})};
    Frame frame(lead);
    EXPECT_EQ(detail::fiddleAccompanimentAccent(frame.frame, frame.shaping(0)), std::nullopt);
}

TEST(RenderAnchor, ATripletAnchorsOnItsFirstNote) {
    constexpr double third = 1.0 / 3.0;
    Render render;
    render.program = 110;
    render.notes = {note(0, 1, {60}), note(1, third, {62}), note(1 + third, third, {64}),
                    note(1 + 2 * third, third, {65}), note(2, 1, {67})};
    Frame frame(render);
    const audio::TempoMap& tempo = render.tempo;
    // Index 2 is the middle note of the triplet. Its anchor is index 1, the note at quarter 1, and
    // it takes that note's serial and length.
    detail::NoteShaping middle = frame.shaping(2);
    detail::noteAnchor(frame.frame, middle);
    EXPECT_EQ(middle.anchor, 1);
    EXPECT_EQ(middle.anchorSerial, render.notes[1].serial());
    EXPECT_NEAR(middle.anchorLength, third, 1e-12);
    EXPECT_NEAR(middle.spacingMs, tempo.millisecondsAt(1 + third) - tempo.millisecondsAt(1), 1e-9);
    // Nothing in this render turns humanize on, so the expression has to stay neutral.
    EXPECT_EQ(middle.expression, HumanFeelExpression::neutral());
    // A quarter note whose previous onset is closer than its own length.
    detail::NoteShaping last = frame.shaping(4);
    detail::noteAnchor(frame.frame, last);
    EXPECT_EQ(last.anchor, 4);
    EXPECT_NEAR(last.anchorLength, 1.0, 1e-12);
    EXPECT_NEAR(last.spacingMs, tempo.millisecondsAt(2) - tempo.millisecondsAt(1 + 2 * third),
                1e-9);
}

TEST(RenderAnchor, NotesOfOneAttackAnchorShareTheFirstSerial) {
    Render render;
    render.program = -1;
    render.role = QStringLiteral("percussion");
    // The first note has the higher serial on purpose: 51 as the shared result shows that the
    // order of the notes decides, not the smallest serial.
    render.notes = {note(4.0, 0.5, {38}, {.serial = 51, .attackAnchor = 4.0}),
                    note(4.02, 0.5, {42}, {.serial = 50, .attackAnchor = 4.0}),
                    note(5.0, 0.5, {38}, {.serial = 52, .attackAnchor = 5.0})};
    Frame frame(render);
    std::vector<std::int64_t> serials;
    for (int i = 0; i < 3; ++i) {
        detail::NoteShaping shaping = frame.shaping(i);
        detail::noteAnchor(frame.frame, shaping);
        serials.push_back(shaping.anchorSerial);
    }
    EXPECT_EQ(serials, (std::vector<std::int64_t>{51, 51, 52}));
}

TEST(RenderAnchor, TheHumaniserReadsALoneNoteAtPhrasePositionZero) {
    // Velocity shaping reads a one-note group at 1.0; the humaniser reads it at 0.
    int differing = 0;
    for (std::int64_t seed = 1; seed <= 20; ++seed) {
        Render render;
        render.program = 78;
        render.humanize = true;
        render.humanFeel = EnsembleHumanFeel::loose;
        render.seed = seed;
        render.texture = TexturePlan({TextureEvent({.start = 0, .end = 8, .phrase = 3})}, 1,
                                     QStringLiteral("session"));
        render.notes = {note(2, 1, {62}, {.beatStrength = 0.5})};
        Frame frame(render);
        detail::NoteShaping shaping = frame.shaping(0);
        detail::noteAnchor(frame.frame, shaping);
        const double beatMs = render.tempo.millisecondsAt(4) - render.tempo.millisecondsAt(2);
        const auto expression = [&](double position) {
            // The arguments repeat the render's setup: phrase 3 from the span, program 78, and the
            // note's beat strength of 0.5. Only the phrase position is left open, so the same call
            // can be made for 0 and for 1.
            return EnsembleTimingHumanizer::expression(EnsembleHumanFeel::loose, 3, 78, u"lead",
                                                       seed, 0.5, position, beatMs, false, false);
        };
        EXPECT_EQ(shaping.expression, expression(0.0)) << seed;
        // For some seeds the position may make no difference. At least one seed has to tell 0 from
        // 1, or the equality above would not show which position was used.
        if (expression(0.0) != expression(1.0)) ++differing;
    }
    EXPECT_GT(differing, 0);
}

}  // namespace
}  // namespace reelvane::performance
