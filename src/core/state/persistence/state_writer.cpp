/*
 * Turns the live state into preference changes and database content and writes both on the write
 * worker. A write method copies what it needs on the calling thread together with the store's
 * revision, and the worker then commits those copies against that revision, so it never reads
 * state that may be changing. The collections go to the database when it is available and
 * otherwise to the preferences. Settings are turned into JSON before the hand-over, the larger
 * collections on the worker. Without a preference store the write methods return a finished future
 * and write nothing.
 */
#include "core/state/persistence/state_writer.h"

#include <QFuture>
#include <QObject>

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/concurrency/background.h"
#include "core/config/preference_keys.h"
#include "core/data/reelvane_repository.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/practice/practice_session.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/library/data/user_abc_import.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

using config::PreferenceChange;
using config::PreferenceValue;

QString text(const json::Json& value) { return QString::fromStdString(json::dumpCompact(value)); }

PreferenceChange change(const char* key, PreferenceValue value) {
    return {QString::fromLatin1(key), std::move(value)};
}

// An absent value becomes JSON null, which keeps it distinct from a present but empty string.
json::Json optionalText(const std::optional<QString>& value) {
    return value ? json::Json(value->toStdString()) : json::Json(nullptr);
}

// Works for any range whose elements have toJson(); the order is kept, and an empty range gives an
// empty array rather than null.
template <class Records>
QString jsonList(const Records& records) {
    json::Json list = json::Json::array();
    for (const auto& record : records) list.push_back(record.toJson());
    return text(list);
}

// The tune id may be null here, but the setting id is present, because the caller only passes
// tunes that have one.
json::Json missingCatalogRecord(const library::Tune& tune) {
    json::Json record = json::Json::object();
    record["catalog_tune_id"] = optionalText(tune.catalogTuneId());
    record["catalog_setting_id"] = optionalText(tune.catalogSettingId());
    record["title"] = tune.title().toStdString();
    record["rhythm"] = tune.rhythm().toStdString();
    record["key"] = tune.key().toStdString();
    record["abc_hash"] = tune.abcHash().toStdString();
    record["x"] = tune.referenceNumber().toStdString();
    return record;
}

/// Commits changes copied when the store stood at `asOf`: a preference set after that keeps
/// its value.
void commit(config::PreferenceStore& store, const std::vector<PreferenceChange>& changes,
            std::uint64_t asOf) {
    // For example, with changes copied at revision 7, a key set at revision 8 before the worker
    // gets here keeps its newer value. A false result is turned into an exception, which also
    // stops the steps after this one.
    if (store.commitAsOf(changes, asOf)) return;
    // A batch that contains the imported tunes is reported under that key wherever it stands.
    // Collection batches start with the ratings, so without this search the failure would be named
    // after the ratings.
    for (const PreferenceChange& c : changes) {
        if (c.first == QLatin1String(keys::userAbc)) {
            throw StateError(StateContext::unsavedMessage(c.first).toStdString());
        }
    }
    // front() needs a non-empty batch; every batch built in this class holds at least one change.
    throw StateError(StateContext::unsavedMessage(changes.front().first).toStdString());
}

/// The collections: their keys, the database, then the learning levels.
void writeCollectionCopies(config::PreferenceStore& store, data::ReelVaneRepository& repository,
                           const StateWriter::CollectionCopies& copies, std::uint64_t asOf) {
    std::vector<PreferenceChange> changes = StateWriter::collectionChanges(copies);
    // With no database the changes already include the four collection copies, so the levels join
    // them in a single commit and the repository is left alone.
    if (!copies.databaseAvailable) {
        changes.push_back(StateWriter::learningLevelChange(copies));
        commit(store, changes, asOf);
        return;
    }
    // The order matters: each step throws on failure, so when the database refuses the
    // collections, the learning levels stored earlier stay as they were. The last commit uses the
    // same revision as the first, since the levels were copied at the same moment.
    commit(store, changes, asOf);
    repository.replaceAll(copies.repository).waitForFinished();  // raises its failure
    commit(store, {StateWriter::learningLevelChange(copies)}, asOf);
}

}  // namespace

StateWriter::StateWriter(Sources sources) : s_(sources), context_(std::make_unique<QObject>()) {}

// Defaulted here, where QObject is a complete type, as the unique_ptr needs in order to delete it.
StateWriter::~StateWriter() = default;

// The work runs off the calling thread, so it must use only its two arguments and what it captured
// by value, not s_. The store is dereferenced without a test, so callers check preferences() for
// null first.
QFuture<void> StateWriter::onWriteWorker(
    std::function<void(config::PreferenceStore&, data::ReelVaneRepository&)> work) {
    // The worker shares the store, so a write in flight outlives a store replaced meanwhile;
    // the state joins the worker before it releases the database.
    std::shared_ptr<config::PreferenceStore> store = s_.context.preferencesHandle();
    data::ReelVaneRepository* repository = &s_.repository;
    return concurrency::runInBackground(
        s_.writes, [store, repository, work = std::move(work)] { work(*store, *repository); });
}

std::vector<PreferenceChange> StateWriter::defaultsChanges() const {
    return {change(keys::defaults, text(s_.settings.defaults.toJson()))};
}

std::vector<PreferenceChange> StateWriter::uiPreferenceChanges() const {
    const SettingsState& settings = s_.settings;
    std::vector<PreferenceChange> changes{
        change(keys::scoreMode, settings.scoreMode),
        change(keys::scoreFollow, settings.scoreFollow),
        change(keys::scoreAutoFullscreen, settings.autoFullscreen),
        change(keys::scoreAccents, settings.scoreAccents),
        change(keys::scoreAutoRepair, s_.playback.autoRepair()),
        change(keys::scorePreviewAutoplay, settings.autoplayPreview),
        change(keys::page, std::int64_t{settings.page}),
    };
    const SavedCollections& member = s_.collections;
    // An unset id or name adds no change, so this batch neither writes nor removes its key.
    if (member.memberId) changes.push_back(change(keys::memberId, *member.memberId));
    if (member.memberName) changes.push_back(change(keys::memberName, *member.memberName));
    json::Json imported = json::Json::object();
    for (const auto& [from, to] : member.memberImportedSets) {
        json::appendMember(imported.get_ref<json::Json::object_t&>(), from.toStdString(),
                           to.toStdString());
    }
    // Written even when the map is empty, as an empty object, so that an emptied map replaces the
    // stored one.
    changes.push_back(change(keys::memberImportedSets, text(imported)));
    return changes;
}

std::vector<PreferenceChange> StateWriter::collectionChanges() const {
    return collectionChanges(collectionCopies());
}

// Static and fed only from the copies, so the worker can run it without touching live state.
std::vector<PreferenceChange> StateWriter::collectionChanges(const CollectionCopies& copies) {
    // The parts keep these keys unique, so members are appended without a key search.
    json::Json ratings = json::Json::object();
    for (const auto& [tuneId, stars] : copies.ratingOverrides) {
        json::appendMember(ratings.get_ref<json::Json::object_t&>(), tuneId.toStdString(), stars);
    }
    // Imported tunes and catalogue placeholders in the library's order, as the catalogue index
    // lists them.
    json::Json userAbc = json::Json::array();
    json::Json missing = json::Json::array();
    for (const library::Tune& tune : *copies.tunes) {
        if (tune.pathFamily() == library::TunePathFamily::userAbc) {
            userAbc.push_back(library::UserAbcImport::storedRecord(tune));
        }
        // Tested separately from the path family, not as an else branch. A missing tune without a
        // catalogue setting id gets no placeholder record.
        if (tune.isMissing() && tune.catalogSettingId()) {
            missing.push_back(missingCatalogRecord(tune));
        }
    }
    std::vector<PreferenceChange> changes{
        change(keys::ratingOverrides, text(ratings)),
        change(keys::userAbc, text(userAbc)),
        change(keys::missingCatalog, text(missing)),
    };
    // The batch has three changes with a database and seven without one; writeCollectionCopies
    // then adds the learning levels as the eighth.
    if (!copies.databaseAvailable) {
        for (PreferenceChange& copy : collectionCopyChanges(copies.repository)) {
            changes.push_back(std::move(copy));
        }
    }
    return changes;
}

// Gives the copies whether or not the database is available, unlike collectionChanges(); the
// restore stores them beside its merge baseline.
std::vector<PreferenceChange> StateWriter::collectionCopyChanges() const {
    return collectionCopyChanges(repositorySnapshot());
}

std::vector<PreferenceChange> StateWriter::collectionCopyChanges(
    const data::RepositorySnapshot& snapshot) {
    QStringList favorites(snapshot.favorites().begin(), snapshot.favorites().end());
    // Sorts a separate list, so the stored text does not depend on the order the favourites are
    // held in. The comparison goes by UTF-16 code unit: "B" (66) comes before "a" (97). Sets,
    // lists and profiles keep the snapshot's order.
    std::sort(favorites.begin(), favorites.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return {change(keys::profiles, jsonList(snapshot.profiles())),
            change(keys::favorites, favorites),
            change(keys::savedSets, jsonList(snapshot.savedSets())),
            change(keys::savedLists, jsonList(snapshot.savedLists()))};
}

PreferenceChange StateWriter::learningLevelChange() const {
    return learningLevelChange(collectionCopies());
}

PreferenceChange StateWriter::learningLevelChange(const CollectionCopies& copies) {
    // Every level held is written, a favourite's or not: the favourites held may be fewer than
    // the user has (a start without the user database, or with its favourites unreadable), and
    // a level goes only with the favourite the user removes.
    json::Json levels = json::Json::object();
    for (const auto& [versionId, level] : copies.learningLevels) {
        json::appendMember(levels.get_ref<json::Json::object_t&>(), versionId.toStdString(),
                           library::name(level).toStdString());
    }
    return change(keys::favoriteLearningLevels, text(levels));
}

data::RepositorySnapshot StateWriter::repositorySnapshot() const {
    return data::RepositorySnapshot(s_.favorites.favorites, s_.collections.savedSets,
                                    s_.collections.savedLists, s_.settings.accompanimentProfiles);
}

// databaseAvailable is fixed here, so the worker follows the answer from the time of the call even
// if the database is given up before the task runs. The designated initialisers must stay in the
// order the struct declares its members.
StateWriter::CollectionCopies StateWriter::collectionCopies() const {
    return CollectionCopies{.ratingOverrides = s_.favorites.ratingOverrides,
                            .learningLevels = s_.favorites.learningLevels,
                            .tunes = s_.library.tunes,
                            .repository = repositorySnapshot(),
                            .databaseAvailable = s_.context.databaseAvailable()};
}

QFuture<void> StateWriter::writeDefaults() {
    if (s_.context.preferences() == nullptr) return QtFuture::makeReadyFuture();
    return onWriteWorker([changes = defaultsChanges(), asOf = s_.context.preferences()->revision()](
                             config::PreferenceStore& store, data::ReelVaneRepository&) {
        commit(store, changes, asOf);
    });
}

QFuture<void> StateWriter::writeUiPreferences() {
    if (s_.context.preferences() == nullptr) return QtFuture::makeReadyFuture();
    return onWriteWorker([changes = uiPreferenceChanges(), asOf = s_.context.preferences()->revision()](
                             config::PreferenceStore& store, data::ReelVaneRepository&) {
        commit(store, changes, asOf);
    });
}

QFuture<void> StateWriter::writeCollections() {
    if (s_.context.preferences() == nullptr) return QtFuture::makeReadyFuture();
    // Only the copying happens on the calling thread; the JSON is built inside the task. Copies
    // and revision are taken in the same call so that they describe the same moment.
    return onWriteWorker([copies = collectionCopies(), asOf = s_.context.preferences()->revision()](
                             config::PreferenceStore& store, data::ReelVaneRepository& repository) {
        writeCollectionCopies(store, repository, copies, asOf);
    });
}

QFuture<void> StateWriter::writePersistentState() {
    if (s_.context.preferences() == nullptr) return QtFuture::makeReadyFuture();
    // One task on the worker: a refused commit stops the writers after it.
    QFuture<void> written = onWriteWorker(
        [defaults = defaultsChanges(), ui = uiPreferenceChanges(), copies = collectionCopies(),
         asOf = s_.context.preferences()->revision()](config::PreferenceStore& store,
                                                      data::ReelVaneRepository& repository) {
            // These are separate commits against one revision, so a failure does not undo earlier
            // ones: if the second is refused, the defaults are already stored and the collections
            // are not attempted.
            commit(store, defaults, asOf);
            commit(store, ui, asOf);
            writeCollectionCopies(store, repository, copies, asOf);
        });
    return thenRun(context_.get(), written, [this] {
        // The hook is looked up when this step runs, not when the write was asked for, and may be
        // unset; the step then finishes at once.
        const auto& workspace = s_.practice.workspaceWriter;
        return workspace ? workspace() : QtFuture::makeReadyFuture();
    });
}

}  // namespace reelvane::state
