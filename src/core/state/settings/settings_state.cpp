/*
 * Changes settings in memory, notifies the screens, stores the new values and passes some of them
 * on to playback. Work beyond the fields goes through the links, which have to be attached before
 * a setter runs. Setters that notify first rely on writeSetting to notify again when the store
 * refuses a value; others write first, so one closing notification carries the warning too.
 * Choices that shape the accompaniment end in scheduleLiveGlobalSettings, which merges them with
 * the default ensemble or the draft for the set being played. The tempo part turns preset and
 * family defaults into the tempo scale of new sessions.
 */
#include "core/state/settings/settings_state.h"

#include <QObject>

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/audio/dance_tempo_profiles.h"
#include "core/audio/tempo_policy.h"
#include "core/config/preference_keys.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/collaborators/score_assets_port.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/preview_state.h"
#include "core/state/state_context.h"

namespace reelvane::state {

namespace keys = config::keys;

using audio::DanceBpmDefaults;
using audio::DanceTempoPreset;
using audio::DanceTempoProfiles;
using set_builder::TradSet;

namespace {

// Three bars is not a choice: setPracticeCountInBars turns 3, like a negative count or one above
// 4, into 0.
bool isValidCountIn(int bars) { return bars == 0 || bars == 1 || bars == 2 || bars == 4; }

// The match is exact and case-sensitive, so "Plain" is not taken for "plain".
bool isOneOf(const QString& value, std::initializer_list<const char*> allowed) {
    for (const char* name : allowed) {
        if (value == QLatin1String(name)) return true;
    }
    return false;
}

/// The set as a default ensemble: no entries, strummed guitar, melody support "guide".
TradSet cleanedDefaults(const TradSet& set) {
    // Works on a copy of the fields, so the caller's set keeps its entries and guitar style.
    TradSet::Fields fields = set.fields();
    fields.entries.clear();
    fields.guitarStyle = QStringLiteral("strum");
    fields.melodySupportMode = QStringLiteral("guide");
    return TradSet(std::move(fields));
}

/// True when the two ensembles differ only in the guitar's chord B or C richness.
bool onlyGuitarChordOptionsDiffer(const TradSet& current, const TradSet& next) {
    if (next.soundfontName() != current.soundfontName()) return false;
    // Both sides lose their guitar B options before the comparison, so a difference left over must
    // lie elsewhere in the accompaniment. A changed chord B richness alone passes here; the same
    // change together with another accompaniment setting does not.
    if (!next.withoutGuitarBOptions().hasSameAccompanimentSettings(
            current.withoutGuitarBOptions())) {
        return false;
    }
    const set_builder::InstrumentMix before = current.mixFor(set_builder::programs::guitar);
    const set_builder::InstrumentMix after = next.mixFor(set_builder::programs::guitar);
    // At least one richness has to differ. Two equal ensembles therefore answer false, and
    // setDefaults sends them through adoptDefaults.
    return before.guitarChordBRichness() != after.guitarChordBRichness() ||
           before.guitarChordCRichness() != after.guitarChordCRichness();
}

}  // namespace

// Gives access to the attached links and throws StateError while there are none, so callers need
// no null check of their own.
const SettingsState::Links& SettingsState::links() const {
    if (!links_) throw StateError("Settings operations are not attached to a state.");
    return *links_;
}

void SettingsState::notify() const { links().context.notify(); }

// Stores one value and turns a refused write into a warning; the field in memory keeps its new
// value either way. Without a store it returns silently, and the setting lasts only in memory.
// Pass false for `notifiedBefore` when the caller notifies after the write, otherwise a failure
// would notify twice.
void SettingsState::writeSetting(const char* key, const config::PreferenceValue& value,
                                 bool notifiedBefore) {
    config::PreferenceStore* store = links().context.preferences();
    if (store == nullptr) return;
    if (store->set(QString::fromLatin1(key), value)) return;
    links().context.warn(QString::fromUtf16(unsavedSetting));
    // The screens heard of the change before the write; tell them of the warning too.
    if (notifiedBefore) notify();
}

// --- Simple setters ---------------------------------------------------------------------------

void SettingsState::setAppAppearance(AppAppearance appearance) {
    if (appearance == appAppearance) return;
    appAppearance = appearance;
    notify();
    writeSetting(keys::appearance, name(appearance));
}

void SettingsState::setAppLanguage(AppLanguage language) {
    if (language == appLanguage) return;
    appLanguage = language;
    notify();
    writeSetting(keys::language, name(language));
}

void SettingsState::setLibrarySort(LibrarySort sort) {
    if (sort == librarySort) return;
    librarySort = sort;
    // The cached list and the favourite tunes still follow the old order, so both are dropped
    // before the notification makes the screens read them again.
    links().library.list().dropCache();
    if (links().invalidateFavoriteTunes) links().invalidateFavoriteTunes();
    notify();
    writeSetting(keys::librarySort, name(sort));
}

// Without a volume the current one stays, and it is still written and handed to playback along
// with the switch. There is no check for an unchanged value, so repeating a call configures
// playback again.
void SettingsState::setPracticeMetronome(bool enabled,
                                         std::optional<playback::MetronomeVolume> volume) {
    practiceMetronomeEnabled = enabled;
    if (volume) practiceMetronomeVolume = *volume;
    writeSetting(keys::metronomeEnabled, enabled, false);
    writeSetting(keys::metronomeVolume, playback::metronomeVolumeName(practiceMetronomeVolume),
                 false);
    links().playback.configurePracticeMetronome(enabled, practiceMetronomeVolume);
    notify();
}

void SettingsState::setPracticeCountInBars(int bars) {
    // An unsupported count becomes 0 instead of being refused: asking for 3 while 2 is set
    // switches the count-in off, and asking for 3 while it is already 0 does nothing.
    const int valid = isValidCountIn(bars) ? bars : 0;
    if (valid == practiceCountInBars) return;
    practiceCountInBars = valid;
    notify();
    writeSetting(keys::countInBars, std::int64_t{valid});
}

void SettingsState::setHornpipeSwing(set_builder::HornpipeSwing swing) {
    if (swing == hornpipeSwing) return;
    hornpipeSwing = swing;
    notify();
    writeSetting(keys::hornpipeSwing, set_builder::hornpipeSwingName(swing));
    // Runs after the field is set, because the live update reads the swing from the state and not
    // from an argument.
    scheduleLiveGlobalSettings();
}

void SettingsState::setPerformanceStyle(const QString& style) {
    // An unknown name is ignored without a warning and the current style stays; unlike the
    // count-in, there is no fallback value.
    if (!isOneOf(style, {"plain", "natural", "session"}) || style == performanceStyle) return;
    performanceStyle = style;
    notify();
    writeSetting(keys::performanceStyle, style);
    scheduleLiveGlobalSettings();
}

void SettingsState::setEnsembleDensity(const QString& density) {
    if (!isOneOf(density, {"sparse", "session", "full"}) || density == ensembleDensity) return;
    ensembleDensity = density;
    notify();
    writeSetting(keys::ensembleDensity, density);
    scheduleLiveGlobalSettings();
}

void SettingsState::setEnsembleHumanFeel(performance::EnsembleHumanFeel feel) {
    if (feel == ensembleHumanFeel) return;
    ensembleHumanFeel = feel;
    notify();
    writeSetting(keys::ensembleHumanFeel, performance::ensembleHumanFeelName(feel));
    scheduleLiveGlobalSettings();
}

void SettingsState::setDynamicRange(performance::DynamicRange range) {
    if (range == dynamicRange) return;
    dynamicRange = range;
    notify();
    writeSetting(keys::dynamicRange, performance::dynamicRangeName(range));
    scheduleLiveGlobalSettings();
}

// Applying and writing are separate steps, so the balance can also be applied without a store
// write for every change. Neither step compares with the old settings.
void SettingsState::setToneBalanceSettings(performance::ToneBalanceSettings settings) {
    applyToneBalanceSettings(std::move(settings));
    writeToneBalanceSettings();
}

void SettingsState::applyToneBalanceSettings(performance::ToneBalanceSettings settings) {
    toneBalanceSettings = std::move(settings);
    notify();
    // Playback gets the stored member, since the argument has already been moved from.
    links().playback.setToneBalanceSettings(toneBalanceSettings);
}

void SettingsState::writeToneBalanceSettings() {
    // The whole balance is kept as one compact JSON text under a single key, so changing one
    // member rewrites all of them.
    writeSetting(keys::toneBalance,
                 QString::fromStdString(json::dumpCompact(toneBalanceSettings.toJson())));
}

void SettingsState::setReverbStrength(playback::ReverbStrength strength) {
    if (strength == reverbStrength) return;
    reverbStrength = strength;
    notify();
    links().playback.setReverbStrength(strength);
    writeSetting(keys::reverbStrength, playback::reverbStrengthName(strength));
}

void SettingsState::setReverbRoom(playback::ReverbRoom room) {
    if (room == reverbRoom) return;
    reverbRoom = room;
    notify();
    links().playback.setReverbRoom(room);
    writeSetting(keys::reverbRoom, playback::reverbRoomName(room));
}

void SettingsState::setPlayerAmbience(PlayerAmbience ambience) {
    playerAmbience = ambience;
    writeSetting(keys::playerAmbience, playback::name(ambience), false);
    // The notification hands the choice to the ambience player.
    notify();
}

// --- Score view and onboarding ------------------------------------------------------------------

void SettingsState::setScorePreferences(const ScorePreferences& preferences) {
    // Only the preferences that hold a value are applied; an empty one leaves its setting as it
    // was. Passing just `follow`, for instance, changes neither the mode nor the page.
    if (preferences.mode) scoreMode = *preferences.mode;
    if (preferences.follow) scoreFollow = *preferences.follow;
    if (preferences.autoFullscreen) autoFullscreen = *preferences.autoFullscreen;
    if (preferences.accents) scoreAccents = *preferences.accents;
    if (preferences.autoplayPreview) autoplayPreview = *preferences.autoplayPreview;
    // Auto repair has no field set here: the choice goes straight to playback.
    if (preferences.autoRepair) links().playback.setAutoRepair(*preferences.autoRepair);
    if (preferences.page) page = *preferences.page;
    if (links().persistUiPreferences) links().persistUiPreferences();
    notify();
}

QFuture<void> SettingsState::completeFirstRunTutorial() {
    // The pending flag is cleared in the step that follows the save, not before it, so the
    // tutorial still counts as pending while the store is being opened and written.
    return thenRun(&links().owner,
                   acknowledgeIntroduction(keys::firstRunTutorialCompleted,
                                           keys::firstRunTutorialRevision,
                                           OnboardingVersions::firstRunTutorial),
                   [this] {
                       onboarding.firstRunTutorialPending = false;
                       notify();
                       return QtFuture::makeReadyFuture();
                   });
}

QFuture<void> SettingsState::acknowledgeIntroduction(const char* flagKey,
                                                     const char* revisionKey, int revision) {
    // The later step holds its own share of the links, so they outlive the wait for the store even
    // if this state lets go of them.
    const std::shared_ptr<const Links> l = links_;
    // An open store, or the lack of a way to open one, gives a finished future. The store is
    // looked up again in the next step, because opening may have provided it only by then.
    QFuture<void> open = links().context.preferences() != nullptr || !l->ensurePreferences
                             ? QtFuture::makeReadyFuture()
                             : l->ensurePreferences();
    return thenRun(&l->owner, open, [l, flagKey, revisionKey, revision] {
        config::PreferenceStore* store = l->context.preferences();
        // The revision is written before the flag, and && stops at the first failure. The flag is
        // thus never set by this call without its revision having been stored; a missing store
        // counts as a failure too.
        const bool saved =
            store != nullptr &&
            store->set(QString::fromLatin1(revisionKey), std::int64_t{revision}) &&
            store->set(QString::fromLatin1(flagKey), true);
        if (!saved) throw StateError("Could not save introduction completion.");
        return QtFuture::makeReadyFuture();
    });
}

// --- Tempo defaults -----------------------------------------------------------------------------

double SettingsState::defaultBpmForFamily(QStringView family) const {
    // Only the custom preset reads the user's own values; the others derive from the built-in
    // base. With a base of 110, slower gives 100, standard 110 and faster 120.
    switch (danceTempoPreset) {
        case DanceTempoPreset::custom:
            return danceBpmDefaults.forFamily(family);
        case DanceTempoPreset::slower:
            return DanceBpmDefaults::base(family) - 10.0;
        case DanceTempoPreset::faster:
            return DanceBpmDefaults::base(family) + 10.0;
        case DanceTempoPreset::standard:
            break;
    }
    return DanceBpmDefaults::base(family);
}

double SettingsState::defaultBpmForRhythm(QStringView rhythm) const {
    return defaultBpmForFamily(DanceTempoProfiles::family(rhythm));
}

void SettingsState::setDefaultDanceBpm(QStringView family, double bpm) {
    // NaN, infinity, zero and negative tempos are refused with a warning, and the stored defaults
    // stay as they are.
    if (!std::isfinite(bpm) || bpm <= 0.0) {
        links().context.warn(QString::fromUtf16(invalidBpm));
        notify();
        return;
    }
    DanceBpmDefaults next = danceBpmDefaults.withValue(family, bpm);
    // An unchanged value ends the call only if the preset is already custom. Confirming the same
    // number under another preset still has to switch to custom, or the number would not take
    // effect.
    if (next.values().value(family) == danceBpmDefaults.values().value(family) &&
        danceTempoPreset == DanceTempoPreset::custom) {
        return;
    }
    danceBpmDefaults = std::move(next);
    danceTempoPreset = DanceTempoPreset::custom;
    writeSetting(keys::danceTempoPreset, audio::danceTempoPresetName(DanceTempoPreset::custom),
                 false);
    writeSetting(keys::danceDefaultBpms,
                 QString::fromStdString(json::dumpCompact(danceBpmDefaults.toJson())), false);
    if (family == u"jig") writeSetting(keys::jigReferenceBpm, defaultBpmForFamily(u"jig"), false);
    notify();
}

void SettingsState::setDanceTempoPreset(DanceTempoPreset preset) {
    if (preset == danceTempoPreset) return;
    // The user's own tempos in danceBpmDefaults are left alone, so returning to the custom preset
    // brings them back.
    danceTempoPreset = preset;
    writeSetting(keys::danceTempoPreset, audio::danceTempoPresetName(preset), false);
    // The jig default depends on the preset, so its stored copy is rewritten with it;
    // defaultBpmForFamily already sees the new preset here.
    writeSetting(keys::jigReferenceBpm, defaultBpmForFamily(u"jig"), false);
    notify();
}

TradSet SettingsState::newSessionDefaults() const {
    // Starts from the default ensemble and fixes the tempo policy, the dance profile and the chord
    // and timing options for new sessions. The scale is a ratio to the jig base, so a pulse equal
    // to that base gives 1.0.
    return defaults.copyWith(TradSet::Changes{
        .tempoMode = QStringLiteral("fixed_pulse"),
        .tempoPolicyVersion = audio::TempoPolicy::jigReferencePolicy.toString(),
        .danceProfileVersion = DanceTempoProfiles::currentProfile.toString(),
        .tempoScale = defaultPulseBpm() / DanceBpmDefaults::base(u"jig"),
        .guitarChordMode = set_builder::GuitarChordMode::wholeTuneC,
        .melodyBasedChordTiming = true,
        .phraseGuitarStrumming = true,
        .correlatedHumanTiming = true,
    });
}

TradSet SettingsState::newSessionDefaultsForRhythm(QStringView rhythm) const {
    // The scale set by newSessionDefaults relates to the jig, so it is replaced by one relative to
    // this rhythm's own base. A default of 120 over a base of 100 gives 1.2.
    const double base = DanceTempoProfiles::baseFor(rhythm, {rhythm.toString()},
                                                     DanceTempoProfiles::currentProfile);
    return newSessionDefaults().copyWith(
        TradSet::Changes{.tempoScale = defaultBpmForRhythm(rhythm) / base});
}

// --- Default ensemble ---------------------------------------------------------------------------

void SettingsState::setDefaults(const TradSet& set) {
    // A change of guitar chord richness alone must not touch the harmony profile, so it skips
    // adoptDefaults, which would derive the profile again from the accompaniment richness and
    // could replace the current one.
    if (onlyGuitarChordOptionsDiffer(defaults, set)) {
        defaults = cleanedDefaults(set);
    } else {
        adoptDefaults(set);
    }
    links().context.persist();
    scheduleLiveGlobalSettings();
    notify();
}

void SettingsState::adoptDefaults(const TradSet& set) {
    defaults = cleanedDefaults(set);
    const harmony::HarmonyProfile profile =
        FactoryAccompaniment::harmonyForRichness(defaults.accompanimentRichness());
    // An unchanged profile needs neither a store write nor a call to the score assets. Otherwise
    // the caller has to notify, as the write below does not do so for its warning.
    if (profile == harmonyProfile) return;
    harmonyProfile = profile;
    if (links().scoreAssets) links().scoreAssets->setHarmonyProfile(profile);
    writeSetting(keys::harmonyProfile, harmony::harmonyProfileName(profile), false);
}

void SettingsState::setInstrumentationDraft(std::optional<TradSet> draft) {
    // A disposed state takes no more drafts, not even an empty one that would clear the current
    // draft.
    if (links().context.isDisposed()) return;
    // A draft without lead and without accompaniment would play nothing; it is never heard.
    if (draft && draft->leadInstrumentProgram() == set_builder::programs::noLead &&
        draft->accompanimentPrograms().empty()) {
        return;
    }
    // An empty optional removes the draft, and the live update then falls back to the defaults. A
    // silent draft refused above leaves the previous draft in force.
    draft_ = std::move(draft);
    scheduleLiveGlobalSettings();
}

TradSet SettingsState::withGlobalPlaybackSettings(const TradSet& set) const {
    // The namespace is needed to reach the free function, since the member of the same name hides
    // it. The draft, if there is one, replaces the defaults as the ensemble, but the soundfont
    // still comes from the defaults.
    return state::withGlobalPlaybackSettings(set, draft_ ? *draft_ : defaults,
                                             GlobalPlaybackChoices{
                                                 .soundfontName = defaults.soundfontName(),
                                                 .hornpipeSwing = hornpipeSwing,
                                                 .performanceStyle = performanceStyle,
                                                 .ensembleDensity = ensembleDensity,
                                                 .ensembleHumanFeel = ensembleHumanFeel,
                                                 .dynamicRange = dynamicRange,
                                             });
}

void SettingsState::scheduleLiveGlobalSettings() {
    const Links& l = links();
    // The lookahead is scheduled before the checks below, so it happens even during a preview or
    // when nothing is playing.
    if (l.schedulePlayerLookahead) l.schedulePlayerLookahead();
    if (l.previews.previewing || l.context.isDisposed()) return;
    const playback::PlaybackStatus status = l.playback.status();
    // A set that is still loading cannot take the update yet, so the change is only marked as
    // pending; any other status reached here clears the mark.
    liveSettingsPending_ = status == playback::PlaybackStatus::loading;
    if (status != playback::PlaybackStatus::playing && status != playback::PlaybackStatus::paused) {
        return;
    }
    const std::shared_ptr<const TradSet> current = l.playback.currentSet();
    // The practice set stands in when playback reports no current set.
    const TradSet global = withGlobalPlaybackSettings(current ? *current : l.practice.practiceSet);
    harmony::HarmonyProfile profile = harmonyProfile;
    // A draft with another richness brings its own harmony profile for this update alone; the
    // harmonyProfile member and its stored value stay unchanged, so dropping the draft restores
    // the former harmony.
    if (draft_ && draft_->accompanimentRichness() != defaults.accompanimentRichness()) {
        profile = FactoryAccompaniment::harmonyForRichness(draft_->accompanimentRichness());
    }
    l.playback.updateLiveAccompaniment(global, profile);
}

}  // namespace reelvane::state
