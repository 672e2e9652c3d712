// The start-up restore of the settings and of the collections the preference store keeps.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace reelvane::config {
class PreferenceStore;
}

namespace reelvane::state {

class StateContext;
class SettingsState;
class LibraryState;
class FavoritesState;
class SavedCollections;
class PracticeSession;
class PlaybackPort;
class ScoreAssetsPort;
class StoredPreferences;

/// Reads every setting from the preference store into the state, checked and defaulted, and
/// upgrades old stored values once. A missing key takes its default; a value of another kind
/// or out of range takes the invalid value of its key, silently; broken records are skipped
/// with a warning. Writes only where a stored value is upgraded, never awaiting or checking
/// them. Running it twice on the same store gives the same state and writes nothing the second
/// time. No notification. UI thread only.
class SettingsRestore {
public:
    struct Links {
        StateContext& context;
        SettingsState& settings;
        LibraryState& library;
        FavoritesState& favorites;
        SavedCollections& collections;
        PracticeSession& practice;
        PlaybackPort& playback;
        /// The score-asset loader, or null while none exists.
        std::shared_ptr<ScoreAssetsPort> scoreAssets;
    };

    // Warnings of the records that do not read; the error's own text follows each.
    static constexpr const char16_t* brokenDefaults = u"默认设置损坏，已使用安全默认值:";
    /// Follows the defaults' warning when their text was kept; the kept file's path follows
    /// "%1".
    static constexpr const char16_t* keptAsideSuffix = u"；原内容已保存到 %1";
    static constexpr const char16_t* brokenProfile = u"跳过一条损坏的共享方案:";
    static constexpr const char16_t* brokenSavedSet = u"跳过一条损坏的组曲:";
    static constexpr const char16_t* brokenSavedList = u"跳过一条损坏的播单:";
    static constexpr const char16_t* brokenWorkspace = u"练习草稿损坏，已保留其他数据:";

    explicit SettingsRestore(Links links);

    /// The onboarding flags from `store`.
    void restoreOnboardingState(const config::PreferenceStore& store);
    /// Every setting and the store's copies of favourites, ratings, profiles, saved sets and
    /// lists, the player state and the practice workspace; nothing while the store is missing.
    void restorePersistentState();

    /// Restores the player's queue and position from the store; set by the player part.
    std::function<void()> restorePlayerState;

private:
    void restoreGeneral(const StoredPreferences& stored);
    void restoreSound(config::PreferenceStore& store, const StoredPreferences& stored);
    /// The tone balance, member by member; what does not read is kept aside and told.
    void restoreToneBalance(const config::PreferenceStore& store);
    void restoreMember(config::PreferenceStore& store, const StoredPreferences& stored);
    void restorePracticeAids(config::PreferenceStore& store, const StoredPreferences& stored);
    void handSoundToPlayback(const StoredPreferences& stored);
    void passHarmonyProfile();
    void restoreRatings(const config::PreferenceStore& store);
    void restoreScoreView(const StoredPreferences& stored);
    void restoreDefaults(config::PreferenceStore& store, const StoredPreferences& stored);
    void restoreStyleFromDefaults(const StoredPreferences& stored);
    void restoreProfiles(const StoredPreferences& stored);
    void restoreFavorites(const StoredPreferences& stored);
    void restoreSavedSets(const StoredPreferences& stored);
    void restoreSavedLists(const StoredPreferences& stored);
    void restoreWorkspace(const config::PreferenceStore& store);
    void sortManagedCollections();

    /// Keeps stored defaults that do not read beside the store, logs and warns; answers
    /// whether they were kept.
    bool keepBrokenDefaults(config::PreferenceStore& store, const std::exception& error);
    /// Adds `prefix` followed by the error's text as a warning.
    void warnAbout(const char16_t* prefix, const std::exception& error);

    Links l_;
};

}  // namespace reelvane::state
