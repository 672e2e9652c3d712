// The application state: the one observable object every screen reads, a thin façade over its
// parts, the write chain and the long-lived collaborators.
#pragma once

#include <QFuture>
#include <QObject>

#include <chrono>
#include <memory>

#include "core/concurrency/timer_source.h"
#include "core/state/collaborators/ambience_port.h"
#include "core/state/collaborators/now_playing_port.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/collaborators/score_assets_port.h"
#include "core/state/collaborators/startup_sources.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/random_sets.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/collections/set_editing_state.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/persistence_queue.h"
#include "core/state/practice/playback_scene.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/preview_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "core/state/state_health.h"
#include "features/player/services/player_state.h"

namespace reelvane::data {
class ReelVaneRepository;
}

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::concurrency {
class Clock;
class Executor;
class SerialThreadExecutor;
class TimerSource;
}

namespace reelvane::state {

class StateWriter;
class LibraryLoader;
class SettingsRestore;
class RepositoryRestore;
class MemberDataImport;
class SharedImport;
class ImportedTunes;
class PersonalBackupState;

/// Owns the parts and gives each screen an accessor to them; it never forwards a part's
/// operations. Every change ends in one `changed()` while it is not disposed. UI thread only.
class AppState : public QObject {
    Q_OBJECT

public:
    struct Collaborators {
        std::unique_ptr<PlaybackPort> playback;
        std::unique_ptr<AmbiencePort> ambience;
        std::unique_ptr<NowPlayingPort> nowPlaying;
        /// May be null while no score view exists.
        std::shared_ptr<ScoreAssetsPort> scoreAssets;
        std::unique_ptr<data::ReelVaneRepository> repository;
        std::unique_ptr<PreferenceStoreOpener> storeOpener;
        std::unique_ptr<CatalogueSource> catalogue;
        std::unique_ptr<SoundfontSource> soundfonts;
        /// The program's read-only assets; null where none are packed.
        std::shared_ptr<platform::AssetBundle> assets;
        /// Where background builds run; null for the program's thread pool.
        concurrency::Executor* executor = nullptr;
        /// Where the write chain writes the preference file and the database, one task at a
        /// time; null for a thread of the state's own.
        concurrency::Executor* writes = nullptr;
        /// What starts the state's timers; null for the event loop's.
        concurrency::TimerSource* timers = nullptr;
        /// The state's clock (it seeds the player's shuffles); null for the system's.
        const concurrency::Clock* clock = nullptr;
    };

    explicit AppState(Collaborators collaborators, QObject* parent = nullptr);
    ~AppState() override;

    StateHealth& health() { return health_; }
    StateContext& context() { return context_; }
    LibraryState& library() { return library_; }
    SettingsState& settings() { return settings_; }
    FavoritesState& favorites() { return favorites_; }
    SavedCollections& collections() { return collections_; }
    SetEditingState& setEditing() { return setEditing_; }
    RandomSets& randomSets() { return randomSets_; }
    player::PlayerState& player() { return player_; }
    PracticeSession& practice() { return practice_; }
    PlaybackScene& scene() { return scene_; }
    PreviewState& previews() { return previews_; }
    PlaybackPort& playback() { return *c_.playback; }
    /// The score-asset loader; null while none exists.
    ScoreAssetsPort* scoreAssets() { return c_.scoreAssets.get(); }
    /// The program's read-only assets (album covers, manual pages); null where none are packed.
    platform::AssetBundle* assets() { return c_.assets.get(); }
    data::ReelVaneRepository& repository() { return *c_.repository; }
    StateWriter& writer() { return *writer_; }
    /// The import of a session-site member's bookmarks and sets.
    MemberDataImport& memberImport() { return *memberImport_; }
    /// The import of share files.
    SharedImport& sharedImport() { return *sharedImport_; }
    /// The user's imported tunes and the placeholders of shared catalogue tunes.
    ImportedTunes& importedTunes() { return *importedTunes_; }
    /// The export and preview of personal backups.
    PersonalBackupState& backup() { return *backup_; }

    /// The few settings the first screen needs; awaited before the root screen shows.
    QFuture<void> loadStartupPreferences();
    /// The whole start-up load; never fails (see `health().loadError`). Once it has loaded, the
    /// sound is prepared a moment later (`kSoundPreparationDelay`), so that the first ▶ finds
    /// the synthesizer and the ensemble's SoundFont ready.
    QFuture<void> loadLibrary();
    static constexpr std::chrono::milliseconds kSoundPreparationDelay{1000};
    LibraryLoader& loader() { return *loader_; }
    /// The start-up restore of the settings and of the collections the store keeps.
    SettingsRestore& settingsRestore() { return *settingsRestore_; }
    /// The start-up restore of the user database and the one-shot repairs of collections.
    RepositoryRestore& repositoryRestore() { return *repositoryRestore_; }

    /// What the status line shows now; without the playback failure when a page tells it.
    StatusLine statusLine(const StatusLineSeen& seen = {}, bool withPlaybackFailure = true) const;
    /// The playback failure the pages and the status line show (the controller's source text):
    /// held from the failure until a take plays or `dismissPlaybackFailure`, as every failure
    /// stays until dismissed or the same work succeeds.
    const std::optional<QString>& playbackFailure() const;
    void dismissPlaybackFailure();

    /// Tells the ambience what to play, then the screens; nothing once disposed.
    void notifyListeners();
    /// The tail of the write chain: completes once every write enqueued so far has run.
    QFuture<void> flushPersistence() const { return queue_.tail(); }
    /// Enqueues the full write (the status line's retry does the same).
    QFuture<void> persist();
    QFuture<void> retrySave() { return persist(); }
    /// The user has read the warnings: the status line lets them go until one is raised again.
    void dismissWarnings();

    /// Ends the state: no notification follows, the collaborators are released, and the
    /// returned future completes once every queued write has run and the database closed.
    QFuture<void> dispose();
    bool isDisposed() const { return context_.isDisposed(); }

    /// Waits, running the event loop, for `shutdown` (the future of `dispose`) at most
    /// `limit`; logs one line and answers false when the wait expired.
    static bool awaitShutdown(const QFuture<void>& shutdown, std::chrono::milliseconds limit);

signals:
    void changed();

private:
    void syncAmbience();
    /// The practice session, the scene switch and the playback relay.
    void attachPractice();
    /// A write failed: the status line shows `error` until a later write succeeds.
    void saveFailed(const QString& error);
    /// Where the preference file and the database are written.
    concurrency::Executor& writes();

    Collaborators c_;
    /// The write worker when the collaborators gave none; joined first when the state goes.
    std::unique_ptr<concurrency::SerialThreadExecutor> writeThread_;
    StateHealth health_;
    PersistenceQueue queue_;
    StateContext context_;
    LibraryState library_;
    SettingsState settings_;
    FavoritesState favorites_;
    SavedCollections collections_;
    SetEditingState setEditing_;
    RandomSets randomSets_;
    player::PlayerState player_;
    PracticeSession practice_;
    PlaybackScene scene_;
    PreviewState previews_;
    /// The playback relay's registration with the controller.
    PlaybackPort::ListenerId relayListener_ = 0;
    /// Waits out the moment after the start-up load before the sound is prepared.
    std::unique_ptr<concurrency::Timer> soundPreparation_;
    std::unique_ptr<StateWriter> writer_;
    std::unique_ptr<SettingsRestore> settingsRestore_;
    std::unique_ptr<RepositoryRestore> repositoryRestore_;
    std::unique_ptr<LibraryLoader> loader_;
    std::unique_ptr<MemberDataImport> memberImport_;
    std::unique_ptr<SharedImport> sharedImport_;
    std::unique_ptr<ImportedTunes> importedTunes_;
    std::unique_ptr<PersonalBackupState> backup_;
};

}  // namespace reelvane::state
