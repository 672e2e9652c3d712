/*
 * Checks which notes are chosen for ornaments, and which accordion notes must stay plain. The
 * planner takes the notes, their phrase positions, a level, a program, a seed and a texture plan,
 * and returns note indices. Its choice depends on the seed, so rules are tried over many seeds:
 * some must hold for each one, others are judged on what all the seeds gave together. Without
 * texture spans the notes are grouped in blocks of 16 quarters, which several tests rely on.
 */
#include "core/performance/ornament_planning.h"

#include "core/arrangement/texture_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::performance {
namespace {

using arrangement::AccentGrid;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using set_builder::OrnamentIntensity;

constexpr double third = 1.0 / 3.0;

// The serial follows from the start, so notes at different starts get different serials as long as
// the starts are at least a thousandth of a quarter apart: start 1.5 gives 1507.
RuntimeNote note(double start, double duration, int pitch, const char* rhythm = "reel",
                 double beatStrength = 0.5) {
    return RuntimeNote({.start = start,
                        .duration = duration,
                        .pitches = {pitch},
                        .kind = QStringLiteral("n"),
                        .beatStrength = beatStrength,
                        .serial = static_cast<std::int64_t>(start * 1000) + 7,
                        .rhythm = QString::fromLatin1(rhythm)});
}

// The plan is static because callers keep a reference to it, also as a default argument.
const TexturePlan& noSpans() {
    static const TexturePlan plan({}, 1, QStringLiteral("session"));
    return plan;
}

// The phrase positions of notes that all lie in one group.
std::vector<PhrasePosition> oneGroup(std::size_t count) {
    std::vector<PhrasePosition> positions;
    for (std::size_t i = 0; i < count; ++i) {
        // The size of the group comes first, then the index in it, so index 0 and count - 1 are
        // the phrase edges.
        positions.push_back({static_cast<int>(count), static_cast<int>(i)});
    }
    return positions;
}

// Quarter notes of rising pitch from quarter 0.
std::vector<RuntimeNote> quarters(int count, const char* rhythm = "jig") {
    std::vector<RuntimeNote> notes;
    // The pitch starts again at 60 after 12 notes, so neighbours never share a pitch and the rule
    // on repeated pitches can't interfere.
    for (int i = 0; i < count; ++i) notes.push_back(note(i, 1.0, 60 + i % 12, rhythm));
    return notes;
}

// Treats the whole list as one phrase, however long it is. Tests that need other phrase edges call
// planOrnamentIndices themselves.
std::set<int> plan(const std::vector<RuntimeNote>& notes, OrnamentIntensity intensity, int program,
                   std::int64_t seed, const TexturePlan& texture = noSpans()) {
    return planOrnamentIndices(notes, intensity, oneGroup(notes.size()), program, seed, texture);
}

TEST(OrnamentPlanning, SourceOnlyAndUnornamentedProgramsPlanNothing) {
    const std::vector<RuntimeNote> notes = quarters(12);
    EXPECT_TRUE(plan(notes, OrnamentIntensity::sourceOnly, 78, 5).empty());
    EXPECT_TRUE(plan(notes, OrnamentIntensity::rich, 24, 5).empty());
    EXPECT_TRUE(plan(notes, OrnamentIntensity::rich, 0, 5).empty());
    // The same notes do get ornaments here, so the empty results above come from the level and the
    // program, not from the notes.
    EXPECT_FALSE(plan(notes, OrnamentIntensity::rich, 78, 5).empty());
}

TEST(OrnamentPlanning, ThreeEligibleNotesTakeOneTheBestScored) {
    // The strong long note outscores two eighths whatever the seeded jitter.
    const std::vector<RuntimeNote> notes = {note(0, 0.5, 60), note(1, 1.0, 62, "jig", 1.0),
                                            note(2, 0.5, 64)};
    for (std::int64_t seed = 0; seed < 40; ++seed) {
        EXPECT_EQ(plan(notes, OrnamentIntensity::rich, 78, seed), (std::set<int>{1})) << seed;
    }
}

TEST(OrnamentPlanning, LightFirstPassWithoutRoleTakesOneOrTwo) {
    const std::vector<RuntimeNote> notes = quarters(12);
    // Collects the sizes over all seeds. The comparison below then proves both that one and two
    // occur and that nothing else does, zero included.
    std::set<std::size_t> sizes;
    for (std::int64_t seed = 0; seed < 60; ++seed) {
        sizes.insert(plan(notes, OrnamentIntensity::light, 78, seed).size());
    }
    EXPECT_EQ(sizes, (std::set<std::size_t>{1, 2}));
}

TEST(OrnamentPlanning, ChosenNotesKeepHalfAQuarterApartAcrossGroups) {
    // Without spans the notes fall into the fallback groups 0 and 1 of 16 quarters each.
    const std::vector<RuntimeNote> notes = {note(15.75, 0.5, 60), note(16.0, 0.5, 62)};
    const std::vector<PhrasePosition> positions = {{1, 0}, {1, 0}};
    for (std::int64_t seed = 0; seed < 30; ++seed) {
        EXPECT_EQ(
            planOrnamentIndices(notes, OrnamentIntensity::rich, positions, 73, seed, noSpans()),
            (std::set<int>{0}))
            << seed;
    }
}

TEST(OrnamentPlanning, AFiddleReelChoosesOnlyLongNotes) {
    // Eighths, a triplet and quarters of distinct pitches over several passes' groups.
    std::vector<RuntimeNote> notes;
    // 16 bars of 4 quarters span 64 quarters, which is four fallback blocks. In each bar the
    // triplet fills the second quarter in thirds.
    for (int bar = 0; bar < 16; ++bar) {
        const double origin = bar * 4.0;
        notes.push_back(note(origin, 0.5, 60));
        notes.push_back(note(origin + 0.5, 0.5, 62));
        notes.push_back(note(origin + 1.0, third, 64));
        notes.push_back(note(origin + 1.0 + third, third, 65));
        notes.push_back(note(origin + 1.0 + 2 * third, third, 67));
        notes.push_back(note(origin + 2.0, 1.0, 69));
        notes.push_back(note(origin + 3.0, 1.0, 71));
    }
    std::size_t chosen = 0;
    for (std::int64_t seed = 0; seed < 20; ++seed) {
        const std::set<int> picked = plan(notes, OrnamentIntensity::rich, 110, seed);
        // The limit lies a little under the quarter's 1.0, while the eighths at 0.5 and the
        // triplet notes at 0.33 are far below it.
        for (int i : picked) EXPECT_GE(notes[i].duration(), 0.95) << i;
        chosen += picked.size();
    }
    // Without this the loop above would also pass if nothing was ever chosen.
    EXPECT_GT(chosen, 0u);
}

TEST(OrnamentPlanning, AFiddleReelKeepsRepeatedPitchesPlainExceptAtPhraseEdges) {
    // Two long notes of one pitch: as the group's first and last notes both are edges.
    const std::vector<RuntimeNote> notes = {note(0, 1.0, 62), note(1, 1.0, 62)};
    // Gathers the picks of all seeds, as a single seed may choose neither note.
    std::set<int> everPicked;
    for (std::int64_t seed = 0; seed < 200; ++seed) {
        for (int i : plan(notes, OrnamentIntensity::rich, 110, seed)) everPicked.insert(i);
    }
    EXPECT_FALSE(everPicked.empty());
    // Inside a longer phrase neither is an edge, and neither is eligible.
    const std::vector<PhrasePosition> middle = {{4, 1}, {4, 2}};
    for (std::int64_t seed = 0; seed < 200; ++seed) {
        EXPECT_TRUE(
            planOrnamentIndices(notes, OrnamentIntensity::rich, middle, 110, seed, noSpans())
                .empty());
    }
}

TEST(OrnamentPlanning, NeverMoreThanTheCap) {
    // 3200 quarters make 200 fallback blocks, enough for the plan to reach the cap exactly instead
    // of merely staying under it.
    const std::vector<RuntimeNote> notes = quarters(3200, "reel");
    EXPECT_EQ(plan(notes, OrnamentIntensity::rich, 78, 3).size(),
              static_cast<std::size_t>(maxPlannedOrnaments));
}

TEST(OrnamentPlanning, GroupKeysFollowTheSpanOrTheFallbackBlock) {
    const TextureEvent span({.start = 0, .end = 4, .entryIndex = 2, .repeat = 3, .phrase = 1});
    EXPECT_EQ(phraseGroupKey(&span, 1.0), QStringLiteral("2:3:1"));
    EXPECT_EQ(phraseGroupKey(nullptr, 33.5), QStringLiteral("fallback:2"));
    // The block is start / 16 rounded down: 33.5 gives 2, and -0.5 gives -1. Cutting off the
    // fraction would put notes just before zero into block 0.
    EXPECT_EQ(phraseGroupKey(nullptr, -0.5), QStringLiteral("fallback:-1"));
}

TEST(UnadornedAccordionLead, RunsOfThreeRepeatsStayPlain) {
    // The repeated notes have the indices 1 to count, between a lower and a higher neighbour, and
    // each starts where the one before ends.
    const auto repeats = [](int count) {
        std::vector<RuntimeNote> notes = {note(0, 0.5, 60, "reel")};
        for (int i = 0; i < count; ++i) notes.push_back(note(0.5 + i * 0.5, 0.5, 67, "reel"));
        notes.push_back(note(0.5 + count * 0.5, 0.5, 69, "reel"));
        return notes;
    };
    EXPECT_EQ(unadornedAccordionLeadNotes(repeats(2), noSpans()), (std::set<int>{}));
    EXPECT_EQ(unadornedAccordionLeadNotes(repeats(3), noSpans()), (std::set<int>{1, 2, 3}));
    EXPECT_EQ(unadornedAccordionLeadNotes(repeats(4), noSpans()), (std::set<int>{1, 2, 3, 4}));
    // A gap breaks the run.
    std::vector<RuntimeNote> gapped = repeats(3);
    // The note before ends at 1.5 and this one starts at 1.6, which leaves a run of only two.
    gapped[3] = note(1.6, 0.4, 67, "reel");
    EXPECT_EQ(unadornedAccordionLeadNotes(gapped, noSpans()), (std::set<int>{}));
    // So does a new pass.
    const TexturePlan passes({TextureEvent({.start = 0, .end = 1, .repeat = 1}),
                              TextureEvent({.start = 1, .end = 4, .repeat = 2})},
                             1, QStringLiteral("session"));
    EXPECT_EQ(unadornedAccordionLeadNotes(repeats(3), passes), (std::set<int>{}));
}

TEST(UnadornedAccordionLead, ADottedQuarterOnTheJigGridStaysPlainOnlyInAJig) {
    const TexturePlan bars(
        {TextureEvent({.start = 0, .end = 6, .origin = 0, .accentGrid = AccentGrid{3.0, 1.5}})}, 1,
        QStringLiteral("session"));
    // Two notes of one pitch are too few for the rule on runs, so only the grid rule can keep the
    // first one plain.
    const auto pair = [](const char* rhythm, double start) {
        return std::vector<RuntimeNote>{note(start, 1.5, 67, rhythm),
                                        note(start + 1.5, 0.5, 67, rhythm)};
    };
    // Start 1.5 lies on the 1.5 grid and 0.5 does not. The capital letter makes no difference, but
    // the whole name counts: a slip jig is not a jig.
    EXPECT_EQ(unadornedAccordionLeadNotes(pair("Jig", 1.5), bars), (std::set<int>{0}));
    EXPECT_EQ(unadornedAccordionLeadNotes(pair("jig", 0.5), bars), (std::set<int>{}));
    EXPECT_EQ(unadornedAccordionLeadNotes(pair("slip jig", 1.5), bars), (std::set<int>{}));
}

}  // namespace
}  // namespace reelvane::performance
