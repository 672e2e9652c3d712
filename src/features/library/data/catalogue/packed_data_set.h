// Decoding of the catalogue's look-up data sets: gzip-compressed JSON objects read by key.
#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace reelvane::library {

/// The decoding step shared by the look-up data sets (recordings, covers, publishers,
/// catalogue sets, reference numbers). Their members are only ever looked up by name, so
/// they decode into sorted objects, which find a member without a linear search.
class PackedDataSet {
public:
    PackedDataSet() = delete;

    /// Gunzips, decodes strict UTF-8 and parses JSON. Raises FormatException for a gzip,
    /// UTF-8 or JSON error and TypeError when the top-level value is not an object.
    static nlohmann::json decode(const QByteArray& gzipBytes);

    /// The top-level member `key` as an object. Raises TypeError when it is missing or of
    /// another kind: the lookups that need it cannot answer without it.
    static const nlohmann::json& requiredObject(const nlohmann::json& data, std::string_view key);

    /// The top-level member `key` as an object, or nullptr when it is missing; another kind
    /// raises TypeError.
    static const nlohmann::json* optionalObject(const nlohmann::json& data, std::string_view key);

    /// The member named by `id` of an object, or nullptr.
    static const nlohmann::json* member(const nlohmann::json& object, const QString& id);

    /// Element `index` of a row array; a shorter row raises TypeError naming `what`.
    static const nlohmann::json& cell(const nlohmann::json& row, std::size_t index,
                                      std::string_view what);

    /// A text cell that may be null.
    static std::optional<QString> optionalText(const nlohmann::json& value, std::string_view what);
};

}  // namespace reelvane::library
