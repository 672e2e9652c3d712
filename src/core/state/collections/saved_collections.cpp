/*
 * Holds the saved sets and play lists and carries out their edits. An edit of a stored item first
 * asks whether a running practice locks it, then replaces the value in its vector and ends in one
 * shared step that sorts, writes and notifies. Lists name sets by id, so removing a set also
 * rewrites the lists. Other functions only build values, such as a transposed tune or a one-tune
 * set, and leave storing to the caller. The links must be attached before an operation that needs
 * the library, the settings or the context.
 */
#include "core/state/collections/saved_collections.h"

#include <algorithm>
#include <stdexcept>

#include "core/foundation/errors.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/managed_order.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/library/data/abc/abc_transposition.h"
#include "features/library/data/abc/abc_transposition_result.h"
#include "features/library/data/catalogue/thesession_sets.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/library/domain/tune.h"

namespace reelvane::state {

using library::Tune;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::SetEntry;
using set_builder::TradSet;

const SavedCollections::Links& SavedCollections::links() const {
    if (!links_) throw std::logic_error("SavedCollections used before the façade attached it");
    return *links_;
}

// Needs no links, so random sets can call it without a SavedCollections. Catalogue sets, random
// sets and added tunes use the default of two repeats; singleTuneForExport passes 1.
SetEntry SavedCollections::newSetEntry(const Tune& tune, int repeats) {
    return SetEntry(SetEntry::Fields{.tune = tune,
                                     .repeats = repeats,
                                     .numberedBasis = QStringLiteral("G"),
                                     .entryId = std::nullopt,
                                     .pulseBpmOverride = std::nullopt,
                                     .tempoMultiplier = 1.0});
}

// Callers pass the id they are about to change and leave the other empty. On true they must return
// without touching the data: the warning has been given and the listeners told.
bool SavedCollections::rejectChange(const std::optional<QString>& setId,
                                    const std::optional<QString>& listId) {
    const Links& l = links();
    // The callback is tested first because calling an empty std::function throws; without one
    // nothing is locked.
    if (!l.rejectCollectionChange || !l.rejectCollectionChange(setId, listId)) return false;
    l.context.warn(lockedWarning.toString());
    // A refused edit never reaches `changed`, so the warning needs its own notification.
    l.context.notify();
    return true;
}

// Both vectors are moved out and assigned anew, so iterators, references and positions taken
// before the call must not be used after it.
void SavedCollections::sortCollections() {
    savedSets = sortedSavedSets(std::move(savedSets));
    savedLists = sortedSavedLists(std::move(savedLists));
}

// The last step of each stored edit. Sorting comes first so that the write and the listeners see
// the final order, and notifying comes last so that listeners find the score assets in step.
// `sets` is false when only lists changed.
void SavedCollections::changed(bool sets) {
    const Links& l = links();
    sortCollections();
    if (sets) l.library.syncScoreAssetScope();
    l.context.persist();
    l.context.notify();
}

// --- Sets ------------------------------------------------------------------------------------

QString SavedCollections::saveSetValue(const TradSet& set, const std::optional<QString>& identifier) {
    // Checked before the lock, so an empty set throws even when its identifier is locked.
    if (set.entries().empty()) throw StateError(emptySetError);
    // The answer is the same as after a save; only the warning tells that nothing was stored.
    if (identifier && rejectChange(identifier, std::nullopt)) return *identifier;
    const QString id = identifier.value_or(links().context.newId());
    const TradSet stored = set.copyWith({.clearProfile = true});
    bool replaced = false;
    // An identifier that names no saved set is not an error: nothing is replaced, and the set is
    // appended under that id below.
    for (SavedTradSet& saved : savedSets) {
        if (saved.id() != id) continue;
        saved = SavedTradSet(id, stored);
        replaced = true;
    }
    if (!replaced) savedSets.emplace_back(id, stored);
    // The sort may move the set, so callers should find it again by the returned id and not by
    // position.
    changed(true);
    return id;
}

void SavedCollections::deleteSavedSet(const QString& id) {
    if (rejectChange(id, std::nullopt)) return;
    // The set goes, and with it every set left without entries: a play list that only named
    // such sets has nothing left to play.
    QStringList dropped{id};
    // The predicate also records the ids of the empty sets it removes, for the lists below.
    // `dropped` starts with `id`, so lists are cleared of it even when no saved set carries it.
    std::erase_if(savedSets, [&id, &dropped](const SavedTradSet& saved) {
        if (saved.id() == id) return true;
        if (!saved.set().entries().empty()) return false;
        dropped.append(saved.id());
        return true;
    });
    // With A deleted and B already empty, a list of A and B disappears, while a list of B and C
    // keeps C. The remaining lists keep their id, name and relative order.
    std::vector<SavedTradList> lists;
    lists.reserve(savedLists.size());
    for (const SavedTradList& list : savedLists) {
        QStringList ids = list.setIds();
        // Removes every occurrence, since a list may name one set several times.
        ids.removeIf([&dropped](const QString& setId) { return dropped.contains(setId); });
        // A list left without sets goes with the set.
        if (!ids.isEmpty()) lists.emplace_back(list.id(), list.name(), std::move(ids));
    }
    savedLists = std::move(lists);
    changed(true);
}

bool SavedCollections::addTunesToSavedSet(const QString& setId, const std::vector<Tune>& tunes) {
    // The lock is asked before the other tests, so a locked set warns even when there is nothing
    // to add.
    if (rejectChange(setId, std::nullopt)) return false;
    if (tunes.empty()) return false;
    const auto found = std::find_if(savedSets.begin(), savedSets.end(),
                                    [&setId](const SavedTradSet& saved) { return saved.id() == setId; });
    if (found == savedSets.end()) return false;
    std::vector<SetEntry> entries = found->set().entries();
    // The lower bound of 0 matters for a set already above the limit: a negative difference would
    // turn into a huge unsigned number. With 7 entries and 4 tunes the room is 2, so the first two
    // tunes are added, the others are left out and the answer is still true.
    const auto room = static_cast<std::size_t>(
        std::max(0, maxSetTunes - static_cast<int>(entries.size())));
    const std::size_t taken = std::min(room, tunes.size());
    // Returns before `changed`, so a full set causes no write and no notification.
    if (taken == 0) return false;
    for (std::size_t i = 0; i < taken; ++i) entries.push_back(newSetEntry(tunes[i]));
    *found = SavedTradSet(setId, found->set().copyWith({.entries = std::move(entries)}));
    // `found` points into savedSets, which is sorted anew here, so it must not be used afterwards.
    changed(true);
    return true;
}

bool SavedCollections::replaceSavedSetEntryVersion(const QString& setId, const QString& entryId,
                                                   const Tune& tune) {
    if (rejectChange(setId, std::nullopt)) return false;
    const auto found = std::find_if(savedSets.begin(), savedSets.end(),
                                    [&setId](const SavedTradSet& saved) { return saved.id() == setId; });
    // A placeholder is refused, as is an unknown set.
    if (found == savedSets.end() || tune.isMissing()) return false;
    const TradSet set = found->set();
    const std::vector<QString> ids = set.stableEntryIds();
    const auto at = std::find(ids.begin(), ids.end(), entryId);
    if (at == ids.end()) return false;
    // Relies on stableEntryIds() answering one id per entry in entry order; the position found
    // there is used to index entries().
    const auto index = static_cast<std::size_t>(at - ids.begin());
    const QString newId = tune.id();
    // The new tune must be among the library's versions of the tune it replaces, compared by id.
    // This keeps an entry from being switched to an unrelated tune.
    const std::vector<Tune>& versions = links().library.versionsFor(set.entries()[index].tune());
    if (std::none_of(versions.begin(), versions.end(),
                     [&newId](const Tune& version) { return version.id() == newId; })) {
        return false;
    }
    std::vector<SetEntry> entries = set.entries();
    // The id is written into the entry explicitly, so the caller can go on addressing it by the
    // same id, even if the entry held none before (newSetEntry leaves it unset).
    entries[index] = entries[index].copyWith({.tune = tune, .entryId = entryId});
    saveSetValue(set.copyWith({.entries = std::move(entries)}), setId);
    return true;
}

bool SavedCollections::addCatalogSet(const library::TheSessionCatalogSet& catalogSet) {
    LibraryState& library = links().library;
    // Looked up before the test for an already saved set, so a set whose versions are lacking
    // answers false even if it was saved earlier.
    const std::optional<std::vector<Tune>> versions = library.catalogSetVersions(catalogSet);
    if (!versions || versions->empty()) return false;
    // Already saved counts as success, without a second copy or another write.
    if (library.hasCatalogSet(catalogSet)) return true;
    std::vector<SetEntry> entries;
    entries.reserve(versions->size());
    for (const Tune& version : *versions) entries.push_back(newSetEntry(version));
    // The first version's rhythm picks the session defaults; front() relies on the empty check
    // above.
    const TradSet set = links().settings.newSessionDefaultsForRhythm(versions->front().rhythm())
                            .copyWith({.name = catalogSet.name(),
                                       .entries = std::move(entries),
                                       .clearProfile = true});
    saveSetValue(set);
    return true;
}

// --- Play lists ------------------------------------------------------------------------------

QString SavedCollections::saveList(const QString& name, const QStringList& setIds,
                                   const std::optional<QString>& identifier) {
    // Ids that name no saved set are dropped silently, while order and repeated ids are kept.
    QStringList kept;
    for (const QString& id : setIds) {
        if (std::any_of(savedSets.begin(), savedSets.end(),
                        [&id](const SavedTradSet& saved) { return saved.id() == id; })) {
            kept.append(id);
        }
    }
    // Both limits apply to what is left after the filter: 25 ids of which 6 are unknown leave 19
    // and pass. They also come before the lock, so a bad list throws even when its identifier is
    // locked.
    if (kept.isEmpty()) throw StateError(emptyListError);
    if (kept.size() > maxListSets) throw StateError(fullListError);
    if (identifier && rejectChange(std::nullopt, identifier)) return *identifier;
    const QString id = identifier.value_or(links().context.newId());
    // A name of blanks only is replaced by the fixed unnamed text.
    const QString trimmed = name.trimmed();
    SavedTradList list(id, trimmed.isEmpty() ? SavedTradList::unnamedName.toString() : trimmed,
                       std::move(kept));
    // Replaces the list with this id; an identifier without a list creates one under it.
    const auto found = std::find_if(savedLists.begin(), savedLists.end(),
                                    [&id](const SavedTradList& saved) { return saved.id() == id; });
    if (found != savedLists.end()) {
        *found = std::move(list);
    } else {
        savedLists.push_back(std::move(list));
    }
    changed(false);
    return id;
}

// The sets named by the list stay saved. An unknown id removes nothing but still writes and
// notifies.
void SavedCollections::deleteSavedList(const QString& id) {
    if (rejectChange(std::nullopt, id)) return;
    std::erase_if(savedLists, [&id](const SavedTradList& list) { return list.id() == id; });
    changed(false);
}

bool SavedCollections::addSetToSavedList(const QString& listId, const QString& setId) {
    if (rejectChange(std::nullopt, listId)) return false;
    // Lists should name only saved sets, so an unknown set is refused before the list is looked
    // up.
    if (std::none_of(savedSets.begin(), savedSets.end(),
                     [&setId](const SavedTradSet& saved) { return saved.id() == setId; })) {
        return false;
    }
    const auto found = std::find_if(savedLists.begin(), savedLists.end(),
                                    [&listId](const SavedTradList& list) { return list.id() == listId; });
    // The size counts repeated ids too, so a list that names one set 20 times is full.
    if (found == savedLists.end() || found->setIds().size() >= maxListSets) return false;
    // The list is rebuilt from a changed copy of its ids, with its id and name carried over.
    QStringList ids = found->setIds();
    ids.append(setId);
    *found = SavedTradList(found->id(), found->name(), std::move(ids));
    changed(false);
    return true;
}

// --- Tunes handed to editors and exports -----------------------------------------------------

Tune SavedCollections::transposeSetTune(const Tune& tune,
                                        const library::AbcTranspositionResult& result) {
    const QString prefix = QString::fromLatin1(library::kAbcHashPrefix);
    // The path is derived from the transposed text, so equal results share one path. The hash
    // prefix is cut off to leave just the digest in the file name.
    QString digest = library::normalizedAbcHash(result.abc());
    if (digest.startsWith(prefix)) digest.remove(0, prefix.size());
    const QString path = QStringLiteral("set-transposed/") + digest + QStringLiteral(".abc");
    const library::CompiledUserAbc compiled = library::UserAbcImport::compile({
        .assetPath = path,
        .source = result.abc(),
        .title = tune.title(),
        .rhythm = tune.rhythm(),
        .meter = tune.meter(),
        .key = result.keyLabel(),
    });
    Tune::Fields fields;
    fields.assetPath = path;
    // Taken from the compiled tune and not from `result`; the hash below is worked out from this
    // same text, so the two agree.
    fields.abc = compiled.tune().abc();
    fields.title = tune.title();
    fields.rhythm = tune.rhythm();
    fields.meter = tune.meter();
    fields.key = result.keyLabel();
    fields.abcIndex = 0;
    fields.referenceNumber = compiled.tune().referenceNumber();
    fields.playbackPath = path + QStringLiteral(".playback");
    fields.source = transposedSource.toString();
    fields.stars = tune.stars();
    fields.isMissing = false;
    fields.abcHash = library::normalizedAbcHash(compiled.tune().abc());
    // Transposing a transposed tune still points at the first source, and the shifts add up: a
    // copy at +2 moved by -5 is stored as -3 from the original version.
    fields.sourceVersionId = tune.sourceVersionId().value_or(tune.id());
    fields.semitones = tune.semitones().value_or(0) + result.semitones();
    return Tune(std::move(fields));
}

// Tries three sources in turn: the tune's own key when it was not transposed, the key of the
// source version while the library still has it, and otherwise a key worked back from the current
// key and the total shift.
QString SavedCollections::originalKeyForTransposition(const Tune& tune) {
    if (!tune.sourceVersionId()) return tune.key();
    const std::optional<Tune> source = links().library.resolveTuneVersion(*tune.sourceVersionId());
    if (source && !source->isMissing()) return source->key();
    return library::AbcTransposition::originalKey(tune.key(), tune.semitones().value_or(0));
}

// Builds on the session defaults for the tune's rhythm and does not go through `changed`, so
// nothing is written or notified.
TradSet SavedCollections::singleTuneForExport(const Tune& tune) const {
    return links().settings.newSessionDefaultsForRhythm(tune.rhythm())
        .copyWith({.name = tune.title(), .entries = std::vector<SetEntry>{newSetEntry(tune, 1)}});
}

void SavedCollections::setCollectionKind(const QString& kind) {
    if (kind != QLatin1String("stars") && kind != QLatin1String("set") &&
        kind != QLatin1String("list")) {
        return;
    }
    // Choosing the open tab again causes no notification. A real change only notifies, without a
    // write, because the tab is not stored.
    if (kind == collectionKind) return;
    collectionKind = kind;
    links().context.notify();
}

}  // namespace reelvane::state
