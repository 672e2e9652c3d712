/*
 * Each test calls an operation on the settings and then looks where its effect can show: the
 * setting itself, the writes recorded by the preference store, the calls and live updates recorded
 * by the fake player, and the harness's notification count. Several tests compare counts before
 * and after a repeated call to show that it did nothing. Some stored values are read as soon as
 * the setter returns, others only after flushPersistence has finished. The last tests set the
 * player's status by hand first, because that status decides whether a change is sent live, held
 * as pending or not sent at all.
 */
#include "core/state/settings/settings_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/audio/dance_tempo_profiles.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::settings_state_tests {
namespace {

using audio::DanceBpmDefaults;
using audio::DanceTempoPreset;
using playback::PlaybackStatus;
using set_builder::AccompanimentRichness;
using set_builder::HornpipeSwing;
using set_builder::TradSet;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

// googletest builds a new fixture for every test, so the notification count and the list of writes
// never carry over from one test to another.
class SettingsOperations : public ::testing::Test {
protected:
    // Must stay the first member: the store, settings and playback below are initialised from it
    // in declaration order.
    StateHarness harness;
    // The fixture keeps its own shared pointer, so a test can still read the recorded writes after
    // it has detached the store from the state.
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
    SettingsState& settings = harness.state->settings();
    testing::FakePlayback& playback = *harness.playback;

    const QStringList& warnings() const { return harness.state->health().warnings(); }
    /// Notifications and store writes since the fixture was made.
    int changes() const { return harness.notifications + static_cast<int>(store->writes.size()); }
};

// --- Tempo defaults ---------------------------------------------------------------------------

TEST_F(SettingsOperations, PresetsShiftTheProductBaseAndCustomFallsBackToIt) {
    // The expected values below are this base plus or minus 10, so the test stops here if the base
    // is different.
    ASSERT_EQ(DanceBpmDefaults::base(u"jig"), 110.0);
    const std::pair<DanceTempoPreset, double> cases[] = {
        {DanceTempoPreset::slower, 100.0},
        {DanceTempoPreset::standard, 110.0},
        {DanceTempoPreset::faster, 120.0},
        {DanceTempoPreset::custom, 110.0},
    };
    for (const auto& [preset, bpm] : cases) {
        // Assigned directly rather than through the setter, since only the calculation matters
        // here. The custom case has no table entry for jig and so falls back to the base of 110.
        settings.danceTempoPreset = preset;
        EXPECT_EQ(settings.defaultBpmForFamily(u"jig"), bpm) << audio::danceTempoPresetName(preset).toStdString();
        // The default pulse follows the jig family under every preset.
        EXPECT_EQ(settings.defaultPulseBpm(), bpm);
    }
    settings.danceTempoPreset = DanceTempoPreset::faster;
    // An unknown family starts from 100, so faster gives 110. Had it borrowed the jig base of 110,
    // the result would be 120.
    EXPECT_EQ(settings.defaultBpmForFamily(u"no_such_family"), 110.0) << "100 plus 10";
    EXPECT_EQ(settings.defaultBpmForRhythm(u"reel"), DanceBpmDefaults::base(u"reel") + 10.0);
}

TEST_F(SettingsOperations, ACustomTempoIsClampedStoredAndSwitchesToCustomOnce) {
    // A finite positive tempo beyond the range is pulled to the limit, not refused: 500 becomes
    // the reel maximum of 110.
    settings.setDefaultDanceBpm(u"reel", 500.0);
    EXPECT_EQ(settings.danceBpmDefaults.forFamily(u"reel"), 110.0);
    EXPECT_EQ(settings.danceBpmDefaults.forFamily(u"reel"), DanceBpmDefaults::maximum(u"reel"));
    EXPECT_EQ(settings.danceTempoPreset, DanceTempoPreset::custom);
    EXPECT_EQ(harness.notifications, 1);
    EXPECT_EQ(store->getString("settings.dance_tempo_preset.v1"), "custom");
    // The whole list is compared, so both the order (preset before table) and the absence of a
    // third write are checked.
    EXPECT_EQ(store->writtenKeys(), QStringList({"settings.dance_tempo_preset.v1",
                                                 "settings.dance_default_bpms.v1"}))
        << "no jig reference for another family";
    const nlohmann::ordered_json table =
        json::parse(store->getString("settings.dance_default_bpms.v1").value());
    EXPECT_EQ(table, settings.danceBpmDefaults.toJson());

    const int before = changes();
    // The second 500 is clamped to 110 again, which is already the stored reel value under the
    // custom preset, so nothing is left to change.
    settings.setDefaultDanceBpm(u"reel", 500.0);
    EXPECT_EQ(changes(), before) << "the same custom value neither writes nor notifies";
}

TEST_F(SettingsOperations, ACustomJigTempoAlsoWritesTheJigReferenceAsAReal) {
    settings.setDefaultDanceBpm(u"jig", 95.0);
    // Calling back() on an empty list is undefined behaviour, so the test has to stop here if
    // nothing was written.
    ASSERT_FALSE(store->writes.empty());
    // The jig reference is the last write, after the ones any custom tempo makes.
    EXPECT_EQ(store->writes.back().key, "settings.jig_reference_bpm.v5");
    EXPECT_EQ(store->writes.back().kind, 3u) << "a real";
    EXPECT_EQ(store->getDouble("settings.jig_reference_bpm.v5"), 95.0);
}

TEST_F(SettingsOperations, AnInvalidTempoWarnsAndChangesNothing) {
    // Zero, negative and non-finite tempos are refused outright, unlike 500 above, which is
    // clamped.
    for (double bpm : {0.0, -4.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        settings.setDefaultDanceBpm(u"jig", bpm);
    }
    // Four refused calls leave a single entry, because the same warning text is not listed twice.
    EXPECT_EQ(warnings(), QStringList{QString::fromUtf16(SettingsState::invalidBpm)});
    EXPECT_EQ(settings.danceTempoPreset, DanceTempoPreset::standard);
    EXPECT_TRUE(settings.danceBpmDefaults.values().empty());
    EXPECT_TRUE(store->writes.empty());
    EXPECT_EQ(harness.notifications, 4) << "each call tells the screens of the warning";
}

TEST_F(SettingsOperations, AnUnknownFamilyThrows) {
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
    try {
        settings.setDefaultDanceBpm(u"bourree", 100.0);
        FAIL() << "no error";
    } catch (const FormatException& error) {
        EXPECT_STREQ(error.what(), "Invalid dance default BPM.");
    }
    // An unknown family has to be rejected before the switch to custom, or a failed call would
    // leave the preset changed.
    EXPECT_EQ(settings.danceTempoPreset, DanceTempoPreset::standard);
    EXPECT_TRUE(store->writes.empty());
}

TEST_F(SettingsOperations, AnotherPresetKeepsTheCustomTableForALaterReturn) {
    settings.setDefaultDanceBpm(u"jig", 95.0);
    // Leaving custom changes only which tempo is in force. The table still holds 95 for jig,
    // although the pulse becomes 110 + 10 = 120.
    settings.setDanceTempoPreset(DanceTempoPreset::faster);
    EXPECT_EQ(store->getString("settings.dance_tempo_preset.v1"), "faster");
    // The jig reference stores the tempo in force, not the custom entry, so it moves to 120 here
    // and back to 95 below.
    EXPECT_EQ(store->getDouble("settings.jig_reference_bpm.v5"), 120.0);
    EXPECT_EQ(settings.defaultPulseBpm(), 120.0);

    const int before = changes();
    settings.setDanceTempoPreset(DanceTempoPreset::faster);
    EXPECT_EQ(changes(), before);

    // No tempo is passed this time: the 95 can only come from the table kept since the first call.
    settings.setDanceTempoPreset(DanceTempoPreset::custom);
    EXPECT_EQ(settings.defaultPulseBpm(), 95.0);
    EXPECT_EQ(store->getDouble("settings.jig_reference_bpm.v5"), 95.0);
}

TEST_F(SettingsOperations, NewSessionsTakeTheSessionSwitchesAndTheDefaultTempo) {
    settings.setDanceTempoPreset(DanceTempoPreset::faster);
    const TradSet session = settings.newSessionDefaults();
    // The scale is the default pulse divided by the jig base: 120 / 110, about 1.09.
    EXPECT_DOUBLE_EQ(session.tempoScale(), 120.0 / 110.0);
    EXPECT_EQ(session.guitarChordMode(), set_builder::GuitarChordMode::wholeTuneC);
    EXPECT_TRUE(session.melodyBasedChordTiming());
    EXPECT_TRUE(session.phraseGuitarStrumming());
    EXPECT_TRUE(session.correlatedHumanTiming());
    EXPECT_EQ(session.tempoPolicyVersion(), "jig_reference_bpm_v5_80_140");
    EXPECT_EQ(session.danceProfileVersion(), "reelvane_dance_bpm_v78_independent_20261023");
    EXPECT_EQ(session.tempoMode(), "fixed_pulse");
    EXPECT_EQ(session.accompanimentPrograms(), settings.defaults.accompanimentPrograms());

    // This call also moves the preset from faster to custom, so the reel default is exactly 100,
    // with no preset shift added.
    settings.setDefaultDanceBpm(u"reel", 100.0);
    // For a given rhythm the divisor is that rhythm's own profile base, not the jig's 110.
    const double reelBase = audio::DanceTempoProfiles::baseFor(
        u"reel", {QStringLiteral("reel")}, audio::DanceTempoProfiles::currentProfile);
    EXPECT_DOUBLE_EQ(settings.newSessionDefaultsForRhythm(u"reel").tempoScale(), 100.0 / reelBase);
}

// --- Simple setters -----------------------------------------------------------------------------

struct SetterCase {
    // Becomes part of the generated test name, so it must be unique within the table and hold only
    // letters, digits or underscores.
    const char* name;
    std::function<void(SettingsState&)> change;
    const char* key;
    // Compared with what the store returns for the key, so the kind of value has to match as well:
    // a bar count is a 64-bit integer, an enum its stored name.
    config::PreferenceValue written;
    /// The controller call it makes, if any.
    const char* call;
};

// Every table row runs as its own test with a fresh fixture, which is why the checks can expect
// counts of exactly one.
class Setters : public SettingsOperations, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(Setters, StoreWriteTellTheControllerAndNotifyOnce) {
    const SetterCase& c = GetParam();
    c.change(settings);
    EXPECT_EQ(harness.notifications, 1);
    // Counts this key only, since a setter may write others too, as the metronome does with its
    // enabled flag.
    EXPECT_EQ(store->writtenKeys().count(QString::fromLatin1(c.key)), 1);
    EXPECT_EQ(store->get(QString::fromLatin1(c.key)), c.written);
    // The full call list is compared: a row without a call demands that the player hears nothing,
    // and a row with one allows no extra calls.
    EXPECT_EQ(playback.calls, c.call ? QStringList{QString::fromLatin1(c.call)} : QStringList{});
    EXPECT_TRUE(warnings().isEmpty());
}

// A setter that skips unchanged values, such as the one for language, needs a value here that
// differs from the initial one. Otherwise nothing is written or notified and the row fails.
INSTANTIATE_TEST_SUITE_P(
    Table, Setters,
    ::testing::Values(
        SetterCase{"appearance", [](SettingsState& s) { s.setAppAppearance(AppAppearance::dark); },
                   "settings.appearance.v1", QStringLiteral("dark"), nullptr},
        SetterCase{"language",
                   [](SettingsState& s) { s.setAppLanguage(AppLanguage::japanese); },
                   "settings.language.v1", QStringLiteral("japanese"), nullptr},
        SetterCase{"sort", [](SettingsState& s) { s.setLibrarySort(LibrarySort::rating); },
                   "settings.library.sort.v1", QStringLiteral("rating"), nullptr},
        SetterCase{"countIn", [](SettingsState& s) { s.setPracticeCountInBars(4); },
                   "settings.practice.count_in_bars.v1", std::int64_t{4}, nullptr},
        SetterCase{"swing",
                   [](SettingsState& s) { s.setHornpipeSwing(HornpipeSwing::straight); },
                   "settings.ensemble.hornpipe_swing.v1", QStringLiteral("straight"), nullptr},
        SetterCase{"style", [](SettingsState& s) { s.setPerformanceStyle("session"); },
                   "settings.ensemble.performance_style.v1", QStringLiteral("session"), nullptr},
        SetterCase{"density", [](SettingsState& s) { s.setEnsembleDensity("full"); },
                   "settings.ensemble.density.v1", QStringLiteral("full"), nullptr},
        SetterCase{"feel",
                   [](SettingsState& s) {
                       s.setEnsembleHumanFeel(performance::EnsembleHumanFeel::tight);
                   },
                   "settings.ensemble.human_feel.v1", QStringLiteral("tight"), nullptr},
        SetterCase{"range",
                   [](SettingsState& s) { s.setDynamicRange(performance::DynamicRange::high); },
                   "settings.performance.dynamic_range.v1", QStringLiteral("high"), nullptr},
        SetterCase{"reverbStrength",
                   [](SettingsState& s) { s.setReverbStrength(playback::ReverbStrength::large); },
                   "settings.audio.reverb_strength.v1", QStringLiteral("large"),
                   "setReverbStrength(large)"},
        SetterCase{"reverbRoom",
                   [](SettingsState& s) { s.setReverbRoom(playback::ReverbRoom::bedroom); },
                   "settings.audio.reverb_room.v1", QStringLiteral("bedroom"),
                   "setReverbRoom(bedroom)"},
        SetterCase{"toneBalance",
                   [](SettingsState& s) {
                       // The setting is stored as one compact JSON string, so the expected text is
                       // built from the same default-constructed settings.
                       s.setToneBalanceSettings(performance::ToneBalanceSettings());
                   },
                   "settings.audio.tone_balance.v1",
                   QString::fromStdString(
                       json::dumpCompact(performance::ToneBalanceSettings().toJson())),
                   "setToneBalanceSettings()"},
        SetterCase{"ambience",
                   [](SettingsState& s) { s.setPlayerAmbience(PlayerAmbience::small); },
                   "settings.audio.player_ambience.v1", QStringLiteral("small"), nullptr},
        SetterCase{"metronome",
                   [](SettingsState& s) {
                       // Only the volume key is compared for this row; the enabled flag shows
                       // through the recorded player call.
                       s.setPracticeMetronome(true, playback::MetronomeVolume::high);
                   },
                   "practice.metronome.volume", QStringLiteral("high"),
                   "configurePracticeMetronome(true, high)"}),
    [](const ::testing::TestParamInfo<SetterCase>& info) { return info.param.name; });

TEST_F(SettingsOperations, InvalidValuesAreIgnoredOrTakenAsNoCountIn) {
    // Starts at 2 so that the two possible outcomes differ: keeping the old value would leave 2,
    // while an unsupported count becomes 0.
    settings.practiceCountInBars = 2;
    settings.setPracticeCountInBars(3);
    EXPECT_EQ(settings.practiceCountInBars, 0);
    EXPECT_EQ(store->getInt("settings.practice.count_in_bars.v1"), 0);

    const int before = changes();
    // Style names are case-sensitive, so "Session" is not "session". Unknown names keep the
    // current value instead of falling back to a default.
    settings.setPerformanceStyle("Session");
    settings.setEnsembleDensity("dense");
    settings.setPracticeCountInBars(7);  // 0 already
    EXPECT_EQ(settings.performanceStyle, "natural");
    EXPECT_EQ(settings.ensembleDensity, "session");
    EXPECT_EQ(changes(), before);
}

TEST_F(SettingsOperations, AnUnchangedValueHasNoEffectExceptForTheAmbienceAndMetronome) {
    settings.setReverbRoom(settings.reverbRoom);
    settings.setAppLanguage(settings.appLanguage);
    settings.setHornpipeSwing(settings.hornpipeSwing);
    EXPECT_EQ(changes(), 0);
    EXPECT_TRUE(playback.calls.isEmpty());

    // The ambience setter does not compare with the current value, so passing the same one still
    // writes and notifies.
    settings.setPlayerAmbience(settings.playerAmbience);
    EXPECT_EQ(harness.notifications, 1);
    EXPECT_EQ(store->writtenKeys(), QStringList{"settings.audio.player_ambience.v1"});

    settings.practiceMetronomeVolume = playback::MetronomeVolume::low;
    // Leaving out the volume keeps the current one, here low. Both keys are still written and the
    // player is configured again.
    settings.setPracticeMetronome(false);
    EXPECT_EQ(settings.practiceMetronomeVolume, playback::MetronomeVolume::low);
    EXPECT_EQ(store->getString("practice.metronome.volume"), "low");
    EXPECT_EQ(store->getBool("practice.metronome.enabled"), false);
    EXPECT_EQ(playback.calls, QStringList{"configurePracticeMetronome(false, low)"});
}

TEST_F(SettingsOperations, ARefusedWriteKeepsTheValueAndWarnsOnce) {
    // The fake store refuses writes to the listed keys, which stands for a save that fails.
    store->refusedKeys = {"settings.language.v1"};
    settings.setAppLanguage(AppLanguage::korean);
    EXPECT_EQ(settings.appLanguage, AppLanguage::korean);
    EXPECT_EQ(warnings(), QStringList{QString::fromUtf16(SettingsState::unsavedSetting)});
    EXPECT_EQ(harness.state->statusLine().text, QString::fromUtf16(SettingsState::unsavedSetting));
    EXPECT_EQ(harness.notifications, 2) << "the change, then its warning";

    // This write is refused as well. The value still changes in memory, but the warning is already
    // listed and is not added again.
    settings.setAppLanguage(AppLanguage::english);
    EXPECT_EQ(settings.appLanguage, AppLanguage::english);
    EXPECT_EQ(warnings().size(), 1);
}

TEST_F(SettingsOperations, WithoutAStoreTheValueLivesInMemoryOnly) {
    // Having no store is not treated as a failed save: the setter still changes the value and
    // tells the player, but raises no warning.
    harness.state->context().setPreferences(nullptr);
    settings.setReverbStrength(playback::ReverbStrength::small);
    EXPECT_EQ(settings.reverbStrength, playback::ReverbStrength::small);
    EXPECT_EQ(playback.calls, QStringList{"setReverbStrength(small)"});
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(SettingsOperations, ANewSortDropsTheCachedLibraryRows) {
    // Called only to fill the cache. The assertion after it makes sure there is something for the
    // new sort to drop.
    harness.state->library().list().visibleGroups();
    ASSERT_TRUE(harness.state->library().list().hasCachedGroups());
    settings.setLibrarySort(LibrarySort::rating);
    EXPECT_FALSE(harness.state->library().list().hasCachedGroups());
}

TEST_F(SettingsOperations, ScorePreferencesReplaceOnlyTheGivenValues) {
    // Set directly so the page has a recognisable value that the call below does not mention.
    settings.page = 3;
    // Members left out of the initialiser mean "keep the current value", as the page and the
    // follow setting show below.
    settings.setScorePreferences({.mode = QStringLiteral("abc"), .autoRepair = false});
    EXPECT_EQ(settings.scoreMode, "abc");
    EXPECT_FALSE(playback.autoRepair());
    EXPECT_EQ(settings.page, 3);
    EXPECT_TRUE(settings.scoreFollow);
    EXPECT_EQ(harness.notifications, 1);
    // The stored values are read only after the flush, so the checks do not rely on the writes
    // being done when the setter returns.
    ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
    EXPECT_EQ(store->getString("ui.score.mode"), "abc");
    EXPECT_EQ(store->getBool("ui.score.autoRepair"), false);
    // The page is written too although it was not passed: saving covers the current values, not
    // just the given ones.
    EXPECT_EQ(store->getInt("ui.page"), 3);
}

// --- First-run tutorial -------------------------------------------------------------------------

TEST_F(SettingsOperations, CompletingTheTutorialWritesTheRevisionThenTheFlag) {
    settings.onboarding.firstRunTutorialPending = true;
    QFuture<void> done = settings.completeFirstRunTutorial();
    ASSERT_TRUE(waitFor(done));
    // Rethrows an exception held by the future, so a failed save cannot go unnoticed here.
    done.waitForFinished();
    // The flag comes last, so a failure between the two writes leaves the tutorial marked as not
    // completed.
    EXPECT_EQ(store->writtenKeys(), QStringList({"ui.first_run_tutorial.content_revision",
                                                 "ui.first_run_tutorial.v1.completed"}));
    EXPECT_EQ(store->getInt("ui.first_run_tutorial.content_revision"), 5);
    EXPECT_EQ(store->getBool("ui.first_run_tutorial.v1.completed"), true);
    EXPECT_FALSE(settings.onboarding.firstRunTutorialPending);
    EXPECT_EQ(harness.notifications, 1);
}

TEST_F(SettingsOperations, ARefusedTutorialWriteFailsAndTheTutorialStaysDue) {
    for (const char* refused :
         {"ui.first_run_tutorial.content_revision", "ui.first_run_tutorial.v1.completed"}) {
        // Assigning replaces the earlier list, so each pass refuses exactly one key. The second
        // pass covers a revision that is saved followed by a flag that is not.
        store->refusedKeys = {refused};
        settings.onboarding.firstRunTutorialPending = true;
        QFuture<void> done = settings.completeFirstRunTutorial();
        ASSERT_TRUE(waitFor(done));
        try {
            // The failure travels inside the future and is thrown here, not by
            // completeFirstRunTutorial itself.
            done.waitForFinished();
            ADD_FAILURE() << "no error when refusing " << refused;
        } catch (const StateError& error) {
            EXPECT_STREQ(error.what(), "Could not save introduction completion.");
        }
        EXPECT_TRUE(settings.onboarding.firstRunTutorialPending);
    }
    EXPECT_EQ(harness.notifications, 0);
}

TEST_F(SettingsOperations, TheTutorialOpensTheStoreWhenItIsNotOpenYet) {
    harness.state->context().setPreferences(nullptr);
    QFuture<void> done = settings.completeFirstRunTutorial();
    ASSERT_TRUE(waitFor(done));
    done.waitForFinished();
    EXPECT_EQ(harness.storeOpener->opened, 1);
    // Read from the opener's store, because the fixture's own store was detached above.
    EXPECT_EQ(harness.storeOpener->store->getBool("ui.first_run_tutorial.v1.completed"), true);
}

// --- Default ensemble ---------------------------------------------------------------------------

TEST_F(SettingsOperations, GuitarChordOptionsAloneKeepTheHarmonyProfile) {
    // Set directly as a marker: it must survive the edit, because changing only the guitar chord
    // richness must not derive a new profile.
    settings.harmonyProfile = harmony::HarmonyProfile::legacy;
    // Picks a richness that differs from the current one, so the edit is a real change: rich
    // becomes conservative, and anything else becomes rich.
    const AccompanimentRichness other =
        settings.defaults.effectiveGuitarCRichness() == AccompanimentRichness::rich
            ? AccompanimentRichness::conservative
            : AccompanimentRichness::rich;
    settings.setDefaults(settings.defaults.withGuitarCRichness(other));
    EXPECT_EQ(settings.harmonyProfile, harmony::HarmonyProfile::legacy);
    EXPECT_EQ(settings.defaults.mixFor(24).guitarChordCRichness(), other);
    EXPECT_TRUE(harness.scoreAssets->harmonyProfiles.empty());
    EXPECT_EQ(harness.notifications, 1);
    ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
    EXPECT_TRUE(store->writtenKeys().contains("settings.defaults"));
    EXPECT_FALSE(store->writtenKeys().contains("settings.harmony.profile.v1"));
}

TEST_F(SettingsOperations, AnotherRichnessSetsTheHarmonyProfileFromIt) {
    // Edits go through a copy of the fields, from which a new set is built; the settings change
    // only when setDefaults takes it.
    TradSet::Fields edited = settings.defaults.fields();
    edited.accompanimentRichness = AccompanimentRichness::rich;
    edited.guitarStyle = QStringLiteral("fingerpick");
    edited.melodySupportMode = QStringLiteral("support");
    settings.setDefaults(TradSet(edited));
    EXPECT_EQ(settings.harmonyProfile, harmony::HarmonyProfile::rich);
    EXPECT_EQ(harness.scoreAssets->harmonyProfiles,
              std::vector<harmony::HarmonyProfile>{harmony::HarmonyProfile::rich});
    // The profile is already stored when setDefaults returns, whereas the defaults themselves are
    // checked only after the flush below.
    EXPECT_EQ(store->getString("settings.harmony.profile.v1"), "rich");
    // The edited guitar style and melody support mode do not get through: the defaults hold
    // "strum" and "guide" whatever was passed in.
    EXPECT_EQ(settings.defaults.guitarStyle(), "strum");
    EXPECT_EQ(settings.defaults.melodySupportMode(), "guide");
    ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
    EXPECT_TRUE(store->writtenKeys().contains("settings.defaults"));
}

// --- Global playback settings and live updates ----------------------------------------------------

TradSet savedSetWithSwing(HornpipeSwing swing) {
    // The sound font and lead program are values the global settings should replace, while the
    // stored name and the fiddle option should survive. Each differs from its replacement so that
    // the tests can tell whose value won.
    TradSet::Fields fields;
    fields.storedName = QStringLiteral("Saved");
    fields.hornpipeSwing = swing;
    fields.soundfontName = QStringLiteral("own.sf2");
    fields.leadInstrumentProgram = 110;
    fields.fiddleMonoBows = true;
    return TradSet(fields);
}

TEST_F(SettingsOperations, TheGlobalSwingAndStyleWinOverTheSetsOwn) {
    settings.hornpipeSwing = HornpipeSwing::threeQuarters;
    settings.ensembleDensity = QStringLiteral("sparse");
    const TradSet saved = savedSetWithSwing(HornpipeSwing::straight);
    const TradSet played = settings.withGlobalPlaybackSettings(saved);
    EXPECT_EQ(played.hornpipeSwing(), HornpipeSwing::threeQuarters);
    EXPECT_EQ(played.guitarChordMode(), set_builder::GuitarChordMode::wholeTuneC);
    EXPECT_TRUE(played.melodyBasedChordTiming() && played.phraseGuitarStrumming() &&
                played.correlatedHumanTiming());
    EXPECT_EQ(played.ensembleDensity(), "sparse");
    EXPECT_EQ(played.soundfontName(), settings.defaults.soundfontName());
    EXPECT_EQ(played.leadInstrumentProgram(), settings.defaults.leadInstrumentProgram());
    EXPECT_EQ(played.storedName(), "Saved");
    EXPECT_TRUE(played.fiddleMonoBows()) << "the fiddle options stay the set's own";
}

TEST_F(SettingsOperations, ADraftIsHeardButTheSoundFontStaysTheDefaults) {
    TradSet::Fields draft = settings.defaults.fields();
    // The saved set asks for lead 110, so a played lead of 73 can only come from the draft.
    draft.leadInstrumentProgram = 73;
    draft.soundfontName = QStringLiteral("draft.sf2");
    settings.setInstrumentationDraft(TradSet(draft));
    const TradSet played = settings.withGlobalPlaybackSettings(savedSetWithSwing(HornpipeSwing::straight));
    EXPECT_EQ(played.leadInstrumentProgram(), 73);
    EXPECT_EQ(played.soundfontName(), settings.defaults.soundfontName());

    TradSet::Fields silent = draft;
    // With no lead and no accompaniment the draft would be silent. It is dropped and the previous
    // draft stays in force; only nullopt, as below, clears it.
    silent.leadInstrumentProgram = set_builder::programs::noLead;
    silent.accompanimentPrograms.clear();
    settings.setInstrumentationDraft(TradSet(silent));
    ASSERT_TRUE(settings.instrumentationDraft());
    EXPECT_EQ(settings.instrumentationDraft()->leadInstrumentProgram(), 73)
        << "a draft that plays nothing is ignored";

    settings.setInstrumentationDraft(std::nullopt);
    EXPECT_FALSE(settings.instrumentationDraft());
    EXPECT_EQ(harness.notifications, 0);
}

TEST_F(SettingsOperations, AStyleChangeReachesAPlayingTakeLive) {
    playback.playbackStatus = PlaybackStatus::playing;
    playback.current = std::make_shared<const TradSet>(savedSetWithSwing(HornpipeSwing::straight));
    // Set directly so that the profile sent with the live update can be recognised.
    settings.harmonyProfile = harmony::HarmonyProfile::conservative;
    settings.setHornpipeSwing(HornpipeSwing::threeQuarters);
    // front() needs at least one element, and exactly one update is expected for one change.
    ASSERT_EQ(playback.liveAccompaniments.size(), 1u);
    const auto& live = playback.liveAccompaniments.front();
    EXPECT_EQ(live.set.hornpipeSwing(), HornpipeSwing::threeQuarters);
    EXPECT_EQ(live.set.storedName(), "Saved");
    // The live update carries the same set that withGlobalPlaybackSettings makes from the current
    // one, so the whole JSON is compared rather than single fields.
    EXPECT_EQ(live.set.toJson(), settings.withGlobalPlaybackSettings(*playback.current).toJson());
    EXPECT_EQ(live.profile, harmony::HarmonyProfile::conservative);
    EXPECT_FALSE(settings.liveSettingsPending());
}

TEST(PracticeSessionStart, PractisesAnEmptyWhistleAndGuitarSetAtTheJigReference) {
    // Copied by value, because the PracticeSession is a temporary that ends with this statement.
    const TradSet set = PracticeSession().practiceSet;
    EXPECT_EQ(set.storedName(), "周五练习");
    EXPECT_TRUE(set.entries().empty());
    EXPECT_EQ(set.tempoMode(), "fixed_pulse");
    EXPECT_EQ(set.tempoPolicyVersion(), "jig_reference_bpm_v5_80_140");
    EXPECT_EQ(set.danceProfileVersion(), "reelvane_dance_bpm_v78_independent_20261023");
    EXPECT_DOUBLE_EQ(set.tempoScale(), 1.0);
    EXPECT_EQ(set.leadInstrumentProgram(), 78);
    EXPECT_EQ(set.accompanimentPrograms(), std::vector<int>{24});
    EXPECT_EQ(set.soundfontName(), "reelvane.sf2");
    EXPECT_EQ(set.melodySupportMode(), "support");
    // Unlike a new session's defaults, the practice set starts with the currentA chord mode and
    // the three timing and strumming switches off.
    EXPECT_EQ(set.guitarChordMode(), set_builder::GuitarChordMode::currentA);
    EXPECT_FALSE(set.melodyBasedChordTiming() || set.phraseGuitarStrumming() ||
                 set.correlatedHumanTiming());
    EXPECT_TRUE(set.instrumentMix().empty());
}

TEST_F(SettingsOperations, WithoutACurrentSetThePracticeSetIsUpdatedWithTheDraftsHarmony) {
    // A paused take is also updated live. The player has no current set here, so the practice set
    // is sent in its place.
    playback.playbackStatus = PlaybackStatus::paused;
    TradSet::Fields draft = settings.defaults.fields();
    draft.accompanimentRichness = AccompanimentRichness::rich;
    // Setting a draft is enough to trigger the update. The profile sent follows the draft's
    // richness.
    settings.setInstrumentationDraft(TradSet(draft));
    ASSERT_EQ(playback.liveAccompaniments.size(), 1u);
    EXPECT_EQ(playback.liveAccompaniments[0].set.storedName(), "周五练习");
    EXPECT_EQ(playback.liveAccompaniments[0].profile, harmony::HarmonyProfile::rich);
}

TEST_F(SettingsOperations, WhileLoadingTheChangeWaitsAndDuringAPreviewNothingIsSent) {
    // While loading, the change is only remembered through the pending flag; nothing goes to the
    // player yet.
    playback.playbackStatus = PlaybackStatus::loading;
    settings.setDynamicRange(performance::DynamicRange::high);
    EXPECT_TRUE(settings.liveSettingsPending());
    EXPECT_TRUE(playback.liveAccompaniments.empty());

    // Cleared by hand so that the check below shows the preview itself leaves no pending change.
    settings.clearLiveSettingsPending();
    // A preview takes precedence over the playing status: the change is neither sent nor held for
    // later.
    harness.state->previews().previewing = true;
    playback.playbackStatus = PlaybackStatus::playing;
    settings.setDynamicRange(performance::DynamicRange::low);
    EXPECT_TRUE(playback.liveAccompaniments.empty());
    EXPECT_FALSE(settings.liveSettingsPending());

    harness.state->previews().previewing = false;
    playback.playbackStatus = PlaybackStatus::idle;
    // Each step passes another range (high, low, medium), so a missing update comes from the
    // player's state and not from an unchanged value.
    settings.setDynamicRange(performance::DynamicRange::medium);
    EXPECT_TRUE(playback.liveAccompaniments.empty());
}

}  // namespace
}  // namespace reelvane::state::settings_state_tests
