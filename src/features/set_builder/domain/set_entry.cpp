/*
 * Builds entries around a shared constant block of fields whose address serves as the entry's
 * identity. The tune constructor and `copyWith` both end in the main constructor, which allocates
 * a new block, so even a copy without changes is a different entry.
 */
#include "features/set_builder/domain/set_entry.h"

#include <utility>

namespace reelvane::set_builder {

SetEntry::SetEntry(Fields fields) : data_(std::make_shared<const Fields>(std::move(fields))) {}

SetEntry::SetEntry(library::Tune tune) : SetEntry(Fields{.tune = std::move(tune)}) {}

SetEntry SetEntry::copyWith(const Changes& changes) const {
    Fields next = *data_;
    if (changes.tune) next.tune = *changes.tune;
    if (changes.repeats) next.repeats = *changes.repeats;
    if (changes.numberedBasis) next.numberedBasis = *changes.numberedBasis;
    if (changes.entryId) next.entryId = changes.entryId;
    if (changes.tempoMultiplier) next.tempoMultiplier = *changes.tempoMultiplier;
    return SetEntry(std::move(next));
}

}  // namespace reelvane::set_builder
