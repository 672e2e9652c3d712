// Slots, fits and candidates -> one candidate per slot by the legacy route: a dynamic programme
// over the fits, a bonus for holding a chord or moving by a strong root interval, and a change
// penalty that grows the further inside a bar the change lies.
#include "core/foundation/errors.h"
#include "core/harmony/harmony_engine_detail.h"

#include <algorithm>
#include <limits>

namespace reelvane::harmony::detail {

namespace {

struct ChangeCost {
    double base;
    double reliefThreshold;
};

ChangeCost changeCost(HarmonyProfile profile) {
    switch (profile) {
    case HarmonyProfile::conservative:
        return {4.8, 1.8};
    case HarmonyProfile::rich:
        return {2.0, 0.55};
    case HarmonyProfile::legacy:
    case HarmonyProfile::normal:
        break;
    }
    return {3.0, 1.0};
}

// Bonus for the step from the previous candidate to the current one, by root interval.
double transitionBonus(const Candidate& previous, int previousIndex, const Candidate& current,
                       int currentIndex) {
    if (previousIndex == currentIndex) return 0.6;
    switch (((current.root - previous.root) % 12 + 12) % 12) {
    case 5:
    case 7:
        return 0.45;
    case 3:
    case 4:
    case 8:
    case 9:
        return 0.2;
    case 1:
    case 2:
    case 10:
    case 11:
        return 0.15;
    case 6:
        return -0.25;
    default:
        return 0.0;
    }
}

// What changing chord at a slot costs before any relief: cheapest at a phrase-start barline,
// dearest inside a bar; doubled for airs, and doubled again inside a bar for conservative.
double basePenalty(const ChangeCost& cost, const Slot& slot, HarmonyProfile profile, bool air) {
    const double weight = slot.boundaryWeight;
    double penalty = cost.base * (1.25 - std::min(weight, 1.2));
    if (air) penalty *= 2.0;
    if (profile == HarmonyProfile::conservative && weight < 1.0) penalty *= 2.0;
    return penalty;
}

}  // namespace

std::vector<int> optimize(const std::vector<Slot>& slotSpans, const FitMatrix& fits,
                          const std::vector<Candidate>& candidates, HarmonyProfile profile, bool air) {
    if (candidates.empty() || slotSpans.empty()) throw StateError("No harmony candidates");
    const int count = static_cast<int>(candidates.size());
    const ChangeCost cost = changeCost(profile);

    std::vector<double> best(fits[0].begin(), fits[0].begin() + count);
    std::vector<std::vector<int>> back(slotSpans.size(), std::vector<int>(count, 0));
    std::vector<double> next(count);
    for (std::size_t i = 1; i < slotSpans.size(); ++i) {
        const std::vector<double>& fit = fits[i];
        const double penaltyBase = basePenalty(cost, slotSpans[i], profile, air);
        std::fill(next.begin(), next.end(), -std::numeric_limits<double>::infinity());
        for (int j = 0; j < count; ++j) {
            for (int k = 0; k < count; ++k) {
                double score = best[k] + fit[j] + transitionBonus(candidates[k], k, candidates[j], j);
                if (j != k) {
                    double penalty = penaltyBase;
                    const double gain = fit[j] - fit[k];
                    if (gain > cost.reliefThreshold) penalty = std::min(penalty, gain - cost.reliefThreshold);
                    score -= penalty;
                }
                if (score > next[j]) {
                    next[j] = score;
                    back[i][j] = k;
                }
            }
        }
        best.swap(next);
    }

    int current = static_cast<int>(std::max_element(best.begin(), best.end()) - best.begin());
    std::vector<int> result(slotSpans.size());
    for (std::size_t i = slotSpans.size(); i-- > 0;) {
        result[i] = current;
        current = back[i][current];
    }
    return result;
}

}  // namespace reelvane::harmony::detail
