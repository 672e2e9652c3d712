/*
 * Pins how far applyWhistleTransitionOverlap stretches a note into its successor, and when it must
 * leave the length alone. Each table row supplies two performed notes, the written notes that tell
 * whether the two are joined, and the length expected for the first; the parameterised test then
 * checks that nothing else has changed. Performed and written notes are separate lists tied by
 * serial, so a row can vary one while the other stays fixed. Two plain tests add short lists and
 * unsorted input.
 */
#include "core/melody/whistle_transition_overlap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace reelvane::melody {
namespace {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;

RenderedNote::Fields played(std::int64_t serial, double start, double duration, int pitch) {
    return {
        .start = start, .duration = duration, .pitches = {pitch}, .velocity = 80, .serial = serial};
}

// The pitch is 74 for every written note, so the repeatedPitch row can differ from the plain row
// through the performed pitch alone.
RuntimeNote written(std::int64_t serial, double start, double duration) {
    return RuntimeNote({.start = start, .duration = duration, .pitches = {74}, .serial = serial});
}

struct OverlapCase {
    const char* name;
    RenderedNote::Fields first;
    RenderedNote::Fields second;
    std::vector<RuntimeNote> runtime;
    // The whole length of the first note after the call, in quarters, not the amount added.
    double expectedDuration;
};

class WhistleOverlapTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(WhistleOverlapTest, LengthensTheFirstNoteByTheRightFraction) {
    const OverlapCase& c = GetParam();
    const std::vector<RenderedNote> result =
        applyWhistleTransitionOverlap({RenderedNote(c.first), RenderedNote(c.second)}, c.runtime);
    ASSERT_EQ(result.size(), 2U);
    EXPECT_NEAR(result[0].duration(), c.expectedDuration, 1e-12);
    EXPECT_EQ(result[1], RenderedNote(c.second));
    // Only the duration changes.
    RenderedNote::Fields rest = result[0].fields();
    // Putting the old duration back lets one comparison cover all remaining fields, including any
    // that the rows don't set.
    rest.duration = c.first.duration;
    EXPECT_EQ(rest, c.first);
}

RenderedNote::Fields ornament(RenderedNote::Fields fields) {
    fields.autoOrnament = true;
    return fields;
}

// Marking the second note alone is enough to bring the overlap down from 5 % to 2 % in the
// fastVoice row.
RenderedNote::Fields fast(RenderedNote::Fields fields) {
    fields.outputProgram = 278;
    return fields;
}

RenderedNote::Fields phraseEnd(RenderedNote::Fields fields) {
    fields.phraseEnd = true;
    return fields;
}

// Serial 1 ends at 1, exactly where serial 2 starts, so no written rest parts them.
const std::vector<RuntimeNote> kJoined{written(1, 0, 1), written(2, 1, 1)};

INSTANTIATE_TEST_SUITE_P(
    Neighbours, WhistleOverlapTest,
    ::testing::Values(
        OverlapCase{"plain", played(1, 0, 1, 74), played(2, 1, 1, 76), kJoined, 1.05},
        OverlapCase{"repeatedPitch", played(1, 0, 1, 74), played(2, 1, 1, 74), kJoined, 1.04},
        OverlapCase{"ornamentAfter", played(1, 0, 1, 74), ornament(played(2, 1, 0.1, 76)), kJoined,
                    1.02},
        OverlapCase{"ornamentItself", ornament(played(1, 0, 1, 74)), played(2, 1, 1, 76), kJoined,
                    1.02},
        OverlapCase{"fastVoice", played(1, 0, 1, 74), fast(played(2, 1, 1, 76)), kJoined, 1.02},
        OverlapCase{"alreadyOverlapping", played(1, 0, 1.05, 74), played(2, 1, 1, 76), kJoined,
                    1.09},
        OverlapCase{"overlapsMoreThanItWould", played(1, 0, 1.2, 74), played(2, 1, 1, 76), kJoined,
                    1.2},
        // Half a quarter apart: the base is the distance, not the length.
        OverlapCase{"baseIsTheDistance",
                    played(1, 0, 0.5, 74),
                    played(2, 0.5, 1, 76),
                    {written(1, 0, 0.5), written(2, 0.5, 1)},
                    0.525},
        OverlapCase{"phraseFinal", phraseEnd(played(1, 0, 1, 74)), played(2, 1, 1, 76), kJoined,
                    1.0},
        OverlapCase{"beforeAWrittenRest",
                    played(1, 0, 1, 74),
                    played(2, 1.5, 1, 76),
                    {written(1, 0, 1), written(2, 1.5, 1)},
                    1.0},
        // The runs follow the written notes, whatever the performed timing.
        OverlapCase{"restWithinTolerance",
                    played(1, 0, 1, 74),
                    played(2, 1, 1, 76),
                    {written(1, 0, 1), written(2, 1.0005, 1)},
                    1.05},
        OverlapCase{"serialWithoutARun", played(1, 0, 1, 74), played(9, 1, 1, 76), kJoined, 1.05},
        OverlapCase{"startingTogether",
                    played(1, 0, 1, 74),
                    played(2, 0, 1, 76),
                    {written(1, 0, 1), written(2, 0, 1)},
                    1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameterised suite registers as Neighbours/WhistleOverlapTest, so plain tests can share the
// name without mixing two fixtures in one suite.
TEST(WhistleOverlapTest, FewerThanTwoNotesComeBackAsGiven) {
    const std::vector<RenderedNote> one{RenderedNote(played(1, 0, 1, 74))};
    EXPECT_EQ(applyWhistleTransitionOverlap(one, kJoined), one);
    EXPECT_TRUE(applyWhistleTransitionOverlap({}, kJoined).empty());
}

// Serials 1 and 2 both start at 1 and the input lists 2 first, so a stable sort by start alone
// would leave them the wrong way round; a second key has to settle the tie. The last note has no
// successor and must come back equal to the one given.
TEST(WhistleOverlapTest, ReturnsTheNotesSortedAndKeepsTheLastOne) {
    const std::vector<RenderedNote> notes{RenderedNote(played(3, 2, 1, 79)),
                                          RenderedNote(played(2, 1, 1, 76)),
                                          RenderedNote(played(1, 1, 0.5, 74))};
    const std::vector<RenderedNote> result = applyWhistleTransitionOverlap(
        notes, {written(1, 1, 0.5), written(2, 1, 1), written(3, 2, 1)});
    ASSERT_EQ(result.size(), 3U);
    EXPECT_EQ(result[0].serial(), 1);
    EXPECT_EQ(result[0].duration(), 0.5);  // serial 2 starts with it
    EXPECT_EQ(result[1].serial(), 2);
    EXPECT_NEAR(result[1].duration(), 1.05, 1e-12);
    EXPECT_EQ(result[2], notes[0]);
}

}  // namespace
}  // namespace reelvane::melody
