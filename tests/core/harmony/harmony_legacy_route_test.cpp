/*
 * Feeds hand-made slots, fit scores and chords to optimize and checks the candidate indexes it
 * returns, one per slot. A fit matrix has a row for each slot and a column for each candidate, so
 * a test steers the route through the scores and the boundary weights. The plain tests cover
 * missing input, ties and root movement. The parameterized ones bracket the price of a chord
 * change between a gain just below break-even and one just above it.
 */
#include "core/foundation/errors.h"
#include "core/harmony/harmony_engine_detail.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace reelvane::harmony::detail {
namespace {

// Builds a major triad by adding 4 and 7 semitones modulo 12, so chord(7) holds {7, 11, 2}. The
// root itself is not reduced and has to be passed as 0 to 11.
Candidate chord(int root) {
    Candidate candidate;
    candidate.root = root;
    candidate.quality = QStringLiteral("major");
    candidate.pitchClasses = {root, (root + 4) % 12, (root + 7) % 12};
    return candidate;
}

// Lays the slots end to end, one quarter long each, so slot i runs from i to i + 1. The number of
// weights sets the number of slots and has to match the rows of the fit matrix.
std::vector<Slot> slotsWithWeights(const std::vector<double>& weights) {
    std::vector<Slot> result;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        Slot slot;
        slot.start = static_cast<double>(i);
        slot.end = slot.start + 1.0;
        slot.boundaryWeight = weights[i];
        result.push_back(slot);
    }
    return result;
}

TEST(HarmonyLegacyRouteTest, EmptyInputHasNoCandidates) {
    const std::vector<Candidate> none;
    const std::vector<Candidate> one{chord(0)};
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message and rethrows, so that EXPECT_THROW can still
                // check the type; without the rethrow the outer assertion would fail.
                optimize(slotsWithWeights({1.0}), {{}}, none, HarmonyProfile::normal, false);
            } catch (const StateError& error) {
                EXPECT_STREQ(error.what(), "No harmony candidates");
                throw;
            }
        },
        StateError);
    EXPECT_THROW(optimize({}, {}, one, HarmonyProfile::normal, false), StateError);
}

TEST(HarmonyLegacyRouteTest, ASingleSlotTakesItsBestFitAndTiesGoToTheLowestIndex) {
    const std::vector<Candidate> list{chord(0), chord(5), chord(7)};
    EXPECT_EQ(optimize(slotsWithWeights({1.3}), {{1.0, 3.0, 2.0}}, list, HarmonyProfile::normal, false),
              std::vector<int>{1});
    // Indexes 1 and 2 tie at 3.0, so the earlier one has to win even though index 0 fits worse.
    EXPECT_EQ(optimize(slotsWithWeights({1.3}), {{2.0, 3.0, 3.0}}, list, HarmonyProfile::normal, false),
              std::vector<int>{1});
    EXPECT_EQ(optimize(slotsWithWeights({1.3}), {{1.0, 1.0, 1.0}}, list, HarmonyProfile::normal, false),
              std::vector<int>{0});
}

TEST(HarmonyLegacyRouteTest, EqualFitsKeepOneChord) {
    const std::vector<Candidate> list{chord(0), chord(7), chord(5)};
    const FitMatrix fits(2, std::vector<double>{1.0, 1.0, 1.0});
    // G and F lie a fifth and a fourth from C, the moves that earn a bonus, yet with equal fits
    // holding still wins. Holding any of the three would score alike, so the lowest index decides.
    EXPECT_EQ(optimize(slotsWithWeights({1.3, 1.3}), fits, list, HarmonyProfile::rich, false),
              (std::vector<int>{0, 0}));
}

TEST(HarmonyLegacyRouteTest, TiedRoutesGoToTheLowestIndexes) {
    // Three chords on one root with equal fits: holding any of them scores the same.
    const std::vector<Candidate> list{chord(0), chord(0), chord(0)};
    const FitMatrix fits{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    EXPECT_EQ(optimize(slotsWithWeights({1.0, 1.0, 1.0}), fits, list, HarmonyProfile::normal, false),
              (std::vector<int>{0, 0, 0}));
}

// A change to a chord a fourth up (transition bonus 0.45) at slot 1, held for `held` slots,
// against holding the first chord all along (0.6 per slot). Each held slot gains `gain` in fit,
// so the route changes exactly when held × gain exceeds the change penalty + 0.15.
struct PenaltyCase {
    // Becomes part of the GoogleTest test name, so it must be unique and made of letters, digits
    // and underscores.
    std::string name;
    HarmonyProfile profile;
    double boundaryWeight;
    bool air;
    int held;
    double penalty;
};

// GoogleTest finds this through the argument's namespace and prints the case name on failure
// instead of raw bytes, so it has to stay beside the type.
void PrintTo(const PenaltyCase& c, std::ostream* out) { *out << c.name; }

class HarmonyChangePenaltyTest : public ::testing::TestWithParam<PenaltyCase> {
protected:
    // The fit of -50 keeps the second chord out of slot 0, which forces the change to come at slot
    // 1 or later. The weight under test applies to all slots after the first, while slot 0 keeps
    // 1.3.
    std::vector<int> route(double gain) const {
        const auto& c = GetParam();
        const std::vector<Candidate> list{chord(0), chord(5)};
        std::vector<double> weights(c.held + 1, c.boundaryWeight);
        weights[0] = 1.3;
        FitMatrix fits{{0.0, -50.0}};
        for (int i = 0; i < c.held; ++i) fits.push_back({0.0, gain});
        return optimize(slotsWithWeights(weights), fits, list, c.profile, c.air);
    }
};

TEST_P(HarmonyChangePenaltyTest, ChargesTheChangeByWhereItLies) {
    const auto& c = GetParam();
    // For normal_barline this is (0.75 + 0.15) / 2 = 0.45. A gain of 0.445 has to hold the first
    // chord and 0.455 has to change, which pins the penalty from both sides.
    const double breakEven = (c.penalty + 0.15) / c.held;
    std::vector<int> held(c.held + 1, 0);
    std::vector<int> changed(c.held + 1, 1);
    changed[0] = 0;
    EXPECT_EQ(route(breakEven - 0.005), held);
    EXPECT_EQ(route(breakEven + 0.005), changed);
}

// Spreading the gain over several held slots keeps it below 1.8 per slot, so the relief for a much
// better fit stays out of these figures. With one slot, the conservative 4.32 would need a gain of
// 4.47. Where a case has an air twin, the air penalty is double: 0.75 becomes 1.5 and 4.32 becomes
// 8.64.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, HarmonyChangePenaltyTest,
    ::testing::Values(PenaltyCase{"normal_phrase_start", HarmonyProfile::normal, 1.3, false, 1, 0.15},
                      PenaltyCase{"normal_barline", HarmonyProfile::normal, 1.0, false, 2, 0.75},
                      PenaltyCase{"normal_inside_bar", HarmonyProfile::normal, 0.8, false, 2, 1.35},
                      PenaltyCase{"legacy_inside_bar", HarmonyProfile::legacy, 0.8, false, 2, 1.35},
                      PenaltyCase{"normal_air_phrase_start", HarmonyProfile::normal, 1.3, true, 1, 0.3},
                      PenaltyCase{"normal_air_barline", HarmonyProfile::normal, 1.0, true, 2, 1.5},
                      PenaltyCase{"normal_air_inside_bar", HarmonyProfile::normal, 0.8, true, 3, 2.7},
                      PenaltyCase{"conservative_barline", HarmonyProfile::conservative, 1.0, false, 1, 1.2},
                      PenaltyCase{"conservative_inside_bar", HarmonyProfile::conservative, 0.8, false, 5, 4.32},
                      PenaltyCase{"conservative_air_inside_bar", HarmonyProfile::conservative, 0.8, true, 5, 8.64},
                      PenaltyCase{"rich_inside_bar", HarmonyProfile::rich, 0.8, false, 4, 0.9}),
    [](const auto& info) { return info.param.name; });

TEST(HarmonyLegacyRouteTest, AMuchBetterFitPaysLessForTheChange) {
    // Conservative inside a bar would charge 4.32; a gain of 3.0 over the held chord charges
    // only 3.0 - 1.8, so the change pays off even for one slot.
    const std::vector<Candidate> list{chord(0), chord(0)};
    const FitMatrix better{{0.0, -50.0}, {0.0, 3.0}};
    EXPECT_EQ(optimize(slotsWithWeights({1.3, 0.8}), better, list, HarmonyProfile::conservative, false),
              (std::vector<int>{0, 1}));
    // At 1.7 the expected route stays on the first chord, so the relief must not reach down to
    // this gain.
    const FitMatrix slightlyBetter{{0.0, -50.0}, {0.0, 1.7}};
    EXPECT_EQ(optimize(slotsWithWeights({1.3, 0.8}), slightlyBetter, list, HarmonyProfile::conservative, false),
              (std::vector<int>{0, 0}));
}

TEST(HarmonyLegacyRouteTest, RootMovesByFourthOrFifthAreFavoured) {
    // From C, three candidates fit the second slot equally; the fifth up (G) wins over a
    // second (D) and the tritone (F#).
    const std::vector<Candidate> list{chord(0), chord(2), chord(6), chord(7)};
    // The 5.0 in the first row fixes C at the start, and its 0.0 in the second row makes leaving
    // worthwhile. G is last in the list, so a tie broken by lowest index would give D; only the
    // transition score can pick index 3.
    const FitMatrix fits{{5.0, 0.0, 0.0, 0.0}, {0.0, 5.0, 5.0, 5.0}};
    EXPECT_EQ(optimize(slotsWithWeights({1.3, 1.3}), fits, list, HarmonyProfile::normal, false),
              (std::vector<int>{0, 3}));
}

}  // namespace
}  // namespace reelvane::harmony::detail
