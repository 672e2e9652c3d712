#include "core/accompaniment/bodhran_quotas.h"

#include "core/foundation/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using json::Json;
using set_builder::PercussionVariation;

int countOf(const std::vector<int>& codes, int code) {
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

// ---- pickup bars ----

Json gridBar(int number, double start, double end, double length = 4.0) {
    return Json{
        {"number", number}, {"origin", start}, {"start", start}, {"end", end}, {"length", length}};
}

Json event(double start, const std::string& writtenId, int part = 0) {
    return Json{{"start_quarter", start}, {"written_id", writtenId}, {"part_index", part}};
}

TEST(BodhranPickupGridIndicesTest, FindsTheSilentBars) {
    // An opening pickup, a strain ending on a short bar, the repeat's pickup (the score jumps
    // back to written bar 0 into a short bar before a full one), and a short last bar.
    const std::vector<Json> grid{gridBar(-1, 0, 1), gridBar(1, 1, 5),   gridBar(2, 5, 9),
                                 gridBar(3, 9, 12), gridBar(4, 12, 13), gridBar(5, 13, 17),
                                 gridBar(6, 17, 20)};
    const std::vector<Json> events{event(0, "0::0"),  event(1, "1::0"),  event(5, "2::0"),
                                   event(9, "3::0"),  event(11, "3::2"), event(12, "0::0"),
                                   event(13, "1::0"), event(17, "4::0"), event(19, "4::2")};
    EXPECT_EQ(bodhranPickupGridIndices(grid, events), (std::set<std::size_t>{0, 4}));
}

TEST(BodhranPickupGridIndicesTest, ShortBarNeedsAJumpOrAPartChange) {
    const std::vector<Json> grid{gridBar(1, 0, 4), gridBar(2, 4, 7), gridBar(3, 7, 11),
                                 gridBar(4, 11, 15)};
    // `last` ends the bar before the short bar, `first` opens it.
    const auto silentWith = [&](const Json& last, const Json& first) {
        const std::vector<Json> events{event(0, "1::0"), last, first, event(7, "3::0")};
        return bodhranPickupGridIndices(grid, events).count(1) == 1;
    };
    EXPECT_FALSE(silentWith(event(3, "1::3"), event(4, "2::0")));
    // Back to an earlier bar, or to an earlier position of the same bar.
    EXPECT_TRUE(silentWith(event(3, "5::3"), event(4, "2::0")));
    EXPECT_TRUE(silentWith(event(3, "2::3"), event(4, "2::1")));
    // Into another part (the written section stands in for a missing part index).
    EXPECT_TRUE(silentWith(event(3, "1::3", 0), event(4, "2::0", 1)));
    EXPECT_TRUE(silentWith(Json{{"start_quarter", 3}, {"written_section", 0}},
                           Json{{"start_quarter", 4}, {"written_section", 2}}));
    // Ids that do not read as numbers say nothing.
    EXPECT_FALSE(silentWith(event(3, "x::3"), event(4, "0::0")));
    // A short bar into another short bar is played.
    const std::vector<Json> shortNext{gridBar(1, 0, 4), gridBar(2, 4, 7), gridBar(3, 7, 9)};
    EXPECT_TRUE(
        bodhranPickupGridIndices(
            shortNext, std::vector<Json>{event(3, "5::3"), event(4, "2::0"), event(7, "3::0")})
            .empty());
}

TEST(BodhranPickupGridIndicesTest, NoGridNoSilentBars) {
    EXPECT_TRUE(bodhranPickupGridIndices({}, std::vector<Json>{event(0, "1::0")}).empty());
}

// ---- slip jig ----

TEST(SlipJigQuotaPlanTest, PlainBarsVaryOnePairOnBudget) {
    for (std::int64_t seed = 0; seed < 40; ++seed) {
        const std::vector<int> codes = slipJigQuotaPlan({false, false, false, false}, 1, seed, 1);
        ASSERT_EQ(codes.size(), 4U);
        EXPECT_EQ(countOf(codes, 7), 0);
        const bool first = codes[0] != 5;
        const bool second = codes[2] != 5;
        ASSERT_NE(first, second) << "exactly one pair varies";
        const std::size_t j = first ? 0 : 2;
        EXPECT_TRUE(codes[j] == 8 || codes[j] == 9);
        EXPECT_EQ(codes[j + 1], codes[j]);
    }
}

TEST(SlipJigQuotaPlanTest, PhraseEndsTakeTheBudgetFirst) {
    EXPECT_EQ(slipJigQuotaPlan({false, false, false, true}, 1, 7, 1),
              (std::vector<int>{5, 5, 5, 7}));
    // Budget 4: two phrase ends leave two units, one pair.
    const std::vector<int> eight =
        slipJigQuotaPlan({false, false, false, true, false, false, false, true}, 2, 7, 3);
    EXPECT_EQ(eight[3], 7);
    EXPECT_EQ(eight[7], 7);
    EXPECT_EQ(8 - countOf(eight, 5) - countOf(eight, 7), 2);
    EXPECT_TRUE(slipJigQuotaPlan({}, 1, 7, 1).empty());
}

// ---- reel ----

TEST(ReelBarCodeTest, FoldsFiguresFirstMostSignificant) {
    EXPECT_EQ(reelBarCode(std::vector<int>{1, 0}), 4);
    EXPECT_EQ(reelBarCode(std::vector<int>{0, 1}), 1);
    EXPECT_EQ(reelBarCode(std::vector<int>{3, 2, 1}), 57);
    EXPECT_EQ(reelBarCode(std::vector<int>{}), 0);
}

TEST(ReelQuotaPlanTest, StableEightBarBlockKeepsFourteenPlainFigures) {
    for (std::int64_t seed = 0; seed < 40; ++seed) {
        const std::vector<int> codes =
            reelQuotaPlan(16, 0, 2, {}, 1, seed, 1, PercussionVariation::stable);
        ASSERT_EQ(codes.size(), 16U);
        EXPECT_EQ(countOf(codes, 0), 14);
        EXPECT_EQ(countOf(codes, 2), 0);  // a budget of 2 is below the block variation's 4
        // Fills only on the last figure of a phrase's last bar.
        for (std::size_t slot = 0; slot < codes.size(); ++slot) {
            if (codes[slot] == 3) {
                EXPECT_TRUE(slot == 7 || slot == 15) << slot;
            }
        }
    }
}

TEST(ReelQuotaPlanTest, ShareFollowsTheVariationAndShortBlocksNeverVaryWhole) {
    bool blockVariation = false;
    for (std::int64_t seed = 0; seed < 200; ++seed) {
        const std::vector<int> rich =
            reelQuotaPlan(16, 8, 2, {}, 1, seed, 2, PercussionVariation::rich);
        EXPECT_EQ(countOf(rich, 0), 9);  // 16 - (16 - nearest(8.8))
        blockVariation = blockVariation || countOf(rich, 2) > 0;
        const std::vector<int> shortBlock =
            reelQuotaPlan(14, 8, 2, {}, 1, seed, 2, PercussionVariation::rich);
        ASSERT_EQ(shortBlock.size(), 12U);
        EXPECT_EQ(countOf(shortBlock, 2), 0);
    }
    EXPECT_TRUE(blockVariation);
    EXPECT_TRUE(reelQuotaPlan(8, 8, 2, {}, 1, 1, 1, PercussionVariation::rich).empty());
}

struct PairCase {
    std::string name;
    std::vector<int> codes;
    int figuresPerBar;
    std::vector<int> previous;
    std::vector<int> expected;
};

class PairReelQuotaTest : public testing::TestWithParam<PairCase> {};

TEST_P(PairReelQuotaTest, PairsTheBars) {
    const PairCase& c = GetParam();
    EXPECT_EQ(pairReelQuota(c.codes, c.figuresPerBar, c.previous), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairReelQuotaTest,
    testing::Values(
        // The second bar of a pair copies the first where the plain count allows it.
        PairCase{"second_bar_matches_first", {0, 1, 1, 0}, 2, {}, {0, 1, 0, 1}},
        // A fill differs from nothing; the other figure follows the previous bar.
        PairCase{"fills_are_free", {0, 3, 1, 0}, 2, {}, {0, 3, 0, 1}},
        // Three remembered bars of the same varied code forbid a fourth.
        PairCase{"no_fourth_repeat", {1, 0}, 1, {1, 1, 1}, {0, 1}},
        PairCase{"without_memory", {1, 0}, 1, {}, {1, 0}},
        // Too long to search, or not whole bars: as planned.
        PairCase{"four_figures_per_bar", {1, 0, 0, 0, 0, 0, 0, 1}, 4, {}, {1, 0, 0, 0, 0, 0, 0, 1}},
        PairCase{"not_whole_bars", {1, 0, 0}, 2, {}, {1, 0, 0}}, PairCase{"empty", {}, 2, {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(PairReelQuotaTest, KeepsFixedCodesAndThePlainCount) {
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t bound) {
        state = state * 1664525U + 1013904223U;
        return static_cast<int>((state >> 16) % bound);
    };
    for (int round = 0; round < 300; ++round) {
        const int c = 1 + next(3);
        const int bars = 1 + next(8);
        std::vector<int> codes(static_cast<std::size_t>(c * bars));
        for (int& code : codes) code = next(10) < 6 ? 0 : next(4);
        std::vector<int> previous(static_cast<std::size_t>(next(3 * c + 1)));
        for (int& code : previous) code = next(4);

        const std::vector<int> paired = pairReelQuota(codes, c, previous);
        ASSERT_EQ(paired.size(), codes.size());
        EXPECT_EQ(countOf(paired, 0), countOf(codes, 0));
        for (std::size_t k = 0; k < codes.size(); ++k) {
            if (codes[k] >= 2) {
                ASSERT_EQ(paired[k], codes[k]);
            } else {
                ASSERT_LT(paired[k], 2);
            }
        }
    }
}

TEST(PairReelQuotaTest, LongReelBarsReturnAtOnce) {
    // 64/4: 32 figures per bar.
    const std::vector<int> codes = reelQuotaPlan(8, 0, 32, {}, 1, 99, 1, PercussionVariation::rich);
    EXPECT_EQ(codes.size(), 256U);
    EXPECT_EQ(countOf(codes, 0), 141);
}

}  // namespace
}  // namespace reelvane::accompaniment
