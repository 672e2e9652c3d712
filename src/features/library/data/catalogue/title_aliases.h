// Alternative titles of catalogue tunes, read from the aliases data set.
#pragma once

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

#include "core/foundation/json.h"

namespace reelvane::library {

/// Title -> alternative titles, in the order of the data set; immutable.
class TitleAliases {
public:
    using Entry = std::pair<QString, std::vector<QString>>;

    TitleAliases() = default;

    /// Reads the member "aliases" of a decoded data set: an object whose values are lists of
    /// texts. Raises TypeError when "aliases" is absent or not an object, or a value is not a
    /// list of texts. A title listed twice keeps its first place and its last list.
    static TitleAliases fromJson(const json::Json& dataSet);

    const std::vector<Entry>& entries() const { return entries_; }
    /// The aliases of a title; empty when it has none.
    const std::vector<QString>& of(const QString& title) const;

    bool operator==(const TitleAliases&) const = default;

private:
    std::vector<Entry> entries_;
    QHash<QString, std::size_t> positions_;
};

}  // namespace reelvane::library
