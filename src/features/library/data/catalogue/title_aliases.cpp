/*
 * Turns the "aliases" object of a data set into a list of titles with their alternative names,
 * plus a hash from title to list position. `fromJson` fills both together, and `of` relies on each
 * stored position matching its entry.
 */
#include "features/library/data/catalogue/title_aliases.h"

namespace reelvane::library {

TitleAliases TitleAliases::fromJson(const json::Json& dataSet) {
    const json::Json& aliases = json::asObject(json::at(dataSet, "aliases"), "aliases");
    TitleAliases result;
    result.entries_.reserve(aliases.size());
    for (const auto& [title, list] : aliases.items()) {
        std::vector<QString> names;
        for (const json::Json& name : json::asArray(list, "aliases of " + title)) {
            names.push_back(json::asText(name, "alias"));
        }
        QString key = QString::fromStdString(title);
        // Runs before the append, while the size is still the new entry's index and `key` has not
        // been moved away.
        result.positions_.insert(key, result.entries_.size());
        result.entries_.emplace_back(std::move(key), std::move(names));
    }
    return result;
}

const std::vector<QString>& TitleAliases::of(const QString& title) const {
    // Static, so the returned reference stays valid after the call.
    static const std::vector<QString> none;
    const auto found = positions_.constFind(title);
    return found == positions_.constEnd() ? none : entries_[*found].second;
}

}  // namespace reelvane::library
