// Three-note triplet groups in a part's sorted notes: which group a note belongs to, if any.
#pragma once

#include "core/arrangement/runtime_note.h"

#include <optional>
#include <span>

namespace reelvane::performance {

/// Whether a length is one or two triplet eighths: above 0.05 and at most 0.7 quarter, with
/// three times the length within 0.025 of a whole number.
bool tripletDuration(double duration);

/// Whether b continues a triplet run from a: both ordinary notes ("n"), neither a grace note
/// nor tied, a of triplet length, the lengths within 0.015 quarter of each other, and b
/// starting within 0.015 quarter of a's end.
bool joins(const arrangement::RuntimeNote& a, const arrangement::RuntimeNote& b);

/// The index of the first note of the three-note group that holds notes[index], or none. A run
/// of joined notes is cut into threes from its start (a run of six makes two groups); notes
/// left over at the end of a run, and indices outside the list, belong to none. The notes are
/// a part's notes sorted by start, then serial.
std::optional<int> tripletGroupStartIndex(std::span<const arrangement::RuntimeNote> notes,
                                          int index);

}  // namespace reelvane::performance
