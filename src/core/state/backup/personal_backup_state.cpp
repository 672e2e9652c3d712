#include "core/state/backup/personal_backup_state.h"

#include <memory>
#include <variant>

#include "core/concurrency/background.h"
#include "core/concurrency/work_progress.h"
#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/player/services/player_state.h"

namespace reelvane::state {

namespace keys = config::keys;

data::PersonalDataSnapshot PersonalBackupState::personalDataSnapshot() const {
    data::PersonalDataSnapshot snapshot;
    // The tune list is an immutable shared object: a change of the library replaces it.
    snapshot.tunes = l_.library.tunes;
    snapshot.favorites = l_.favorites.favorites.keys();
    snapshot.learningLevels = l_.favorites.learningLevels;
    snapshot.ratings = l_.favorites.ratingOverrides;
    snapshot.savedSets = l_.collections.savedSets;
    snapshot.savedLists = l_.collections.savedLists;
    snapshot.profiles = l_.settings.accompanimentProfiles;
    if (l_.player.playerQueue) snapshot.queue = *l_.player.playerQueue;
    if (const config::PreferenceStore* store = l_.context.preferences()) {
        // A stored value of another kind counts as absent, as the player's own restore reads it.
        const std::optional<config::PreferenceValue> stored =
            store->get(QString::fromLatin1(keys::playerState));
        if (stored && std::holds_alternative<QString>(*stored)) {
            snapshot.playerState = std::get<QString>(*stored);
        }
    }
    return snapshot;
}

QFuture<data::PersonalBackupPlan> PersonalBackupState::previewPersonalBackup(
    const QString& text, std::shared_ptr<concurrency::WorkProgress> progress) {
    // Decoding and planning compile every imported score of the backup: a worker does it, so
    // a file of many scores cannot hold the screen.
    return concurrency::runInBackground(
        l_.executor,
        [](const QString& document, const data::PersonalDataSnapshot& current,
           const std::shared_ptr<concurrency::WorkProgress>& steps) {
            if (steps) steps->throwIfCancelled();
            return data::planPersonalBackup(data::PersonalBackup::decode(document), current,
                                            steps.get());
        },
        text, personalDataSnapshot(), std::move(progress));
}

}  // namespace reelvane::state
