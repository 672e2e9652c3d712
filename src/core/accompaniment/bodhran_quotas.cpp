// Bodhrán variation budgets for slip jigs and reels, the reel pair search and the silent
// pickup bars.
#include "core/accompaniment/bodhran_quotas.h"

#include "core/accompaniment/bodhran_event_fields.h"
#include "core/arrangement/seeded_variation.h"
#include "core/foundation/json.h"
#include "core/foundation/rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>

namespace reelvane::accompaniment {

using arrangement::seededVariation;
using set_builder::PercussionVariation;

namespace {

// ---- pickup bars ----

bool isShortBar(const nlohmann::ordered_json& bar) {
    // A bar without a "length" never counts as short. The 0.001 margin keeps rounding in "start"
    // and "end" from making a full bar look short.
    const std::optional<double> length = json::optNumber(bar, "length");
    return length && json::getNumber(bar, "end") - json::getNumber(bar, "start") < *length - 0.001;
}

// The written part of an event: its "part_index", or "written_section" when that is absent;
// none unless the value is a number.
std::optional<double> writtenPart(const nlohmann::ordered_json& event) {
    const nlohmann::ordered_json* part = json::find(event, "part_index");
    // A null "part_index" counts as absent and falls back to "written_section", but one of another
    // non-number kind gives none without trying the fallback.
    if (part == nullptr || part->is_null()) part = json::find(event, "written_section");
    if (part == nullptr || !part->is_number()) return std::nullopt;
    return part->get<double>();
}

// Written bars decide first, and positions matter only inside the same bar, where a missing
// position counts as 0. An equal position is not a jump, and an event without a written bar rules
// the jump out.
bool jumpsBack(const nlohmann::ordered_json& previous, const nlohmann::ordered_json& next) {
    const std::optional<std::int64_t> previousBar = detail::writtenBar(previous);
    const std::optional<std::int64_t> nextBar = detail::writtenBar(next);
    if (!previousBar || !nextBar) return false;
    if (*nextBar != *previousBar) return *nextBar < *previousBar;
    return detail::writtenPosition(next).value_or(0) <
           detail::writtenPosition(previous).value_or(0);
}

// Parts must be known on both sides; moving to a higher part counts just as much as returning to a
// lower one.
bool changesPart(const nlohmann::ordered_json& previous, const nlohmann::ordered_json& next) {
    const std::optional<double> previousPart = writtenPart(previous);
    const std::optional<double> nextPart = writtenPart(next);
    return previousPart && nextPart && *previousPart != *nextPart;
}

// ---- shared ----

// Indices sorted ascending by a seeded draw; equal draws keep their order.
template <class Draw>
void sortBySeededDraw(std::vector<int>& indices, Draw draw) {
    // Each index is drawn once before sorting, so the comparator works on fixed numbers and the
    // order depends only on the draws and the incoming order.
    std::vector<std::pair<double, int>> keyed;
    keyed.reserve(indices.size());
    for (const int index : indices) keyed.emplace_back(draw(index), index);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = keyed[i].second;
}

// The share of a block's figures that reelQuotaPlan leaves at code 0; the rest is its budget for
// variations.
double plainShare(PercussionVariation variation) {
    switch (variation) {
        case PercussionVariation::rich:
            return 0.55;
        case PercussionVariation::session:
            return 0.75;
        case PercussionVariation::stable:
            break;
    }
    return 0.9;
}

// ---- reel pair search ----

// Longest bar the pair search takes on; its work grows as 2^figures per state and bar.
constexpr int kMaxPairedFigures = 3;

// The figures of a bar code of at most `kMaxPairedFigures` figures, first figure first.
std::array<int, kMaxPairedFigures> unfoldBarCode(int code, int figures) {
    // Inverse of reelBarCode, peeling base-4 digits from the last figure backwards: code 6 with
    // two figures gives 6 % 4 = 2 last and 1 first, so (1, 2). Places beyond `figures` stay 0, so
    // callers read only the first `figures` entries.
    std::array<int, kMaxPairedFigures> digits{};
    for (int k = figures - 1; k >= 0; --k) {
        digits[static_cast<std::size_t>(k)] = code % 4;
        code /= 4;
    }
    return digits;
}

// One way to play a bar: its figure codes, bar code, plain figures and changes from the plan.
struct Expansion {
    std::vector<int> figures;
    int barCode = 0;
    int zeros = 0;
    int changes = 0;
};

// Every playing of the planned bar: figures planned 2 or 3 stay, figures planned 0 or 1 may be
// either, enumerated figure by figure with 0 before 1.
std::vector<Expansion> expansionsOf(std::span<const int> planned) {
    // Starting from one empty head, each free figure doubles the list and each fixed one just
    // extends it. Planned (0, 3, 1) becomes (0,3,0), (0,3,1), (1,3,0), (1,3,1), with 1, 0, 2 and 1
    // changes. This order also settles ties between equally cheap playings later on.
    std::vector<std::vector<int>> partial{{}};
    for (const int code : planned) {
        std::vector<std::vector<int>> grown;
        for (const std::vector<int>& head : partial) {
            const bool fixed = code == 2 || code == 3;
            for (const int choice : {0, 1}) {
                grown.push_back(head);
                grown.back().push_back(fixed ? code : choice);
                if (fixed) break;
            }
        }
        partial = std::move(grown);
    }
    std::vector<Expansion> expansions;
    expansions.reserve(partial.size());
    for (std::vector<int>& figures : partial) {
        Expansion x;
        // The bar code and both counts have to be taken before `figures` is moved out below.
        x.barCode = reelBarCode(figures);
        for (std::size_t k = 0; k < figures.size(); ++k) {
            if (figures[k] == 0) ++x.zeros;
            if (figures[k] != planned[k]) ++x.changes;
        }
        x.figures = std::move(figures);
        expansions.push_back(std::move(x));
    }
    return expansions;
}

// The states of one bar, one per key, in the order their keys first appeared; a cheaper state
// replaces the stored one in place. Open addressing over a table reused from bar to bar.
class CandidateTable {
public:
    // Has to run before each bar's offers. Capacity is a power of two so that the mask can replace
    // a modulo, and at least twice the possible inserts, so a probe in offer always reaches an
    // empty slot and ends.
    void reset(std::size_t expectedInserts) {
        states_.clear();
        keys_.clear();
        std::size_t capacity = 16;
        while (capacity < 2 * expectedInserts) capacity *= 2;
        slots_.assign(capacity, 0);
    }

    void offer(const ReelPairCandidate& candidate) {
        const std::uint64_t key = candidate.key();
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 40) & mask;
        // A slot holds the state's index plus 1, so 0 can mean empty; collisions step to the next
        // slot and wrap round through the mask.
        while (slots_[slot] != 0) {
            const auto index = static_cast<std::size_t>(slots_[slot] - 1);
            if (keys_[index] == key) {
                // Only a strictly cheaper state replaces the stored one, so on equal cost the
                // first offered wins and the result stays reproducible.
                if (candidate.cost < states_[index].cost) states_[index] = candidate;
                return;
            }
            slot = (slot + 1) & mask;
        }
        states_.push_back(candidate);
        keys_.push_back(key);
        slots_[slot] = static_cast<int>(states_.size());
    }

    // Hands the states over while the keys and slots still describe them, so reset must follow
    // before the next offer.
    std::vector<ReelPairCandidate> take() { return std::move(states_); }

private:
    std::vector<ReelPairCandidate> states_;
    std::vector<std::uint64_t> keys_;
    std::vector<int> slots_;
};

// Feeds the previous figures through bar by bar and keeps the last three bar codes, which lets the
// ban on four equal varied bars reach across the block boundary. Figures that do not fill a final
// bar are ignored. `figuresPerBar` must be positive or the loop would not advance; pairReelQuota
// checks that first.
ReelPairCandidate initialCandidate(const std::vector<int>& previousFigures, int figuresPerBar) {
    ReelPairCandidate initial;
    const std::size_t c = static_cast<std::size_t>(figuresPerBar);
    for (std::size_t start = 0; start + c <= previousFigures.size(); start += c) {
        const int code = reelBarCode(std::span<const int>(previousFigures).subspan(start, c));
        if (initial.historyLength == 3) {
            initial.history = {initial.history[1], initial.history[2], code};
        } else {
            initial.history[static_cast<std::size_t>(initial.historyLength++)] = code;
        }
    }
    return initial;
}

}  // namespace

// A bar of plain figures folds to 0 whatever its length, which is why the pair search can test a
// bar code against 0 to see whether the bar is varied.
int reelBarCode(std::span<const int> figures) {
    int code = 0;
    for (const int figure : figures) code = code * 4 + figure;
    return code;
}

// Packs the plain count into the upper 32 bits, the history length from bit 24 and the codes into
// the three bytes below, oldest highest. The length keeps a short history apart from a longer one
// containing plain bars (code 0). Codes of three figures reach at most 63 and fit a byte. Cost and
// parent stay out, since states differing only there compete for one place.
std::uint64_t ReelPairCandidate::key() const {
    std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(plainCount)) << 32;
    key |= static_cast<std::uint64_t>(historyLength) << 24;
    for (int k = 0; k < historyLength; ++k) {
        key |= static_cast<std::uint64_t>(history[static_cast<std::size_t>(k)] & 0xff)
               << (16 - 8 * k);
    }
    return key;
}

std::set<std::size_t> bodhranPickupGridIndices(
    std::span<const nlohmann::ordered_json> barGrid,
    std::span<const nlohmann::ordered_json> sortedEvents) {
    std::set<std::size_t> silent;
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < barGrid.size(); ++i) {
        const nlohmann::ordered_json& bar = barGrid[i];
        const double start = json::getNumber(bar, "start");
        // The cursor only moves forward, so both the grid and the events must ascend. Afterwards
        // it points at the first event at or after the bar's start, and the one before it is the
        // last event ahead of the bar; the 1e-5 margin keeps an event on the bar line on the bar's
        // side.
        while (cursor < sortedEvents.size() &&
               detail::eventStart(sortedEvents[cursor]) < start - 1e-5) {
            ++cursor;
        }
        if (json::getNumber(bar, "number") < 0) {
            silent.insert(i);
            continue;
        }
        const bool hasNeighbours = cursor > 0 && cursor < sortedEvents.size();
        // The test on i + 1 both excludes the last bar and guards the look at the following one.
        // Without an event on each side there is no jump or part change to detect, so such a short
        // bar is played.
        if (i + 1 < barGrid.size() && isShortBar(bar) && hasNeighbours &&
            !isShortBar(barGrid[i + 1])) {
            const nlohmann::ordered_json& previous = sortedEvents[cursor - 1];
            const nlohmann::ordered_json& next = sortedEvents[cursor];
            if (jumpsBack(previous, next) || changesPart(previous, next)) silent.insert(i);
        }
    }
    return silent;
}

std::vector<int> slipJigQuotaPlan(const std::vector<bool>& phraseEnds, int repeatNumber,
                                  std::int64_t seed, int entryNumber) {
    const int n = static_cast<int>(phraseEnds.size());
    std::vector<int> codes(phraseEnds.size(), 5);
    int budget = n / 2;
    // Runs backwards so that, when phrase ends outnumber the budget, the earliest ones stay plain.
    for (int i = n - 1; i >= 0 && budget > 0; --i) {
        if (phraseEnds[static_cast<std::size_t>(i)]) {
            codes[static_cast<std::size_t>(i)] = 7;
            --budget;
        }
    }
    std::vector<int> pairs;
    // Pairs start on even positions only, and a phrase end in either half rules the pair out. With
    // eight bars and phrase ends at 3 and 7, the budget falls from 4 to 2 and the pairs at 0 and 4
    // remain.
    for (int j = 0; j + 1 < n; j += 2) {
        if (codes[static_cast<std::size_t>(j)] == 5 &&
            codes[static_cast<std::size_t>(j + 1)] == 5) {
            pairs.push_back(j);
        }
    }
    sortBySeededDraw(pairs, [&](int j) {
        return seededVariation(seed, {1122, entryNumber, repeatNumber, j});
    });
    // A pair costs two bars of budget, so an odd bar left over is not spent. In the eight-bar
    // example 2 / 2 = 1 pair varies, such as 5 5 5 7 9 9 5 7.
    const std::size_t varied = std::min(pairs.size(), static_cast<std::size_t>(budget / 2));
    for (std::size_t p = 0; p < varied; ++p) {
        const int j = pairs[p];
        // One draw serves the whole pair, so both of its bars get the same variation.
        const int code = seededVariation(seed, {1123, entryNumber, repeatNumber, j}) < 0.5 ? 9 : 8;
        codes[static_cast<std::size_t>(j)] = code;
        codes[static_cast<std::size_t>(j + 1)] = code;
    }
    return codes;
}

std::vector<int> reelQuotaPlan(int playedBarCount, int blockStart, int figuresPerBar,
                               const std::vector<int>& previousFigures, int repeatNumber,
                               std::int64_t seed, int entryNumber, PercussionVariation variation) {
    const int b = blockStart;
    const int c = std::max(figuresPerBar, 0);
    // The last block may be shorter than eight bars, and a start at or past the end gives an empty
    // plan.
    const int count = std::clamp(playedBarCount - b, 0, 8);
    const int n = c * count;
    // Whatever is not plain is the budget: eight bars of two figures make n = 16, so session keeps
    // 12 and has 4 to spend, and stable keeps 14 and has 2.
    int budget = n - static_cast<int>(roundToInt(n * plainShare(variation)));
    std::vector<int> codes(static_cast<std::size_t>(n), 0);

    const double blockOdds = variation == PercussionVariation::rich ? 0.16 : 0.12;
    // A block variation fills two whole bars, so it needs a full block and a budget of at least 2
    // * c figures.
    if (count == 8 && budget >= 2 * c &&
        seededVariation(seed, {1109, entryNumber, repeatNumber, b}) < blockOdds) {
        const auto l = static_cast<int>(
            std::floor(4 * seededVariation(seed, {1108, entryNumber, repeatNumber, b})));
        // `l` chooses one of the block's four bar pairs: a draw of 0.3 gives l = 1, which with two
        // figures per bar covers slots 4 to 7, bars 2 and 3.
        for (int slot = 2 * l * c; slot < (2 * l + 2) * c; ++slot) {
            codes[static_cast<std::size_t>(slot)] = 2;
            --budget;
        }
    }

    for (int i = 0; i < count && budget > 0; ++i) {
        // `h` is the ordinal within the whole repeat, so fills fall on every fourth played bar and
        // on the last one, even when that bar cuts a phrase short.
        const int h = b + i;
        if (h % 4 != 3 && h != playedBarCount - 1) continue;
        const auto last = static_cast<std::size_t>((i + 1) * c - 1);
        // A figure already taken by the block variation keeps its 2 and costs nothing more.
        if (codes[last] == 0 &&
            seededVariation(seed, {109, entryNumber, repeatNumber, h, c - 1}) < 0.8) {
            codes[last] = 3;
            --budget;
        }
    }

    std::vector<int> plain;
    for (int slot = 0; slot < n; ++slot) {
        if (codes[static_cast<std::size_t>(slot)] == 0) plain.push_back(slot);
    }
    sortBySeededDraw(plain, [&](int slot) {
        return seededVariation(seed, {1112, entryNumber, repeatNumber, b, slot});
    });
    const std::size_t picks = std::min(plain.size(), static_cast<std::size_t>(std::max(budget, 0)));
    // The lowest draws spend the remaining budget. This fixes the number of 0s, which the pairing
    // below preserves while it moves them between bars.
    for (std::size_t p = 0; p < picks; ++p) codes[static_cast<std::size_t>(plain[p])] = 1;

    return pairReelQuota(codes, c, previousFigures);
}

std::vector<int> pairReelQuota(const std::vector<int>& codes, int figuresPerBar,
                               const std::vector<int>& previousFigures) {
    const int c = figuresPerBar;
    const int n = static_cast<int>(codes.size());
    if (c <= 0 || c > kMaxPairedFigures || n % c != 0) return codes;

    const int target = static_cast<int>(std::count(codes.begin(), codes.end(), 0));
    const int bars = n / c;
    // layers[i] holds the states after i bars. Every layer is kept because parents are indices
    // into the layer before, needed to walk back at the end.
    std::vector<std::vector<ReelPairCandidate>> layers;
    layers.reserve(static_cast<std::size_t>(bars) + 1);
    layers.push_back({initialCandidate(previousFigures, c)});

    CandidateTable table;
    for (int i = 0; i < bars; ++i) {
        const std::span<const int> planned = std::span<const int>(codes).subspan(
            static_cast<std::size_t>(i * c), static_cast<std::size_t>(c));
        const std::vector<Expansion> expansions = expansionsOf(planned);
        const std::vector<ReelPairCandidate>& states = layers.back();
        table.reset(states.size() * expansions.size());
        const int remaining = n - (i + 1) * c;

        for (std::size_t s = 0; s < states.size(); ++s) {
            const ReelPairCandidate& state = states[s];
            const std::size_t len = static_cast<std::size_t>(state.historyLength);
            // Within the block, bars 0 and 1 belong together, then 2 and 3, and so on; on an odd
            // bar the newest history entry is its partner.
            const bool pairsWithPrevious = i % 2 == 1 && len > 0;
            const std::array<int, kMaxPairedFigures> previousBar =
                pairsWithPrevious ? unfoldBarCode(state.history[len - 1], c)
                                  : std::array<int, kMaxPairedFigures>{};

            for (const Expansion& x : expansions) {
                const int t = state.plainCount + x.zeros;
                // Drops states with too many plain figures, or too few to reach the target even if
                // every remaining figure were plain.
                if (t > target || t + remaining < target) continue;
                // Rejects a fourth equal varied bar in a row; wholly plain bars (code 0) may
                // repeat freely.
                if (x.barCode != 0 && len == 3 && state.history[0] == x.barCode &&
                    state.history[1] == x.barCode && state.history[2] == x.barCode) {
                    continue;
                }
                // Departing from the plan costs 1 per figure and a mismatch with the partner bar
                // 100. An eight-bar block has at most 24 figures to change, so there one avoided
                // mismatch outweighs any number of changes. A fill (3) on either side is exempt,
                // so a phrase end may differ from its partner. Example: (1, 0) after (0, 1) adds
                // 200.
                int cost = state.cost + x.changes;
                for (std::size_t k = 0; pairsWithPrevious && k < x.figures.size(); ++k) {
                    const int mine = x.figures[k];
                    const int theirs = previousBar[k];
                    if (mine != 3 && theirs != 3 && mine != theirs) cost += 100;
                }
                ReelPairCandidate next;
                next.plainCount = t;
                next.cost = cost;
                next.history = state.history;
                next.historyLength = state.historyLength;
                if (next.historyLength == 3) {
                    next.history = {next.history[1], next.history[2], x.barCode};
                } else {
                    next.history[static_cast<std::size_t>(next.historyLength++)] = x.barCode;
                }
                next.parent = static_cast<int>(s);
                next.barCode = x.barCode;
                table.offer(next);
            }
        }
        layers.push_back(table.take());
    }

    const std::vector<ReelPairCandidate>& finals = layers.back();
    const ReelPairCandidate* best = nullptr;
    for (const ReelPairCandidate& state : finals) {
        if (state.plainCount != target) continue;
        if (best == nullptr || state.cost < best->cost) best = &state;
    }
    // Fixed figures can force the same varied bar four times running, which leaves no state alive;
    // the plan then stands as it was.
    if (best == nullptr) return codes;

    std::vector<int> paired(codes.size());
    const ReelPairCandidate* state = best;
    // Walks from the last bar to the first: each state supplies its own bar's figures, then its
    // parent in the layer before takes over.
    for (int i = bars; i >= 1; --i) {
        const std::array<int, kMaxPairedFigures> figures = unfoldBarCode(state->barCode, c);
        std::copy(figures.begin(), figures.begin() + c,
                  paired.begin() + static_cast<std::ptrdiff_t>((i - 1) * c));
        state = &layers[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(state->parent)];
    }
    return paired;
}

}  // namespace reelvane::accompaniment
