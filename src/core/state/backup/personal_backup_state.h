// The personal backup operations of the application state: the export of everything the user
// made, and the dry-run merge of a backup that the backup page shows before staging it.
#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <utility>

#include "core/data/personal_backup.h"
#include "core/data/personal_backup_merge.h"

class QObject;

namespace reelvane::concurrency {
class Executor;
}

namespace reelvane::player {
class PlayerState;
}

namespace reelvane::state {

class StateContext;
class LibraryState;
class SettingsState;
class FavoritesState;
class SavedCollections;
class CatalogueSource;

/// Reads the other parts to make and to plan backups; owns no fields and changes nothing.
/// UI thread only.
class PersonalBackupState {
public:
    struct Links {
        /// Runs the continuations on the UI thread.
        QObject& owner;
        StateContext& context;
        LibraryState& library;
        const SettingsState& settings;
        const FavoritesState& favorites;
        const SavedCollections& collections;
        const player::PlayerState& player;
        const CatalogueSource& catalogue;
        /// Where a backup is decoded and planned.
        concurrency::Executor& executor;
        /// The tail of the write chain (`AppState::flushPersistence`).
        std::function<QFuture<void>()> flushPersistence;
    };

    /// The export's error while the preference store is absent or the last write failed.
    static constexpr const char* notReadyError = "Personal data is not ready.";

    explicit PersonalBackupState(Links links) : l_(std::move(links)) {}

    /// Once every queued write has run, the user's personal data as a backup. Fails with
    /// StateError `notReadyError` when the preference store is absent or the last write
    /// failed: a backup is never made of data that may not have reached storage.
    QFuture<data::PersonalBackup> exportPersonalBackup();

    /// Decodes `text` and plans its merge into the current data on the executor, against a
    /// copy taken now. The plan's preview is what the page shows; the plan itself is what a
    /// staging writes. Fails with the decoder's and the planning's errors.
    QFuture<data::PersonalBackupPlan> previewPersonalBackup(const QString& text);

    /// A value copy of the personal data a merge is planned against.
    data::PersonalDataSnapshot personalDataSnapshot() const;

private:
    /// Gathers the backup from memory and the preference store; the store must be open.
    data::PersonalBackup gatherPersonalBackup();

    Links l_;
};

}  // namespace reelvane::state
