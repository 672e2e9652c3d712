// The personal backup operations of the application state: the export of everything the user
// made, the dry-run merge of a backup that the backup page shows before staging it, the
// staging, and the merge of a staged backup during the next start-up load.
#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

#include "core/data/personal_backup.h"
#include "core/data/personal_backup_merge.h"
#include "core/foundation/errors.h"

class QObject;

namespace reelvane::concurrency {
class Executor;
class WorkProgress;
}  // namespace reelvane::concurrency

namespace reelvane::player {
class PlayerState;
}

namespace reelvane::data {
class ReelVaneRepository;
}

namespace reelvane::state {

/// The export's refusal while the data may not have reached storage: the preference store is
/// absent or the last queued write failed (`PersonalBackupState::notReadyError`).
class PersonalDataNotReady : public StateError {
public:
    using StateError::StateError;
};

class StateContext;
class LibraryState;
class SettingsState;
class FavoritesState;
class SavedCollections;
class CatalogueSource;

/// Reads the other parts to make, plan and stage backups; owns no fields. Only the start-up
/// merge of a staged backup and the rebinding of restored tune ids change personal data.
/// UI thread only.
class PersonalBackupState {
public:
    struct Links {
        /// Runs the continuations on the UI thread.
        QObject& owner;
        StateContext& context;
        LibraryState& library;
        const SettingsState& settings;
        FavoritesState& favorites;
        const SavedCollections& collections;
        const player::PlayerState& player;
        const CatalogueSource& catalogue;
        /// Where a backup is staged and merged.
        data::ReelVaneRepository& repository;
        /// Where a backup is decoded and planned.
        concurrency::Executor& executor;
        /// The tail of the write chain (`AppState::flushPersistence`).
        std::function<QFuture<void>()> flushPersistence;
    };

    /// The export's error while the preference store is absent or the last write failed.
    static constexpr const char* notReadyError = "Personal data is not ready.";
    /// The staging's error while the user database is not in use.
    static constexpr const char* databaseNotReadyError = "Personal database is not ready.";
    /// The staged document's own member: whether the merge applies the backup's settings.
    static constexpr const char* restoreSettingsKey = "_restore_settings";
    /// The merge's error when the preference store refuses the merged values.
    static constexpr const char* restorePreferencesError = "Could not restore personal settings.";
    /// The log line of a write-back that failed after a failed merge; the error follows.
    static constexpr const char* restoreFailedLog = "ReelVane backup restore failed: ";

    explicit PersonalBackupState(Links links) : l_(std::move(links)) {}

    /// Once every queued write has run, the user's personal data as a backup. Fails with
    /// StateError `notReadyError` when the preference store is absent or the last write
    /// failed (as `PersonalDataNotReady`): a backup is never made of data that may not have
    /// reached storage.
    QFuture<data::PersonalBackup> exportPersonalBackup();

    /// Decodes `text` and plans its merge into the current data on the executor, against a
    /// copy taken now. The plan's preview is what the page shows; the plan itself is what a
    /// staging writes. Fails with the decoder's and the planning's errors, or WorkCancelled
    /// once `progress`, which counts the planning's steps, is cancelled. Changes nothing.
    QFuture<data::PersonalBackupPlan> previewPersonalBackup(
        const QString& text, std::shared_ptr<concurrency::WorkProgress> progress = nullptr);

    /// Stores the confirmed backup in the user database, with whether its settings are to be
    /// applied, for the next start to merge; a later staging replaces it. The text is written
    /// out on the executor, then stored as one job on the write chain, on the write thread.
    /// Fails with FormatException "Backup too large." for a staged text of more than
    /// `PersonalBackup::maxTextLength` UTF-8 bytes (nothing is queued then), or with the job's
    /// error: StateError `databaseNotReadyError` while the user database is not in use, or the
    /// repository's error.
    QFuture<void> stagePersonalBackup(const data::PersonalBackupPreview& preview,
                                      bool restoreSettings);

    /// Merges the staged backup into the personal data just restored: reads it on the write
    /// thread, plans it on the executor, then, as one job of the write chain on the write
    /// thread, in one database transaction adds the plan's rows, commits its preference values
    /// (the settings only when the staging asked for them) in one store commit and drops the
    /// staged row. True when a backup was merged; false when none is
    /// staged or the user database is not in use. On failure the transaction is rolled back,
    /// the preference values it wrote are put back in one commit (a refused write-back is
    /// logged with `restoreFailedLog`) and the staged row stays for the next start; the
    /// future fails with the error. After a merge, `readBack` (when given) reads the stores
    /// again inside the same task of the write chain, so that no write asked for meanwhile
    /// lands between the merge and the state holding the merged data; its failure fails the
    /// future too.
    QFuture<bool> applyPendingPersonalBackup(std::function<QFuture<void>()> readBack = {});

    /// Moves favourites, learning levels and ratings kept under placeholders of missing
    /// catalogue tunes to the catalogue tune once the library has it; a rating or level the
    /// tune has already wins. Answers whether anything moved; writes nothing.
    bool rebindRestoredTuneIds();

    /// A value copy of the personal data a merge is planned against.
    data::PersonalDataSnapshot personalDataSnapshot() const;

private:
    /// Gathers the backup from memory and the preference store; the store must be open.
    data::PersonalBackup gatherPersonalBackup();
    /// The user database is open and the state keeps the collections there.
    bool databaseInUse() const;
    /// Merges a planned staged backup; see `applyPendingPersonalBackup`.
    QFuture<void> mergeStaged(const data::PersonalBackupPlan& plan, bool restoreSettings);

    Links l_;
};

}  // namespace reelvane::state
