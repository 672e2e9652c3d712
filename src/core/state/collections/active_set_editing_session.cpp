/*
 * Converts an editing session to a JSON object and back. Both directions leave the sets to
 * `TradSet`; reading checks the shape first and builds the session last, so bad input ends in an
 * exception and not in a partial session.
 */
#include "core/state/collections/active_set_editing_session.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

namespace reelvane::state {

using set_builder::TradSet;

nlohmann::ordered_json ActiveSetEditingSession::toJson() const {
    json::Json out = json::Json::object();
    out["initial"] = initial_.toJson();
    out["draft"] = draft_.toJson();
    // Both branches are made `Json`, since a string and a null pointer share no common type.
    out["identifier"] = identifier_ ? json::Json(identifier_->toStdString()) : json::Json(nullptr);
    return out;
}

ActiveSetEditingSession ActiveSetEditingSession::fromJson(const nlohmann::ordered_json& json,
                                                          const TradSet::TuneResolver& resolver) {
    json::asObject(json, "editing session");
    const json::Json& initial = json::asObject(json::at(json, "initial"), "initial");
    const json::Json& draft = json::asObject(json::at(json, "draft"), "draft");
    // A missing identifier reads as none, like a null one.
    const json::Json* identifier = json::find(json, "identifier");
    std::optional<QString> id;
    // An empty text is still an identifier; only null or absence means none.
    if (identifier != nullptr && !identifier->is_null()) id = json::asText(*identifier, "identifier");
    return ActiveSetEditingSession(TradSet::fromJson(initial, resolver),
                                   TradSet::fromJson(draft, resolver), std::move(id));
}

}  // namespace reelvane::state
