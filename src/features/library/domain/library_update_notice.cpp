/*
 * Follows the change log hash by hash from the catalogue last seen to the current one and folds
 * the changes of each step into one record per asset path. The user's favourites, saved sets and
 * lists are then matched against those paths, and the matches become a notice sorted by title. The
 * walk has to finish first, because the use collector drops a path that has no merged change. A
 * broken chain of transitions ends in an exception, not in a partial notice.
 */
#include "features/library/domain/library_update_notice.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;

/// A field's oldest "before" and newest "after" over the transitions walked so far.
struct MergedDetail {
    QString field;
    Json before;
    Json after;
};

/// The latest change of one version with the fields and details of all earlier ones.
struct MergedChange {
    Json title;
    Json settingId;
    std::vector<QString> fields;
    std::vector<MergedDetail> details;
};

// Makes a missing member and an explicit null look the same to the callers.
Json memberOrNull(const Json& object, std::string_view key) {
    const Json* value = json::find(object, key);
    return value == nullptr ? Json() : *value;
}

// Strings are taken without quotes; other kinds become compact JSON, so the number 4 reads "4".
QString textOf(const Json& value, const QString& whenNull) {
    if (value.is_null()) return whenNull;
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(json::dumpCompact(value));
}

// Must be called from the oldest transition to the newest: title and setting id are overwritten
// each time, while a detail keeps its first "before" and takes each new "after". Steps 3 to 4 and
// 4 to 5 of one field therefore merge into 3 to 5. A field that returns to its old value stays
// listed.
void mergeChange(MergedChange& merged, const Json& change) {
    json::asObject(change, "library change");
    merged.title = memberOrNull(change, "title");
    merged.settingId = memberOrNull(change, "setting_id");
    for (const Json& field : json::asArray(json::at(change, "fields"), "\"fields\"")) {
        QString name = json::asText(field, "changed field");
        // A linear search instead of a set keeps the names in the order first seen.
        if (std::find(merged.fields.begin(), merged.fields.end(), name) == merged.fields.end()) {
            merged.fields.push_back(std::move(name));
        }
    }
    const Json* details = json::find(change, "details");
    if (details == nullptr || details->is_null()) return;
    for (const auto& [key, detail] : json::asObject(*details, "\"details\"").items()) {
        json::asObject(detail, "change detail");
        const QString field = QString::fromStdString(key);
        auto earlier = std::find_if(merged.details.begin(), merged.details.end(),
                                    [&](const MergedDetail& d) { return d.field == field; });
        if (earlier == merged.details.end()) {
            merged.details.push_back(
                {field, memberOrNull(detail, "before"), memberOrNull(detail, "after")});
        } else {
            earlier->after = memberOrNull(detail, "after");
        }
    }
}

/// The transitions from the start hash to the current one, merged per asset path.
struct Walk {
    QString fromLabel;
    QString toLabel;
    QHash<QString, MergedChange> changes;
};

// Each round looks up the transition whose "from" equals the current hash and moves on to its
// "to", so the walk itself does not need a sorted log. No round runs when start and target are
// equal.
Walk walkTransitions(const Json& updates, QString current, const QString& currentLibraryHash) {
    Walk walk;
    QSet<QString> visited;
    bool first = true;
    while (current != currentLibraryHash) {
        // A hash met twice would repeat for ever, since the lookup gives the same transition each
        // time.
        if (visited.contains(current)) throw FormatException("Library change cycle");
        visited.insert(current);
        const auto next = std::find_if(updates.begin(), updates.end(), [&](const Json& update) {
            const Json* from = json::find(update, "from");
            return from != nullptr && from->is_string() &&
                   QString::fromStdString(from->get<std::string>()) == current;
        });
        if (next == updates.end()) throw FormatException("Missing library transition");
        const Json& update = *next;
        if (first) walk.fromLabel = json::getText(update, "from_label");
        first = false;
        walk.toLabel = json::getText(update, "to_label");
        for (const auto& [path, change] :
             json::asObject(json::at(update, "changes"), "\"changes\"").items()) {
            // The subscript creates an empty record on a path's first change.
            mergeChange(walk.changes[QString::fromStdString(path)], change);
        }
        current = json::getText(update, "to");
    }
    return walk;
}

/// Uses by asset path, paths in the order first met; only paths that changed are kept.
class Uses {
public:
    // Keeps a reference, so the hash must outlive this object; the Walk held in findLibraryUpdates
    // does.
    explicit Uses(const QHash<QString, MergedChange>& changes) : changes_(changes) {}

    void add(const QString& path, LibraryTuneUse use) {
        if (!changes_.contains(path)) return;
        auto entry = std::find_if(byPath_.begin(), byPath_.end(),
                                  [&](const auto& e) { return e.first == path; });
        if (entry == byPath_.end()) {
            byPath_.push_back({path, {}});
            entry = std::prev(byPath_.end());
        }
        // Equality covers kind and name, so a tune that occurs twice in one set is reported once,
        // and two sets of the same name also count as one use.
        if (std::find(entry->second.begin(), entry->second.end(), use) == entry->second.end()) {
            entry->second.push_back(std::move(use));
        }
    }

    const std::vector<std::pair<QString, std::vector<LibraryTuneUse>>>& byPath() const {
        return byPath_;
    }

private:
    const QHash<QString, MergedChange>& changes_;
    std::vector<std::pair<QString, std::vector<LibraryTuneUse>>> byPath_;
};

Uses collectUses(const QHash<QString, MergedChange>& changes,
                 const std::vector<QString>& favoriteIds,
                 const std::vector<LibraryNoticeSavedList>& savedLists,
                 const std::vector<set_builder::SavedTradSet>& savedSets) {
    Uses uses(changes);
    for (const QString& id : favoriteIds) {
        // A favourite id is the asset path, "::" and a suffix; only the path is a key of the
        // merged changes.
        const qsizetype separator = id.indexOf(QStringLiteral("::"));
        uses.add(separator < 0 ? id : id.left(separator), {QStringLiteral("favorite"), QString()});
    }
    for (const set_builder::SavedTradSet& saved : savedSets) {
        const QString name = saved.set().name();
        for (const set_builder::SetEntry& entry : saved.set().entries()) {
            // A set-local transposition is the set's own tune, not the catalogue version.
            if (entry.tune().sourceVersionId()) continue;
            const QString& path = entry.tune().assetPath();
            uses.add(path, {QStringLiteral("set"), name});
            // A list is reported through each of its sets that holds the tune; the duplicate check
            // in add reduces repeats to one.
            for (const LibraryNoticeSavedList& list : savedLists) {
                if (std::find(list.setIds.begin(), list.setIds.end(), saved.id()) !=
                    list.setIds.end()) {
                    uses.add(path, {QStringLiteral("list"), list.name});
                }
            }
        }
    }
    return uses;
}

LibraryChangedTune changedTune(const MergedChange& merged, std::vector<LibraryTuneUse> usedIn) {
    std::vector<std::pair<QString, LibraryFieldChange>> details;
    details.reserve(merged.details.size());
    const QString dash = QStringLiteral("—");
    for (const MergedDetail& detail : merged.details) {
        details.push_back(
            {detail.field, {textOf(detail.before, dash), textOf(detail.after, dash)}});
    }
    // The title has to be a text here, while a null setting id becomes an empty one. Titles of
    // changed but unused tunes do not get this check.
    return LibraryChangedTune({
        .title = json::asText(merged.title, "\"title\""),
        .settingId = textOf(merged.settingId, QString()),
        .fields = merged.fields,
        .details = std::move(details),
        .usedIn = std::move(usedIn),
    });
}

}  // namespace

std::optional<LibraryUpdateNotice> findLibraryUpdates(
    const std::vector<QString>& favoriteIds, const nlohmann::ordered_json& changeLog,
    const std::vector<LibraryNoticeSavedList>& savedLists,
    const std::optional<QString>& lastSeenHash,
    const std::vector<set_builder::SavedTradSet>& savedSets, const QString& currentLibraryHash) {
    json::asObject(changeLog, "library changes");
    const Json* schema = json::find(changeLog, "schema");
    if (schema == nullptr || !schema->is_number_integer() || *schema != 1) {
        throw FormatException("Unknown library changes schema");
    }
    if (lastSeenHash == currentLibraryHash) return std::nullopt;
    const Json& updates = json::asArray(json::at(changeLog, "updates"), "\"updates\"");
    // Checks the whole array, including transitions the walk will not reach.
    for (const Json& update : updates) json::asObject(update, "library update");
    if (updates.empty()) return std::nullopt;

    // Without a last seen hash the start depends on array order: the first entry counts as the
    // oldest.
    const QString start = lastSeenHash ? *lastSeenHash : json::getText(updates.front(), "from");
    const Walk walk = walkTransitions(updates, start, currentLibraryHash);
    const Uses uses = collectUses(walk.changes, favoriteIds, savedLists, savedSets);

    std::vector<LibraryChangedTune> tunes;
    tunes.reserve(uses.byPath().size());
    for (const auto& [path, usedIn] : uses.byPath()) {
        // Uses holds only paths present in the changes, so value never falls back to an empty
        // record here.
        tunes.push_back(changedTune(walk.changes.value(path), usedIn));
    }
    // Titles equal apart from case keep the order in which their uses were met.
    std::stable_sort(tunes.begin(), tunes.end(),
                     [](const LibraryChangedTune& a, const LibraryChangedTune& b) {
                         return a.title().toLower() < b.title().toLower();
                     });
    if (tunes.empty()) return std::nullopt;
    return LibraryUpdateNotice(walk.fromLabel, walk.toLabel, std::move(tunes));
}

}  // namespace reelvane::library
