/*
 * Merges collection copies that lived on without the database back into what the database holds.
 * The merge is three-way: a baseline keeps the favorite ids and a fingerprint of each set, list
 * and profile from the moment the two parted, which tells an edited or deleted copy from an
 * untouched one. The baseline is stored as text through `toText` and `fromText`. Profiles are
 * merged first, then sets, then lists, because sets name profiles and lists name sets by id, and
 * ids matched in one step are rewritten before the next. A last pass drops references to items
 * that are gone.
 */
#include "core/data/collection_copy_merge.h"

#include <QHash>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

#include "core/data/personal_backup_merge.h"
#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/foundation/json.h"

namespace reelvane::data {
namespace {

using json::Json;
using set_builder::AccompanimentProfile;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;

// Stored baselines are compared with fingerprints made later. Changing what is hashed makes
// untouched copies look edited, and they would then replace the database's items.
QString fingerprintOf(const Json& content) {
    return hashes::sha256HexOfText(QString::fromStdString(backupContentKey(content)));
}

Json fingerprintMap(const QMap<QString, QString>& prints) {
    Json object = Json::object();
    for (auto it = prints.cbegin(); it != prints.cend(); ++it) {
        json::appendMember(object.get_ref<Json::object_t&>(), it.key().toStdString(),
                           it.value().toStdString());
    }
    return object;
}

QMap<QString, QString> readFingerprintMap(const Json& object) {
    QMap<QString, QString> prints;
    for (const auto& [id, print] : json::asObject(object, "baseline").items()) {
        prints.insert(QString::fromStdString(id), json::asText(print, "fingerprint"));
    }
    return prints;
}

/// The items of one kind after the merge, and the ids of copies that matched a database item
/// of another id by content.
template <class Item, class Print>
std::vector<Item> mergeItems(const std::vector<Item>& database, const std::vector<Item>& copies,
                             const QMap<QString, QString>* baseline, Print print,
                             QHash<QString, QString>& matchedIds) {
    // Both lookups store positions in this vector, so a removed item is only emptied and the gaps
    // are closed at the end. An edited copy takes the slot of its id and a new one goes to the
    // back, which keeps the database's order.
    std::vector<std::optional<Item>> merged(database.begin(), database.end());
    QHash<QString, std::size_t> byId;
    QHash<QString, std::size_t> byPrint;
    for (std::size_t i = 0; i < database.size(); ++i) {
        byId.insert(database[i].id(), i);
        // Of several database items with equal content, the first is the one a copy is matched to.
        if (!byPrint.contains(print(database[i]))) byPrint.insert(print(database[i]), i);
    }
    QSet<QString> copyIds;
    for (const Item& copy : copies) {
        // Noted before the copy can be skipped, since a baseline id missing from this set counts
        // as deleted below.
        copyIds.insert(copy.id());
        const QString itemPrint = print(copy);
        // Unchanged since the database was given up: what the database holds stands.
        if (baseline && baseline->value(copy.id()) == itemPrint) continue;
        // The copy differs from the baseline, or there is none, so it wins over the database item
        // of its id even when that one was changed too.
        if (const auto same = byId.constFind(copy.id()); same != byId.constEnd()) {
            merged[*same] = copy;
            continue;
        }
        // Equal content under a new id adds no second item. If copy p9 equals database item p2, p2
        // stays and p9 is recorded as p2, so the caller can redirect what refers to p9.
        if (const auto equal = byPrint.constFind(itemPrint);
            equal != byPrint.constEnd() && merged[*equal]) {
            matchedIds.insert(copy.id(), merged[*equal]->id());
            continue;
        }
        byId.insert(copy.id(), merged.size());
        byPrint.insert(itemPrint, merged.size());
        merged.push_back(copy);
    }
    // A baseline id with no copy was deleted among the copies. The deletion is carried out only
    // while the database item still has its baseline fingerprint; an item edited there since
    // stays. Without a baseline, a deleted copy cannot be told from one that never existed, so
    // nothing is removed.
    if (baseline) {
        for (auto it = baseline->cbegin(); it != baseline->cend(); ++it) {
            if (copyIds.contains(it.key())) continue;
            const auto held = byId.constFind(it.key());
            if (held != byId.constEnd() && merged[*held] && print(*merged[*held]) == it.value()) {
                merged[*held].reset();
            }
        }
    }
    std::vector<Item> result;
    result.reserve(merged.size());
    for (std::optional<Item>& item : merged) {
        if (item) result.push_back(std::move(*item));
    }
    return result;
}

}  // namespace

QString setFingerprint(const SavedTradSet& set) {
    // Taken from the inner set, not from the saved record that pairs it with an id.
    Json content = set.set().toJson();
    // The copy of an older stored form is not content: reading a set again can make one.
    content.erase("legacy_tempo_snapshot");
    return fingerprintOf(content);
}

QString listFingerprint(const SavedTradList& list) {
    Json content = list.toJson();
    // Lists that differ only in their id must compare equal, or a copy could not be matched by
    // content.
    content.erase("id");
    return fingerprintOf(content);
}

QString profileFingerprint(const AccompanimentProfile& profile) {
    Json content = profile.toJson();
    content.erase("id");
    return fingerprintOf(content);
}

CollectionBaseline CollectionBaseline::of(const RepositorySnapshot& snapshot) {
    CollectionBaseline baseline;
    for (const QString& id : snapshot.favorites()) baseline.favorites_.insert(id);
    for (const SavedTradSet& set : snapshot.savedSets()) {
        baseline.sets_.insert(set.id(), setFingerprint(set));
    }
    for (const SavedTradList& list : snapshot.savedLists()) {
        baseline.lists_.insert(list.id(), listFingerprint(list));
    }
    for (const AccompanimentProfile& profile : snapshot.profiles()) {
        baseline.profiles_.insert(profile.id(), profileFingerprint(profile));
    }
    return baseline;
}

std::optional<CollectionBaseline> CollectionBaseline::fromText(const QString& text) {
    // One refused part discards the whole baseline rather than leaving it half filled, since
    // missing entries would make untouched copies look new. Given nullopt, the merge lets the
    // copies win and removes nothing.
    try {
        const Json value = json::parse(text);
        CollectionBaseline baseline;
        for (const Json& id : json::asArray(json::at(value, "favorites"), "favorites")) {
            baseline.favorites_.insert(json::asText(id, "favorite"));
        }
        baseline.sets_ = readFingerprintMap(json::at(value, "sets"));
        baseline.lists_ = readFingerprintMap(json::at(value, "lists"));
        baseline.profiles_ = readFingerprintMap(json::at(value, "profiles"));
        return baseline;
    } catch (const ReelVaneError&) {
        return std::nullopt;
    }
}

QString CollectionBaseline::toText() const {
    // A QSet has no fixed order, so sorting is what makes equal baselines give equal text.
    QStringList favorites(favorites_.begin(), favorites_.end());
    favorites.sort();
    Json ids = Json::array();
    for (const QString& id : favorites) ids.push_back(id.toStdString());
    Json value = Json::object();
    auto& members = value.get_ref<Json::object_t&>();
    json::appendMember(members, "favorites", std::move(ids));
    json::appendMember(members, "sets", fingerprintMap(sets_));
    json::appendMember(members, "lists", fingerprintMap(lists_));
    json::appendMember(members, "profiles", fingerprintMap(profiles_));
    return QString::fromStdString(json::dumpCompact(value));
}

RepositorySnapshot withoutDanglingReferences(const RepositorySnapshot& snapshot) {
    QSet<QString> profileIds;
    for (const AccompanimentProfile& profile : snapshot.profiles()) profileIds.insert(profile.id());
    std::vector<SavedTradSet> sets;
    QSet<QString> setIds;
    for (const SavedTradSet& saved : snapshot.savedSets()) {
        // Gathered for the lists below. A set that loses its profile is still kept, so its id
        // counts either way.
        setIds.insert(saved.id());
        const std::optional<QString>& profile = saved.set().profileId();
        if (profile && !profileIds.contains(*profile)) {
            sets.emplace_back(saved.id(), saved.set().copyWith({.clearProfile = true}));
        } else {
            sets.push_back(saved);
        }
    }
    std::vector<SavedTradList> lists;
    for (const SavedTradList& list : snapshot.savedLists()) {
        QStringList kept;
        // Order and repeats survive: [s1, s2, s1] without s2 becomes [s1, s1].
        for (const QString& id : list.setIds()) {
            if (setIds.contains(id)) kept.append(id);
        }
        // A list whose sets are all missing (a copy of a set that could not be read is kept
        // aside, not here) keeps its name and place, empty.
        if (kept.size() == list.setIds().size()) {
            lists.push_back(list);
        } else {
            lists.emplace_back(list.id(), list.name(), std::move(kept));
        }
    }
    return RepositorySnapshot(snapshot.favorites(), std::move(sets), std::move(lists),
                              snapshot.profiles());
}

RepositorySnapshot mergeCollectionCopies(const RepositorySnapshot& database,
                                         const RepositorySnapshot& copies,
                                         const std::optional<CollectionBaseline>& baseline) {
    std::vector<QString> favorites;
    for (const QString& id : database.favorites()) {
        // Only a favorite known to the baseline and gone from the copies was removed there. With
        // baseline {a, b}, database [a, b, c] and copies [a, d], b is dropped, c stays as the
        // database's own addition, and d is added below, giving [a, c, d].
        const bool removed = baseline && baseline->favorites().contains(id) &&
                             std::find(copies.favorites().begin(), copies.favorites().end(), id) ==
                                 copies.favorites().end();
        if (!removed) favorites.push_back(id);
    }
    for (const QString& id : copies.favorites()) {
        // A copied favorite already in the baseline is not news: if the database dropped it
        // meanwhile, it stays dropped.
        if (!baseline || !baseline->favorites().contains(id)) favorites.push_back(id);
    }

    QHash<QString, QString> profileMatches;
    std::vector<AccompanimentProfile> profiles =
        mergeItems(database.profiles(), copies.profiles(),
                   baseline ? &baseline->profiles() : nullptr, profileFingerprint, profileMatches);

    // A copied set names its profile by the id the copies gave it.
    std::vector<SavedTradSet> copiedSets;
    copiedSets.reserve(copies.savedSets().size());
    for (const SavedTradSet& saved : copies.savedSets()) {
        const std::optional<QString>& profile = saved.set().profileId();
        // The end iterator stands both for a set without a profile and for a profile that kept its
        // id; the set then passes unchanged.
        const auto matched = profile ? profileMatches.constFind(*profile) : profileMatches.constEnd();
        copiedSets.push_back(matched == profileMatches.constEnd()
                                 ? saved
                                 : SavedTradSet(saved.id(), saved.set().copyWith({.profileId = *matched})));
    }
    QHash<QString, QString> setMatches;
    std::vector<SavedTradSet> sets =
        mergeItems(database.savedSets(), copiedSets, baseline ? &baseline->sets() : nullptr,
                   setFingerprint, setMatches);

    std::vector<SavedTradList> copiedLists;
    copiedLists.reserve(copies.savedLists().size());
    for (const SavedTradList& list : copies.savedLists()) {
        QStringList ids;
        // An id without a match maps to itself. Rewriting comes before the merge so that the lists
        // are compared, and stored, with the ids the merged sets really have.
        for (const QString& id : list.setIds()) ids.append(setMatches.value(id, id));
        copiedLists.emplace_back(list.id(), list.name(), std::move(ids));
    }
    // Filled because `mergeItems` asks for it; no later step here looks up a list by id.
    QHash<QString, QString> listMatches;
    std::vector<SavedTradList> lists =
        mergeItems(database.savedLists(), copiedLists, baseline ? &baseline->lists() : nullptr,
                   listFingerprint, listMatches);

    // Needed after the merge because each kind is decided separately: a set edited in the database
    // can outlive its profile, deleted among the copies.
    return withoutDanglingReferences(RepositorySnapshot(std::move(favorites), std::move(sets),
                                                        std::move(lists), std::move(profiles)));
}

}  // namespace reelvane::data
