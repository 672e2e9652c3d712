/*
 * Converts a play list to and from its stored JSON object. Writing puts out the fields as they are
 * held, while reading fills in a missing name, cuts a long one and limits the number of sets.
 */
#include "features/set_builder/domain/saved_trad_list.h"

#include "core/foundation/json.h"
#include "features/set_builder/domain/set_name.h"

#include <nlohmann/json.hpp>

namespace reelvane::set_builder {

nlohmann::ordered_json SavedTradList::toJson() const {
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    for (const QString& id : setIds_) ids.push_back(id.toStdString());
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = id_.toStdString();
    out["name"] = name_.toStdString();
    out["set_ids"] = std::move(ids);
    return out;
}

SavedTradList SavedTradList::fromJson(const nlohmann::ordered_json& json) {
    json::asObject(json, "play list");
    QString id = json::getText(json, "id");
    const nlohmann::ordered_json* name = json::find(json, "name");
    QString shownName = name == nullptr || name->is_null()
                            ? unnamedName.toString()
                            : SetName::cut(json::asText(*name, "\"name\""));
    QStringList setIds;
    if (const nlohmann::ordered_json* ids = json::find(json, "set_ids"); ids && !ids->is_null()) {
        for (const auto& item : json::asArray(*ids, "\"set_ids\"")) {
            // Converted before the limit is tested, so an item of the wrong kind still throws when
            // it stands after the twentieth.
            const QString setId = json::asText(item, "set id");
            if (setIds.size() < maxSets) setIds.append(setId);
        }
    }
    return SavedTradList(std::move(id), std::move(shownName), std::move(setIds));
}

}  // namespace reelvane::set_builder
