// A saved play list: an ordered list of saved-set identifiers under a name.
#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <utility>

namespace reelvane::set_builder {

/// One play list of the user's collection. Immutable. Its bounds (1 to 20 sets) are kept by
/// the editors; a stored list is read within them.
class SavedTradList {
public:
    /// The most sets of a play list.
    static constexpr int maxSets = 20;

    /// The name a stored list without one reads with.
    static constexpr QStringView unnamedName = u"未命名播单";

    SavedTradList(QString id, QString name, QStringList setIds)
        : id_(std::move(id)), name_(std::move(name)), setIds_(std::move(setIds)) {}

    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    const QStringList& setIds() const { return setIds_; }

    /// {"id", "name", "set_ids"}.
    nlohmann::ordered_json toJson() const;
    /// "id" must be text; a missing or null "name" reads as "未命名播单", a missing or null
    /// "set_ids" as no sets. A longer name is cut to `SetName::maxLength` and only the first
    /// `maxSets` set ids are kept (a list an earlier release let grow past them).
    /// Throws TypeError for a value of another kind.
    static SavedTradList fromJson(const nlohmann::ordered_json& json);

    bool operator==(const SavedTradList&) const = default;

private:
    QString id_;
    QString name_;
    QStringList setIds_;
};

}  // namespace reelvane::set_builder
