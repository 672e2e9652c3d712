// The order of saved sets, play lists and profiles in memory: the user database's order.
#pragma once

#include <QString>

#include <vector>

#include "features/set_builder/domain/accompaniment_profile.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"

namespace reelvane::state {

/// The fold of the database's NOCASE collation: the UTF-16 code units "A" to "Z" become
/// "a" to "z", every other unit stays.
QString sqliteNoCase(const QString& text);

/// Compares the folded names code unit by code unit, then the identifiers unfolded;
/// negative, zero or positive.
int managedNameCompare(const QString& firstName, const QString& firstId, const QString& secondName,
                       const QString& secondId);

/// Sorted copies: sets by their shown name, lists and profiles by their name.
std::vector<set_builder::SavedTradSet> sortedSavedSets(std::vector<set_builder::SavedTradSet> sets);
std::vector<set_builder::SavedTradList> sortedSavedLists(
    std::vector<set_builder::SavedTradList> lists);
std::vector<set_builder::AccompanimentProfile> sortedProfiles(
    std::vector<set_builder::AccompanimentProfile> profiles);

}  // namespace reelvane::state
