/*
 * Checks and filters the JSON once while loading it into a hash of integer lists, so that a lookup
 * for several tunes only has to join, sort and thin those lists.
 */
#include "features/library/data/catalogue/lq_reference_links.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/foundation/json.h"
#include "features/library/data/catalogue/packed_data_set.h"
#include "features/library/data/catalogue/thesession_publisher.h"

namespace reelvane::library {

LqReferenceLinks LqReferenceLinks::fromJson(const nlohmann::json& data) {
    LqReferenceLinks links;
    for (const auto& [name, values] :
         PackedDataSet::requiredObject(data, "by_thesession_tune_id").items()) {
        const QString tuneId = QString::fromStdString(name);
        // Skipping comes before the array check, so a member with an unusable name raises nothing,
        // whatever its value.
        if (!TheSessionPublisher::isSourceId(tuneId)) continue;
        std::vector<std::int64_t> kept;
        for (const nlohmann::json& value : json::asArray(values, "reference numbers")) {
            // The parser stores non-negative integers as unsigned; the range check precedes the
            // cast because a value above the signed maximum would not fit.
            if (value.is_number_unsigned()) {
                const auto number = value.get<std::uint64_t>();
                if (number > 0 && number <= std::numeric_limits<std::int64_t>::max()) {
                    kept.push_back(static_cast<std::int64_t>(number));
                }
            } else if (value.is_number_integer() && value.get<std::int64_t>() > 0) {
                kept.push_back(value.get<std::int64_t>());
            }
        }
        links.numbers_.insert(tuneId, std::move(kept));
    }
    return links;
}

std::vector<LqReferenceLink> LqReferenceLinks::lookup(const std::vector<QString>& tuneIds) const {
    std::vector<std::int64_t> numbers;
    for (const QString& tuneId : tuneIds) {
        const auto it = numbers_.constFind(tuneId);
        if (it != numbers_.constEnd()) numbers.insert(numbers.end(), it->begin(), it->end());
    }
    // Sorting puts equal numbers side by side, where `std::unique` can drop them: [12, 5] and [5,
    // 30] join to 12, 5, 5, 30 and end as 5, 12, 30.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return {numbers.begin(), numbers.end()};
}

}  // namespace reelvane::library
