#include "core/state/persistence/repository_restore.h"

#include <QObject>
#include <QPromise>
#include <QSet>
#include <QtDebug>

#include <utility>

#include <nlohmann/json.hpp>

#include "core/concurrency/background.h"
#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/data/reelvane_repository.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/library/tune_catalog_index.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/persistence/managed_order.h"
#include "core/state/persistence/persistence_queue.h"
#include "core/state/persistence/state_writer.h"
#include "core/state/practice/practice_session.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "core/state/stored_preferences.h"
#include "core/state/stored_records.h"
#include "features/set_builder/domain/demo_sets.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

using json::Json;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;

QFuture<void> restoreDone() { return QtFuture::makeReadyFuture(); }

/// A version lookup over an index of its own of `tunes`, built on its first use: for the
/// write thread, which must not touch the library's own index.
data::ReelVaneRepository::VersionLookup versionLookupOver(LibraryState::TuneList tunes) {
    auto index = std::make_shared<std::unique_ptr<const TuneCatalogIndex>>();
    return [tunes = std::move(tunes), index](const QString& id) {
        if (!*index) *index = std::make_unique<const TuneCatalogIndex>(tunes);
        return LibraryState::resolveTuneVersionIn(**index, id);
    };
}

bool isStarterSetId(const QString& id) {
    if (id.startsWith(QLatin1String(RepositoryRestore::starterPrefix)) ||
        id.startsWith(QLatin1String(RepositoryRestore::earlierStarterPrefix))) {
        return true;
    }
    for (const char* earlier : RepositoryRestore::earlierStarterIds) {
        if (id == QLatin1String(earlier)) return true;
    }
    return false;
}

/// The lists with only the ids in `kept`, in their order; a list left with none is dropped.
/// Answers whether any list changed.
bool keepListedSets(std::vector<SavedTradList>& lists, const QSet<QString>& kept) {
    bool changed = false;
    std::vector<SavedTradList> result;
    result.reserve(lists.size());
    for (const SavedTradList& list : lists) {
        QStringList ids;
        for (const QString& id : list.setIds()) {
            if (kept.contains(id)) ids.append(id);
        }
        if (ids.size() == list.setIds().size()) {
            result.push_back(list);
            continue;
        }
        changed = true;
        if (!ids.isEmpty()) result.emplace_back(list.id(), list.name(), std::move(ids));
    }
    lists = std::move(result);
    return changed;
}

/// The lists without the ids in `removed`; a list left with none is dropped. Answers whether
/// any list changed.
bool dropListedSets(std::vector<SavedTradList>& lists, const QSet<QString>& removed) {
    if (removed.isEmpty()) return false;
    bool changed = false;
    std::vector<SavedTradList> result;
    result.reserve(lists.size());
    for (const SavedTradList& list : lists) {
        QStringList ids;
        for (const QString& id : list.setIds()) {
            if (!removed.contains(id)) ids.append(id);
        }
        if (ids.size() == list.setIds().size()) {
            result.push_back(list);
            continue;
        }
        changed = true;
        if (!ids.isEmpty()) result.emplace_back(list.id(), list.name(), std::move(ids));
    }
    lists = std::move(result);
    return changed;
}

QSet<QString> savedSetIds(const std::vector<SavedTradSet>& sets) {
    QSet<QString> ids;
    for (const SavedTradSet& set : sets) ids.insert(set.id());
    return ids;
}

/// The collections of a loaded snapshot, ready to be moved into the state.
struct LoadedCollections {
    std::vector<QString> favorites;
    std::vector<SavedTradSet> savedSets;
    std::vector<SavedTradList> savedLists;
    std::vector<set_builder::AccompanimentProfile> profiles;
};

/// Copies of what `snapshot` holds, each list in the state's order; on the write thread.
std::shared_ptr<LoadedCollections> loadedCollections(const data::RepositorySnapshot& snapshot) {
    auto loaded = std::make_shared<LoadedCollections>();
    loaded->favorites = snapshot.favorites();
    loaded->savedSets = sortedSavedSets(snapshot.savedSets());
    loaded->savedLists = sortedSavedLists(snapshot.savedLists());
    loaded->profiles = sortedProfiles(snapshot.profiles());
    return loaded;
}

/// The members a set's JSON carries its tempo in, in the order the repair writes them.
constexpr std::array<const char*, 8> kTempoMembers{
    "bpm",          "base_quarter_bpm", "tempo_model_version",  "tempo_unit",
    "session_pulse_bpm", "master_pulse_bpm", "tempo_policy_version", "tempo_mode"};

}  // namespace

std::optional<QString> repairedTempoDraft(const QString& text,
                                          const TradSet::TuneResolver& resolver) {
    Json outer;
    try {
        outer = json::parse(text);
    } catch (const ReelVaneError&) {
        return std::nullopt;
    }
    if (!outer.is_object()) return std::nullopt;
    for (const char* part : {"base", "initial", "draft"}) {
        const auto found = outer.find(part);
        if (found == outer.end() || !found->is_object()) continue;
        const Json current = TradSet::fromJson(*found, resolver).toJson();
        for (const char* member : kTempoMembers) {
            found->erase(member);
            const auto value = current.find(member);
            if (value != current.end() && !value->is_null()) {
                json::appendMember(found->get_ref<Json::object_t&>(), member, *value);
            }
        }
    }
    return QString::fromStdString(json::dumpCompact(outer));
}

RepositoryRestore::RepositoryRestore(Links links)
    : l_(links), context_(std::make_unique<QObject>()) {}

RepositoryRestore::~RepositoryRestore() = default;

// --- The database restore ---------------------------------------------------------------

QFuture<void> RepositoryRestore::restoreRepositoryState() {
    // The restore is one task of the write chain, so a write asked for meanwhile lands after
    // it has read the database.
    return l_.context.enqueue([this] { return restoreInRunningTask(); });
}

QFuture<void> RepositoryRestore::restoreInRunningTask() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    QFuture<void> steps;
    try {
        steps = restoreSteps();
    } catch (...) {
        steps = QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
    // The task keeps its own failure: a database given up is no failed save.
    whenDone(context_.get(), steps, [this, promise](std::exception_ptr error) {
        if (error) giveUpDatabase(error);
        promise->finish();
    });
    return result;
}

QFuture<void> RepositoryRestore::restoreSteps() {
    QObject* on = context_.get();
    data::ReelVaneRepository* repository = &l_.repository;
    const bool checkEmpty = !emptyDatabaseHandled_;
    auto emptyFound = std::make_shared<QFuture<bool>>(concurrency::runInBackground(
        l_.context.writes(), [repository, checkEmpty] {
            repository->open().waitForFinished();
            return checkEmpty && repository->foundEmpty();
        }));
    QFuture<void> chain = thenRun(on, QFuture<void>(*emptyFound), [this, emptyFound] {
        l_.context.setDatabaseAvailable(true);
        const StoredPreferences stored(*l_.context.preferences());
        const bool migrated = stored.isTrue(keys::sqliteMigrated);
        const data::RepositorySnapshot copies = l_.writer.repositorySnapshot();
        const bool haveCopies = !copies.favorites().empty() || !copies.savedSets().empty() ||
                                !copies.savedLists().empty() || !copies.profiles().empty();
        const bool foundEmpty = migrated && emptyFound->result();
        if (foundEmpty) {
            emptyDatabaseHandled_ = true;
            l_.context.warn(QString::fromUtf16(haveCopies ? databaseFoundEmptyRestored
                                                          : databaseFoundEmpty));
        }
        // Before the move and into a database found empty every copy counts; after it,
        // only what a start without the database changed.
        if (!migrated || foundEmpty) {
            if (!haveCopies) return restoreDone();
            copiesMerged_ = true;
            return mergeCopiesIntoDatabase(copies, std::nullopt);
        }
        const std::optional<QString> baseline = stored.text(keys::sqliteCopiesBaseline);
        if (!baseline) return restoreDone();
        copiesMerged_ = true;
        return mergeCopiesIntoDatabase(copies, data::CollectionBaseline::fromText(*baseline));
    });
    chain = thenRun(on, chain, [this, repository] {
        // The collections are read, copied out and put in order on the write thread; the UI
        // thread only moves them in (copying and sorting 1,500 sets held it for tens of ms).
        auto loaded = std::make_shared<QFuture<std::shared_ptr<LoadedCollections>>>(
            concurrency::runInBackground(
                l_.context.writes(),
                [repository](const LibraryState::TuneList& tunes) {
                    return loadedCollections(repository->load(versionLookupOver(tunes)).result());
                },
                l_.library.tunes));
        return thenRun(context_.get(), QFuture<void>(*loaded), [this, loaded] {
            const std::shared_ptr<LoadedCollections> collections = loaded->result();
            l_.favorites.favorites = std::move(collections->favorites);
            l_.collections.savedSets = std::move(collections->savedSets);
            l_.collections.savedLists = std::move(collections->savedLists);
            l_.settings.accompanimentProfiles = std::move(collections->profiles);
            return restoreDone();
        });
    });
    chain = thenRun(on, chain, [this, repository] {
        if (StoredPreferences(*l_.context.preferences()).isTrue(keys::databaseDemoSetsInstalled)) {
            return restoreDone();
        }
        std::optional<std::vector<SavedTradSet>> starters = buildStarterSets();
        if (!starters) return restoreDone();
        installStarterSets(std::move(*starters));
        const QFuture<void> written = concurrency::runInBackground(
            l_.context.writes(),
            [repository](const data::RepositorySnapshot& snapshot) {
                repository->replaceAll(snapshot).waitForFinished();
            },
            l_.writer.repositorySnapshot());
        return thenRun(context_.get(), written, [this] {
            // The install only adds: the practice workspace and the editors' drafts stay,
            // whatever start lost the marker (a damaged preference file, starts without the
            // database). What they name of earlier starter sets is skipped when they are read.
            mark(keys::databaseDemoSetsInstalled, nullptr);
            return restoreDone();
        });
    });
    return thenRun(on, chain, [this] {
        mark(keys::databaseDemoSetsJigBpm150, nullptr);
        mark(keys::sqliteMigrated, nullptr);
        // The copies are in the database now; a removal that does not stick merges the
        // same edits again next time, which changes nothing.
        l_.context.preferences()->remove(QString::fromLatin1(keys::sqliteCopiesBaseline));
        tellCopiesKeptAside(std::exchange(copiesMerged_, false));
        warnMissingTunes();
        sortManagedCollections();
        return restoreDone();
    });
}

QFuture<void> RepositoryRestore::mergeCopiesIntoDatabase(
    data::RepositorySnapshot copies, std::optional<data::CollectionBaseline> baseline) {
    // Read, merge and write on the write thread, against an index of its own over the
    // library's (shared, read-only) tune list.
    data::ReelVaneRepository* repository = &l_.repository;
    return concurrency::runInBackground(
        l_.context.writes(),
        [repository](const LibraryState::TuneList& tunes, const data::RepositorySnapshot& copies,
                     const std::optional<data::CollectionBaseline>& baseline) {
            const data::RepositorySnapshot stored =
                repository->load(versionLookupOver(tunes)).result();
            repository->replaceAll(data::mergeCollectionCopies(stored, copies, baseline))
                .waitForFinished();
        },
        l_.library.tunes, std::move(copies), std::move(baseline));
}

void RepositoryRestore::keepCopiesBaseline() {
    config::PreferenceStore* store = l_.context.preferences();
    const QString key = QString::fromLatin1(keys::sqliteCopiesBaseline);
    // An earlier start without the database kept the baseline of what its copies held then.
    if (store == nullptr || store->contains(key)) return;
    std::vector<config::PreferenceChange> changes = l_.writer.collectionCopyChanges();
    changes.emplace_back(key,
                         data::CollectionBaseline::of(l_.writer.repositorySnapshot()).toText());
    // The copies and their baseline go together, in one write of the file on the write thread,
    // in order with the chain; when the store refuses them the next start with the database
    // keeps its own collections (a file that cannot be written is reported as a failed save).
    if (!store->commitBehind(changes)) {
        qWarning().noquote() << "ReelVane collection copies failed: the store refused them";
    }
}

void RepositoryRestore::installStarterSets(std::vector<SavedTradSet> starters) {
    // The favourites stay whole: one whose tune is not loaded now (an imported tune whose
    // record this start could not read) is the user's all the same.
    std::vector<SavedTradSet> sets;
    for (const SavedTradSet& set : l_.collections.savedSets) {
        if (!isStarterSetId(set.id())) sets.push_back(set);
    }
    for (SavedTradSet& starter : starters) sets.push_back(std::move(starter));
    l_.collections.savedSets = std::move(sets);
    keepListedSets(l_.collections.savedLists, savedSetIds(l_.collections.savedSets));
}

std::optional<std::vector<SavedTradSet>> RepositoryRestore::buildStarterSets() {
    try {
        return set_builder::DemoSets::build(*l_.library.tunes, l_.settings.defaults);
    } catch (const std::exception& error) {
        l_.context.warn(QString::fromUtf16(starterSetsMissing) + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

void RepositoryRestore::giveUpDatabase(std::exception_ptr error) {
    l_.context.setDatabaseAvailable(false);
    const QString text = describeFailure(error);
    qWarning().noquote() << QLatin1String(unavailableLog) + text;
    try {
        std::rethrow_exception(error);
    } catch (const data::DatabaseEngineNotSetUpError&) {
        // No database on this platform: the store keeps the collections, silently.
        return;
    } catch (...) {
    }
    keepCopiesBaseline();
    l_.context.health().saveError = text;
    ++l_.context.health().saveFailures;
    l_.context.warn(QString::fromUtf16(unavailableWarning));
}

void RepositoryRestore::tellCopiesKeptAside(bool merged) {
    config::PreferenceStore& store = *l_.context.preferences();
    const QString key = QString::fromLatin1(keys::copiesKeptAside);
    const std::optional<QStringList> noted = StoredPreferences(store).textList(keys::copiesKeptAside);
    if (merged && noted) {
        for (const QString& entry : *noted) {
            const qsizetype tab = entry.indexOf(u'\t');
            if (tab <= 0) continue;
            const QByteArray copy = entry.left(tab).toLatin1();
            l_.context.warn(UnreadRecords::copyNotMergedWarning(copy.constData(), entry.mid(tab + 1)));
        }
    }
    if (store.contains(key)) store.remove(key);
}

void RepositoryRestore::warnMissingTunes() {
    for (const SavedTradSet& saved : l_.collections.savedSets) {
        for (const set_builder::SetEntry& entry : saved.set().entries()) {
            if (!entry.tune().isMissing()) continue;
            l_.context.warn(QString::fromUtf16(missingTunePrefix) + entry.tune().assetPath() +
                            QString::fromUtf16(missingTuneSuffix));
        }
    }
}

void RepositoryRestore::sortManagedCollections() {
    l_.collections.savedSets = sortedSavedSets(std::move(l_.collections.savedSets));
    l_.collections.savedLists = sortedSavedLists(std::move(l_.collections.savedLists));
    l_.settings.accompanimentProfiles = sortedProfiles(std::move(l_.settings.accompanimentProfiles));
}

void RepositoryRestore::mark(const char* key, const char* failure) {
    if (l_.context.preferences()->set(QString::fromLatin1(key), true)) return;
    throw StateError(failure ? std::string(failure) : "Could not save " + std::string(key) + ".");
}

// --- Clean-ups ---------------------------------------------------------------------------

bool RepositoryRestore::removeEmptySavedCollections() {
    std::vector<SavedTradSet>& sets = l_.collections.savedSets;
    QSet<QString> removed;
    std::erase_if(sets, [&removed](const SavedTradSet& saved) {
        if (!saved.set().entries().empty()) return false;
        removed.insert(saved.id());
        return true;
    });
    bool changed = !removed.isEmpty();
    // Only the removed sets leave the lists: a set that is not here because its record could
    // not be read (it is kept aside) keeps its place, and so does its list.
    changed = dropListedSets(l_.collections.savedLists, removed) || changed;
    if (changed) {
        l_.collections.savedSets = sortedSavedSets(std::move(l_.collections.savedSets));
        l_.collections.savedLists = sortedSavedLists(std::move(l_.collections.savedLists));
    }
    return changed;
}

void RepositoryRestore::repairUnavailableSoundfonts() {
    const QStringList& names = l_.library.soundfonts;
    if (names.isEmpty()) return;
    QString chosen = names.front();
    for (const QString& name : names) {
        if (name.compare(QLatin1String("reelvane.sf2"), Qt::CaseInsensitive) == 0) chosen = name;
    }
    if (l_.settings.defaults.soundfontName() == chosen) return;
    l_.settings.defaults = l_.settings.defaults.copyWith({.soundfontName = chosen});
    l_.context.enqueue([this] { return l_.writer.writeDefaults(); });
}

// --- The legacy set-tempo repair -----------------------------------------------------------

QFuture<void> RepositoryRestore::repairLegacySetTemposOnce(bool hasOlderData) {
    config::PreferenceStore* store = l_.context.preferences();
    if (store == nullptr || StoredPreferences(*store).isTrue(keys::primaryPulseCompleted) ||
        l_.context.health().saveError) {
        return restoreDone();
    }
    if (!hasOlderData) {
        l_.context.enqueue([this] {
            mark(keys::primaryPulseCompleted, "Could not mark Set tempo upgrade boundary.");
            return restoreDone();
        });
        return restoreDone();
    }
    return runTempoRepair(legacyTempoCopy(), rewrittenTempoDrafts());
}

QString RepositoryRestore::legacyTempoCopy() const {
    const StoredPreferences stored(*l_.context.preferences());
    Json copy = Json::object();
    Json::object_t& members = copy.get_ref<Json::object_t&>();
    json::appendMember(members, "through_build", tempoCopyBuild);
    Json sets = Json::array();
    for (const SavedTradSet& saved : l_.collections.savedSets) sets.push_back(saved.toJson());
    json::appendMember(members, "sets", std::move(sets));
    const std::array<std::pair<const char*, const char*>, 4> texts{{
        {"workspace", keys::practiceWorkspace},
        {"player_queue", keys::playerQueue},
        {"set_editor", keys::setDraft},
        {"active_set_editor", keys::activeSetEditing},
    }};
    for (const auto& [member, key] : texts) {
        const std::optional<QString> text = stored.text(key);
        json::appendMember(members, member, text ? Json(text->toStdString()) : Json(nullptr));
    }
    return QString::fromStdString(json::dumpCompact(copy));
}

std::vector<std::pair<const char*, QString>> RepositoryRestore::rewrittenTempoDrafts() {
    const StoredPreferences stored(*l_.context.preferences());
    LibraryState& library = l_.library;
    const TradSet::TuneResolver resolver = [&library](const QString& path, int index,
                                                      const QString& reference) {
        return library.resolveTune(path, index, reference);
    };
    std::vector<std::pair<const char*, QString>> drafts;
    for (const char* key : {keys::setDraft, keys::activeSetEditing}) {
        const std::optional<QString> text = stored.text(key);
        if (!text) continue;
        std::optional<QString> repaired;
        try {
            repaired = repairedTempoDraft(*text, resolver);
        } catch (const ReelVaneError& error) {
            // A draft that does not read stays as stored; its editor reports it when opened.
            qWarning().noquote() << QStringLiteral("ReelVane tempo repair skipped %1: %2")
                                        .arg(QLatin1String(key), QString::fromUtf8(error.what()));
            continue;
        }
        if (repaired) drafts.emplace_back(key, std::move(*repaired));
    }
    return drafts;
}

QFuture<void> RepositoryRestore::runTempoRepair(
    QString copy, std::vector<std::pair<const char*, QString>> drafts) {
    return l_.context.enqueue([this, copy, drafts]() -> QFuture<void> {
        config::PreferenceStore& store = *l_.context.preferences();
        const QString backupKey = QString::fromLatin1(keys::tempoBeforePrimaryPulse);
        if (!store.contains(backupKey) && !store.set(backupKey, copy)) {
            throw StateError("Could not back up legacy Set tempos.");
        }
        // Reading a set brings its tempo into the current model, so the saved sets stand as
        // loaded; the practice and player copies are rebuilt from them.
        if (refreshPracticeSetFromQueue) refreshPracticeSetFromQueue();
        if (rebuildPlayerSetBlocks) rebuildPlayerSetBlocks();
        QObject* on = context_.get();
        QFuture<void> chain = l_.writer.writeCollections();
        chain = thenRun(on, chain, [this] {
            return l_.practice.workspaceWriter ? l_.practice.workspaceWriter() : restoreDone();
        });
        chain = thenRun(on, chain, [this] {
            return writePlayerState ? writePlayerState() : restoreDone();
        });
        return thenRun(on, chain, [this, drafts] {
            config::PreferenceStore& prefs = *l_.context.preferences();
            for (const auto& [key, text] : drafts) {
                if (!prefs.set(QString::fromLatin1(key), text)) {
                    throw StateError("Could not persist repaired Set draft.");
                }
            }
            mark(keys::primaryPulseCompleted, "Could not mark legacy Set tempo repair complete.");
            return restoreDone();
        });
    });
}

}  // namespace reelvane::state
