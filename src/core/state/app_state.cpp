/*
 * Builds the application state by joining its parts to one another and to the collaborators, then
 * runs the work that crosses them: start-up, saving, the status line, the ambience and shutdown. A
 * change comes back here through `notifyListeners`, which updates the ambience and then emits
 * `changed`. Full writes pass through `queue_`, while preference changes made outside it go
 * straight to the write executor; failures of both end in `saveFailed`. Loading may begin once the
 * constructor has finished, and `dispose` has to complete before the object is destroyed.
 */
#include "core/state/app_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QtDebug>

#include "core/concurrency/background.h"
#include "core/concurrency/call_receiver.h"
#include "core/data/reelvane_repository.h"
#include "core/state/backup/personal_backup_state.h"
#include "core/state/imports/imported_tunes.h"
#include "core/state/imports/member_data_import.h"
#include "core/state/imports/shared_import.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/persistence/repository_restore.h"
#include "core/state/persistence/state_writer.h"
#include "core/state/practice/playback_relay.h"
#include "core/state/settings/settings_restore.h"
#include "core/state/startup/library_loader.h"

namespace reelvane::state {

// The collaborators are moved into `c_` first, because the later initializers read them from
// there. `library_` is declared before the settings, favourites and collections it is linked to,
// so during its construction those links may be bound but not used. The remaining joins wait for
// the body, where each member part exists and circular links can be made.
AppState::AppState(Collaborators collaborators, QObject* parent)
    : QObject(parent),
      c_(std::move(collaborators)),
      writeThread_(c_.writes ? nullptr : std::make_unique<concurrency::SerialThreadExecutor>()),
      // Only a full write clears a save error (see `persist`): another task's success says
      // nothing of the data the error was about.
      queue_(PersistenceQueue::Outcome{.onSuccess = {},
                                       .onFailure = [this](const QString& error) { saveFailed(error); }}),
      context_(health_, queue_, [this] { notifyListeners(); }),
      library_(LibraryState::Links{
          .context = context_,
          .settings = settings_,
          .favorites = favorites_,
          .collections = collections_,
          .executor = c_.executor ? *c_.executor : concurrency::threadPoolExecutor(),
          .assets = c_.assets,
          .scoreAssets = c_.scoreAssets,
          .openLibraryPage = [this] { settings_.setScorePreferences({.page = 0}); },
          .catalogueChanged =
              [this] {
                  // Both parts keep results worked out from the catalogue's tunes, so a changed
                  // catalogue has to discard them together.
                  favorites_.invalidateFavoriteTunes();
                  randomSets_.invalidateRhythms();
              },
      }) {
    favorites_.attach(FavoritesState::Links{
        .owner = *this,
        .context = context_,
        .library = library_,
        .settings = settings_,
        .collections = collections_,
        .catalogue = *c_.catalogue,
        .assets = c_.assets,
        .ratingsChanged = [this] { randomSets_.invalidateRhythms(); },
    });
    collections_.attach(SavedCollections::Links{
        .context = context_,
        .library = library_,
        .settings = settings_,
        .rejectCollectionChange =
            [this](const std::optional<QString>& setId, const std::optional<QString>& listId) {
                // The session is asked at the time of the change, so the answer follows what is
                // being practised then, not what was when the parts were joined.
                return practice_.locksCollection(setId, listId);
            },
    });
    setEditing_.attach(SetEditingState::Links{
        .context = context_,
        .library = library_,
        .settings = settings_,
        .collections = collections_,
    });
    randomSets_.attach({.library = library_, .settings = settings_});
    context_.setTimers(c_.timers);
    context_.setClock(c_.clock);
    // Exactly one of the two executors exists, since `writeThread_` is made just when the
    // collaborators gave none. The context, the writer and `writes()` must pick the same one, or
    // the order between their writes is lost.
    context_.setWrites(c_.writes ? c_.writes : writeThread_.get());
    practice_.workspace.attach(PracticeWorkspace::Links{
        .context = context_,
        .practice = practice_,
        .collections = collections_,
        .library = library_,
        .previews = previews_,
    });
    // The session reaches its workspace through these functions, so writing, immediate checkpoints
    // and scheduled ones all end in the one `workspace` object.
    practice_.workspaceWriter = [this] { return practice_.workspace.writeWorkspace(); };
    practice_.workspaceCheckpoints = {
        .checkpoint = [this] { return practice_.workspace.checkpointWorkspace(); },
        .schedule = [this] { practice_.workspace.scheduleWorkspaceCheckpoint(); },
    };
    // The order of creation from here on matters: `repositoryRestore_` takes `*writer_`, and
    // `loader_` takes both restore objects, so each must exist before its pointer is dereferenced.
    writer_ = std::make_unique<StateWriter>(StateWriter::Sources{
        .context = context_,
        .settings = settings_,
        .library = library_,
        .favorites = favorites_,
        .collections = collections_,
        .practice = practice_,
        .playback = *c_.playback,
        .repository = *c_.repository,
        .writes = c_.writes ? *c_.writes : *writeThread_,
    });
    settingsRestore_ = std::make_unique<SettingsRestore>(SettingsRestore::Links{
        .context = context_,
        .settings = settings_,
        .library = library_,
        .favorites = favorites_,
        .collections = collections_,
        .practice = practice_,
        .playback = *c_.playback,
        .scoreAssets = c_.scoreAssets,
    });
    repositoryRestore_ = std::make_unique<RepositoryRestore>(RepositoryRestore::Links{
        .context = context_,
        .settings = settings_,
        .library = library_,
        .favorites = favorites_,
        .collections = collections_,
        .practice = practice_,
        .writer = *writer_,
        .repository = *c_.repository,
    });
    player_.attach({.context = context_,
                    .library = library_,
                    .playback = *c_.playback,
                    .settings = settings_,
                    .previews = previews_,
                    .practice = practice_,
                    .nowPlaying = *c_.nowPlaying,
                    .collections = collections_,
                    .favorites = favorites_,
                    .scene = scene_,
                    .scoreAssets = c_.scoreAssets});
    // The restore objects are made before the player is used, so they get its operations as
    // functions. Restoring the player's state, rebuilding its set blocks and writing its record
    // stay the player's own work.
    settingsRestore_->restorePlayerState = [this] { player_.restorePlayerState(); };
    repositoryRestore_->rebuildPlayerSetBlocks = [this] { player_.rebuildPlayerSetBlocks(); };
    repositoryRestore_->writePlayerState = [this] { return player_.persistPlayerState(); };
    // The database warns from the write worker too: the warning is handed to this thread,
    // where it lands before the write's own outcome.
    auto* fromWrites = new concurrency::CallReceiver(this);
    c_.repository->setWarningSink([this, fromWrites](const QString& warning) {
        // On the state's own thread the warning is recorded at once. From another thread it is
        // captured by value, because the referenced string may be gone when the posted call runs.
        if (QThread::currentThread() == thread()) {
            health_.warn(warning);
            return;
        }
        fromWrites->post([this, warning] { health_.warn(warning); });
    });
    // The functions given here use `importedTunes_` and `backup_`, which are still null at this
    // point. They look the pointers up when called, so no load may start before the constructor
    // has created both.
    loader_ = std::make_unique<LibraryLoader>(LibraryLoader::Sources{
        .context = context_,
        .settings = settings_,
        .library = library_,
        .favorites = favorites_,
        .setEditing = setEditing_,
        .storeOpener = *c_.storeOpener,
        .catalogue = *c_.catalogue,
        .soundfonts = *c_.soundfonts,
        .settingsRestore = *settingsRestore_,
        .repositoryRestore = *repositoryRestore_,
        .restoreUserTunes = [this] { return importedTunes_->restoreUserTunes(); },
        .prepareUserTunes = [this] { importedTunes_->prepareUserTunes(); },
        .practice = practice_,
        .applyPendingPersonalBackup =
            [this](std::function<QFuture<void>()> readBack) {
                return backup_->applyPendingPersonalBackup(std::move(readBack));
            },
        .rebindRestoredTuneIds = [this] { return backup_->rebindRestoredTuneIds(); },
    });
    // Attached after the loader because `ensurePreferences` calls it. A change of interface
    // preferences is queued as its own small write, in line with the full writes, and its success
    // does not clear an earlier save error.
    settings_.attach(SettingsState::Links{
        .owner = *this,
        .context = context_,
        .playback = *c_.playback,
        .library = library_,
        .practice = practice_,
        .previews = previews_,
        .collections = collections_,
        .repository = *c_.repository,
        .scoreAssets = c_.scoreAssets,
        .ensurePreferences = [this] { return loader_->ensurePreferences(); },
        .persistUiPreferences =
            [this] { return queue_.enqueue([this] { return writer_->writeUiPreferences(); }); },
        .invalidateFavoriteTunes = [this] { favorites_.invalidateFavoriteTunes(); },
        .schedulePlayerLookahead = [this] { player_.schedulePlayerLookahead(); },
    });
    memberImport_ = std::make_unique<MemberDataImport>(MemberDataImport::Links{
        .owner = *this,
        .context = context_,
        .library = library_,
        .settings = settings_,
        .favorites = favorites_,
        .collections = collections_,
        .executor = c_.executor ? *c_.executor : concurrency::threadPoolExecutor(),
    });
    sharedImport_ = std::make_unique<SharedImport>(SharedImport::Links{
        .owner = *this,
        .context = context_,
        .library = library_,
        .settings = settings_,
        .collections = collections_,
        .executor = c_.executor ? *c_.executor : concurrency::threadPoolExecutor(),
        .scoreAssets = c_.scoreAssets,
    });
    // The backup gets `flushPersistence` so that an export can wait for the queued writes and then
    // look at the recorded save error.
    backup_ = std::make_unique<PersonalBackupState>(PersonalBackupState::Links{
        .owner = *this,
        .context = context_,
        .library = library_,
        .settings = settings_,
        .favorites = favorites_,
        .collections = collections_,
        .player = player_,
        .catalogue = *c_.catalogue,
        .repository = *c_.repository,
        .executor = c_.executor ? *c_.executor : concurrency::threadPoolExecutor(),
        .flushPersistence = [this] { return flushPersistence(); },
    });
    attachPractice();
    importedTunes_ = std::make_unique<ImportedTunes>(ImportedTunes::Links{
        .owner = *this,
        .context = context_,
        .executor = c_.executor ? *c_.executor : concurrency::threadPoolExecutor(),
        .library = library_,
        .favorites = favorites_,
        .collections = collections_,
        .practice = practice_,
        .previews = previews_,
        .playback = *c_.playback,
        .player = player_,
        .setEditing = setEditing_,
        .scoreAssets = c_.scoreAssets,
        .removeEmptySavedCollections =
            [this] { return repositoryRestore_->removeEmptySavedCollections(); },
    });
    // A part that asks the context for a save gets the same full write as the status line's retry.
    context_.setPersist([this] { return persist(); });
    // Preference changes made outside the write chain are written on the write thread too,
    // in order with the chain's commits; a failed one reaches the status line as the chain's
    // failures do.
    context_.setWriteBehind(config::PreferenceStore::WriteBehind{
        .post = [this](std::function<void()> task) { writes().execute(std::move(task)); },
        .failed =
            [this, fromWrites](const QString& key) {
                // The message is made from the key on whichever thread reports the failure, but
                // `saveFailed` must run on the state's thread: it changes `health_` and notifies
                // the screens.
                const QString error = StateContext::unsavedMessage(key);
                if (QThread::currentThread() == thread()) {
                    saveFailed(error);
                    return;
                }
                fromWrites->post([this, error] { saveFailed(error); });
            },
    });
}

// The second return relies on the constructor's choice: without a given executor, `writeThread_`
// is set and stays set until destruction.
concurrency::Executor& AppState::writes() {
    if (c_.writes != nullptr) return *c_.writes;
    return *writeThread_;
}

// The counter rises even when the text is the same as before, so two equal failures in a row still
// count as two. This must run on the state's thread, as `notifyListeners` asserts. After disposal
// the failure is still recorded and logged, but no screen is told.
void AppState::saveFailed(const QString& error) {
    health_.saveError = error;
    ++health_.saveFailures;
    qWarning().noquote() << "ReelVane persistence failed: " + error;
    notifyListeners();
}

// The session, the scene, the previews and the relay receive the same hooks, so the four act on
// the player in one way. The listener is registered at the end, when the relay and the parts it
// refers to are attached.
void AppState::attachPractice() {
    // The player's state record, place, now-playing publication, look-ahead, completion and
    // resumption after a preview join here with the player's operations.
    const PlayerHooks playerHooks{
        .keepPlace = [this](double progress,
                            std::optional<int> entryIndex) { player_.keepPlace(progress, entryIndex); },
        .persistState = [this] { return player_.persistPlayerState(); },
        .syncNowPlaying = [this](bool force) { player_.syncPlayerNowPlaying(force); },
        .forgetNowPlaying =
            [this] {
                player_.nowPlayingTitle.reset();
                player_.nowPlayingStatus.reset();
            },
        .scheduleLookahead = [this] { player_.schedulePlayerLookahead(); },
        .handleCompletion =
            [this] {
                // Nothing waits for the take that follows a completed one: a start that fails
                // leaves the player stopped and the controller's error on show, and is logged.
                player_.handlePlayerCompletion().onFailed(this, [](const std::exception& error) {
                    qWarning().noquote() << QStringLiteral("ReelVane player could not go on: %1")
                                                .arg(QString::fromUtf8(error.what()));
                });
            },
        .resumeAfterPreview =
            [this](bool startPaused, double progress) {
                return player_.resumePlayerAfterPreview(startPaused, progress);
            },
    };
    practice_.attach(PracticeSession::Links{
        .owner = *this,
        .context = context_,
        .playback = *c_.playback,
        .settings = settings_,
        .collections = collections_,
        .previews = previews_,
        .player = player_,
        .scene = scene_,
        .playerHooks = playerHooks,
    });
    scene_.attach(PlaybackScene::Links{
        .owner = *this,
        .context = context_,
        .playback = *c_.playback,
        .practice = practice_,
        .previews = previews_,
        .player = player_,
        .playerHooks = playerHooks,
    });
    previews_.attach(PreviewState::Links{
        .owner = *this,
        .context = context_,
        .playback = *c_.playback,
        .settings = settings_,
        .practice = practice_,
        .player = player_,
        .playerHooks = playerHooks,
    });
    practice_.relay().attach(PlaybackRelay::Links{
        .owner = *this,
        .context = context_,
        .playback = *c_.playback,
        .settings = settings_,
        .practice = practice_,
        .scene = scene_,
        .previews = previews_,
        .player = player_,
        .playerHooks = playerHooks,
        .syncAmbience = [this] { syncAmbience(); },
        .resettingSettings = [this] { return settings_.resettingSettings; },
    });
    settings_.setResetHooks(SettingsState::ResetHooks{
        .sceneSwitchRunning = [this] { return scene_.switchingPlaybackScene(); },
        .cancelWorkspaceCheckpoint = [this] { practice_.workspace.cancelCheckpoint(); },
        .releasePlayer =
            [this] {
                // The place is kept while the player still counts as active; the flag is dropped
                // afterwards.
                scene_.keepPlayerPlace();
                player_.playerActive = false;
            },
        .clearPreviewRestorations = [this] { previews_.clearRestorations(); },
        .resetPlayer =
            [this, playerHooks] {
                // The modes are reset before the record is queued, so the write takes the new
                // values. With no hook to write the record, a ready future lets the reset go on.
                player_.playerRepeatMode = player::PlayerRepeatMode::repeatQueue;
                player_.playerLoopEntryId.reset();
                return playerHooks.persistState ? context_.enqueue(playerHooks.persistState)
                                                : QtFuture::makeReadyFuture();
            },
    });
    // The id is kept because `dispose` needs it to take this listener off again.
    relayListener_ = c_.playback->addListener([this] { practice_.relay().relayPlayback(); });
}

QFuture<void> AppState::loadStartupPreferences() { return loader_->loadStartupPreferences(); }

QFuture<void> AppState::loadLibrary() {
    QFuture<void> loaded = loader_->loadLibrary();
    loaded.then(this, [this](QFuture<void>) {
        // This step receives the future itself, so it also runs after a load that ended in an
        // exception; the health fields decide whether the load was complete. With no error but a
        // progress of 0.8, for instance, no sound is prepared.
        if (context_.isDisposed() || health_.loadError || health_.loadProgress < 1.0) return;
        // After the first screen has drawn and settled: reading and decoding the SoundFont
        // keep a core busy for up to a second.
        soundPreparation_ = context_.timers().startSingleShot(kSoundPreparationDelay, [this] {
            // The state may have been disposed during the delay, so the flag is checked again
            // before playback is touched.
            if (context_.isDisposed()) return;
            // A default-built set carries the global playback settings, so preparation depends on
            // no saved or selected set.
            c_.playback->prepareSound(settings_.withGlobalPlaybackSettings(
                set_builder::TradSet(set_builder::TradSet::Fields{})));
        });
    });
    return loaded;
}

AppState::~AppState() {
    // A write in flight ends before the database, the store and the parts it reads go; the
    // store writes before it answers from now on.
    context_.setWriteBehind({});
    // Members are destroyed in reverse order, so the parts would go before `writeThread_` does,
    // and a running write could read them after their end. An executor handed in by the
    // collaborators is not waited for here: its tasks for this state must have ended already,
    // which the future of `dispose` tells.
    if (writeThread_) writeThread_->waitForDone();
}

void AppState::dismissWarnings() {
    health_.dismissWarnings();
    notifyListeners();
}

// The line is worked out anew at each call from the held playback failure, the playback's notice
// and the health record, so there is no stored copy to keep in step.
StatusLine AppState::statusLine(const StatusLineSeen& seen, bool withPlaybackFailure) const {
    // The failure the pages show is the one the line shows: closed in one place, it is closed
    // in all.
    return chooseStatusLine(withPlaybackFailure ? playbackFailure() : std::nullopt,
                            c_.playback->noticeMessage(), health_, seen);
}

// The reference leads into the relay's hold, so a caller that needs the text after a dismissal
// must copy it first.
const std::optional<QString>& AppState::playbackFailure() const {
    return practice_.relay().failureHold.failure();
}

void AppState::dismissPlaybackFailure() {
    // The screens are told just when the hold answers true.
    if (practice_.relay().failureHold.dismiss()) notifyListeners();
}

// The thread is asserted before the disposed check, so a call from a wrong thread is caught in
// debug builds even after disposal. The ambience comes first, so slots of `changed` run with it
// already up to date.
void AppState::notifyListeners() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (context_.isDisposed()) return;
    syncAmbience();
    emit changed();
}

// Called before each `changed` and also by the playback relay.
void AppState::syncAmbience() {
    const PlaybackPort& playback = *c_.playback;
    // The ambience belongs to the player alone: a preview, a pause, a count-in or another main
    // mode makes it inactive, while `update` is still called so that it hears of the change.
    const bool active = practice_.mainMode == MainMode::player && player_.playerActive &&
                        !previews_.previewing && playback.isPlaying() && !playback.isCountingIn();
    const double stop = playback.stopTimeMilliseconds();
    // A stop time below one millisecond counts as none. With a stop at 45000 in a take of 180000
    // ms the ending is measured against 45000; with a stop at 0 it is measured against 180000.
    const double takeEnd = stop >= 1.0 ? stop : playback.durationMilliseconds();
    c_.ambience->update(settings_.playerAmbience, active,
                        ambienceEndingGain(playback.musicEndMilliseconds(), takeEnd,
                                           playback.positionMilliseconds()));
}

// Clearing the error is part of the queued task, so whoever waits for the chain's tail afterwards
// finds `saveError` already settled by this write.
QFuture<void> AppState::persist() {
    return queue_.enqueue([this] {
        return thenRun(this, writer_->writePersistentState(), [this] {
            // The status line holds a failure until a write succeeds: the success that ends
            // one is news (once); any other success is not.
            if (health_.saveError) {
                // After a failure followed by two good writes, the first one clears the error and
                // notifies, and the second finds nothing to clear.
                health_.saveError.reset();
                notifyListeners();
            }
            return QtFuture::makeReadyFuture();
        });
    });
}

QFuture<void> AppState::dispose() {
    // The flag is set first: whatever the steps below set off finds the state disposed, and
    // `notifyListeners` returns without emitting.
    context_.markDisposed();
    ++previews_.previewGeneration;
    practice_.workspace.cancelCheckpoint();
    player_.playerLookaheadTimer.reset();
    soundPreparation_.reset();
    // The loader is shared and may outlive this state, so it is told to drop its request instead
    // of being destroyed here.
    if (c_.scoreAssets) c_.scoreAssets->forgetInFlightRequest();
    c_.ambience->dispose();
    // The relay's listener goes before playback is disposed, so changes during that disposal do
    // not run the relay.
    c_.playback->removeListener(relayListener_);
    c_.playback->dispose();
    c_.nowPlaying->dispose();
    // The closing step holds a plain pointer while `c_` stays the owner, so the state must live
    // until the returned future completes.
    data::ReelVaneRepository* repository = c_.repository.get();
    // The preference writes queued behind the chain end before the database closes.
    concurrency::Executor* writes = &this->writes();
    // Closing takes three steps: the chain's tail, an empty task on the write executor, then the
    // database. The executor runs one task at a time, so with two preference writes waiting the
    // empty task is the third, and its end shows that both are done.
    QFuture<void> closed = thenRun(this, queue_.tail(), [this, writes, repository] {
        return thenRun(this, concurrency::runInBackground(*writes, [] {}),
                       [repository] { return repository->close(); });
    });
    // Receivers are cut off from `changed` at once, without waiting for the writes that are still
    // running.
    disconnect(this, &AppState::changed, nullptr, nullptr);
    return closed;
}

bool AppState::awaitShutdown(const QFuture<void>& shutdown, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    // The future is looked at before the deadline, so a finished shutdown answers true even with a
    // limit of 0.
    while (!shutdown.isFinished()) {
        if (deadline.hasExpired()) {
            qWarning().noquote() << QStringLiteral(
                                        "ReelVane shutdown failed: queued writes still running "
                                        "after %1 ms")
                                        .arg(limit.count());
            // Giving up cancels nothing: the queued writes go on, and the caller must reckon with
            // a database that is still open.
            return false;
        }
        // The steps of `dispose` may need this thread's event loop, so sleeping here could hold up
        // the very future being waited for. The 10 ms bound returns control to the loop so that
        // the deadline is checked again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace reelvane::state
