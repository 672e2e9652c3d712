/*
 * Checks the shape of look-up data step by step as it is read: first the top level, then one
 * member, then one row and its cells. The getters hand back references or pointers into the
 * caller's JSON, so that document must outlive them. An absent member gives nullptr or TypeError,
 * depending on the getter chosen.
 */
#include "features/library/data/catalogue/packed_data_set.h"

#include <string>

#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/library/data/catalogue/packed_json_asset.h"

namespace reelvane::library {

nlohmann::json PackedDataSet::decode(const QByteArray& gzipBytes) {
    const QByteArray text = PackedJsonAsset::gunzip(gzipBytes);
    nlohmann::json value = json::parseUnordered(std::string_view(text.constData(), text.size()));
    // Called only for its check: an array or a bare value at the top raises here rather than at a
    // later lookup.
    json::asObject(value, "packed data set");
    return value;
}

const nlohmann::json& PackedDataSet::requiredObject(const nlohmann::json& data,
                                                    std::string_view key) {
    const nlohmann::json* found = json::find(data, key);
    if (found == nullptr) {
        throw TypeError("Missing member \"" + std::string(key) + "\" in packed data set");
    }
    return json::asObject(*found, "\"" + std::string(key) + "\"");
}

const nlohmann::json* PackedDataSet::optionalObject(const nlohmann::json& data,
                                                    std::string_view key) {
    const nlohmann::json* found = json::find(data, key);
    if (found == nullptr) return nullptr;
    return &json::asObject(*found, "\"" + std::string(key) + "\"");
}

const nlohmann::json* PackedDataSet::member(const nlohmann::json& object, const QString& id) {
    // `find` on a value that is not an object gives `end()`, so that case answers nullptr too.
    const auto it = object.find(id.toStdString());
    return it == object.end() ? nullptr : &*it;
}

const nlohmann::json& PackedDataSet::cell(const nlohmann::json& row, std::size_t index,
                                          std::string_view what) {
    // The kind comes first because `size()` also answers for non-arrays, then the bound, because
    // the const `operator[]` does not report a bad index. Index 1 of a one-element row raises
    // here.
    json::asArray(row, what);
    if (index >= row.size()) {
        throw TypeError("Row too short for " + std::string(what) + ": " +
                        std::to_string(row.size()) + " elements");
    }
    return row[index];
}

std::optional<QString> PackedDataSet::optionalText(const nlohmann::json& value,
                                                   std::string_view what) {
    if (value.is_null()) return std::nullopt;
    return json::asText(value, what);
}

}  // namespace reelvane::library
