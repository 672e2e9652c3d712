/*
 * Finds triplet groups by walking back through joined neighbours to the start of a run, then
 * counting forward in threes.
 */
#include "core/performance/triplet_groups.h"

#include <cmath>

namespace reelvane::performance {

using arrangement::RuntimeNote;

// Without the lower bound, a length near 0 would pass, as three times it rounds to 0.
bool tripletDuration(double duration) {
    const double thirds = 3.0 * duration;
    return duration > 0.05 && duration <= 0.7 && std::abs(thirds - std::round(thirds)) < 0.025;
}

bool joins(const RuntimeNote& a, const RuntimeNote& b) {
    const auto plain = [](const RuntimeNote& note) {
        return note.kind() == QLatin1String("n") && !note.grace() && !note.tie().has_value();
    };
    return plain(a) && plain(b) && tripletDuration(a.duration()) &&
           std::abs(a.duration() - b.duration()) < 0.015 &&
           std::abs(a.start() + a.duration() - b.start()) < 0.015;
}

std::optional<int> tripletGroupStartIndex(std::span<const RuntimeNote> notes, int index) {
    const int count = static_cast<int>(notes.size());
    if (index < 0 || index >= count) return std::nullopt;
    int start = index;
    while (start > 0 && joins(notes[start - 1], notes[start])) --start;
    // A run starting at 4 with index 9 gives 4 + (5 / 3) * 3 = 7.
    start += ((index - start) / 3) * 3;
    if (start + 2 >= count) return std::nullopt;
    // Rejects a group that the run leaves incomplete.
    if (joins(notes[start], notes[start + 1]) && joins(notes[start + 1], notes[start + 2])) {
        return start;
    }
    return std::nullopt;
}

}  // namespace reelvane::performance
