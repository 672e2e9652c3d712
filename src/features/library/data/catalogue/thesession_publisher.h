// Who posted a tune or a setting: the publishers data set, looked up by source id.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace reelvane::library {

/// The member who published a tune or setting: a member id, a name, or both.
///
/// The data set ("assets/library/thesession_publishers.json.gz") holds "publishers" (tune id →
/// [member id, name]) and "version_publishers" (setting id → the same); either may be missing.
class TheSessionPublisher {
public:
    static constexpr const char* assetKey = "assets/library/thesession_publishers.json.gz";

    /// Raises ArgumentError when both are none.
    TheSessionPublisher(std::optional<std::int64_t> memberId, std::optional<QString> name);

    const std::optional<std::int64_t>& memberId() const { return memberId_; }
    const std::optional<QString>& name() const { return name_; }

    /// True for a positive decimal number without leading zeros ("^[1-9][0-9]*$"): the form
    /// of every tune, setting, album and set id of the source site.
    static bool isSourceId(const QString& text);

    /// The publisher of a tune from "publishers", or none.
    static std::optional<TheSessionPublisher> lookup(const nlohmann::json& data,
                                                     const QString& tuneId);
    /// The publisher of a setting from "version_publishers", or none.
    static std::optional<TheSessionPublisher> lookupVersion(const nlohmann::json& data,
                                                            const QString& settingId);

    bool operator==(const TheSessionPublisher&) const = default;

private:
    std::optional<std::int64_t> memberId_;
    std::optional<QString> name_;
};

namespace detail {
/// The row for `id` in `table` (none when the table is missing, the id is not a source id or
/// the row is absent or [null, null]). Raises TypeError for a row shorter than two elements or
/// with values of the wrong kind.
std::optional<TheSessionPublisher> lookupPublisher(const nlohmann::json* table, const QString& id);
}  // namespace detail

}  // namespace reelvane::library
