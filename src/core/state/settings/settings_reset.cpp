// The reset of every setting to its factory value; the user's collections stay.
#include <QObject>

#include <cstdint>
#include <exception>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/concurrency/background.h"
#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/data/reelvane_repository.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/collaborators/score_assets_port.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/preview_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"

namespace reelvane::state {

namespace keys = config::keys;

using config::PreferenceChange;
using set_builder::SavedTradSet;
using set_builder::TradSet;

namespace {

constexpr const char* kRetainedSetsError = "Could not save retained Sets.";
constexpr const char* kResetValuesError = "Could not save reset settings.";

// Clears only the link: the set keeps the accompaniment it carries and no longer names a profile
// that the reset is about to delete.
TradSet withoutProfile(const TradSet& set) {
    return set.copyWith(TradSet::Changes{.clearProfile = true});
}

QString compactText(const json::Json& value) {
    return QString::fromStdString(json::dumpCompact(value));
}

// One overload per kind, so that no literal turns into another kind on the way.
PreferenceChange resetRow(const char* key, QString text) {
    return {QString::fromLatin1(key), std::move(text)};
}
// Without this overload a text literal would choose the bool one, because turning a pointer into a
// bool is a standard conversion and is preferred to building a QString; "light" would then be
// stored as true.
PreferenceChange resetRow(const char* key, const char* text) {
    return resetRow(key, QString::fromLatin1(text));
}
PreferenceChange resetRow(const char* key, bool flag) { return {QString::fromLatin1(key), flag}; }
PreferenceChange resetRow(const char* key, int number) {
    return {QString::fromLatin1(key), std::int64_t{number}};
}
PreferenceChange resetRow(const char* key, double real) {
    return {QString::fromLatin1(key), real};
}

// A missing store and a refused commit both end in a StateError, so a caller cannot take an
// unwritten reset for a finished one.
void commitResetValues(config::PreferenceStore* store) {
    if (store == nullptr || !store->commit(SettingsState::resetValues())) {
        throw StateError(kResetValuesError);
    }
}

}  // namespace

// The stored half of the reset; applyReset sets the matching values in memory. Both must change
// together, or the settings seen after a reset would differ from those of the next start: the low
// cut, for example, is 100 in both. The harmony profile normal also fits the session richness of
// the factory defaults, from which restoreDefaults derives it. The list is built at first use and
// goes to the store in one commit.
const std::vector<PreferenceChange>& SettingsState::resetValues() {
    static const std::vector<PreferenceChange> values{
        resetRow(keys::language, "system"),
        resetRow(keys::appearance, "light"),
        resetRow(keys::librarySort, "alphabetical"),
        resetRow(keys::mainMode, "practice"),
        // The two upgrades of the stored defaults must not run on the factory values.
        resetRow(keys::defaultsDrumVolume95V1, true),
        resetRow(keys::defaultsPiano80Guitar95V1, true),
        resetRow(keys::defaults, compactText(FactoryAccompaniment::defaultProfile().toJson())),
        resetRow(keys::profiles, "[]"),
        resetRow(keys::scoreMode, "staff"),
        resetRow(keys::scoreFollow, true),
        resetRow(keys::scoreAutoFullscreen, false),
        resetRow(keys::scoreAccents, false),
        resetRow(keys::scoreAutoRepair, true),
        resetRow(keys::scorePreviewAutoplay, false),
        resetRow(keys::page, 0),
        resetRow(keys::firstRunTutorialCompleted, false),
        resetRow(keys::practiceIntroductionSeen, false),
        // Revision 0 makes both introductions due at the next start.
        resetRow(keys::firstRunTutorialRevision, 0),
        resetRow(keys::practiceIntroductionRevision, 0),
        resetRow(keys::midiExpressionBoost, 0),
        resetRow(keys::lowCutHz, 100),
        resetRow(keys::cc93Enabled, true),
        resetRow(keys::audioOutputProfile, "auto"),
        resetRow(keys::playerAmbience, "off"),
        resetRow(keys::reverbStrength, "medium"),
        resetRow(keys::reverbRoom, "hall"),
        resetRow(keys::toneBalance, compactText(performance::ToneBalanceSettings().toJson())),
        resetRow(keys::countInBars, 0),
        resetRow(keys::countInBeats, 0),
        resetRow(keys::metronomeEnabled, false),
        resetRow(keys::metronomeVolume, "medium"),
        resetRow(keys::ensembleHumanFeel, "session"),
        resetRow(keys::hornpipeSwing, "twoThirds"),
        resetRow(keys::ensembleDensity, "session"),
        resetRow(keys::performanceStyle, "natural"),
        resetRow(keys::dynamicRange, "medium"),
        resetRow(keys::harmonyProfile, "normal"),
        resetRow(keys::danceDefaultBpms, compactText(audio::DanceBpmDefaults().toJson())),
        resetRow(keys::danceTempoPreset, "standard"),
        resetRow(keys::jigReferenceBpm, audio::DanceBpmDefaults::base(u"jig")),
    };
    return values;
}

// Runs the reset as a chain: drain the write queue, stop playback, open the preferences, store,
// change memory, tell the components. Storing comes before memory is touched, so that after a
// failed write the old state is still there to be written back.
QFuture<void> SettingsState::resetSettings() {
    const Links& l = links();
    // A second call during a reset, or a call during a scene switch, gets a finished future
    // although nothing was reset.
    if (resettingSettings || (resetHooks_.sceneSwitchRunning && resetHooks_.sceneSwitchRunning())) {
        return QtFuture::makeReadyFuture();
    }
    // Set before the first asynchronous step, so that a call arriving while the queue drains is
    // already turned away above.
    resettingSettings = true;
    if (resetHooks_.cancelWorkspaceCheckpoint) resetHooks_.cancelWorkspaceCheckpoint();
    QObject* owner = &l.owner;
    // No queued write of the old settings may land after the reset values.
    QFuture<void> steps = thenRun(owner, l.context.drained(), [this] {
        const Links& links = this->links();
        if (resetHooks_.releasePlayer) resetHooks_.releasePlayer();
        ++links.previews.previewGeneration;
        if (resetHooks_.clearPreviewRestorations) resetHooks_.clearPreviewRestorations();
        return stopPlaybackForReset();
    });
    steps = thenRun(owner, steps, [this] {
        const Links& links = this->links();
        // commitResetValues throws without a store, so one is opened here if none is held yet and
        // a way to open it was given.
        return links.context.preferences() != nullptr || !links.ensurePreferences
                   ? QtFuture::makeReadyFuture()
                   : links.ensurePreferences();
    });
    // Shared by two steps: the storing step fills and copies it, the memory step moves it out. The
    // sets offered for storing and those put in memory are therefore the same.
    auto retained = std::make_shared<std::vector<SavedTradSet>>();
    steps = thenRun(owner, steps, [this, retained] {
        // Read only at this point, after the queue has drained; the held sets keep their links
        // until applyReset, in case storing fails.
        for (const SavedTradSet& saved : links().collections.savedSets) {
            retained->emplace_back(saved.id(), withoutProfile(saved.set()));
        }
        return storeReset(*retained);
    });
    steps = thenRun(owner, steps, [this, retained] { return applyReset(std::move(*retained)); });
    steps = thenRun(owner, steps, [this] { return tellComponentsOfReset(); });
    // Runs after a failure too: otherwise the flag would stay set and the check at the top would
    // turn away later resets. Listeners are notified after the flag is cleared.
    return finallyRun(owner, steps, [this](std::exception_ptr) {
        resettingSettings = false;
        notify();
    });
}

QFuture<void> SettingsState::stopPlaybackForReset() {
    PreviewState& previews = links().previews;
    // The stop must not count as the end of a practice or player take.
    previews.previewing = true;
    QFuture<void> stopped;
    // A stop that throws at once is turned into a failed future, so it takes the same path as one
    // that fails later, and abandonPreview runs in both cases.
    try {
        stopped = links().playback.stop();
    } catch (...) {
        stopped = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    return finallyRun(&links().owner, stopped,
                      [&previews](std::exception_ptr) { previews.abandonPreview(); });
}

// Queues the write as one job behind the state's other writes. An error of the job travels in a
// shared pointer to the step after it, which writes the old state back and raises the error again.
QFuture<void> SettingsState::storeReset(std::vector<SavedTradSet> retained) {
    QObject* owner = &links().owner;
    auto failure = std::make_shared<std::exception_ptr>();
    QFuture<void> job = links().context.enqueue([this, owner, retained = std::move(retained),
                                                 failure] {
        // The database and the preference file are written on the write thread.
        const Links& links = this->links();
        // The worker captures nothing; the store handle, the repository, the database flag and the
        // sets arrive as arguments, so it does not read the settings state from the write thread.
        QFuture<void> stored = concurrency::runInBackground(
            links.context.writes(),
            [](const std::shared_ptr<config::PreferenceStore>& store,
               data::ReelVaneRepository* repository, bool databaseAvailable,
               const std::vector<SavedTradSet>& sets) {
                // With a database the profiles are cleared there first. waitForFinished rethrows a
                // failure of that step, so the reset values are then not committed.
                if (databaseAvailable) {
                    repository->clearAccompanimentProfiles().waitForFinished();
                    commitResetValues(store.get());
                    return;
                }
                // Without a database the sets go to the preferences. They are written unlinked
                // before the reset values empty the profile list, so a stop between the two writes
                // leaves sets without links and not links without profiles.
                json::Json list = json::Json::array();
                for (const SavedTradSet& saved : sets) list.push_back(saved.toJson());
                if (store == nullptr ||
                    !store->set(QString::fromLatin1(keys::savedSets), compactText(list))) {
                    throw StateError(kRetainedSetsError);
                }
                commitResetValues(store.get());
            },
            links.context.preferencesHandle(), &links.repository,
            links.context.databaseAvailable(), retained);
        return finallyRun(owner, stored, [failure](std::exception_ptr error) { *failure = error; });
    });
    return thenRun(owner, job, [this, failure] {
        if (*failure) {
            // The database step may have run: write back what memory still shows.
            links().context.persist();
            // Rethrown so that this step fails as well and the reset does not pass for a stored
            // one.
            std::rethrow_exception(*failure);
        }
        return QtFuture::makeReadyFuture();
    });
}

// The half of the reset in memory, run once the values are stored. The first part ends with the
// player's own reset; the remaining fields are set after that has finished, and
// tellComponentsOfReset then reads them.
QFuture<void> SettingsState::applyReset(std::vector<SavedTradSet> retained) {
    const Links& l = links();
    l.collections.savedSets = std::move(retained);
    accompanimentProfiles.clear();
    // The set in practice and the queue stay loaded and lose only their links, since the profiles
    // were just removed.
    l.practice.practiceSet = withoutProfile(l.practice.practiceSet);
    for (TradSet& set : l.practice.practiceQueue) set = withoutProfile(set);
    defaults = FactoryAccompaniment::defaultProfile();
    appLanguage = AppLanguage::system;
    appAppearance = AppAppearance::light;
    librarySort = LibrarySort::alphabetical;
    l.practice.mainMode = MainMode::practice;
    scoreMode = QStringLiteral("staff");
    scoreFollow = true;
    autoFullscreen = false;
    // Neither flag is set: the tutorial waits for the next start, the introduction is due.
    onboarding = OnboardingState{};
    scoreAccents = false;
    // Handed to the playback port directly, while the sound settings below are only put into
    // fields and passed on by the next step.
    l.playback.setAutoRepair(true);
    autoplayPreview = false;
    page = 0;
    l.collections.collectionKind = QStringLiteral("set");
    QFuture<void> playerWritten =
        resetHooks_.resetPlayer ? resetHooks_.resetPlayer() : QtFuture::makeReadyFuture();
    return thenRun(&l.owner, playerWritten, [this] {
        const Links& links = this->links();
        links.library.list().clearQueryAndFilter();
        if (links.invalidateFavoriteTunes) links.invalidateFavoriteTunes();
        midiExpressionBoost = 0;
        lowCutHz = 100;
        cc93Enabled = true;
        audioOutputProfile = playback::AudioOutputProfile::autoDetect;
        // The closing notification brings the ambience in line.
        playerAmbience = PlayerAmbience::off;
        reverbStrength = playback::ReverbStrength::medium;
        reverbRoom = playback::ReverbRoom::hall;
        toneBalanceSettings = performance::ToneBalanceSettings();
        practiceCountInBars = 0;
        practiceMetronomeEnabled = false;
        practiceMetronomeVolume = playback::MetronomeVolume::medium;
        ensembleHumanFeel = performance::EnsembleHumanFeel::session;
        hornpipeSwing = set_builder::HornpipeSwing::twoThirds;
        // A draft can take the place of the default ensemble in playback, so one left over from
        // before the reset would still cover the factory defaults.
        liveSettingsPending_ = false;
        draft_.reset();
        ensembleDensity = QStringLiteral("session");
        performanceStyle = QStringLiteral("natural");
        dynamicRange = performance::DynamicRange::medium;
        harmonyProfile = harmony::HarmonyProfile::normal;
        danceBpmDefaults = audio::DanceBpmDefaults();
        danceTempoPreset = audio::DanceTempoPreset::standard;
        return QtFuture::makeReadyFuture();
    });
}

// Passes on the values that applyReset has just put into the fields, so it must run after it. The
// score assets are optional and are told first, outside the chain.
QFuture<void> SettingsState::tellComponentsOfReset() {
    const Links& l = links();
    if (l.scoreAssets) l.scoreAssets->setHarmonyProfile(harmonyProfile);
    PlaybackPort& controller = l.playback;
    // Each lambda reads its field when it runs, not when the list is built. The playback port gets
    // the same order as in handSoundToPlayback, with the practice metronome last.
    const std::function<QFuture<void>()> calls[] = {
        [&controller, this] { return controller.setMidiExpressionBoost(midiExpressionBoost); },
        [&controller, this] { return controller.setLowCutFrequency(lowCutHz); },
        [&controller, this] { return controller.setCc93Enabled(cc93Enabled); },
        [&controller] { return controller.setAudioOutputProfile(); },
        [&controller, this] { return controller.setReverbStrength(reverbStrength); },
        [&controller, this] { return controller.setReverbRoom(reverbRoom); },
        [&controller, this] { return controller.setToneBalanceSettings(toneBalanceSettings); },
        [&controller, this] {
            return controller.configurePracticeMetronome(practiceMetronomeEnabled,
                                                         practiceMetronomeVolume);
        },
    };
    // Each call waits for the previous one.
    QFuture<void> chain = QtFuture::makeReadyFuture();
    // The chain starts from a finished future, so the first call needs no special case, and the
    // future returned is that of the metronome call.
    for (const auto& call : calls) chain = thenRun(&l.owner, chain, call);
    return chain;
}

}  // namespace reelvane::state
