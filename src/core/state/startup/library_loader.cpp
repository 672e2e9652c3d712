/*
 * Runs the start-up load of the library as one chain of numbered steps, each reporting its number
 * through `mark`. `loadLibrary` sets the health fields, starts the chain built by `guardedBlock`
 * and turns a failure into `loadError` rather than a failed future. The order carries meaning: the
 * preference store comes first, the tempo copies are taken before the restores, the catalogue
 * tunes are kept before the user tunes are added, and clean-ups are written near the end. Members
 * such as `olderData_`, `catalogueTunes_`, `cleanUpChanged_` and `soundfontsListed_` pass what an
 * early step found to a later one. A personal backup merged in step 16 sends the load back through
 * several earlier steps before it goes on.
 */
#include "core/state/startup/library_loader.h"

#include <QDebug>
#include <QObject>
#include <QPromise>

#include <nlohmann/json.hpp>

#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collaborators/startup_sources.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/set_editing_state.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/persistence/persistence_queue.h"
#include "core/state/persistence/repository_restore.h"
#include "core/state/practice/practice_session.h"
#include "core/state/settings/dance_tempo_restore.h"
#include "core/state/settings/settings_restore.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "core/state/stored_preferences.h"
#include "core/state/stored_records.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

QFuture<void> done() { return QtFuture::makeReadyFuture(); }

/// A step that runs at once, as a link of the sequence.
std::function<QFuture<void>()> now(std::function<void()> step) {
    // A throw from `step` leaves before the ready future exists, so it reaches the caller as an
    // exception and not as a failed future.
    return [step = std::move(step)] {
        step();
        return done();
    };
}

}  // namespace

// `context_` is the object handed to each `thenRun` and `whenDone` here as the owner of the
// continuations, so it must live as long as a load runs.
LibraryLoader::LibraryLoader(Sources sources)
    : s_(sources), context_(std::make_unique<QObject>()) {}

LibraryLoader::~LibraryLoader() = default;

// Steps count from 1 and `loadSteps` from 0, so `mark(12)` traces `loadSteps[11]`; `at` throws for
// a number outside the table. Nothing happens without a trace function.
void LibraryLoader::mark(int number) const {
    if (trace_) trace_(loadSteps.at(static_cast<std::size_t>(number - 1)));
}

// Names the steps that will do nothing because their hook is empty: indexes 11, 15 and 16 are
// steps 12, 16 and 17. `prepareUserTunes` may be empty too but is not listed, as it is just a part
// of step 2.
std::vector<const char*> LibraryLoader::emptyHooks() const {
    std::vector<const char*> empty;
    if (!s_.restoreUserTunes) empty.push_back(loadSteps[11]);
    if (!s_.applyPendingPersonalBackup) empty.push_back(loadSteps[15]);
    if (!s_.rebindRestoredTuneIds) empty.push_back(loadSteps[16]);
    return empty;
}

void LibraryLoader::startupProgress(double value) {
    s_.context.health().loadProgress = value;
    s_.context.notify();
}

// The result is an array even when the reader yields no records, so callers can iterate it without
// a check.
nlohmann::ordered_json LibraryLoader::decodeList(const std::optional<QString>& text) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (nlohmann::ordered_json& record : readStoredRecordList(text).records) {
        list.push_back(std::move(record));
    }
    return list;
}

// --- Start-up preferences --------------------------------------------------------------

QFuture<void> LibraryLoader::obtainPreferences() {
    // The typed future is kept in shared storage because the chain works on `QFuture<void>`, which
    // carries no value; the continuation takes the store from the typed one once both are
    // finished.
    auto opened =
        std::make_shared<QFuture<std::shared_ptr<config::PreferenceStore>>>(s_.storeOpener.open());
    QFuture<void> finished(*opened);
    return thenRun(context_.get(), finished, [this, opened] {
        s_.context.setPreferences(opened->result());
        return done();
    });
}

QFuture<void> LibraryLoader::ensurePreferences() {
    return s_.context.preferences() != nullptr ? done() : obtainPreferences();
}

QFuture<void> LibraryLoader::loadStartupPreferences() {
    mark(2);
    // Noted before `ensurePreferences` runs, since afterwards the store is there in either case.
    // It keeps the user tunes from being prepared again when step 16 repeats this step with an
    // open store.
    const bool opening = s_.context.preferences() == nullptr;
    return thenRun(context_.get(), ensurePreferences(), now([this, opening] {
                       // The user tunes are read while the catalogue loads.
                       if (opening && s_.prepareUserTunes) s_.prepareUserTunes();
                       restoreOnboardingState();
                       restoreFavoriteLearningLevels();
                       restoreStartupValues();
                   }));
}

void LibraryLoader::restoreOnboardingState() {
    s_.settingsRestore.restoreOnboardingState(*s_.context.preferences());
}

void LibraryLoader::restoreFavoriteLearningLevels() {
    // The return value counts the entries that could not be used. When there are some, the stored
    // text goes into the report along with the count.
    const int unusable = s_.favorites.restoreFavoriteLearningLevels(s_.context.preferences());
    if (unusable == 0) return;
    UnreadRecords unread(keys::favoriteLearningLevels,
                         storedText(*s_.context.preferences(), keys::favoriteLearningLevels));
    unread.add(unusable);
    unread.report(s_.context);
}

void LibraryLoader::restoreStartupValues() {
    // A value of another kind under one of these keys counts as missing.
    const StoredPreferences stored(*s_.context.preferences());
    SettingsState& settings = s_.settings;
    // A missing or unknown appearance name ends as light, and full screen is on only for a stored
    // true. These few values are restored ahead of the catalogue; the remaining settings follow in
    // step 14.
    settings.appLanguage = appLanguageFromStorage(stored.text(keys::language));
    settings.appAppearance = appearanceFromName(stored.text(keys::appearance).value_or(QString()))
                                 .value_or(AppAppearance::light);
    settings.autoFullscreen = stored.isTrue(keys::scoreAutoFullscreen);
}

// --- The library load --------------------------------------------------------------------

QFuture<void> LibraryLoader::loadLibrary() {
    begin();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    QFuture<void> block;
    try {
        // A step may throw while the chain is still being built, before there is a future to carry
        // the error. Turning it into a failed future sends both kinds of failure through the same
        // handler, so `loading` is still cleared.
        block = guardedBlock();
    } catch (...) {
        block = QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
    whenDone(context_.get(), block, [this, promise](std::exception_ptr error) {
        // Must be set before `finish`, which decides from it whether the progress may go to 1.0.
        if (error) s_.context.health().loadError = describeFailure(error);
        finish();
        promise->finish();
    });
    return result;
}

// Builds the chain link by link. Steps that share a `now` link run in one go without returning to
// the event loop between them, and a throw in one skips the rest of that link.
QFuture<void> LibraryLoader::guardedBlock() {
    QObject* on = context_.get();
    QFuture<void> chain = loadStartupPreferences();                  // 2
    chain = thenRun(on, chain, [this] { return loadCatalogue(); });  // 3
    chain = thenRun(on, chain, now([this] {
                        mark(4);
                        startupProgress(0.45);        // 4
                        invalidateCatalogueCaches();  // 5
                        installScoreResolvers();      // 6
                    }));
    chain = thenRun(on, chain, [this] {
        mark(7);
        // Asks the opener again even though step 2 already made sure of a store, so the steps from
        // 8 on work with the store it returns now.
        return obtainPreferences();
    });
    chain = thenRun(on, chain, now([this] {
                        // Steps 8 to 10 look at the stored values before the restores of steps 13
                        // to 15 run, so the copies and the older-data decision reflect what the
                        // previous run left.
                        copyTempoOriginals();           // 8
                        copyBeforePrimaryPulse();       // 9
                        decideOlderData();              // 10
                        keepCatalogueTunes();           // 11
                    }));
    chain = thenRun(on, chain, [this] { return restoreUserTunesAndIndexes(); });  // 12
    chain = thenRun(on, chain, now([this] {
                        restoreDanceTempoDefaults();    // 13
                        restorePersistentState();       // 14
                    }));
    chain = thenRun(on, chain, [this] { return restoreRepositoryState(); });  // 15
    chain = thenRun(on, chain, [this] { return applyPendingPersonalBackup(); });  // 16
    chain = thenRun(on, chain, now([this] { rebindRestoredTuneIds(); }));      // 17
    chain = thenRun(on, chain, [this] { return favouriteRatingSteps(); });        // 18
    chain = thenRun(on, chain, [this] { return restoreLibraryUpdateNotice(); });  // 19
    chain = thenRun(on, chain, now([this] {
                        mark(20);
                        startupProgress(0.75);          // 20
                        removeEmptySavedCollections();  // 21
                        buildFavoriteTunes();           // 22
                        restoreWorkspaceAndEditing();   // 23
                    }));
    chain = thenRun(on, chain, [this] { return repairLegacySetTempos(); });  // 24
    chain = thenRun(on, chain, now([this] {
                        syncScoreAssetScope();          // 25
                        persistCleanUps();              // 26
                    }));
    chain = thenRun(on, chain, [this] { return loadSoundfonts(); });  // 27
    return thenRun(on, chain, [this] { return finishSoundfontStep(); });
}

void LibraryLoader::begin() {
    mark(1);
    s_.context.health().loading = true;
    s_.context.health().loadError.reset();
    // Called for each pass of reading; `rereadMergedData` calls it again before its second pass.
    s_.context.health().startReading();
    startupProgress(0.05);
}

QFuture<void> LibraryLoader::loadCatalogue() {
    mark(3);
    // The aliases are loaded after the tunes are in place, not alongside them. As in
    // `obtainPreferences`, the typed futures are shared so that their results can be read in the
    // continuations.
    auto tunes = std::make_shared<QFuture<std::vector<library::Tune>>>(s_.catalogue.load());
    return thenRun(context_.get(), QFuture<void>(*tunes), [this, tunes] {
        s_.library.setTunes(tunes->result());
        auto aliases = std::make_shared<QFuture<library::TitleAliases>>(s_.catalogue.loadAliases());
        return thenRun(context_.get(), QFuture<void>(*aliases), [this, aliases] {
            s_.library.tuneAliases = aliases->result();
            return done();
        });
    });
}

void LibraryLoader::invalidateCatalogueCaches() {
    mark(5);
    s_.library.invalidateTuneCatalogCaches();
    s_.library.list().invalidateLibraryGroups();
}

void LibraryLoader::installScoreResolvers() {
    mark(6);
    s_.library.installScoreResolvers();
}

// Packs the five tempo-bearing preferences into one JSON object in a fixed order. Each text is
// stored as a JSON string, not parsed, so even text that is not valid JSON is kept as it was. A
// key that is missing or holds another kind becomes null: with only saved sets stored as `[]`, the
// first member is the string "[]" and the other four are null.
QString LibraryLoader::tempoCopy() const {
    const config::PreferenceStore& store = *s_.context.preferences();
    nlohmann::ordered_json copy = nlohmann::ordered_json::object();
    for (const char* key : {keys::savedSets, keys::practiceWorkspace, keys::playerQueue,
                            keys::setDraft, keys::activeSetEditing}) {
        const auto value = store.get(QString::fromLatin1(key));
        if (value && std::holds_alternative<QString>(*value)) {
            json::appendMember(copy.get_ref<nlohmann::ordered_json::object_t&>(), key,
                               std::get<QString>(*value).toStdString());
        } else {
            json::appendMember(copy.get_ref<nlohmann::ordered_json::object_t&>(), key, nullptr);
        }
    }
    return QString::fromStdString(json::dumpCompact(copy));
}

void LibraryLoader::copyTempoOriginals() {
    mark(8);
    config::PreferenceStore& store = *s_.context.preferences();
    const QString key = QString::fromLatin1(keys::tempoOriginalPreferences);
    // The store's answer is not checked: the next start takes the copy again.
    if (!store.contains(key)) store.set(key, tempoCopy());
}

void LibraryLoader::copyBeforePrimaryPulse() {
    mark(9);
    config::PreferenceStore& store = *s_.context.preferences();
    const QString key = QString::fromLatin1(keys::tempoBeforePrimaryPulse);
    // An existing copy is left alone, so it keeps the values from the first start that reached
    // this step. Unlike step 8, a refused write throws, which stops the load here before steps 10
    // and 11.
    if (!store.contains(key) && !store.set(key, tempoCopy())) {
        throw StateError("Could not back up pre-v4 tempo preferences.");
    }
}

void LibraryLoader::decideOlderData() {
    mark(10);
    const config::PreferenceStore& store = *s_.context.preferences();
    const auto migrated = store.get(QString::fromLatin1(keys::sqliteMigrated));
    // True when the migration flag is stored as a true boolean, or when one of the five keys
    // exists, whatever its value. With the flag missing and just a set draft stored, the result is
    // true. Steps 19 and 24 use it.
    olderData_ = migrated && std::holds_alternative<bool>(*migrated) && std::get<bool>(*migrated);
    for (const char* key : {keys::savedSets, keys::practiceWorkspace, keys::playerQueue,
                            keys::setDraft, keys::activeSetEditing}) {
        olderData_ = olderData_ || store.contains(QString::fromLatin1(key));
    }
}

void LibraryLoader::keepCatalogueTunes() {
    mark(11);
    // Taken before step 12 runs the user tune hook, so `rereadMergedData` can start again from the
    // catalogue alone.
    catalogueTunes_ = s_.library.tunes;
}

QFuture<void> LibraryLoader::restoreUserTunesAndIndexes() {
    mark(12);
    QFuture<void> restored = done();
    if (s_.restoreUserTunes) restored = s_.restoreUserTunes();
    // The index is asked for once the hook's future is done, so it covers the restored tunes. An
    // empty hook leaves a ready future and the index is still asked for.
    return thenRun(context_.get(), restored, now([this] { s_.library.catalogIndex(); }));
}

void LibraryLoader::restoreDanceTempoDefaults() {
    mark(13);
    // The `state::` is needed: without it the name finds this member, which hides the free
    // function.
    state::restoreDanceTempoDefaults(*s_.context.preferences(), s_.settings, &s_.context);
}

void LibraryLoader::restorePersistentState() {
    mark(14);
    if (const std::optional<QString> kept = s_.context.preferences()->keptAsidePath()) {
        s_.context.warn(QString::fromUtf16(preferencesKeptAside).arg(*kept));
    }
    s_.settingsRestore.restorePersistentState();
}

QFuture<void> LibraryLoader::restoreRepositoryState() {
    mark(15);
    return s_.repositoryRestore.restoreRepositoryState();
}

QFuture<void> LibraryLoader::applyPendingPersonalBackup() {
    mark(16);
    if (!s_.applyPendingPersonalBackup) return done();
    // The hook's bool is not used; just success or failure counts. The `try` catches a hook that
    // throws before returning a future, so that case also ends in the warning and not in a failed
    // load.
    QFuture<bool> applied;
    try {
        // The merged data is read back inside the merge's task: a full write asked for
        // between the two would write the data from before the merge over the merged rows.
        applied = s_.applyPendingPersonalBackup([this] { return rereadMergedData(); });
    } catch (...) {
        applied = QtFuture::makeExceptionalFuture<bool>(std::current_exception());
    }
    // A failed merge or reading keeps the data the load has and goes on.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenDone(context_.get(), QFuture<void>(applied), [this, promise](std::exception_ptr error) {
        if (error) s_.context.warn(QString::fromUtf16(backupRestoreFailed));
        promise->finish();
    });
    return promise->future();
}

// Repeats the load from the kept catalogue: step 5, then 12, 2, 13, 14 and 15, so a trace shows
// these numbers again between 16 and 17. Needs step 11 to have run. The catalogue and its aliases
// are not loaded again.
QFuture<void> LibraryLoader::rereadMergedData() {
    s_.context.health().startReading();
    s_.library.setTunes(*catalogueTunes_);
    invalidateCatalogueCaches();
    QFuture<void> restored = restoreUserTunesAndIndexes();
    restored = thenRun(context_.get(), restored, [this] { return loadStartupPreferences(); });
    return thenRun(context_.get(), restored, [this] {
        restoreDanceTempoDefaults();
        restorePersistentState();
        mark(15);
        // Step 15 uses `restoreRepositoryState`; this variant is for a caller already inside a
        // running task, as here within the merge's.
        return s_.repositoryRestore.restoreInRunningTask();
    });
}

void LibraryLoader::rebindRestoredTuneIds() {
    mark(17);
    // An empty hook counts as nothing changed. The result is held until step 26, which makes one
    // full write for this step and step 21 together.
    rebindChanged_ = s_.rebindRestoredTuneIds && s_.rebindRestoredTuneIds();
}

QFuture<void> LibraryLoader::favouriteRatingSteps() {
    mark(18);
    // Rating preservation waits for the seeding, so it sees the favourites as the seeding left
    // them.
    return thenRun(context_.get(), s_.favorites.seedPopularFavoritesOnce(), [this] {
        return s_.favorites.preserveFavoriteRatingsAfterLibraryUpdate();
    });
}

QFuture<void> LibraryLoader::restoreLibraryUpdateNotice() {
    mark(19);
    return s_.favorites.restoreLibraryUpdateNotice(olderData_ || !s_.favorites.favorites.empty());
}

void LibraryLoader::removeEmptySavedCollections() {
    mark(21);
    cleanUpChanged_ = s_.repositoryRestore.removeEmptySavedCollections();
}

void LibraryLoader::buildFavoriteTunes() {
    mark(22);
    // Dropped first so that the build starts from the current favourites rather than from an
    // earlier cache.
    s_.favorites.invalidateFavoriteTunes();
    s_.favorites.buildFavoriteTunesCache();
}

void LibraryLoader::restoreWorkspaceAndEditing() {
    mark(23);
    s_.practice.workspace.restorePracticeWorkspace();
    s_.setEditing.restoreActiveSetEditingSession();
}

QFuture<void> LibraryLoader::repairLegacySetTempos() {
    mark(24);
    return s_.repositoryRestore.repairLegacySetTemposOnce(olderData_);
}

void LibraryLoader::syncScoreAssetScope() {
    mark(25);
    s_.library.syncScoreAssetScope();
}

void LibraryLoader::persistCleanUps() {
    mark(26);
    if (rebindChanged_ || cleanUpChanged_) s_.context.persist();
}

QFuture<void> LibraryLoader::loadSoundfonts() {
    mark(27);
    // Reset at the start so that a success from an earlier load cannot stand in for this one.
    soundfontsListed_ = false;
    QFuture<QStringList> listed;
    try {
        listed = s_.soundfonts.list();
    } catch (...) {
        listed = QtFuture::makeExceptionalFuture<QStringList>(std::current_exception());
    }
    // A failed listing is not a failed load: it is logged and warned about, progress still moves
    // to 0.9, and the returned future finishes normally.
    auto names = std::make_shared<QFuture<QStringList>>(listed);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenDone(context_.get(), QFuture<void>(*names), [this, names, promise](std::exception_ptr error) {
        if (error) {
            // The list the library holds stays, and no set is pointed elsewhere on its account.
            qWarning().noquote() << QStringLiteral("ReelVane SoundFont list failed: ") +
                                        describeFailure(error);
            s_.context.warn(QString::fromUtf16(soundfontListFailed));
        } else {
            s_.library.soundfonts = names->result();
            soundfontsListed_ = true;
        }
        startupProgress(0.9);
        promise->finish();
    });
    return promise->future();
}

QFuture<void> LibraryLoader::finishSoundfontStep() {
    // Repairs sets against the list only when it was read in this load; with a failed listing, a
    // stale or empty list could make usable SoundFonts look unavailable.
    if (soundfontsListed_) s_.repositoryRestore.repairUnavailableSoundfonts();
    s_.library.catalogIndex();
    return s_.library.search().prepareLibraryBrowseIndex();
}

void LibraryLoader::finish() {
    mark(28);
    StateHealth& health = s_.context.health();
    // After a failure the progress stays where it stopped: an error while the catalogue loads
    // leaves 0.05 from `begin`, and one between steps 20 and 27 leaves 0.75. The loading flag is
    // cleared in both cases.
    if (!health.loadError) health.loadProgress = 1.0;
    health.loading = false;
    s_.context.notify();
}

}  // namespace reelvane::state
