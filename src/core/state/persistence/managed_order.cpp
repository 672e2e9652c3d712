#include "core/state/persistence/managed_order.h"

#include <algorithm>

namespace reelvane::state {
namespace {

int compareUnits(const QString& a, const QString& b) {
    // QString's own comparison is by UTF-16 code unit, which is the order wanted.
    return QString::compare(a, b, Qt::CaseSensitive);
}

template <class T, class NameOf>
std::vector<T> sortedBy(std::vector<T> items, NameOf nameOf) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
        return managedNameCompare(nameOf(a), a.id(), nameOf(b), b.id()) < 0;
    });
    return items;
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
