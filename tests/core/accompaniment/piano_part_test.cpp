/*
 * Checks how makePiano turns a written piano part of bass notes and chords into runtime notes for
 * two hands, following meter, rhythm name, richness, repeat and texture plan. A Tune supplies the
 * bar grid and the written part; make() stores both in the fixture, fills the inputs from them and
 * returns the notes, from which leftHand() picks those without the right-hand flag. Tests that
 * need unusual inputs, such as a missing grid, fill them in by hand. Fixture settings like
 * silenced_ and avoidance_ have to be in place before make() is called.
 */
#include "core/accompaniment/piano_part.h"

#include "core/accompaniment/piano_guitar_avoidance.h"
#include "core/arrangement/texture_plan.h"
#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::InstrumentRole;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using nlohmann::ordered_json;
using set_builder::AccompanimentRichness;

ordered_json noteMap(const char* kind, double onset, std::vector<int> pitches,
                     double duration = 1.0) {
    return {{"o", onset}, {"d", duration}, {"p", pitches}, {"k", kind},
            {"b", 0.5},   {"a", 0},        {"v", 80},      {"ov", 80}};
}

// A tune of `bars` bars: a bass note and a chord on every pulse, alternating G and D.
struct Tune {
    double barLength = 4.0;
    int numerator = 4;
    int denominator = 4;
    int bars = 8;
    double pulse = 2.0;
    QString rhythm = QStringLiteral("reel");

    // Each bar's origin equals its start and numbers begin at 0, so this grid has no pickup and
    // bar i covers i * barLength to (i + 1) * barLength.
    ordered_json grid() const {
        ordered_json list = ordered_json::array();
        for (int i = 0; i < bars; ++i) {
            const double start = i * barLength;
            list.push_back(
                {{"start", start},
                 {"end", start + barLength},
                 {"origin", start},
                 {"number", i},
                 {"length", barLength},
                 {"meter", std::to_string(numerator) + "/" + std::to_string(denominator)}});
        }
        return list;
    }

    std::vector<ordered_json> piano() const {
        std::vector<ordered_json> notes;
        int i = 0;
        // The thousandth taken off the end keeps a sum that rounds to just under the last barline
        // from adding a pulse there. Eight bars of 4.0 at a pulse of 2.0 give 16 steps and so 32
        // notes.
        for (double at = 0.0; at < bars * barLength - 0.001; at += pulse, ++i) {
            const bool g = i % 2 == 0;
            notes.push_back(noteMap("n", at, {g ? 43 : 38}));
            notes.push_back(
                noteMap("c", at, g ? std::vector<int>{55, 59, 62} : std::vector<int>{54, 57, 62}));
        }
        return notes;
    }
};

class PianoPartTest : public ::testing::Test {
protected:
    std::vector<RuntimeNote> make(const Tune& tune, AccompanimentRichness richness, int repeat = 1,
                                  std::int64_t seed = 7) {
        grid_ = tune.grid();
        part_ = tune.piano();
        PianoPartInputs inputs;
        inputs.barGrid = &grid_;
        inputs.barLength = tune.barLength;
        inputs.end = tune.bars * tune.barLength;
        inputs.numerator = tune.numerator;
        inputs.denominator = tune.denominator;
        inputs.rhythm = tune.rhythm;
        inputs.richness = richness;
        inputs.repeat = repeat;
        inputs.seed = seed;
        inputs.serialStart = 100;
        inputs.pianoPart = part_;
        inputs.melody = melody_;
        inputs.texturePlan = &plan_;
        inputs.rightHandSilenced = silenced_;
        inputs.avoidance = avoidance_;
        inputs_ = inputs;
        return makePiano(inputs);
    }

    static std::vector<RuntimeNote> leftHand(const std::vector<RuntimeNote>& notes) {
        std::vector<RuntimeNote> left;
        for (const RuntimeNote& note : notes) {
            if (!note.pianoRightHand()) left.push_back(note);
        }
        return left;
    }

    // Serials must follow list position, so the numbering has to match the sorted order; equal
    // starts are allowed, as when both hands strike together.
    static void expectGaplessSorted(const std::vector<RuntimeNote>& notes, std::int64_t from) {
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].serial(), from + static_cast<std::int64_t>(i));
            if (i > 0) {
                EXPECT_LE(notes[i - 1].start(), notes[i].start());
            }
        }
    }

    ordered_json grid_;
    std::vector<ordered_json> part_;
    std::vector<ordered_json> melody_;
    TexturePlan plan_{{}, 7, QStringLiteral("session")};
    bool silenced_ = false;
    const PianoGuitarAvoidance* avoidance_ = nullptr;
    PianoPartInputs inputs_;
};

// Chords alone do not start anything: without a note of kind "n" the result is empty, not an
// error.
TEST_F(PianoPartTest, NoBassNotesNoNotes) {
    grid_ = Tune().grid();
    part_ = {noteMap("c", 0.0, {55, 59, 62})};
    PianoPartInputs inputs;
    inputs.barGrid = &grid_;
    inputs.end = 32.0;
    inputs.rhythm = QStringLiteral("reel");
    inputs.pianoPart = part_;
    inputs.texturePlan = &plan_;
    EXPECT_TRUE(makePiano(inputs).empty());
}

TEST_F(PianoPartTest, ReelLeftHandOnBeatsOneAndThreeAndSerialsGapless) {
    const auto notes = make(Tune(), AccompanimentRichness::session);
    expectGaplessSorted(notes, 100);
    const auto left = leftHand(notes);
    int downbeats = 0;
    for (const RuntimeNote& note : left) {
        // Exact comparison works because starts such as 6.0 are whole multiples of 2.0, which a
        // double holds without rounding: fmod(6.0, 4.0) is 2.0.
        const double inBar = std::fmod(note.start(), 4.0);
        EXPECT_TRUE(inBar == 0.0 || inBar == 2.0) << note;
        EXPECT_EQ(note.pitches().size(), 2u);
        EXPECT_EQ(note.kind(), QStringLiteral("n"));
        if (inBar == 0.0) ++downbeats;
    }
    // Beat one sounds in all eight bars; beat three is allowed but not required, so the total is
    // left open.
    EXPECT_EQ(downbeats, 8);
}

TEST_F(PianoPartTest, JigLeftHandOnBothDottedBeats) {
    Tune jig;
    jig.barLength = 3.0;
    jig.numerator = 6;
    jig.denominator = 8;
    jig.pulse = 1.5;
    jig.rhythm = QStringLiteral("jig");
    const auto left = leftHand(make(jig, AccompanimentRichness::session));
    ASSERT_EQ(left.size(), 16u);
    for (std::size_t i = 0; i < left.size(); ++i) EXPECT_DOUBLE_EQ(left[i].start(), 1.5 * i);
}

TEST_F(PianoPartTest, WaltzFiguresPlayFourEighths) {
    Tune waltz;
    waltz.barLength = 3.0;
    waltz.numerator = 3;
    waltz.denominator = 4;
    waltz.pulse = 3.0;
    waltz.rhythm = QStringLiteral("waltz");
    const auto notes = make(waltz, AccompanimentRichness::rich, 2);
    std::map<int, std::vector<double>> figures;  // bar -> figure note starts
    for (const RuntimeNote& note : notes) {
        // A right-hand note without an output program belongs to a figure. Companions carry a
        // program and are left out, since they would upset the count of four.
        if (note.pianoRightHand() && !note.outputProgram()) {
            figures[static_cast<int>(note.start() / 3.0)].push_back(note.start());
        }
    }
    ASSERT_FALSE(figures.empty());
    for (const auto& [bar, starts] : figures) {
        ASSERT_EQ(starts.size(), 4u) << bar;
        // Bar 2, for example, has to hold 6.0, 6.5, 7.0 and 7.5: the figure covers two of the
        // three beats.
        for (std::size_t m = 0; m < 4; ++m) EXPECT_DOUBLE_EQ(starts[m], 3.0 * bar + 0.5 * m);
    }
}

TEST_F(PianoPartTest, SecondHalfLeftHandIsStructural) {
    const auto left = leftHand(make(Tune(), AccompanimentRichness::session, 1, 3));
    int inBarK = 0;
    for (const RuntimeNote& note : left) {
        // With eight bars the middle falls on bar 4, from 16 to 20. There every left-hand note is
        // structural, so one at 18 is, while one at 22, on beat three of bar 5, is not.
        const bool barK = note.start() >= 16.0 && note.start() < 20.0;
        if (barK) ++inBarK;
        const bool structural = barK || std::fmod(note.start(), 4.0) == 0.0;
        EXPECT_EQ(note.structuralAttack(), structural) << note;
    }
    EXPECT_GE(inBarK, 1);
}

TEST_F(PianoPartTest, CompanionsFollowRichness) {
    for (const RuntimeNote& note : make(Tune(), AccompanimentRichness::conservative, 2)) {
        EXPECT_FALSE(note.outputProgram().has_value());
    }
    const auto rich = make(Tune(), AccompanimentRichness::rich, 2);
    std::map<double, int> perStart;
    for (const RuntimeNote& note : rich) {
        if (note.outputProgram() != 100) continue;
        EXPECT_DOUBLE_EQ(note.velocityScale(), 0.75);
        EXPECT_TRUE(note.pianoChordSustainEnd().has_value());
        ++perStart[note.start()];
    }
    ASSERT_FALSE(perStart.empty());
    for (const auto& [start, count] : perStart) EXPECT_LE(count, 2) << start;
}

// Rich accompaniment brings companions in the test above, so using it here shows that the silenced
// flag overrides richness.
TEST_F(PianoPartTest, LeadingPianoWritesOnlyTheLeftHand) {
    silenced_ = true;
    melody_ = {noteMap("n", 0.0, {74}, 2.0)};
    const auto notes = make(Tune(), AccompanimentRichness::rich, 2);
    ASSERT_FALSE(notes.empty());
    for (const RuntimeNote& note : notes) EXPECT_FALSE(note.pianoRightHand());
}

TEST_F(PianoPartTest, SecondaryRoleAndRestDensityThinTheHands) {
    std::vector<TextureEvent> events;
    // In bars 0 to 3 program 0 is secondary with density 0, in bars 4 to 7 primary with density 1,
    // while 24 stays primary throughout. Bar 4 starts at 16.0, so no piano note may come earlier,
    // not even a downbeat.
    for (int bar = 0; bar < 8; ++bar) {
        TextureEvent::Fields fields;
        fields.start = bar * 4.0;
        fields.end = fields.start + 4.0;
        fields.origin = fields.start;
        fields.barIndex = bar;
        fields.roles = {{0, bar < 4 ? InstrumentRole::secondary : InstrumentRole::primary},
                        {24, InstrumentRole::primary}};
        fields.densities = {{0, bar < 4 ? 0.0 : 1.0}, {24, 1.0}};
        events.emplace_back(fields);
    }
    plan_ = TexturePlan(events, 7, QStringLiteral("session"));
    const auto notes = make(Tune(), AccompanimentRichness::rich, 2);
    ASSERT_FALSE(notes.empty());
    for (const RuntimeNote& note : notes) EXPECT_GE(note.start(), 16.0) << note;
}

TEST_F(PianoPartTest, BarLengthThatCannotLayBarsIsRefused) {
    part_ = Tune().piano();
    // Without a grid the bars are laid by stepping barLength: zero or less never advances, and
    // infinity or NaN gives no usable barline. NaN also fails all ordered comparisons, so a check
    // for length <= 0 alone would let it through.
    for (double length : {0.0, -4.0, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()}) {
        PianoPartInputs inputs;
        inputs.barLength = length;
        inputs.end = 32.0;
        inputs.rhythm = QStringLiteral("reel");
        inputs.pianoPart = part_;
        inputs.texturePlan = &plan_;
        EXPECT_THROW(makePiano(inputs), FormatException) << length;
    }
}

TEST_F(PianoPartTest, WithoutAGridBarsAreLaidFromTheOrigin) {
    part_ = Tune().piano();
    PianoPartInputs inputs;
    inputs.end = 32.0;
    // The part is written at 0, 2, 4 and on, so a first start of 1.0 comes from the bar layout and
    // not from a written note.
    inputs.barOrigin = 1.0;
    inputs.rhythm = QStringLiteral("reel");
    inputs.pianoPart = part_;
    inputs.texturePlan = &plan_;
    const auto left = leftHand(makePiano(inputs));
    ASSERT_FALSE(left.empty());
    // Bars laid at -3, 1, 5, ...: the bar before the origin is numbered -1 and skipped.
    EXPECT_DOUBLE_EQ(left.front().start(), 1.0);
}

TEST_F(PianoPartTest, GuitarAvoidanceRebuildsTheLeftHand) {
    // avoidance_ only points at this local, which stays alive until make() has returned.
    const PianoGuitarAvoidance avoidance({HarmonyFrame(0.0, 32.0, 7, {7, 11, 2})}, {0.0});
    avoidance_ = &avoidance;
    const auto notes = make(Tune(), AccompanimentRichness::session, 1);
    expectGaplessSorted(notes, 100);
    const auto left = leftHand(notes);
    // One attack per bar is left, at 0, 4, 8 up to 28, where the plain reel may also play beat
    // three. The notes are still numbered from 100 with no holes.
    ASSERT_EQ(left.size(), 8u);
    for (std::size_t i = 0; i < left.size(); ++i) EXPECT_DOUBLE_EQ(left[i].start(), 4.0 * i);
}

}  // namespace
}  // namespace reelvane::accompaniment
