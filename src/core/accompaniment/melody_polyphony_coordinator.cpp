/*
 * Selects gestures greedily in one walk over a sorted list, taking each one only if it keeps the
 * margin to those already taken.
 */
#include "core/accompaniment/melody_polyphony_coordinator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reelvane::accompaniment {

std::set<QString> MelodyPolyphonyCoordinator::select(
    const std::vector<MelodyPolyphonyGesture>& gestures) {
    struct Entry {
        const MelodyPolyphonyGesture* gesture;
        double bucket;
    };
    std::vector<Entry> sorted;
    sorted.reserve(gestures.size());
    // Rounding lets priority decide between nearly simultaneous anchors: 4.0 and 4.05 both fall in
    // bucket 32.
    for (const MelodyPolyphonyGesture& gesture : gestures)
        sorted.push_back({&gesture, std::round(gesture.anchor / margin)});
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        if (a.bucket != b.bucket) return a.bucket < b.bucket;
        if (a.gesture->priority != b.gesture->priority)
            return a.gesture->priority > b.gesture->priority;
        // Keys are ASCII, so UTF-16 order is byte order.
        return a.gesture->key < b.gesture->key;
    });

    // Holds the earliest start from each position onwards, because the order follows anchors and a
    // later entry may start earlier. The extra last slot gives the loop a value to read past the
    // end.
    std::vector<double> laterStart(sorted.size() + 1, std::numeric_limits<double>::infinity());
    for (std::size_t i = sorted.size(); i-- > 0;)
        laterStart[i] = std::min(sorted[i].gesture->start, laterStart[i + 1]);

    std::set<QString> selected;
    std::vector<const MelodyPolyphonyGesture*> kept;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const MelodyPolyphonyGesture& q = *sorted[i].gesture;
        if (!(q.end > q.start)) continue;
        // Drops only gestures that no remaining entry can reach; their keys stay selected.
        std::erase_if(kept, [&](const MelodyPolyphonyGesture* g) {
            return g->end + margin <= laterStart[i];
        });
        const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const auto* g) {
            // Both tests are strict, so after an end at 2.0 a start at 2.125 is free and one at
            // 2.1 overlaps.
            return q.start < g->end + margin && g->start < q.end + margin;
        });
        if (overlaps) continue;
        selected.insert(q.key);
        kept.push_back(&q);
    }
    return selected;
}

}  // namespace reelvane::accompaniment
