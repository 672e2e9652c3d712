/*
 * Wraps a set's JSON object together with its identifier and unwraps it again. Reading checks the
 * id and the kind of the "set" member first, so the resolver and the warning sink are not reached
 * when the wrapper is malformed.
 */
#include "features/set_builder/domain/saved_trad_set.h"

#include "core/foundation/json.h"

#include <nlohmann/json.hpp>

namespace reelvane::set_builder {

nlohmann::ordered_json SavedTradSet::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = id_.toStdString();
    out["set"] = set_.toJson();
    return out;
}

SavedTradSet SavedTradSet::fromJson(const nlohmann::ordered_json& json,
                                    const TradSet::TuneResolver& tuneResolver,
                                    const TradSet::WarningSink& onWarning) {
    QString id = json::getText(json, "id");
    const nlohmann::ordered_json& set = json::asObject(json::at(json, "set"), "\"set\"");
    return SavedTradSet(std::move(id), TradSet::fromJson(set, tuneResolver, onWarning));
}

}  // namespace reelvane::set_builder
