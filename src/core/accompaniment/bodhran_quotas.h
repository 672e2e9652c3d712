// The bodhrán's variation budgets: which slip-jig bars and reel figures are plain, end a phrase
// or vary, the reel plan rearranged into matching bar pairs, and the pickup bars left silent.
#pragma once

#include "features/set_builder/domain/trad_set_enums.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

namespace reelvane::accompaniment {

// Slip-jig bar codes: 5 plain, 7 phrase end, 8 and 9 the two variations.
// Reel figure codes (two quarters each): 0 full, 1 varied, 2 block variation, 3 phrase-end fill.

/// The grid indices of bars the bodhrán leaves silent: bars numbered below 0, and a short bar
/// (not the last) that leads into a full bar across a written jump back or a change of part.
/// `sortedEvents` are the tune's event maps in ascending "start_quarter".
std::set<std::size_t> bodhranPickupGridIndices(
    std::span<const nlohmann::ordered_json> barGrid,
    std::span<const nlohmann::ordered_json> sortedEvents);

/// One code per full slip-jig bar of a repeat, in order, from the bars' phrase-end flags: half
/// the bars are the budget, phrase ends take theirs from the end backwards, then seeded pairs
/// of plain bars vary.
std::vector<int> slipJigQuotaPlan(const std::vector<bool>& phraseEnds, int repeatNumber,
                                  std::int64_t seed, int entryNumber);

/// The figure codes of the eight-bar block starting at played-bar ordinal `blockStart`
/// (figures per bar × bars in the block), paired by `pairReelQuota`.
std::vector<int> reelQuotaPlan(int playedBarCount, int blockStart, int figuresPerBar,
                               const std::vector<int>& previousFigures, int repeatNumber,
                               std::int64_t seed, int entryNumber,
                               set_builder::PercussionVariation variation);

/// The figure codes rearranged so that bars come in matching pairs and no varied bar repeats
/// four times in a row, keeping every 2 and 3 and the number of 0s. The search is exponential
/// in the figures per bar, so bars of more than three figures (reels in very long meters) come
/// back as planned; so do codes that do not fill whole bars.
std::vector<int> pairReelQuota(const std::vector<int>& codes, int figuresPerBar,
                               const std::vector<int>& previousFigures);

/// One search state of `pairReelQuota`: the plain figures chosen so far, the penalty, the bar
/// codes of the last (at most three) bars, and the way back to the codes chosen so far (the
/// state it grew from in the previous bar and the bar code it added).
struct ReelPairCandidate {
    int plainCount = 0;
    int cost = 0;
    std::array<int, 3> history{};  ///< oldest first
    int historyLength = 0;
    int parent = -1;  ///< index among the previous bar's states; -1 for the initial state
    int barCode = 0;  ///< the bar code this state added

    /// The key the search keeps one state per: plain count and history.
    std::uint64_t key() const;
};

/// The figure codes of one bar folded into one number, first figure most significant, each
/// figure a base-4 digit: (1, 0) gives 4, (0, 1) gives 1.
int reelBarCode(std::span<const int> figures);

}  // namespace reelvane::accompaniment
