#include <QPromise>
#include <QSet>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/concurrency/background.h"
#include "core/config/preference_store.h"
#include "core/data/reelvane_repository.h"
#include "core/foundation/errors.h"
#include "core/state/backup/personal_backup_state.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/state_context.h"
#include "features/library/domain/tune.h"

namespace reelvane::state {
namespace {

using data::PersonalBackup;
using data::PersonalBackupPlan;

QFuture<void> stagingDone() { return QtFuture::makeReadyFuture(); }

/// A staged backup planned against the data just restored, with the staging's choice.
struct PlannedStagedBackup {
    PersonalBackupPlan plan;
    bool restoreSettings = false;
};

PlannedStagedBackup planStagedBackup(const QString& payload,
                                     const data::PersonalDataSnapshot& current) {
    const PersonalBackup backup = PersonalBackup::decode(payload);
    const auto choice = backup.data().find(PersonalBackupState::restoreSettingsKey);
    const bool restoreSettings =
        choice != backup.data().end() && choice->is_boolean() && choice->get<bool>();
    return {data::planPersonalBackup(backup, current), restoreSettings};
}

/// Moves the value held under `from` to `to`, unless `to` holds one already (the value under
/// `from` is then dropped). Answers whether `from` held a value.
template <class Value>
bool moveKeyedValue(std::vector<std::pair<QString, Value>>& entries, const QString& from,
                    const QString& to) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&from](const auto& entry) { return entry.first == from; });
    if (found == entries.end()) return false;
    Value value = found->second;
    entries.erase(found);
    const bool taken = std::any_of(entries.begin(), entries.end(),
                                   [&to](const auto& entry) { return entry.first == to; });
    if (!taken) entries.emplace_back(to, std::move(value));
    return true;
}

}  // namespace

bool PersonalBackupState::databaseInUse() const {
    return l_.repository.isOpen() && l_.context.databaseAvailable();
}

// --- Staging -----------------------------------------------------------------------------------

QFuture<void> PersonalBackupState::stagePersonalBackup(const data::PersonalBackupPreview& preview,
                                                       bool restoreSettings) {
    // The document is copied and written out on a worker: for a large backup that held the UI
    // thread for a third of a second. Only the store's write runs on the write chain.
    auto encoded = std::make_shared<QFuture<QString>>(concurrency::runInBackground(
        l_.executor,
        [](const PersonalBackup& backup, bool restore) {
            nlohmann::ordered_json document = backup.data();
            document[restoreSettingsKey] = restore;
            const std::string text = PersonalBackup(std::move(document)).encode();
            if (text.size() > PersonalBackup::maxTextLength) {
                throw FormatException(PersonalBackup::tooLargeError);
            }
            return QString::fromStdString(text);
        },
        preview.backup, restoreSettings));
    return thenRun(&l_.owner, QFuture<void>(*encoded), [this, encoded] {
        // The chain records and logs the job's failure but never passes it on: the job keeps
        // its own error for the caller.
        auto failure = std::make_shared<std::exception_ptr>();
        const QFuture<void> job =
            l_.context.enqueue([this, text = encoded->result(), failure]() -> QFuture<void> {
                QFuture<void> staged;
                if (databaseInUse()) {
                    // Up to the largest backup: written on the write thread.
                    data::ReelVaneRepository* repository = &l_.repository;
                    staged = concurrency::runInBackground(
                        l_.context.writes(),
                        [repository](const QString& payload) {
                            repository->stagePersonalBackup(payload).waitForFinished();
                        },
                        text);
                } else {
                    staged = QtFuture::makeExceptionalFuture<void>(
                        std::make_exception_ptr(StateError(databaseNotReadyError)));
                }
                return finallyRun(&l_.owner, staged,
                                  [failure](std::exception_ptr error) { *failure = error; });
            });
        return thenRun(&l_.owner, job, [failure] {
            if (*failure) std::rethrow_exception(*failure);
            return stagingDone();
        });
    });
}

// --- The merge at start-up ---------------------------------------------------------------------

QFuture<bool> PersonalBackupState::applyPendingPersonalBackup(
    std::function<QFuture<void>()> readBack) {
    if (!databaseInUse() || l_.context.preferences() == nullptr) {
        return QtFuture::makeReadyFuture(false);
    }
    auto merged = std::make_shared<bool>(false);
    // The staged text (up to the largest backup) is read on the write thread, and the merge
    // runs there as a task of the write chain, in order with every other write.
    data::ReelVaneRepository* repository = &l_.repository;
    auto pending = std::make_shared<QFuture<std::optional<QString>>>(concurrency::runInBackground(
        l_.context.writes(), [repository] { return repository->pendingPersonalBackup().result(); }));
    const QFuture<void> chain =
        thenRun(&l_.owner, QFuture<void>(*pending), [this, pending, merged, readBack] {
            const std::optional<QString> payload = pending->result();
            if (!payload) return stagingDone();
            // Planning compiles every imported score of the backup: a worker does it.
            auto planned =
                std::make_shared<QFuture<PlannedStagedBackup>>(concurrency::runInBackground(
                    l_.executor, &planStagedBackup, *payload, personalDataSnapshot()));
            return thenRun(&l_.owner, QFuture<void>(*planned), [this, planned, merged, readBack] {
                auto failure = std::make_shared<std::exception_ptr>();
                // The task keeps its failure for the load, which warns of it: a merge that
                // did not take is no failed save.
                const QFuture<void> job = l_.context.enqueue([this, planned, failure, readBack] {
                    const PlannedStagedBackup staged = planned->result();
                    QFuture<void> work = mergeStaged(staged.plan, staged.restoreSettings);
                    // The state reads the merged data back inside this task: a full write
                    // asked for meanwhile runs after it, with the merged data, where it would
                    // otherwise write the data from before the merge over the merged rows.
                    if (readBack) work = thenRun(&l_.owner, work, readBack);
                    auto ran = std::make_shared<QPromise<void>>();
                    ran->start();
                    whenDone(&l_.owner, work, [failure, ran](std::exception_ptr error) {
                        *failure = error;
                        ran->finish();
                    });
                    return ran->future();
                });
                return thenRun(&l_.owner, job, [failure, merged] {
                    if (*failure) std::rethrow_exception(*failure);
                    *merged = true;
                    return stagingDone();
                });
            });
        });
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    whenDone(&l_.owner, chain, [promise, merged](std::exception_ptr error) {
        if (error) {
            promise->setException(error);
        } else {
            promise->addResult(*merged);
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<void> PersonalBackupState::mergeStaged(const PersonalBackupPlan& plan,
                                               bool restoreSettings) {
    std::shared_ptr<config::PreferenceStore> store = l_.context.preferencesHandle();
    std::vector<config::PreferenceChange> changes = plan.collectionPreferences;
    if (restoreSettings) {
        changes.insert(changes.end(), plan.settingPreferences.begin(),
                       plan.settingPreferences.end());
    }
    // What the store holds now under each key the merge writes; none removes the key again.
    std::vector<config::PreferenceChange> previous;
    QSet<QString> recorded;
    for (const config::PreferenceChange& change : changes) {
        if (recorded.contains(change.first)) continue;
        recorded.insert(change.first);
        previous.emplace_back(change.first, store->get(change.first));
    }
    // The transaction, the store's commit inside it and the write-back after a failure run on
    // the write thread.
    return concurrency::runInBackground(
        l_.context.writes(),
        [](data::ReelVaneRepository* repository, const std::shared_ptr<config::PreferenceStore>& prefs,
           const data::RepositorySnapshot& snapshot,
           const std::vector<config::PreferenceChange>& values,
           const std::vector<config::PreferenceChange>& earlier) {
            bool written = false;
            // One commit: a refusal or a kill leaves every old value or every new one.
            const auto restorePreferences = [&prefs, &values, &written] {
                if (!prefs->commit(values)) throw StateError(restorePreferencesError);
                written = true;
                return stagingDone();
            };
            try {
                repository->mergePersonalBackup(snapshot, restorePreferences).waitForFinished();
            } catch (...) {
                // The transaction was rolled back; the values it wrote to the store are put
                // back.
                if (written && !prefs->commit(earlier)) {
                    qWarning().noquote()
                        << QLatin1String(restoreFailedLog) +
                               describeFailure(std::current_exception()) +
                               QStringLiteral("; the earlier preference values were not put back");
                }
                throw;
            }
        },
        &l_.repository, store, plan.snapshot, std::move(changes), std::move(previous));
}

// --- Restored tune ids -------------------------------------------------------------------------

bool PersonalBackupState::rebindRestoredTuneIds() {
    FavoritesState& favorites = l_.favorites;
    const QLatin1String prefix(library::TunePaths::missingCatalog);
    std::vector<QString> candidates;
    QSet<QString> seen;
    const auto consider = [&](const QString& id) {
        if (id.startsWith(prefix) && !seen.contains(id)) {
            seen.insert(id);
            candidates.push_back(id);
        }
    };
    for (const QString& id : favorites.favorites) consider(id);
    for (const auto& [id, rating] : favorites.ratingOverrides) consider(id);

    bool moved = false;
    for (const QString& candidate : candidates) {
        const std::optional<library::Tune> tune = l_.library.resolveTuneVersion(candidate);
        if (!tune || tune->isMissing() || tune->id() == candidate) continue;
        const QString target = tune->id();
        if (favorites.favorites.remove(candidate)) favorites.favorites.push_back(target);
        moveKeyedValue(favorites.learningLevels, candidate, target);
        moveKeyedValue(favorites.ratingOverrides, candidate, target);
        moved = true;
    }
    if (moved) favorites.invalidateFavoriteTunes();
    return moved;
}

}  // namespace reelvane::state
