/*
 * Checks SettingsState::resetSettings from the first stop of the player to the last stored record.
 * A reset stops playback, stores the retained sets without profile links, commits the 40 keys of
 * resetValues() together, then gives memory and the playback controller their factory values. The
 * fixture fills store and memory with other values first, so a forgotten field shows. Further
 * tests hold the reset open, refuse single writes, slow the database down, or kill a process in
 * the middle, and check that the settings are either wholly old or wholly new.
 */
#include "core/state/settings/settings_state.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/config/json_preference_store.h"
#include "core/config/preference_keys.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/foundation/json.h"
#include "core/state/settings/onboarding_state.h"
#include "support/slow_inputs.h"
#include "support/state/library_tunes.h"
#include "support/state/slow_repository.h"
#include "support/state/state_fakes.h"
#include "support/killed_child.h"

namespace reelvane::state::settings_reset_tests {

namespace keys = config::keys;
namespace {

using config::PreferenceChange;
using config::PreferenceValue;
using player::PlayerRepeatMode;
using set_builder::AccompanimentProfile;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;
using testing::failureOf;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

QString jsonText(const nlohmann::ordered_json& value) {
    // The same compact form as the stored texts, so they can be compared as strings.
    return QString::fromStdString(json::dumpCompact(value));
}

/// Another value of the same kind: what a user could have chosen before the reset.
PreferenceValue otherValue(const PreferenceValue& value) {
    // Keeping the kind matters because the store's values are compared with it. Examples from the
    // reset table: true becomes false, 100 becomes 107, 110.0 becomes 97.5 and "light" becomes
    // "before-light".
    return std::visit(
        [](const auto& v) -> PreferenceValue {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool>) {
                return !v;
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return v + 7;
            } else if constexpr (std::is_same_v<V, double>) {
                return v - 12.5;
            } else if constexpr (std::is_same_v<V, QString>) {
                return QStringLiteral("before-") + v;
            } else {
                // A kind not handled above comes back unchanged, so a reset row of such a kind
                // would look the same before and after.
                return v;
            }
        },
        value);
}

std::vector<PreferenceChange> valuesBeforeReset() {
    std::vector<PreferenceChange> before;
    for (const auto& [key, value] : SettingsState::resetValues()) {
        // Each row must hold a value: the reset overwrites keys and does not remove them, and an
        // empty row could not be read here.
        before.emplace_back(key, otherValue(*value));
    }
    return before;
}

/// The 40 values in `store`, in the table's order.
std::vector<std::optional<PreferenceValue>> resetKeysIn(const config::PreferenceStore& store) {
    std::vector<std::optional<PreferenceValue>> found;
    // A key missing from the store gives an empty entry, which keeps the positions in line with
    // those of valuesOf().
    for (const PreferenceChange& row : SettingsState::resetValues()) found.push_back(store.get(row.first));
    return found;
}

std::vector<std::optional<PreferenceValue>> valuesOf(const std::vector<PreferenceChange>& rows) {
    std::vector<std::optional<PreferenceValue>> values;
    for (const PreferenceChange& row : rows) values.push_back(row.second);
    return values;
}

TradSet linkedSet(const QString& name, const library::Tune& tune,
                  std::optional<QString> profileId) {
    TradSet::Fields fields;
    fields.storedName = name;
    fields.entries.emplace_back(tune);
    fields.profileId = std::move(profileId);
    return TradSet(std::move(fields));
}

const library::Tune& firstTune() {
    // Built once and kept until the program ends, so the reference stays valid for the sets and
    // for lookupTune.
    static const library::Tune tune =
        testing::catalogueVersion(QStringLiteral("Drowsy Maggie"), QStringLiteral("t1"),
                                  QStringLiteral("s1"));
    return tune;
}

const library::Tune& secondTune() {
    static const library::Tune tune =
        testing::catalogueVersion(QStringLiteral("Banish Misfortune"), QStringLiteral("t2"),
                                  QStringLiteral("s2"), 3, QStringLiteral("jig"));
    return tune;
}

std::optional<library::Tune> lookupTune(const QString& id) {
    // Loading a repository needs a way from a stored tune id back to its tune; an id other than
    // these two gives no tune.
    for (const library::Tune* tune : {&firstTune(), &secondTune()}) {
        if (tune->id() == id) return *tune;
    }
    return std::nullopt;
}

/// A user's collections: a set linked to profile "p1", one without link, a list of both and
/// the profile.
data::RepositorySnapshot userCollections() {
    // The set "a" carries the link that the reset must cut, while "b" shows that an unlinked set
    // passes through as it is.
    return data::RepositorySnapshot(
        {firstTune().id()},
        {SavedTradSet(QStringLiteral("a"), linkedSet(QStringLiteral("Linked"), firstTune(),
                                                     QStringLiteral("p1"))),
         SavedTradSet(QStringLiteral("b"),
                      linkedSet(QStringLiteral("Plain"), secondTune(), std::nullopt))},
        {SavedTradList(QStringLiteral("l1"), QStringLiteral("Evening"),
                       {QStringLiteral("a"), QStringLiteral("b")})},
        {AccompanimentProfile(QStringLiteral("p1"), QStringLiteral("Reels"),
                              QStringLiteral("reel"), FactoryAccompaniment::richProfile())});
}

class SettingsReset : public ::testing::Test {
protected:
    // Derived fixtures hand in a database of their own; with none given, the harness is made
    // without one from here.
    explicit SettingsReset(std::unique_ptr<data::ReelVaneRepository> database = nullptr)
        : harness(nullptr, std::move(database)) {}

    void SetUp() override {
        store->commit(valuesBeforeReset());
        // A marker outside the reset table, with a value that a careless reset of all markers
        // would turn to true.
        store->set(QStringLiteral("settings.defaults.hotrod.v1"), false);
        // The seeding above was recorded too; clearing the record and the count leaves just what a
        // test itself causes.
        store->writes.clear();
        store->commits = 0;
        // Memory holds choices away from the factory values, and the user's collections.
        settings.appAppearance = AppAppearance::dark;
        settings.reverbRoom = playback::ReverbRoom::largeHall;
        settings.practiceCountInBars = 4;
        settings.harmonyProfile = harmony::HarmonyProfile::rich;
        settings.danceTempoPreset = audio::DanceTempoPreset::custom;
        settings.danceBpmDefaults = settings.danceBpmDefaults.withValue(u"jig", 95.0);
        // Linked to "p1" as well, so the reset has links to cut in the defaults, the saved sets,
        // the practice set and its queue.
        settings.defaults = FactoryAccompaniment::richProfile().copyWith(
            TradSet::Changes{.profileId = QStringLiteral("p1")});
        settings.onboarding = {.firstRunTutorialCompleted = true,
                               .firstRunTutorialPending = false,
                               .practiceIntroductionSeen = true};
        settings.setInstrumentationDraft(FactoryAccompaniment::richProfile());
        const data::RepositorySnapshot collections = userCollections();
        state.favorites().favorites = collections.favorites();
        state.favorites().ratingOverrides = {{firstTune().id(), 5}};
        state.favorites().learningLevels = {
            {firstTune().id(), library::FavoriteLearningLevel::learning}};
        state.collections().savedSets = collections.savedSets();
        state.collections().savedLists = collections.savedLists();
        state.collections().collectionKind = QStringLiteral("list");
        settings.accompanimentProfiles = collections.profiles();
        state.practice().practiceSet = linkedSet(QStringLiteral("Now"), firstTune(),
                                                 QStringLiteral("p1"));
        state.practice().practiceQueue = {state.practice().practiceSet,
                                           linkedSet(QStringLiteral("Next"), secondTune(),
                                                     QStringLiteral("p1"))};
        state.practice().mainMode = MainMode::player;
        state.player().playerActive = true;
        state.player().playerRepeatMode = PlayerRepeatMode::repeatTrack;
        state.player().playerLoopEntryId = QStringLiteral("e1");
        state.library().list().setQuery(QStringLiteral("maggie"));
        playback.setAutoRepair(false);
        // Notifications from the preparation must not count towards the single one expected of a
        // reset.
        harness.notifications = 0;
    }

    /// Opens the user database and writes the collections of memory into it.
    void useDatabase() {
        ASSERT_TRUE(waitFor(state.repository().open()));
        // Without this flag the collections go to the preference store, which would put
        // "collections.sets.v1" ahead of the settings in the written keys.
        state.context().setDatabaseAvailable(true);
        ASSERT_TRUE(waitFor(state.persist()));
        ASSERT_FALSE(state.health().saveError.has_value());
        // The full write touches the preference store as well, so its record is cleared once more.
        store->writes.clear();
        store->commits = 0;
    }

    // Declared first because the members below refer to its parts, and members are initialised in
    // the order of declaration.
    StateHarness harness;
    AppState& state = *harness.state;
    SettingsState& settings = state.settings();
    testing::FakePlayback& playback = *harness.playback;
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
};

TEST_F(SettingsReset, WritesEachKeyWithItsFactoryValueAndKindInOneCommit) {
    useDatabase();
    // A user's key that the table does not name; seeded past the recording, it must come through
    // the reset unchanged.
    store->InMemoryPreferenceStore::set(QStringLiteral("library.user_abc.v1"),
                                        QStringLiteral("[\"kept\"]"));
    const QStringList keysBefore = store->keys();
    ASSERT_EQ(failureOf(settings.resetSettings()), std::nullopt);

    // Spelled out instead of taken from resetValues(), so a changed key, value, kind or position
    // in that table fails here until it is changed on purpose.
    const std::vector<PreferenceChange> expected{
        {"settings.language.v1", QStringLiteral("system")},
        {"settings.appearance.v1", QStringLiteral("light")},
        {"settings.library.sort.v1", QStringLiteral("alphabetical")},
        {"settings.main_mode.v1", QStringLiteral("practice")},
        {"settings.defaults.drum_volume95.v1", true},
        {"settings.defaults.piano80_guitar95.v1", true},
        {"settings.defaults", jsonText(FactoryAccompaniment::defaultProfile().toJson())},
        {"settings.profiles", QStringLiteral("[]")},
        {"ui.score.mode", QStringLiteral("staff")},
        {"ui.score.follow", true},
        {"ui.score.autoFullscreen", false},
        {"ui.score.accents", false},
        {"ui.score.autoRepair", true},
        {"ui.score.previewAutoplay", false},
        {"ui.page", std::int64_t{0}},
        {"ui.first_run_tutorial.v1.completed", false},
        {"ui.practice_introduction.v1.seen", false},
        {"ui.first_run_tutorial.content_revision", std::int64_t{0}},
        {"ui.practice_introduction.content_revision", std::int64_t{0}},
        {"settings.midi.expression_boost.v2", std::int64_t{0}},
        {"settings.audio.low_cut_hz.v1", std::int64_t{100}},
        {"settings.midi.cc93_enabled.v1", true},
        {"settings.audio.output_profile.v1", QStringLiteral("auto")},
        {"settings.audio.player_ambience.v1", QStringLiteral("off")},
        {"settings.audio.reverb_strength.v1", QStringLiteral("medium")},
        {"settings.audio.reverb_room.v1", QStringLiteral("hall")},
        {"settings.audio.tone_balance.v1", jsonText(performance::ToneBalanceSettings().toJson())},
        {"settings.practice.count_in_bars.v1", std::int64_t{0}},
        {"settings.practice.count_in_beats.v1", std::int64_t{0}},
        {"practice.metronome.enabled", false},
        {"practice.metronome.volume", QStringLiteral("medium")},
        {"settings.ensemble.human_feel.v1", QStringLiteral("session")},
        {"settings.ensemble.hornpipe_swing.v1", QStringLiteral("twoThirds")},
        {"settings.ensemble.density.v1", QStringLiteral("session")},
        {"settings.ensemble.performance_style.v1", QStringLiteral("natural")},
        {"settings.performance.dynamic_range.v1", QStringLiteral("medium")},
        {"settings.harmony.profile.v1", QStringLiteral("normal")},
        {"settings.dance_default_bpms.v1", jsonText(audio::DanceBpmDefaults().toJson())},
        {"settings.dance_tempo_preset.v1", QStringLiteral("standard")},
        {"settings.jig_reference_bpm.v5", 110.0},
    };
    // Ends the test early if a row was added or lost here, before the single values are compared.
    ASSERT_EQ(expected.size(), 40u);
    QStringList order;
    for (const auto& [key, value] : expected) {
        order << key;
        // A variant compares its kind too: the integer 0 is not the real 0.0.
        EXPECT_EQ(store->get(key), value) << key.toStdString();
    }
    // The player's two records follow the settings.
    order << QStringLiteral("player.queue.v1") << QStringLiteral("player.state.v1");
    // Two more records than the 40 rows, 42 keys in all.
    EXPECT_EQ(store->writtenKeys(), order) << "in the table's order, nothing else";
    EXPECT_EQ(store->commits, 2) << "the settings in one commit, the player's records in another";
    QStringList keysAfter = keysBefore;
    keysAfter << QStringLiteral("player.queue.v1") << QStringLiteral("player.state.v1");
    // The comparison needs the names in sorted order, and the two new ones were appended at the
    // end.
    keysAfter.sort();
    EXPECT_EQ(store->keys(), keysAfter) << "no key removed, none added but the player's records";
    EXPECT_EQ(store->getString("library.user_abc.v1"), "[\"kept\"]");
    EXPECT_EQ(store->getBool("settings.defaults.hotrod.v1"), false)
        << "the other upgrade markers keep their values";
    EXPECT_FALSE(settings.resettingSettings);
}

TEST_F(SettingsReset, MemoryTakesTheFactoryValuesAndTheControllerHearsThemInTurn) {
    // Each controller call stays open until the test answers it.
    std::vector<std::shared_ptr<QPromise<void>>> open;
    // Each call gets a future that stays unfinished, so the reset can go on only when the test
    // finishes the matching promise.
    playback.answerCall = [&open](const QString&) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        open.push_back(promise);
        return promise->future();
    };
    QFuture<void> done = settings.resetSettings();
    for (int call = 1; call <= 8; ++call) {
        QDeadlineTimer deadline(5000);
        // Waits up to five seconds for the next call. The reset goes on through the event loop, so
        // the loop must turn while the test waits.
        while (open.size() < static_cast<size_t>(call) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // One more turn gives a call that was sent too early the chance to show up in the count.
        QCoreApplication::processEvents();
        // The stop is recorded but not answered through `open`: at call 1 the list holds the stop
        // and setMidiExpressionBoost, two entries.
        ASSERT_EQ(playback.calls.size(), call + 1) << "the stop, then one call at a time";
        // Answering the latest call lets the reset send the following one.
        open.back()->finish();
    }
    ASSERT_EQ(failureOf(done), std::nullopt);
    EXPECT_EQ(playback.calls, QStringList({"stop()", "setMidiExpressionBoost(0)", "setLowCutFrequency(100)",
                                           "setCc93Enabled(true)", "setAudioOutputProfile()",
                                           "setReverbStrength(medium)", "setReverbRoom(hall)",
                                           "setToneBalanceSettings()",
                                           "configurePracticeMetronome(false, medium)"}));
    EXPECT_EQ(playback.toneBalance, performance::ToneBalanceSettings());
    // The harmony profile goes to the score assets and is not among the controller's calls.
    EXPECT_EQ(harness.scoreAssets->harmonyProfiles.back(), harmony::HarmonyProfile::normal);
    EXPECT_EQ(playback.stops, 1);
    EXPECT_TRUE(playback.autoRepair());

    EXPECT_EQ(settings.appAppearance, AppAppearance::light);
    EXPECT_EQ(settings.reverbRoom, playback::ReverbRoom::hall);
    EXPECT_EQ(settings.practiceCountInBars, 0);
    EXPECT_EQ(settings.harmonyProfile, harmony::HarmonyProfile::normal);
    EXPECT_EQ(settings.danceTempoPreset, audio::DanceTempoPreset::standard);
    EXPECT_TRUE(settings.danceBpmDefaults.values().empty());
    EXPECT_EQ(settings.defaults.toJson(), FactoryAccompaniment::defaultProfile().toJson());
    EXPECT_FALSE(settings.instrumentationDraft().has_value());
    EXPECT_EQ(state.practice().mainMode, MainMode::practice);
    // The sets in practice stay loaded and lose nothing but their link to a deleted profile.
    EXPECT_FALSE(state.practice().practiceSet.profileId().has_value());
    ASSERT_EQ(state.practice().practiceQueue.size(), 2u);
    for (const TradSet& set : state.practice().practiceQueue) EXPECT_FALSE(set.profileId().has_value());
    EXPECT_FALSE(state.player().playerActive);
    EXPECT_EQ(state.player().playerRepeatMode, PlayerRepeatMode::repeatQueue);
    EXPECT_FALSE(state.player().playerLoopEntryId.has_value());
    EXPECT_EQ(state.collections().collectionKind, "set");
    EXPECT_EQ(state.library().list().query(), "");
    EXPECT_EQ(state.library().list().libraryRhythmFilter(), "All");
    EXPECT_FALSE(settings.resettingSettings);
    // Many fields change, but listeners hear of them once.
    EXPECT_EQ(harness.notifications, 1);
}

TEST_F(SettingsReset, KeepsTheCollectionsWithoutProfilesOrLinks) {
    // With the database in use, the result can be checked both in memory and in what was stored.
    useDatabase();
    const data::RepositorySnapshot before = userCollections();
    ASSERT_EQ(failureOf(settings.resetSettings()), std::nullopt);

    EXPECT_TRUE(settings.accompanimentProfiles.empty());
    // Checks that no set has a link and returns texts such as "a:" followed by the tune's id, so
    // order and content are compared in one step.
    const auto unlinked = [](const std::vector<SavedTradSet>& sets) {
        QStringList ids;
        for (const SavedTradSet& saved : sets) {
            EXPECT_FALSE(saved.set().profileId().has_value()) << saved.id().toStdString();
            ids << saved.id() + QLatin1Char(':') + saved.set().entries().front().tune().id();
        }
        return ids;
    };
    const QStringList expectedSets = {"a:" + firstTune().id(), "b:" + secondTune().id()};
    EXPECT_EQ(unlinked(state.collections().savedSets), expectedSets);
    EXPECT_EQ(state.collections().savedLists.size(), 1u);
    EXPECT_EQ(state.favorites().favorites, before.favorites());
    EXPECT_EQ(state.favorites().ratingOverrides.size(), 1u);
    EXPECT_EQ(state.favorites().learningLevels.size(), 1u);

    // Memory and the database must agree: profiles gone, sets, lists and favourites still there.
    const data::RepositorySnapshot stored = harness.repository->stored();
    EXPECT_TRUE(stored.profiles().empty());
    EXPECT_EQ(unlinked(stored.savedSets()), expectedSets);
    EXPECT_EQ(stored.savedLists().size(), 1u);
    EXPECT_EQ(stored.favorites(), before.favorites());
}

TEST_F(SettingsReset, TheTutorialWaitsForARestartWhileThePracticeIntroductionIsDue) {
    ASSERT_EQ(failureOf(settings.resetSettings()), std::nullopt);
    // The tutorial must not open in the running session, so memory says it is not pending.
    EXPECT_FALSE(settings.onboarding.firstRunTutorialPending);
    EXPECT_FALSE(settings.onboarding.practiceIntroductionSeen);
    // Reads the store as a new start would. The reset stored the tutorial as not completed, which
    // makes it pending again.
    const OnboardingState restarted = restoreOnboardingState(*store);
    EXPECT_TRUE(restarted.firstRunTutorialPending);
    EXPECT_FALSE(restarted.practiceIntroductionSeen);
}

TEST_F(SettingsReset, WithoutTheDatabaseTheRetainedSetsAreWrittenFirst) {
    ASSERT_EQ(failureOf(settings.resetSettings()), std::nullopt);
    const QStringList written = store->writtenKeys();
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.front(), "collections.sets.v1");
    // One key for the sets, 40 for the settings and two for the player.
    EXPECT_EQ(written.size(), 43) << "with the player's two records";
    const nlohmann::ordered_json sets = json::parse(store->getString("collections.sets.v1").value());
    ASSERT_EQ(sets.size(), 2u);
    // The link must be absent from the stored set and not merely empty.
    for (const auto& saved : sets) EXPECT_FALSE(saved["set"].contains("profile_id")) << saved.dump();
}

TEST_F(SettingsReset, ASecondCallWhileOneRunsReturnsAtOnce) {
    QPromise<void> stopping;
    // Started but not finished, so the reset stays inside the stop until the test lets it go.
    stopping.start();
    bool previewingWhileStopping = false;
    playback.onStop = [&] {
        // Taken at the moment of the stop, since the flag is down again once the reset has ended.
        previewingWhileStopping = state.previews().previewing;
        return stopping.future();
    };
    const int generation = state.previews().previewGeneration;
    QFuture<void> first = settings.resetSettings();
    QDeadlineTimer deadline(5000);
    while (playback.stops == 0 && !deadline.hasExpired()) QCoreApplication::processEvents();
    ASSERT_EQ(playback.stops, 1);
    EXPECT_TRUE(previewingWhileStopping);
    EXPECT_TRUE(settings.resettingSettings);
    // The counter moves on exactly once, which the refused second call below must not repeat.
    EXPECT_EQ(state.previews().previewGeneration, generation + 1);

    QFuture<void> second = settings.resetSettings();
    // The second call finishes without waiting for the first and without an error, so its caller
    // cannot tell from the future that a reset is still running.
    EXPECT_TRUE(second.isFinished());
    stopping.finish();
    ASSERT_EQ(failureOf(first), std::nullopt);
    EXPECT_EQ(playback.stops, 1);
    EXPECT_EQ(store->commits, 2) << "one reset: its settings, then the player's records";
    EXPECT_FALSE(state.previews().previewing);
}

TEST_F(SettingsReset, CancelsTheCheckpointAndForgetsWhatAPreviewWouldGiveBack) {
    // A checkpoint left pending could store the old practice state after the reset.
    state.practice().workspace.scheduleWorkspaceCheckpoint();
    ASSERT_TRUE(state.practice().workspace.checkpointPending());
    PreviewState& previews = state.previews();
    // Each field gets a value unlike its cleared one, such as 0.4 against 0.0, so a field left out
    // of the clearing is noticed.
    previews.playerBeforePreview = true;
    previews.previewPlayerItemId = QStringLiteral("block");
    previews.previewPlayerEntryId = QStringLiteral("entry");
    previews.previewPlayerProgress = 0.4;
    previews.previewPlayerStatus = playback::PlaybackStatus::playing;
    previews.restorePracticeAfterPreview = true;
    previews.previewPracticeStatus = playback::PlaybackStatus::paused;

    QFuture<void> done = settings.resetSettings();
    // Checked before the event loop turns, so the cancelling has to happen inside the call itself.
    EXPECT_FALSE(state.practice().workspace.checkpointPending()) << "cancelled at once";
    ASSERT_EQ(failureOf(done), std::nullopt);
    EXPECT_FALSE(previews.playerBeforePreview);
    EXPECT_FALSE(previews.previewPlayerItemId.has_value());
    EXPECT_FALSE(previews.previewPlayerEntryId.has_value());
    EXPECT_EQ(previews.previewPlayerProgress, 0.0);
    EXPECT_EQ(previews.previewPlayerStatus, playback::PlaybackStatus::idle);
    EXPECT_FALSE(previews.restorePracticeAfterPreview);
    EXPECT_EQ(previews.previewPracticeStatus, playback::PlaybackStatus::idle);
}

TEST_F(SettingsReset, DoesNothingWhileTheSceneSwitches) {
    QPromise<void> stopping;
    stopping.start();
    // Holds the scene switch in the middle, at its stop of the controller.
    playback.onStop = [&] { return stopping.future(); };
    // Agrees to the switch at once, so it does not wait for a user's answer.
    state.scene().playbackSceneConfirmer = [](MainMode) { return QtFuture::makeReadyFuture(true); };
    QFuture<bool> switched = state.scene().requestPlaybackScene(MainMode::practice);
    QDeadlineTimer deadline(5000);
    while (playback.stops == 0 && !deadline.hasExpired()) QCoreApplication::processEvents();
    ASSERT_TRUE(state.scene().switchingPlaybackScene());

    QFuture<void> reset = settings.resetSettings();
    // The reset gives way without an error and without raising its own flag.
    EXPECT_TRUE(reset.isFinished());
    EXPECT_FALSE(settings.resettingSettings);
    stopping.finish();
    // Gives the switch a fresh five seconds; part of the first span is already used up.
    deadline.setRemainingTime(5000);
    while (!switched.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents();
    ASSERT_TRUE(switched.isFinished());
    EXPECT_TRUE(switched.result());
    EXPECT_EQ(playback.stops, 1) << "only the switch stopped the controller";
    EXPECT_EQ(settings.appAppearance, AppAppearance::dark);
    // The switch stores its own mode; no other key takes a reset value.
    std::vector<PreferenceChange> expected = valuesBeforeReset();
    for (auto& [key, value] : expected) {
        // The mode stored by the switch happens to equal the reset value of this key, so it is the
        // one difference from the earlier values.
        if (key == QLatin1String(keys::mainMode)) value = QStringLiteral("practice");
    }
    EXPECT_EQ(resetKeysIn(*store), valuesOf(expected));
}

TEST_F(SettingsReset, AFailedStopEndsTheResetBeforeAnythingIsStored) {
    playback.onStop = [] {
        return QtFuture::makeExceptionalFuture(
            std::make_exception_ptr(StateError("synth gone")));
    };
    EXPECT_EQ(failureOf(settings.resetSettings()), "synth gone");
    // The stop comes before the first write, so its failure leaves the store untouched.
    EXPECT_TRUE(store->writes.empty());
    // Both flags must come down on failure too, or later resets would return at once.
    EXPECT_FALSE(state.previews().previewing);
    EXPECT_FALSE(settings.resettingSettings);
    EXPECT_EQ(settings.appAppearance, AppAppearance::dark);
    // A failed reset also notifies once, so the interface can leave its busy state.
    EXPECT_EQ(harness.notifications, 1);
}

/// Made before the state, which opens its database in it.
struct DatabaseFolder {
    QTemporaryDir folder;
};

/// The reset over a user database in a file, which a later run reads afresh.
class SettingsResetOnDisk : protected DatabaseFolder, public SettingsReset {
protected:
    // The folder is the first base class, so it exists before SettingsReset is built and is
    // removed after the state has gone; its path is valid here for that reason.
    SettingsResetOnDisk()
        : SettingsReset(std::make_unique<data::SqliteReelVaneRepository>(folder.path())) {}
};

TEST_F(SettingsResetOnDisk, ARefusedCommitChangesNoKeyAndTheDatabaseKeepsTheProfiles) {
    useDatabase();
    // The last row of the table: a store that wrote row by row would already have changed 39 keys
    // before the refusal.
    store->refusedKeys = {QStringLiteral("settings.jig_reference_bpm.v5")};
    const auto before = resetKeysIn(*store);

    EXPECT_EQ(failureOf(settings.resetSettings()), "Could not save reset settings.");
    EXPECT_EQ(resetKeysIn(*store), before);
    EXPECT_FALSE(settings.resettingSettings);
    // Memory is changed after the commit has succeeded, so a refusal leaves profile, appearance
    // and links as they were.
    EXPECT_EQ(settings.accompanimentProfiles.size(), 1u);
    EXPECT_EQ(settings.appAppearance, AppAppearance::dark);
    EXPECT_EQ(state.collections().savedSets.front().set().profileId(), "p1");

    // Lets writes still waiting reach the file before it is read by a second repository.
    ASSERT_TRUE(waitFor(state.flushPersistence()));
    // A separate repository on the same folder sees what is on disk and nothing of the first one's
    // memory.
    data::SqliteReelVaneRepository fresh(folder.path());
    ASSERT_TRUE(waitFor(fresh.open()));
    const data::RepositorySnapshot reloaded = fresh.load(lookupTune).result();
    ASSERT_EQ(reloaded.profiles().size(), 1u);
    EXPECT_EQ(reloaded.profiles().front().id(), "p1");
    ASSERT_EQ(reloaded.savedSets().size(), 2u);
    // The link and its profile must both be there; a link without its profile would point at
    // nothing.
    EXPECT_EQ(reloaded.savedSets().front().set().profileId(), "p1");
}

/// The reset over a user database whose every call the test can slow down.
class SettingsResetSlowDatabase : public SettingsReset {
protected:
    // No delay at first, so that the fixture's preparation runs at full speed.
    SettingsResetSlowDatabase() : SettingsReset(std::make_unique<testing::SlowRepository>(0)) {}
    testing::SlowRepository& database() {
        // The cast holds because the constructor above is what supplies the repository.
        return static_cast<testing::SlowRepository&>(state.repository());
    }
};

// The database and the preference file are written on the write thread: while each database
// call takes 300 ms the window keeps turning, and the reset lands whole.
TEST_F(SettingsResetSlowDatabase, TheWindowKeepsTurningAndTheResetLandsWhole) {
    useDatabase();
    // Forgets the calls made by the preparation, so the thread check below covers the reset alone.
    database().forgetThreads();
    database().delay = 300;
    const QFuture<void> reset = settings.resetSettings();
    // Turns the event loop until the reset ends or 20 seconds pass, and gives the longest single
    // turn in milliseconds.
    const qint64 longest =
        reelvane::testing::longestTurnUntil([&] { return reset.isFinished(); }, 20000);
    ASSERT_TRUE(reset.isFinished());

    EXPECT_EQ(failureOf(reset), std::nullopt);
    // A single database call on this thread would take at least 300 ms, so the limit of 250 tells
    // waiting from working.
    EXPECT_LT(longest, 250) << "the UI thread waited for the database";
    // Checks the thread directly as well, so the result does not rest on timing alone.
    EXPECT_FALSE(database().anyOn(QThread::currentThread()));
    EXPECT_TRUE(database().stored().profiles().empty());
    EXPECT_EQ(database().stored().savedSets().size(), 2u);
    EXPECT_EQ(resetKeysIn(*store), valuesOf(SettingsState::resetValues()));
    EXPECT_TRUE(settings.accompanimentProfiles.empty());
    EXPECT_FALSE(settings.resettingSettings);
}

TEST_F(SettingsReset, RefusedRetainedSetsFailWithTheirOwnError) {
    // The store holds what memory shows, as it does after any full write.
    ASSERT_TRUE(waitFor(state.persist()));
    // The sets are written before the settings, so this refusal must stop the reset while all 40
    // keys still hold their earlier values.
    store->refusedKeys = {QStringLiteral("collections.sets.v1")};
    const auto before = resetKeysIn(*store);
    EXPECT_EQ(failureOf(settings.resetSettings()), "Could not save retained Sets.");
    EXPECT_EQ(resetKeysIn(*store), before);
    EXPECT_FALSE(settings.resettingSettings);
}

// --- Killed in the middle --------------------------------------------------------------------

constexpr const char* kResetFile = "REELVANE_KILLED_RESET_FILE";

// Not a test of its own: the child process of the kill test, which resets the settings and
// puts the earlier values back in turn until it is killed.
TEST(SettingsResetKilledChild, ResetsUntilKilled) {
    const QString file = qEnvironmentVariable(kResetFile);
    // In a normal run the variable is unset; without the skip, the endless loop below would hang
    // the whole suite.
    if (file.isEmpty()) GTEST_SKIP() << "runs as the kill test's child only";
    StateHarness harness;
    // The real store on a file, since the test is about what a killed process leaves on disk.
    auto store = harness.useStore(std::make_shared<config::JsonPreferenceStore>(file));
    ASSERT_TRUE(waitFor(harness.state->repository().open()));
    harness.state->context().setDatabaseAvailable(true);
    const std::vector<PreferenceChange> before = valuesBeforeReset();
    // The earlier values are in the file before readiness is announced, so the parent cannot kill
    // the child while the file is still empty.
    ASSERT_TRUE(store->commit(before));
    std::printf("reset-ready\n");
    // Output to a pipe is buffered; without the flush the parent could wait for the line in vain.
    std::fflush(stdout);
    // After each commit the file holds either the reset values or the earlier ones, so a kill at
    // any moment must find one of these two states. A failed assertion returns from the test and
    // ends the loop.
    for (;;) {
        ASSERT_EQ(failureOf(harness.state->settings().resetSettings()), std::nullopt);
        ASSERT_TRUE(store->commit(before));
    }
}

TEST(SettingsResetKilled, LeavesEveryOldValueOrEveryNewOne) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("preferences.json"));
    const auto oldValues = valuesOf(valuesBeforeReset());
    const auto newValues = valuesOf(SettingsState::resetValues());
    // One kill proves little about timing, so it is repeated on the same file; each new child
    // first puts the earlier values back.
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        reelvane::testing::startChildUntil(child, "SettingsResetKilledChild.*", kResetFile,
                                           file, "reset-ready");
        // A fatal failure inside the helper returns from the helper alone, so the test has to stop
        // itself.
        ASSERT_FALSE(HasFatalFailure());
        // Waits 1 to 59 ms, as the upper bound is excluded, so that the kill falls at different
        // points of the loop.
        QThread::msleep(QRandomGenerator::global()->bounded(1, 60));
        child.kill();  // SIGKILL
        // The file is read after the child is gone, so nothing writes to it during the check.
        ASSERT_TRUE(child.waitForFinished());

        const config::JsonPreferenceStore reopened(file);
        ASSERT_TRUE(reopened.movedAsidePath().isEmpty()) << "round " << round;
        const auto found = resetKeysIn(reopened);
        // The lists are compared whole: a single key from the other state makes both comparisons
        // fail. Either state is accepted, as the moment of the kill is random.
        EXPECT_TRUE(found == oldValues || found == newValues) << "round " << round;
    }
}

}  // namespace
}  // namespace reelvane::state::settings_reset_tests
