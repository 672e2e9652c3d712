/*
 * Finds published tune sets in a decoded data set, either by the tunes they contain or by a set
 * number typed as a query. Both ways end in `readSets`, which turns set ids into sets: `lookup`
 * collects the ids through "tunes", while `findBySetId` takes a single id from `setIdFromQuery`.
 * That last method works on the query text alone and needs no data set.
 */
#include "features/library/data/catalogue/thesession_sets.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/foundation/json.h"
#include "core/foundation/text.h"
#include "features/library/data/catalogue/packed_data_set.h"

namespace reelvane::library {
namespace {

/// The sets among `setIds` that "sets" holds as arrays, in the given order.
std::vector<TheSessionCatalogSet> readSets(const nlohmann::json& data,
                                           const std::vector<QString>& setIds) {
    const nlohmann::json& sets = PackedDataSet::requiredObject(data, "sets");
    std::vector<TheSessionCatalogSet> result;
    for (const QString& setId : setIds) {
        const nlohmann::json* rows = PackedDataSet::member(sets, setId);
        if (rows == nullptr || !rows->is_array()) continue;
        std::vector<TheSessionCatalogSetEntry> entries;
        entries.reserve(rows->size());
        // An entry of the wrong shape fails the whole call, so a set is never returned with some
        // of its tunes left out.
        for (const nlohmann::json& row : *rows) {
            entries.emplace_back(
                json::asText(PackedDataSet::cell(row, 0, "set entry"), "set entry tune id"),
                json::asText(PackedDataSet::cell(row, 1, "set entry"), "set entry setting id"),
                json::asText(PackedDataSet::cell(row, 2, "set entry"), "set entry title"));
        }
        result.emplace_back(setId, std::move(entries));
    }
    return result;
}

}  // namespace

QString TheSessionCatalogSet::name() const {
    QStringList titles;
    titles.reserve(static_cast<qsizetype>(entries_.size()));
    for (const TheSessionCatalogSetEntry& entry : entries_) titles.append(entry.title());
    return titles.join(QStringLiteral(", "));
}

// The set id and the titles are left out, so one sequence published under two ids has one key.
// Entries (12, 3) and (45, 6) give [["12","3"],["45","6"]].
QString TheSessionCatalogSet::contentKey() const {
    // Made an array at once so that a set without entries gives "[]" and not "null".
    nlohmann::json pairs = nlohmann::json::array();
    for (const TheSessionCatalogSetEntry& entry : entries_) {
        pairs.push_back({entry.tuneId().toStdString(), entry.settingId().toStdString()});
    }
    return QString::fromStdString(json::dumpCompact(pairs));
}

std::vector<TheSessionCatalogSet> TheSessionCatalogSet::lookup(
    const nlohmann::json& data, const std::vector<QString>& tuneIds) {
    const nlohmann::json& tunes = PackedDataSet::requiredObject(data, "tunes");
    std::vector<QString> setIds;
    for (const QString& tuneId : tuneIds) {
        const nlohmann::json* ids = PackedDataSet::member(tunes, tuneId);
        if (ids == nullptr) continue;
        for (const nlohmann::json& id : json::asArray(*ids, "tune sets")) {
            QString setId = json::asText(id, "set id");
            // Several of the tunes may share a set; it is listed once, at the place where it was
            // first seen.
            if (std::find(setIds.begin(), setIds.end(), setId) == setIds.end()) {
                setIds.push_back(std::move(setId));
            }
        }
    }
    return readSets(data, setIds);
}

std::optional<QString> TheSessionCatalogSet::setIdFromQuery(const QString& query) {
    // Everything before the digits is optional, but nothing may follow them. "Set 0042" captures
    // "0042"; "set 12a" does not match.
    static const QRegularExpression pattern = text::ecmaRegExp(
        u"^(?:(?:set\\s*)?(?:id\\s*)?:?\\s*)?([0-9]+)$", {.caseInsensitive = true});
    const QRegularExpressionMatch match = pattern.match(text::trim(query));
    if (!match.hasMatch()) return std::nullopt;
    bool fits = false;
    const qlonglong number = match.captured(1).toLongLong(&fits);
    // Digits beyond the range of a signed 64-bit number fail the conversion and name no set, as
    // does 0.
    if (!fits || number == 0) return std::nullopt;
    // Writing the number out again drops leading zeros, so "0042" looks up the key "42".
    return QString::number(number);
}

std::vector<TheSessionCatalogSet> TheSessionCatalogSet::findBySetId(const nlohmann::json& data,
                                                                    const QString& query) {
    const std::optional<QString> setId = setIdFromQuery(query);
    // Returns before `data` is touched when the query names no set.
    if (!setId) return {};
    return readSets(data, {*setId});
}

}  // namespace reelvane::library
