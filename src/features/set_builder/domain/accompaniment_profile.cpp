/*
 * Converts an accompaniment profile to and from JSON, leaving the ensemble settings to the set's
 * own conversion. Writing drops the SoundFont name, and reading supplies a tune resolver that
 * finds nothing.
 */
#include "features/set_builder/domain/accompaniment_profile.h"

#include "core/foundation/json.h"

#include <nlohmann/json.hpp>

namespace reelvane::set_builder {

nlohmann::ordered_json AccompanimentProfile::toJson() const {
    nlohmann::ordered_json settings = settings_.toJson();
    // `settings` is a fresh object made for this call, so the erase leaves the profile's own set
    // alone. Erasing an absent key does nothing.
    settings.erase("soundfont_name");
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = id_.toStdString();
    out["name"] = name_.toStdString();
    out["rhythm"] = rhythm_.toStdString();
    out["settings"] = std::move(settings);
    return out;
}

AccompanimentProfile AccompanimentProfile::fromJson(const nlohmann::ordered_json& json) {
    json::asObject(json, "profile");
    QString id = json::getText(json, "id");
    QString name = json::getText(json, "name");
    QString rhythm = json::optText(json, "rhythm").value_or(QString());
    // This reference points into `json`, so it is used up before the function returns.
    const nlohmann::ordered_json& settings =
        json::asObject(json::at(json, "settings"), "\"settings\"");
    // A profile needs no tunes from its set, so it can be read without a library at hand.
    const TradSet::TuneResolver none = [](const QString&, int, const QString&) {
        return std::optional<library::Tune>();
    };
    return AccompanimentProfile(std::move(id), std::move(name), std::move(rhythm),
                                TradSet::fromJson(settings, none));
}

}  // namespace reelvane::set_builder
