// Start-up: the preferences the first screen needs, then the whole library load in its fixed
// order, with progress and a load error.
#pragma once

#include <QFuture>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "features/library/domain/tune.h"

class QObject;

namespace reelvane::state {

class StateContext;
class SettingsState;
class LibraryState;
class FavoritesState;
class SetEditingState;
class PreferenceStoreOpener;
class CatalogueSource;
class SoundfontSource;
class SettingsRestore;
class RepositoryRestore;
class PracticeSession;

/// Runs `loadStartupPreferences` and `loadLibrary` for the application state. The load's
/// steps run one after another on the UI thread; the first error of the guarded block ends it
/// in `loadError`, and the closing step runs in every case. The work of other parts comes in
/// through the hooks of `Sources`; `emptyHooks` names any that nothing handed in.
class LibraryLoader {
public:
    struct Sources {
        StateContext& context;
        SettingsState& settings;
        LibraryState& library;
        FavoritesState& favorites;
        SetEditingState& setEditing;
        PreferenceStoreOpener& storeOpener;
        CatalogueSource& catalogue;
        SoundfontSource& soundfonts;
        SettingsRestore& settingsRestore;
        RepositoryRestore& repositoryRestore;
        /// Adds the stored user tunes and placeholders to the catalogue's tunes; they are read
        /// off the UI thread, so the future completes once they are in.
        std::function<QFuture<void>()> restoreUserTunes;
        /// Begins reading the stored user tunes off the UI thread once the store first opens,
        /// for `restoreUserTunes` to take later. May be empty.
        std::function<void()> prepareUserTunes;
        PracticeSession& practice;
        /// Merges a staged personal backup and, after a merge, runs the function it is given
        /// (which reads the merged data back) inside the merge's task of the write chain: true
        /// when one was merged. May be empty.
        std::function<QFuture<bool>(std::function<QFuture<void>()> readBack)>
            applyPendingPersonalBackup;
        /// Moves data kept under placeholders to catalogue tunes: true when anything moved.
        /// May be empty.
        std::function<bool()> rebindRestoredTuneIds;
    };

    /// The steps of `loadLibrary`, in their order: entry N-1 names step N.
    static constexpr std::array<const char*, 28> loadSteps{
        "startLoading",            "loadStartupPreferences",   "loadCatalogue",
        "catalogueProgress",       "invalidateCatalogueCaches", "installScoreResolvers",
        "obtainPreferences",       "copyTempoOriginals",       "copyBeforePrimaryPulse",
        "decideOlderData",         "keepCatalogueTunes",       "restoreUserTunes",
        "restoreDanceTempoDefaults", "restorePersistentState", "restoreRepositoryState",
        "applyPendingPersonalBackup", "rebindRestoredTuneIds", "favoriteRatingSteps",
        "restoreLibraryUpdateNotice", "collectionsProgress",  "removeEmptySavedCollections",
        "buildFavoriteTunes",      "restoreWorkspaceAndEditing", "repairLegacySetTempos",
        "syncScoreAssetScope",     "persistCleanUps",          "loadSoundfonts",
        "finishLoading"};

    /// The warning of a staged backup that could not be merged or read back.
    static constexpr const char16_t* backupRestoreFailed =
        u"恢复备份失败，已保留现有个人数据。";

    /// The warning of a preference file that did not read whole; the kept file's path
    /// follows "%1".
    static constexpr const char16_t* preferencesKeptAside =
        u"偏好设置文件已损坏，原文件已保存到 %1；可读取的设置已恢复，其余恢复为默认值。";

    /// The warning of a SoundFont list the host failed to give.
    static constexpr const char16_t* soundfontListFailed =
        u"无法读取音色库列表，本次启动只使用内置音色库。";

    explicit LibraryLoader(Sources sources);
    ~LibraryLoader();

    /// Called with the name of each step of `loadLibrary` as it begins (step 2 on every run of
    /// `loadStartupPreferences`, also outside the load); for tracing and measuring the load.
    void setStepTrace(std::function<void(const char* step)> trace) { trace_ = std::move(trace); }
    /// The steps whose work another part hands in and that nothing handed in.
    std::vector<const char*> emptyHooks() const;

    /// Language, appearance and the score's automatic fullscreen; no notification.
    QFuture<void> loadStartupPreferences();
    /// The whole load; never fails: a failure ends in `loadError`.
    QFuture<void> loadLibrary();

    /// Completes once the preference store is open, opening it first when it is not.
    QFuture<void> ensurePreferences();
    /// Stores `value` as the load progress and notifies.
    void startupProgress(double value);
    /// A stored JSON list: every record that parses on its own (`readStoredRecordList`);
    /// absent, empty or non-list text gives an empty list.
    static nlohmann::ordered_json decodeList(const std::optional<QString>& text);

private:
    QFuture<void> obtainPreferences();
    void restoreOnboardingState();
    void restoreFavoriteLearningLevels();
    void restoreStartupValues();

    QFuture<void> guardedBlock();
    void begin();                         // 1
    QFuture<void> loadCatalogue();        // 3
    void invalidateCatalogueCaches();     // 5
    void installScoreResolvers();         // 6
    void copyTempoOriginals();            // 8
    void copyBeforePrimaryPulse();        // 9
    void decideOlderData();               // 10
    void keepCatalogueTunes();            // 11
    QFuture<void> restoreUserTunesAndIndexes();  // 12
    void restoreDanceTempoDefaults();     // 13
    void restorePersistentState();        // 14
    QFuture<void> restoreRepositoryState();  // 15
    QFuture<void> applyPendingPersonalBackup();  // 16
    /// After a merge, inside its task of the write chain: the stores read again, from the
    /// catalogue tunes on.
    QFuture<void> rereadMergedData();
    void rebindRestoredTuneIds();         // 17
    QFuture<void> favouriteRatingSteps(); // 18
    QFuture<void> restoreLibraryUpdateNotice();  // 19
    void removeEmptySavedCollections();   // 21
    void buildFavoriteTunes();            // 22
    void restoreWorkspaceAndEditing();    // 23
    QFuture<void> repairLegacySetTempos();   // 24
    void syncScoreAssetScope();           // 25
    void persistCleanUps();               // 26
    QFuture<void> loadSoundfonts();       // 27, first half
    QFuture<void> finishSoundfontStep();  // 27, second half
    void finish();                        // 28

    /// The JSON text stored under each key the once-only copies take, or null.
    QString tempoCopy() const;
    /// Tells the trace that step `number` begins.
    void mark(int number) const;

    Sources s_;
    std::unique_ptr<QObject> context_;
    std::shared_ptr<const std::vector<library::Tune>> catalogueTunes_ =
        std::make_shared<const std::vector<library::Tune>>();
    bool olderData_ = false;
    bool rebindChanged_ = false;
    bool cleanUpChanged_ = false;
    /// Whether this load's SoundFont list came from the host.
    bool soundfontsListed_ = false;
    std::function<void(const char*)> trace_;
};

}  // namespace reelvane::state
