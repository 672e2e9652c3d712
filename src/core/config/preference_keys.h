// Every key of the preference store: the only place a key is spelled. Each key is always
// written with one kind of value (noted where it is not text).
#pragma once

namespace reelvane::config::keys {

// Start-up preferences.
inline constexpr const char* language = "settings.language.v1";
inline constexpr const char* appearance = "settings.appearance.v1";

// Score view and home shell.
inline constexpr const char* scoreMode = "ui.score.mode";
inline constexpr const char* scoreFollow = "ui.score.follow";                  // boolean
inline constexpr const char* scoreAutoFullscreen = "ui.score.autoFullscreen";  // boolean
inline constexpr const char* scoreAccents = "ui.score.accents";                // boolean
inline constexpr const char* scoreAutoRepair = "ui.score.autoRepair";          // boolean
inline constexpr const char* scorePreviewAutoplay = "ui.score.previewAutoplay";  // boolean
inline constexpr const char* page = "ui.page";                                  // integer

// Onboarding: whether the first-run tutorial and the practice introduction were seen, and the
// content revision each was seen in.
inline constexpr const char* firstRunTutorialCompleted =
    "ui.first_run_tutorial.v1.completed";  // boolean
inline constexpr const char* firstRunTutorialRevision =
    "ui.first_run_tutorial.content_revision";  // integer
inline constexpr const char* practiceIntroductionSeen =
    "ui.practice_introduction.v1.seen";  // boolean
inline constexpr const char* practiceIntroductionRevision =
    "ui.practice_introduction.content_revision";  // integer

// General settings.
inline constexpr const char* librarySort = "settings.library.sort.v1";
inline constexpr const char* mainMode = "settings.main_mode.v1";

// Sound.
inline constexpr const char* midiExpressionBoost = "settings.midi.expression_boost.v2";  // integer
inline constexpr const char* lowCutHz = "settings.audio.low_cut_hz.v1";                  // integer
inline constexpr const char* cc93Enabled = "settings.midi.cc93_enabled.v1";              // boolean
inline constexpr const char* audioOutputProfile = "settings.audio.output_profile.v1";
inline constexpr const char* playerAmbience = "settings.audio.player_ambience.v1";
inline constexpr const char* reverbStrength = "settings.audio.reverb_strength.v1";
inline constexpr const char* reverbRoom = "settings.audio.reverb_room.v1";
inline constexpr const char* toneBalance = "settings.audio.tone_balance.v1";

// Practice.
inline constexpr const char* countInBars = "settings.practice.count_in_bars.v1";  // integer
/// Older count-in setting in beats; read only while the bars key is missing.
inline constexpr const char* countInBeats = "settings.practice.count_in_beats.v1";  // integer
inline constexpr const char* metronomeEnabled = "practice.metronome.enabled";      // boolean
inline constexpr const char* metronomeVolume = "practice.metronome.volume";
inline constexpr const char* practiceWorkspace = "practice.workspace.v1";

// Ensemble style.
inline constexpr const char* ensembleHumanFeel = "settings.ensemble.human_feel.v1";
inline constexpr const char* hornpipeSwing = "settings.ensemble.hornpipe_swing.v1";
inline constexpr const char* ensembleDensity = "settings.ensemble.density.v1";
inline constexpr const char* performanceStyle = "settings.ensemble.performance_style.v1";
inline constexpr const char* dynamicRange = "settings.performance.dynamic_range.v1";
inline constexpr const char* harmonyProfile = "settings.harmony.profile.v1";

// Dance tempo defaults and their once-only move from the older tempo values.
inline constexpr const char* danceTempoPreset = "settings.dance_tempo_preset.v1";
inline constexpr const char* danceDefaultBpms = "settings.dance_default_bpms.v1";
inline constexpr const char* jigReferenceBpm = "settings.jig_reference_bpm.v5";  // real
inline constexpr const char* danceTempoMigrationOriginal =
    "settings.dance_tempo_migration.v1.original";
inline constexpr const char* danceTempoMigrationComplete =
    "settings.dance_tempo_migration.v1.complete";  // boolean

// Member data imported from the session site.
inline constexpr const char* memberId = "settings.thesession.member_id.v1";
inline constexpr const char* memberName = "settings.thesession.member_name.v1";
inline constexpr const char* memberImportedSets = "settings.thesession.imported_sets.v1";

// Ensemble defaults and the collections kept in the store.
inline constexpr const char* defaults = "settings.defaults";
inline constexpr const char* profiles = "settings.profiles";
inline constexpr const char* favorites = "library.favorites.v1";  // list of texts
inline constexpr const char* savedSets = "collections.sets.v1";
inline constexpr const char* savedLists = "collections.lists.v1";
inline constexpr const char* ratingOverrides = "library.rating_overrides.v1";
inline constexpr const char* userAbc = "library.user_abc.v1";
inline constexpr const char* missingCatalog = "library.missing_catalog.v1";
inline constexpr const char* favoriteLearningLevels = "library.favorite_learning_levels.v1";
inline constexpr const char* updateNoticeSeen = "library.update_notice.seen.v1";
/// Followed by the library version id; boolean.
inline constexpr const char* favoriteRatingsPrefix = "library.favorite_ratings.";
inline constexpr const char* popularTop10Favorites =
    "collections.popular_top10_favorites.v1";                                 // boolean
inline constexpr const char* sqliteMigrated = "collections.sqlite.v1.migrated";  // boolean
/// What the collection copies held when a start gave the database up (text); present until a
/// start with the database merges the copies back.
inline constexpr const char* sqliteCopiesBaseline = "collections.sqlite.v1.copies_baseline";
/// Where the unreadable collection copies of a start without the database were kept aside,
/// one "<key>\t<path>" each (list of texts); told and removed when the database is back.
inline constexpr const char* copiesKeptAside = "collections.sqlite.v1.copies_kept_aside";
inline constexpr const char* databaseDemoSetsInstalled =
    "collections.database_demo_sets.v3.installed";  // boolean
inline constexpr const char* databaseDemoSetsJigBpm150 =
    "collections.database_demo_sets.jig_bpm_150.v1";  // boolean
inline constexpr const char* primaryPulseCompleted =
    "collections.tempo.primary_pulse_v4.completed";  // boolean

// Records of other areas that the once-only tempo copies take.
inline constexpr const char* playerQueue = "player.queue.v1";
inline constexpr const char* playerState = "player.state.v1";
inline constexpr const char* setDraft = "editor.set.draft.v1";
inline constexpr const char* activeSetEditing = "editor.set.active.v1";
inline constexpr const char* listDraft = "editor.list.draft.v1";

// Once-only copies taken before the tempo upgrades.
inline constexpr const char* tempoOriginalPreferences = "tempo.v5.original_preferences";
inline constexpr const char* tempoBeforePrimaryPulse = "collections.tempo.before_primary_pulse_v4";

// One-time upgrades of the stored default ensemble, in the order they run (booleans).
inline constexpr const char* defaultsAccompanimentV2 = "settings.defaults.accompaniment.v2";
inline constexpr const char* defaultsAccompanimentV3 = "settings.defaults.accompaniment.v3";
inline constexpr const char* defaultsEnsembleV1 = "settings.defaults.ensemble.v1";
inline constexpr const char* defaultsEnsembleV2 = "settings.defaults.ensemble.v2";
inline constexpr const char* defaultsFactoryMixV1 = "settings.defaults.factory_mix.v1";
inline constexpr const char* defaultsFactoryLeadMixV1 = "settings.defaults.factory_lead_mix.v1";
inline constexpr const char* defaultsFactoryMixV2 = "settings.defaults.factory_mix.v2";
inline constexpr const char* defaultsFactoryMixV3 = "settings.defaults.factory_mix.v3";
inline constexpr const char* defaultsFactoryMixV4 = "settings.defaults.factory_mix.v4";
inline constexpr const char* defaultsFixedPositionsV1 = "settings.defaults.fixed_positions.v1";
inline constexpr const char* defaultsAccordionSupportV1 =
    "settings.defaults.accordion_support.v1";
inline constexpr const char* defaultsHotrodV1 = "settings.defaults.hotrod.v1";
inline constexpr const char* defaultsDrumVolume95V1 = "settings.defaults.drum_volume95.v1";
inline constexpr const char* defaultsPiano80Guitar95V1 = "settings.defaults.piano80_guitar95.v1";

// Keys of the online services; the application state neither reads nor writes them.
inline constexpr const char* feedbackDraft = "feedback.draft.v1";
inline constexpr const char* lastSuccessfulUpdateCheck =
    "app_updates.last_successful_check.v1";  // integer
inline constexpr const char* seenDownload = "app_updates.seen_download.v1";
inline constexpr const char* lastOpenedRelease = "app_updates.last_opened.v1";

}  // namespace reelvane::config::keys
