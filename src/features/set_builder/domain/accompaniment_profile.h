// A named accompaniment profile: ensemble settings the user keeps for a rhythm.
#pragma once

#include "features/set_builder/domain/trad_set.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <utility>

namespace reelvane::set_builder {

/// One accompaniment profile. Immutable. `settings` is a set holding the ensemble settings;
/// its entries and name do not matter.
class AccompanimentProfile {
public:
    AccompanimentProfile(QString id, QString name, QString rhythm, TradSet settings)
        : id_(std::move(id)),
          name_(std::move(name)),
          rhythm_(std::move(rhythm)),
          settings_(std::move(settings)) {}

    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    /// The rhythm the profile is meant for; empty for any.
    const QString& rhythm() const { return rhythm_; }
    const TradSet& settings() const { return settings_; }

    /// {"id", "name", "rhythm", "settings"}: the settings' set object without its
    /// "soundfont_name", so a profile never carries a SoundFont choice.
    nlohmann::ordered_json toJson() const;
    /// Reads `toJson`'s form; "rhythm" may be missing. The settings read with a resolver that
    /// resolves nothing. Throws TypeError for a value of another kind and whatever
    /// `TradSet::fromJson` throws.
    static AccompanimentProfile fromJson(const nlohmann::ordered_json& json);

private:
    QString id_;
    QString name_;
    QString rhythm_;
    TradSet settings_;
};

}  // namespace reelvane::set_builder
