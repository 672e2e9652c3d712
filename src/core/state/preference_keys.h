// Keys of the preference store that the application state reads and writes.
#pragma once

namespace reelvane::state::keys {

// Start-up preferences.
inline constexpr const char* language = "settings.language.v1";
inline constexpr const char* appearance = "settings.appearance.v1";

// Score view and home shell.
inline constexpr const char* scoreMode = "ui.score.mode";
inline constexpr const char* scoreFollow = "ui.score.follow";
inline constexpr const char* scoreAutoFullscreen = "ui.score.autoFullscreen";
inline constexpr const char* scoreAccents = "ui.score.accents";
inline constexpr const char* scoreAutoRepair = "ui.score.autoRepair";
inline constexpr const char* scorePreviewAutoplay = "ui.score.previewAutoplay";
inline constexpr const char* page = "ui.page";

// Member data imported from the session site.
inline constexpr const char* memberId = "settings.thesession.member_id.v1";
inline constexpr const char* memberName = "settings.thesession.member_name.v1";
inline constexpr const char* memberImportedSets = "settings.thesession.imported_sets.v1";

// Ensemble defaults and the collections kept in the store.
inline constexpr const char* defaults = "settings.defaults";
inline constexpr const char* profiles = "settings.profiles";
inline constexpr const char* favorites = "library.favorites.v1";
inline constexpr const char* savedSets = "collections.sets.v1";
inline constexpr const char* savedLists = "collections.lists.v1";
inline constexpr const char* ratingOverrides = "library.rating_overrides.v1";
inline constexpr const char* userAbc = "library.user_abc.v1";
inline constexpr const char* missingCatalog = "library.missing_catalog.v1";
inline constexpr const char* favoriteLearningLevels = "library.favorite_learning_levels.v1";
inline constexpr const char* sqliteMigrated = "collections.sqlite.v1.migrated";

// Dance tempo defaults and their once-only move from the older tempo values.
inline constexpr const char* danceTempoPreset = "settings.dance_tempo_preset.v1";
inline constexpr const char* danceDefaultBpms = "settings.dance_default_bpms.v1";
inline constexpr const char* jigReferenceBpm = "settings.jig_reference_bpm.v5";
inline constexpr const char* danceTempoMigrationOriginal =
    "settings.dance_tempo_migration.v1.original";
inline constexpr const char* danceTempoMigrationComplete =
    "settings.dance_tempo_migration.v1.complete";

// Records of other areas that the once-only tempo copies take.
inline constexpr const char* practiceWorkspace = "practice.workspace.v1";
inline constexpr const char* playerQueue = "player.queue.v1";
inline constexpr const char* setDraft = "editor.set.draft.v1";
inline constexpr const char* activeSetEditing = "editor.set.active.v1";

// Once-only copies taken before the tempo upgrades.
inline constexpr const char* tempoOriginalPreferences = "tempo.v5.original_preferences";
inline constexpr const char* tempoBeforePrimaryPulse = "collections.tempo.before_primary_pulse_v4";

}  // namespace reelvane::state::keys
