// The settings the state holds, each with its value before the first restore.
#pragma once

#include <QString>

#include <vector>

#include "core/audio/dance_bpm_defaults.h"
#include "core/audio/dance_tempo_preset.h"
#include "core/harmony/harmony_models.h"
#include "core/performance/dynamic_engine.h"
#include "core/performance/ensemble_timing_humanizer.h"
#include "core/performance/instrument_tone_profile.h"
#include "core/playback/audio_output_profile.h"
#include "core/playback/practice_metronome.h"
#include "core/state/app_language.h"
#include "core/state/collaborators/ambience_port.h"
#include "core/state/settings/factory_accompaniment.h"
#include "core/state/settings/onboarding_state.h"
#include "core/state/state_enums.h"
#include "features/set_builder/domain/accompaniment_profile.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {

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

    /// True when the default ensemble is the factory rich one (guitar chord options aside).
    bool usesFactoryRichAccompaniment() const {
        return FactoryAccompaniment::usesFactoryRichAccompaniment(defaults);
    }
};

}  // namespace reelvane::state
