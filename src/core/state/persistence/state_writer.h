// The writers of the full state: ensemble defaults, score-view preferences and collections.
#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/config/preference_store.h"
#include "core/data/repository_snapshot.h"
#include "core/state/library/tune_catalog_index.h"
#include "features/library/domain/favorite_learning_level.h"

class QObject;

namespace reelvane::data {
class ReelVaneRepository;
}

namespace reelvane::concurrency {
class Executor;
}

namespace reelvane::state {

class StateContext;
class SettingsState;
class LibraryState;
class FavoritesState;
class SavedCollections;
class PracticeSession;
class PlaybackPort;

/// Writes the state's persistent parts. Each writer does nothing while the preference store
/// is missing. Each writer's keys go to the store as one commit (the collections as one commit
/// before the database write and one after it), so a full write rewrites the preference file
/// three or four times; a refused commit fails the writer with "Could not save <its first
/// key>." ("Could not save imported scores." when it holds the imported tunes) and nothing
/// after it is written.
///
/// A writer takes copies of what it writes on the calling (UI) thread when it is called; the
/// text of the records, the preference file and the database are then written on the write
/// worker, and the writer's future finishes (or fails) once they were. The write chain runs one
/// writer at a time, so the worker's writes land in the chain's order.
class StateWriter {
public:
    struct Sources {
        StateContext& context;
        const SettingsState& settings;
        LibraryState& library;
        const FavoritesState& favorites;
        const SavedCollections& collections;
        const PracticeSession& practice;
        const PlaybackPort& playback;
        data::ReelVaneRepository& repository;
        /// Where the preference file and the database are written: one thread, one task at a
        /// time.
        concurrency::Executor& writes;
    };

    /// What the collection writer writes, copied from the state: cheap copies (the tune list
    /// is shared, never changed in place) that the write worker turns into records.
    struct CollectionCopies {
        std::vector<std::pair<QString, int>> ratingOverrides;
        std::vector<std::pair<QString, library::FavoriteLearningLevel>> learningLevels;
        TuneCatalogIndex::TuneList tunes;
        data::RepositorySnapshot repository;
        bool databaseAvailable = false;
    };

    explicit StateWriter(Sources sources);
    ~StateWriter();

    /// Defaults, score view, collections, then the practice workspace.
    QFuture<void> writePersistentState();
    QFuture<void> writeDefaults();
    QFuture<void> writeUiPreferences();
    QFuture<void> writeCollections();
    /// Copies of the favourites, saved sets, lists and profiles as they stand now.
    data::RepositorySnapshot repositorySnapshot() const;
    CollectionCopies collectionCopies() const;

    /// The changes of each writer, in writing order.
    std::vector<config::PreferenceChange> defaultsChanges() const;
    std::vector<config::PreferenceChange> uiPreferenceChanges() const;
    /// The collection keys written before the database (all but the learning levels; with the
    /// database unavailable also the four collection copies).
    std::vector<config::PreferenceChange> collectionChanges() const;
    config::PreferenceChange learningLevelChange() const;
    /// The store's four copies of the collections (profiles, favourites, saved sets, lists)
    /// as they stand now.
    std::vector<config::PreferenceChange> collectionCopyChanges() const;

    // The same records built from copies, on any thread.
    static std::vector<config::PreferenceChange> collectionChanges(const CollectionCopies& copies);
    static config::PreferenceChange learningLevelChange(const CollectionCopies& copies);
    static std::vector<config::PreferenceChange> collectionCopyChanges(
        const data::RepositorySnapshot& snapshot);

private:
    /// Runs `work` with the store and the database on the write worker.
    QFuture<void> onWriteWorker(
        std::function<void(config::PreferenceStore&, data::ReelVaneRepository&)> work);

    Sources s_;
    std::unique_ptr<QObject> context_;
};

}  // namespace reelvane::state
