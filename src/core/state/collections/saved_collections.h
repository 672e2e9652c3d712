// Saved sets and play lists, and the member data imported from the session site.
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"

namespace reelvane::state {

/// The saved sets and lists in the database's name order, and the member fields.
class SavedCollections {
public:
    std::vector<set_builder::SavedTradSet> savedSets;
    std::vector<set_builder::SavedTradList> savedLists;
    std::optional<QString> memberId;
    std::optional<QString> memberName;
    /// Imported set id → local saved-set id, in insertion order.
    std::vector<std::pair<QString, QString>> memberImportedSets;
};

}  // namespace reelvane::state
