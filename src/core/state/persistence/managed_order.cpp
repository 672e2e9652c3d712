#include "core/state/persistence/managed_order.h"

#include <algorithm>

namespace reelvane::state {
namespace {

int compareUnits(const QString& a, const QString& b) {
    // QString's own comparison is by UTF-16 code unit, which is the order wanted.
    return QString::compare(a, b, Qt::CaseSensitive);
}

/// Sorts by the folded names, each folded once (a comparison that folds both names allocates
/// twice, and a sort of 1,500 sets makes some 16,000); items already in order, as the database
/// loads them, are left as they are after one pass.
template <class T, class NameOf>
std::vector<T> sortedBy(std::vector<T> items, NameOf nameOf) {
    std::vector<QString> folded;
    folded.reserve(items.size());
    for (const T& item : items) folded.push_back(sqliteNoCase(nameOf(item)));
    const auto before = [&](std::size_t a, std::size_t b) {
        const int byName = compareUnits(folded[a], folded[b]);
        if (byName != 0) return byName < 0;
        return compareUnits(items[a].id(), items[b].id()) < 0;
    };
    bool ordered = true;
    for (std::size_t i = 1; i < items.size() && ordered; ++i) ordered = !before(i, i - 1);
    if (ordered) return items;
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), before);
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
    return sorted;
}

}  // namespace

QString sqliteNoCase(const QString& text) {
    QString folded = text;
    for (QChar& unit : folded) {
        if (unit.unicode() >= u'A' && unit.unicode() <= u'Z') unit = QChar(unit.unicode() + 32);
    }
    return folded;
}

int managedNameCompare(const QString& firstName, const QString& firstId, const QString& secondName,
                       const QString& secondId) {
    const int byName = compareUnits(sqliteNoCase(firstName), sqliteNoCase(secondName));
    if (byName != 0) return byName;
    return compareUnits(firstId, secondId);
}

std::vector<set_builder::SavedTradSet> sortedSavedSets(
    std::vector<set_builder::SavedTradSet> sets) {
    return sortedBy(std::move(sets),
                    [](const set_builder::SavedTradSet& saved) { return saved.set().name(); });
}

std::vector<set_builder::SavedTradList> sortedSavedLists(
    std::vector<set_builder::SavedTradList> lists) {
    return sortedBy(std::move(lists),
                    [](const set_builder::SavedTradList& list) { return list.name(); });
}

std::vector<set_builder::AccompanimentProfile> sortedProfiles(
    std::vector<set_builder::AccompanimentProfile> profiles) {
    return sortedBy(std::move(profiles), [](const set_builder::AccompanimentProfile& profile) {
        return profile.name();
    });
}

}  // namespace reelvane::state
