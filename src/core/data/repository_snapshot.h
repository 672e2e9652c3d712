// The user's collections as the user database loads and writes them in one piece.
#pragma once

#include <QString>

#include <vector>

#include "features/set_builder/domain/accompaniment_profile.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"

namespace reelvane::data {

/// Favourites, saved sets, saved play lists and accompaniment profiles. Immutable; the
/// favourites keep their first-insertion order and hold each version id once.
class RepositorySnapshot {
public:
    RepositorySnapshot() = default;
    RepositorySnapshot(std::vector<QString> favorites,
                       std::vector<set_builder::SavedTradSet> savedSets,
                       std::vector<set_builder::SavedTradList> savedLists,
                       std::vector<set_builder::AccompanimentProfile> profiles);

    const std::vector<QString>& favorites() const { return favorites_; }
    const std::vector<set_builder::SavedTradSet>& savedSets() const { return savedSets_; }
    const std::vector<set_builder::SavedTradList>& savedLists() const { return savedLists_; }
    const std::vector<set_builder::AccompanimentProfile>& profiles() const { return profiles_; }

private:
    std::vector<QString> favorites_;
    std::vector<set_builder::SavedTradSet> savedSets_;
    std::vector<set_builder::SavedTradList> savedLists_;
    std::vector<set_builder::AccompanimentProfile> profiles_;
};

}  // namespace reelvane::data
