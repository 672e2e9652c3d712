// The settings the state holds.
#pragma once

#include <QString>

#include <vector>

#include "core/audio/dance_bpm_defaults.h"
#include "core/audio/dance_tempo_preset.h"
#include "core/state/app_language.h"
#include "core/state/collaborators/ambience_port.h"
#include "core/state/state_enums.h"
#include "features/set_builder/domain/accompaniment_profile.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {

/// Language, appearance, the score view, the open page, the library's order, the player's ambience,
/// the default ensemble settings and the accompaniment profiles (in the database's name order).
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
    PlayerAmbience playerAmbience = PlayerAmbience::off;
    /// The default ensemble settings; the factory defaults arrive with the settings restore.
    set_builder::TradSet defaults;
    std::vector<set_builder::AccompanimentProfile> accompanimentProfiles;
    /// How new sessions, previews and imports pick their tempo, and the custom table.
    audio::DanceTempoPreset danceTempoPreset = audio::DanceTempoPreset::standard;
    audio::DanceBpmDefaults danceBpmDefaults;
};

}  // namespace reelvane::state
