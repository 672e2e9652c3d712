#include "core/melody/fiddle_up_bow_plan.h"

#include "core/arrangement/texture_plan.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace reelvane::melody {
namespace {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;

// Entry 0 plays two repeats over quarters 0..16; quarters 16..20 have no span; entry 1 follows.
TexturePlan plan() {
    return TexturePlan({TextureEvent({.start = 0, .end = 8, .entryIndex = 0, .repeat = 1}),
                        TextureEvent({.start = 8, .end = 16, .entryIndex = 0, .repeat = 2}),
                        TextureEvent({.start = 20, .end = 28, .entryIndex = 1, .repeat = 1})},
                       1, "session");
}

struct Line {
    std::vector<RuntimeNote> runtime;
    std::vector<RenderedNote> rendered;

    // A fiddle note: its runtime note at the score start and its performed note a little
    // later, as the performance timing leaves it.
    Line& note(std::int64_t serial, double start, double duration = 0.5,
               RenderedNote::Fields performed = {}) {
        runtime.emplace_back(RuntimeNote::Fields{
            .start = start, .duration = duration, .pitches = {62}, .serial = serial});
        performed.start = start + 0.02;
        performed.duration = duration;
        performed.pitches = {62};
        performed.serial = serial;
        rendered.emplace_back(performed);
        return *this;
    }

    std::set<std::int64_t> upBows() const {
        return FiddleUpBowPlan::planUpBows(runtime, rendered, plan());
    }
};

TEST(FiddleUpBowPlanTest, BowsAlternateAndEveryRepeatStartsDown) {
    Line line;
    line.note(1, 0.0).note(2, 0.5).note(3, 1.0).note(4, 1.5).note(5, 2.0);
    // Repeat 2 starts down although the bow before it was going up.
    line.note(6, 8.0).note(7, 8.5);
    // Outside every span, then entry 1: each starts down again.
    line.note(8, 16.0).note(9, 16.5).note(10, 20.0).note(11, 20.5);
    EXPECT_EQ(line.upBows(), (std::set<std::int64_t>{2, 4, 7, 9, 11}));
}

TEST(FiddleUpBowPlanTest, ARestOfMoreThanHalfAQuarterStartsDown) {
    Line line;
    // 0.5 quarters after the end of serial 2 the bow keeps alternating; 0.51 resets it.
    line.note(1, 0.0).note(2, 0.5).note(3, 1.5).note(4, 2.0).note(5, 3.01).note(6, 3.51);
    EXPECT_EQ(line.upBows(), (std::set<std::int64_t>{2, 4, 6}));
}

TEST(FiddleUpBowPlanTest, SlurredAndConnectedNotesKeepTheBowBefore) {
    Line line;
    line.note(1, 0.0)
        .note(2, 0.5, 0.5, {.legato = true})
        .note(3, 1.0)
        .note(4, 1.5, 0.5, {.outputProgram = FiddleUpBowPlan::kConnectedBowProgram})
        .note(5, 2.0);
    EXPECT_EQ(line.upBows(), (std::set<std::int64_t>{3, 4}));
}

TEST(FiddleUpBowPlanTest, NotesOfOneOnsetShareTheirBow) {
    Line line;
    line.note(1, 0.0).note(2, 0.5).note(3, 0.5005).note(4, 1.0);
    EXPECT_EQ(line.upBows(), (std::set<std::int64_t>{2, 3}));
}

TEST(FiddleUpBowPlanTest, WalksByScoreStartThenSerialWhateverTheOrderGiven) {
    Line line;
    line.note(30, 1.0).note(10, 0.0).note(20, 0.5).note(25, 0.5);
    // Ties at 0.5 go by serial: 20 changes the bow, 25 shares the onset.
    EXPECT_EQ(line.upBows(), (std::set<std::int64_t>{20, 25}));
}

TEST(FiddleUpBowPlanTest, OrnamentAndCompanionNotesAreNotTheSerialsOwnNote) {
    Line line;
    line.note(1, 0.0);
    // A slurred grace note and a companion carry serial 2 ahead of its own note.
    line.rendered.emplace_back(RenderedNote::Fields{
        .start = 0.45, .duration = 0.05, .serial = 2, .autoOrnament = true, .legato = true});
    line.rendered.emplace_back(
        RenderedNote::Fields{.start = 0.5, .serial = 2, .companion = true, .legato = true});
    line.note(2, 0.5).note(3, 1.0);
    EXPECT_EQ(line.upBows(), (std::set<std::int64_t>{2}));
}

TEST(FiddleUpBowPlanTest, ASerialWithoutARuntimeNoteUsesItsPerformedNote) {
    Line line;
    line.note(1, 0.0).note(3, 1.0);
    line.rendered.emplace_back(RenderedNote::Fields{.start = 0.5, .duration = 0.5, .serial = 2});
    EXPECT_EQ(line.upBows(), (std::set<std::int64_t>{2}));
    EXPECT_TRUE(FiddleUpBowPlan::planUpBows({}, {}, plan()).empty());
}

}  // namespace
}  // namespace reelvane::melody
