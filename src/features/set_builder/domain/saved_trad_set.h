// A saved set: the identifier under which the user's collection keeps a set, and the set.
#pragma once

#include "features/set_builder/domain/trad_set.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <utility>

namespace reelvane::set_builder {

/// One set of the user's saved sets. Immutable.
class SavedTradSet {
public:
    SavedTradSet(QString id, TradSet set) : id_(std::move(id)), set_(std::move(set)) {}

    const QString& id() const { return id_; }
    const TradSet& set() const { return set_; }

    /// {"id": id, "set": the set object}.
    nlohmann::ordered_json toJson() const;

    /// Reads {"id", "set"}; the set as `TradSet::fromJson` reads it, with the same resolver
    /// and warnings. Throws TypeError when "id" is not text or "set" is not an object, and
    /// whatever `TradSet::fromJson` throws.
    static SavedTradSet fromJson(const nlohmann::ordered_json& json,
                                 const TradSet::TuneResolver& tuneResolver,
                                 const TradSet::WarningSink& onWarning = {});

private:
    QString id_;
    TradSet set_;
};

}  // namespace reelvane::set_builder
