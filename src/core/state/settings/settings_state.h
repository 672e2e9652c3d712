// The settings the state holds, each with its value before the first restore, and the
// operations through which the settings pages, the instruments page and the first-run tutorial
// change them.
#pragma once

#include <QFuture>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/audio/dance_bpm_defaults.h"
#include "core/audio/dance_tempo_preset.h"
#include "core/config/preference_store.h"
#include "core/harmony/harmony_models.h"
#include "core/performance/dynamic_engine.h"
#include "core/performance/ensemble_timing_humanizer.h"
#include "core/performance/instrument_tone_profile.h"
#include "core/playback/audio_output_profile.h"
#include "core/playback/practice_metronome.h"
#include "core/state/app_language.h"
#include "core/state/collaborators/ambience_port.h"
#include "core/state/settings/factory_accompaniment.h"
#include "core/state/settings/global_playback_settings.h"
#include "core/state/settings/onboarding_state.h"
#include "core/state/state_enums.h"
#include "features/set_builder/domain/accompaniment_profile.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "features/set_builder/domain/trad_set.h"

class QObject;

namespace reelvane::data {
class ReelVaneRepository;
}

namespace reelvane::state {

class StateContext;
class PlaybackPort;
class LibraryState;
class PracticeSession;
class PreviewState;
class SavedCollections;
class ScoreAssetsPort;

/// The score-view preferences and the open page; a value not given is kept.
struct ScorePreferences {
    std::optional<QString> mode = std::nullopt;
    std::optional<bool> follow = std::nullopt;
    std::optional<bool> autoFullscreen = std::nullopt;
    std::optional<bool> accents = std::nullopt;
    std::optional<bool> autoplayPreview = std::nullopt;
    /// The playback controller's automatic ABC repair.
    std::optional<bool> autoRepair = std::nullopt;
    std::optional<int> page = std::nullopt;
};

/// Language, appearance, the score view, the open page, the library's order, the sound, the
/// practice aids, the ensemble style, the default ensemble settings, the accompaniment profiles
/// (in the database's name order), the dance tempo defaults and the onboarding flags.
class SettingsState {
public:
    AppLanguage appLanguage = AppLanguage::system;
    AppAppearance appAppearance = AppAppearance::light;
    QString scoreMode = QStringLiteral("staff");
    bool scoreFollow = true;
    bool autoFullscreen = false;
    bool scoreAccents = false;
    bool autoplayPreview = false;
    int page = 0;
    LibrarySort librarySort = LibrarySort::alphabetical;

    // Sound, handed to the playback controller at each restore.
    /// Always automatic.
    playback::AudioOutputProfile audioOutputProfile = playback::AudioOutputProfile::autoDetect;
    /// Always 0.
    int midiExpressionBoost = 0;
    /// 100, 150, 200, 250 or 300.
    int lowCutHz = 100;
    /// The chorus send (controller 93).
    bool cc93Enabled = true;
    playback::ReverbStrength reverbStrength = playback::ReverbStrength::medium;
    playback::ReverbRoom reverbRoom = playback::ReverbRoom::hall;
    performance::ToneBalanceSettings toneBalanceSettings;
    PlayerAmbience playerAmbience = PlayerAmbience::off;

    // Practice aids.
    bool practiceMetronomeEnabled = false;
    playback::MetronomeVolume practiceMetronomeVolume = playback::MetronomeVolume::medium;
    /// 0, 1, 2 or 4.
    int practiceCountInBars = 0;

    // Ensemble style laid over every played set.
    performance::EnsembleHumanFeel ensembleHumanFeel = performance::EnsembleHumanFeel::session;
    set_builder::HornpipeSwing hornpipeSwing = set_builder::HornpipeSwing::twoThirds;
    /// "sparse", "session" or "full".
    QString ensembleDensity = QStringLiteral("session");
    /// "plain", "natural" or "session".
    QString performanceStyle = QStringLiteral("natural");
    performance::DynamicRange dynamicRange = performance::DynamicRange::medium;
    /// Kept in step with the richness of `defaults` (except a chosen `legacy`).
    harmony::HarmonyProfile harmonyProfile = harmony::HarmonyProfile::normal;

    /// The default ensemble settings laid over every played set.
    set_builder::TradSet defaults = FactoryAccompaniment::defaultProfile();
    std::vector<set_builder::AccompanimentProfile> accompanimentProfiles;
    /// How new sessions, previews and imports pick their tempo, and the custom table.
    audio::DanceTempoPreset danceTempoPreset = audio::DanceTempoPreset::standard;
    audio::DanceBpmDefaults danceBpmDefaults;

    OnboardingState onboarding;
    /// True while a reset of the settings runs.
    bool resettingSettings = false;

    /// True when the default ensemble is the factory rich one (guitar chord options aside).
    bool usesFactoryRichAccompaniment() const {
        return FactoryAccompaniment::usesFactoryRichAccompaniment(defaults);
    }

    // --- Operations -------------------------------------------------------------------------
    // Each changes the value in memory at once and writes its key straight to the preference
    // store (nothing while the store is missing), never waiting for the controller. A write the
    // store refuses keeps the value for this run and adds `unsavedSetting` once. The setters
    // need the links the façade attaches; a part without them only holds values.

    /// What the reset needs of the player, the practice workspace and the previews
    /// beyond their plain fields; each may be empty while its part has nothing to do.
    struct ResetHooks {
        /// True while a switch between the practice and player scenes runs.
        std::function<bool()> sceneSwitchRunning = {};
        /// Cancels the pending checkpoint of the practice workspace.
        std::function<void()> cancelWorkspaceCheckpoint = {};
        /// When the player owns playback: keeps its position and marks it inactive.
        std::function<void()> releasePlayer = {};
        /// Forgets the practice take and player position a preview would give back.
        std::function<void()> clearPreviewRestorations = {};
        /// Returns the player's repeat mode and loop to their factory values; completes once
        /// the player state is written.
        std::function<QFuture<void>()> resetPlayer = {};
    };

    /// What the operations use of the rest of the state; wired by the façade.
    struct Links {
        /// The owner of the operations' continuations (the application state).
        QObject& owner;
        StateContext& context;
        PlaybackPort& playback;
        LibraryState& library;
        PracticeSession& practice;
        PreviewState& previews;
        SavedCollections& collections;
        data::ReelVaneRepository& repository;
        /// The score-asset loader, or null while none exists.
        std::shared_ptr<ScoreAssetsPort> scoreAssets;
        /// Completes once the preference store is open, opening it when it is not.
        std::function<QFuture<void>()> ensurePreferences;
        /// Enqueues the write of the score-view preferences.
        std::function<QFuture<void>()> persistUiPreferences;
        /// Drops the favourite tunes derived under the old order; may be empty.
        std::function<void()> invalidateFavoriteTunes;
        /// Prepares a prefetched player take again with the new settings; may be empty.
        std::function<void()> schedulePlayerLookahead;
    };

    /// Added when the store refuses a setter's write.
    static constexpr const char16_t* unsavedSetting = u"设置未能保存，下次启动将恢复原值。";
    /// Added for a default tempo that is not a finite number above 0.
    static constexpr const char16_t* invalidBpm = u"BPM 必须是有效的正数。";

    void attach(Links links) { links_ = std::make_shared<const Links>(std::move(links)); }
    /// Wired by the façade once the player and practice parts are attached.
    void setResetHooks(ResetHooks hooks) { resetHooks_ = std::move(hooks); }

    void setAppAppearance(AppAppearance appearance);
    void setAppLanguage(AppLanguage language);
    /// Also drops the library's cached rows and the favourite tunes.
    void setLibrarySort(LibrarySort sort);
    /// A missing volume keeps the current one; always written and handed to the controller.
    void setPracticeMetronome(bool enabled,
                              std::optional<playback::MetronomeVolume> volume = std::nullopt);
    /// Anything but 0, 1, 2 or 4 bars is taken as 0.
    void setPracticeCountInBars(int bars);
    // The ensemble style; each reaches a playing take live.
    void setHornpipeSwing(set_builder::HornpipeSwing swing);
    /// Ignored unless "plain", "natural" or "session".
    void setPerformanceStyle(const QString& style);
    /// Ignored unless "sparse", "session" or "full".
    void setEnsembleDensity(const QString& density);
    void setEnsembleHumanFeel(performance::EnsembleHumanFeel feel);
    void setDynamicRange(performance::DynamicRange range);
    // The sound, handed to the controller at once.
    void setToneBalanceSettings(performance::ToneBalanceSettings settings);
    /// `setToneBalanceSettings` without its write, for a control that moves through many values
    /// and writes the one it stops at with `writeToneBalanceSettings`.
    void applyToneBalanceSettings(performance::ToneBalanceSettings settings);
    /// Writes the current tone balance settings.
    void writeToneBalanceSettings();
    void setReverbStrength(playback::ReverbStrength strength);
    void setReverbRoom(playback::ReverbRoom room);
    /// Written and told even when unchanged.
    void setPlayerAmbience(PlayerAmbience ambience);

    /// Replaces the values given, stores the score-view preferences and notifies.
    void setScorePreferences(const ScorePreferences& preferences);

    /// Stores the tutorial's revision, then its flag, and ends it. Fails with StateError "Could
    /// not save introduction completion." when the store refuses either; it then stays due.
    QFuture<void> completeFirstRunTutorial();
    /// Writes `revision` under `revisionKey`, then true under `flagKey`, opening the store when
    /// needed; fails as `completeFirstRunTutorial` does. Shared with the practice introduction.
    QFuture<void> acknowledgeIntroduction(const char* flagKey, const char* revisionKey,
                                          int revision);

    // Tempo defaults of new sessions, previews and imports.
    /// The custom value (else the product base) under `custom`; otherwise the product base
    /// (100 for a family without one) less 10 for `slower`, plus 10 for `faster`.
    double defaultBpmForFamily(QStringView family) const;
    double defaultPulseBpm() const { return defaultBpmForFamily(u"jig"); }
    double defaultBpmForRhythm(QStringView rhythm) const;
    /// Stores the family's custom tempo (clamped to its range) and switches to `custom`. A
    /// rate that is not finite and above 0 only adds `invalidBpm`; an unknown family throws
    /// FormatException "Invalid dance default BPM.".
    void setDefaultDanceBpm(QStringView family, double bpm);
    /// The custom table is kept for a later return to `custom`.
    void setDanceTempoPreset(audio::DanceTempoPreset preset);
    /// `defaults` with the session switches, the current tempo policy and profile, and the
    /// jig's default tempo as its scale.
    set_builder::TradSet newSessionDefaults() const;
    /// `newSessionDefaults` scaled to the rhythm's default tempo.
    set_builder::TradSet newSessionDefaultsForRhythm(QStringView rhythm) const;

    // The default ensemble and the instruments page's draft.
    /// Stores the ensemble (guitar chord options alone keep the harmony profile), writes the
    /// full state and reaches a playing take.
    void setDefaults(const set_builder::TradSet& set);
    /// `defaults` ← the set without entries, strummed, melody support "guide"; the harmony
    /// profile follows its richness, handed to the score assets and written when it changed.
    void adoptDefaults(const set_builder::TradSet& set);
    /// Takes the instruments page's complete list of profiles; `changedProfileIds` names those
    /// it created, saved or deleted. Saved sets and defaults linked to a profile no longer in
    /// the list lose the link (the defaults get the factory accompaniment); defaults linked
    /// to a changed profile take its accompaniment. Writes the full state and notifies.
    void applyProfileEdits(std::vector<set_builder::AccompanimentProfile> editedProfiles,
                           const QSet<QString>& changedProfileIds);
    /// `defaults` with the factory default accompaniment, their own SoundFont and no profile.
    set_builder::TradSet factoryDefaultsAfterProfileDeletion() const;

    // Reset of every setting; the collections stay.
    /// The values the reset writes, in writing order, each of its key's kind.
    static const std::vector<config::PreferenceChange>& resetValues();
    /// Returns every setting to its factory value and removes every profile, keeping the
    /// collections (saved sets lose their profile link). Completes once stored and applied,
    /// at once while a reset or a scene switch runs. The values are stored as one commit:
    /// a refusal fails with StateError "Could not save reset settings." and changes none of
    /// them; without the database the retained sets are written first ("Could not save
    /// retained Sets."). After a failed storage step memory keeps every setting and the full
    /// state is written again, so the database holds the profiles memory still shows.
    QFuture<void> resetSettings();

    /// Heard instead of `defaults` while set; none ends it. A draft without lead and without
    /// accompaniment is ignored. No notification.
    void setInstrumentationDraft(std::optional<set_builder::TradSet> draft);
    const std::optional<set_builder::TradSet>& instrumentationDraft() const { return draft_; }

    /// `set` with the global ensemble (the draft while one is set) and style laid over it.
    set_builder::TradSet withGlobalPlaybackSettings(const set_builder::TradSet& set) const;
    /// Sends the global settings to a playing or paused take; while the controller loads it
    /// only marks them pending, and during a preview it sends nothing.
    void scheduleLiveGlobalSettings();
    /// A live change arrived while the controller was loading; the playback relay clears it.
    bool liveSettingsPending() const { return liveSettingsPending_; }
    void clearLiveSettingsPending() { liveSettingsPending_ = false; }

private:
    const Links& links() const;
    /// Writes one key straight to the store; a refusal adds `unsavedSetting`, and notifies
    /// again when the setter notified before writing.
    void writeSetting(const char* key, const config::PreferenceValue& value,
                      bool notifiedBefore = true);
    void notify() const;

    // Steps of the reset.
    QFuture<void> stopPlaybackForReset();
    QFuture<void> storeReset(std::vector<set_builder::SavedTradSet> retained);
    QFuture<void> applyReset(std::vector<set_builder::SavedTradSet> retained);
    QFuture<void> tellComponentsOfReset();

    std::shared_ptr<const Links> links_;
    ResetHooks resetHooks_;
    std::optional<set_builder::TradSet> draft_;
    bool liveSettingsPending_ = false;
};

}  // namespace reelvane::state
