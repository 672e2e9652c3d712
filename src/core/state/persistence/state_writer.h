// The writers of the full state: ensemble defaults, score-view preferences and collections.
#pragma once

#include <QFuture>
#include <QString>

#include <memory>
#include <vector>

#include "core/config/preference_store.h"
#include "core/data/repository_snapshot.h"

class QObject;

namespace reelvane::data {
class ReelVaneRepository;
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

private:
    void commit(const std::vector<config::PreferenceChange>& changes) const;

    Sources s_;
    std::unique_ptr<QObject> context_;
};

}  // namespace reelvane::state
