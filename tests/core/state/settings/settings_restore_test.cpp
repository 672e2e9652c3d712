/*
 * Runs SettingsRestore::restorePersistentState against stores filled in advance and checks the
 * resulting AppState, the values written back and the warnings raised. The pattern is to fill a
 * store, restore, then compare settings, stored values and the calls recorded by the playback and
 * score fakes. Values have to be in the store before the restore, because the tests read only what
 * that call produced. Typed cases cover fallbacks, damaged records and onboarding revisions, and
 * later ones repeat the restore, or fail its file writes one by one, to show that the migrations
 * end in the same state.
 */
#include "core/state/settings/settings_restore.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include "core/config/json_preference_store.h"
#include "core/config/preference_keys.h"
#include "core/foundation/json.h"
#include "core/state/settings/factory_accompaniment.h"
#include "support/log_capture.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::settings_restore_tests {

namespace keys = config::keys;
namespace {

using config::PreferenceValue;
using json::Json;
using set_builder::TradSet;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

// The fourteen flags that a restore of an empty store leaves set to true. The on-disk test
// compares against the literal 14, so adding or removing a marker here means changing that number
// as well.
const QStringList kMarkers{
    keys::defaultsAccompanimentV2,  keys::defaultsAccompanimentV3,    keys::defaultsEnsembleV1,
    keys::defaultsEnsembleV2,       keys::defaultsFactoryMixV1,       keys::defaultsFactoryLeadMixV1,
    keys::defaultsFactoryMixV2,     keys::defaultsFactoryMixV3,       keys::defaultsFactoryMixV4,
    keys::defaultsFixedPositionsV1, keys::defaultsAccordionSupportV1, keys::defaultsHotrodV1,
    keys::defaultsDrumVolume95V1,   keys::defaultsPiano80Guitar95V1};

// Sets are compared through their compact JSON text. The restore stores the defaults in the same
// form, so one helper serves both the state in memory and the string in the store.
QString setText(const TradSet& set) { return QString::fromStdString(json::dumpCompact(set.toJson())); }

QString jsonText(const Json& value) { return QString::fromStdString(json::dumpCompact(value)); }

/// Everything the restore sets, as one JSON text, so two restores compare field by field.
QString snapshot(AppState& state) {
    // The text is built from public state only, so a setting that is not added here can change
    // between two restores without the comparison noticing.
    const SettingsState& s = state.settings();
    Json out = Json::object();
    out["language"] = name(s.appLanguage).toStdString();
    out["appearance"] = name(s.appAppearance).toStdString();
    out["sort"] = name(s.librarySort).toStdString();
    out["score"] = {s.scoreMode.toStdString(), s.scoreFollow, s.autoFullscreen, s.scoreAccents,
                    s.autoplayPreview, s.page, state.playback().autoRepair()};
    out["sound"] = {playback::audioOutputProfileName(s.audioOutputProfile).toStdString(),
                    s.midiExpressionBoost,
                    s.lowCutHz,
                    s.cc93Enabled,
                    playback::reverbStrengthName(s.reverbStrength).toStdString(),
                    playback::reverbRoomName(s.reverbRoom).toStdString(),
                    s.toneBalanceSettings.toJson(),
                    name(s.playerAmbience).toStdString()};
    out["practice"] = {s.practiceMetronomeEnabled,
                       playback::metronomeVolumeName(s.practiceMetronomeVolume).toStdString(),
                       s.practiceCountInBars, name(state.practice().mainMode).toStdString()};
    out["style"] = {performance::ensembleHumanFeelName(s.ensembleHumanFeel).toStdString(),
                    set_builder::hornpipeSwingName(s.hornpipeSwing).toStdString(),
                    s.ensembleDensity.toStdString(), s.performanceStyle.toStdString(),
                    performance::dynamicRangeName(s.dynamicRange).toStdString(),
                    harmony::harmonyProfileName(s.harmonyProfile).toStdString()};
    out["defaults"] = s.defaults.toJson();
    // With no profiles the loop does not run and the "profiles" key stays absent. The favourites,
    // ratings, sets, lists and imported sets below work the same way, so an empty list and a
    // filled one give different texts.
    for (const auto& profile : s.accompanimentProfiles) out["profiles"].push_back(profile.toJson());
    out["onboarding"] = {s.onboarding.firstRunTutorialCompleted,
                         s.onboarding.firstRunTutorialPending,
                         s.onboarding.practiceIntroductionSeen};
    for (const QString& id : state.favorites().favorites) out["favorites"].push_back(id.toStdString());
    for (const auto& [id, stars] : state.favorites().ratingOverrides) {
        out["ratings"][id.toStdString()] = stars;
    }
    const SavedCollections& c = state.collections();
    for (const auto& set : c.savedSets) out["sets"].push_back(set.toJson());
    for (const auto& list : c.savedLists) out["lists"].push_back(list.toJson());
    // A missing id or name is written as "-", which keeps it distinct from one that is present but
    // empty.
    out["member"] = {c.memberId.value_or("-").toStdString(), c.memberName.value_or("-").toStdString()};
    for (const auto& [from, to] : c.memberImportedSets) {
        out["imported"][from.toStdString()] = to.toStdString();
    }
    if (state.practice().pendingWorkspace) out["workspace"] = *state.practice().pendingWorkspace;
    return jsonText(out);
}

// Gives each test its own harness and recording store, so neither stored values nor warnings carry
// over from one test to the next.
class SettingsRestoreTest : public ::testing::Test {
protected:
    StateHarness harness;
    // The initializer calls harness.useStore, so this member has to stay declared after harness;
    // members are initialized in declaration order.
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());

    AppState& state() { return *harness.state; }
    const SettingsState& settings() { return harness.state->settings(); }
    void restore() { harness.state->settingsRestore().restorePersistentState(); }
    // The kind held in the value matters as much as its number: the restore tells an integer from
    // a real. A tutorial revision stored as std::int64_t{5} is accepted, for example, while 5.0 is
    // not.
    void put(const char* key, PreferenceValue value) { store->set(key, std::move(value)); }
    // Marks the migrations as already done, so that a test sees what the restore does apart from
    // them. Some older factory defaults are still replaced with every marker set, as
    // MigrationsOverStoredDefaultsRewriteThemOnce shows.
    void markAll() {
        for (const QString& marker : kMarkers) store->set(marker, true);
    }
    QStringList warnings() { return harness.state->health().warnings(); }
};

// Pins the state of a fresh installation. Other cases rely on these values as the fallback for
// unusable input, so a changed default shows here first and then in those cases.
TEST_F(SettingsRestoreTest, AnEmptyStoreGivesEveryDefaultWritesTheRepairsAndMigratesOnce) {
    restore();
    const SettingsState& s = settings();
    EXPECT_EQ(s.appLanguage, AppLanguage::system);
    EXPECT_EQ(s.appAppearance, AppAppearance::light);
    EXPECT_EQ(s.librarySort, LibrarySort::alphabetical);
    EXPECT_EQ(s.scoreMode, "staff");
    EXPECT_TRUE(s.scoreFollow);
    EXPECT_FALSE(s.autoFullscreen || s.scoreAccents || s.autoplayPreview);
    EXPECT_EQ(s.page, 0);
    EXPECT_TRUE(harness.playback->repair);
    EXPECT_EQ(s.lowCutHz, 100);
    EXPECT_TRUE(s.cc93Enabled);
    EXPECT_EQ(s.reverbStrength, playback::ReverbStrength::medium);
    EXPECT_EQ(s.reverbRoom, playback::ReverbRoom::hall);
    EXPECT_EQ(s.toneBalanceSettings, performance::ToneBalanceSettings());
    EXPECT_EQ(s.playerAmbience, PlayerAmbience::off);
    EXPECT_FALSE(s.practiceMetronomeEnabled);
    EXPECT_EQ(s.practiceMetronomeVolume, playback::MetronomeVolume::medium);
    EXPECT_EQ(s.practiceCountInBars, 0);
    EXPECT_EQ(s.ensembleHumanFeel, performance::EnsembleHumanFeel::session);
    EXPECT_EQ(s.hornpipeSwing, set_builder::HornpipeSwing::twoThirds);
    EXPECT_EQ(s.ensembleDensity, "session");
    EXPECT_EQ(s.performanceStyle, "natural");
    EXPECT_EQ(s.dynamicRange, performance::DynamicRange::medium);
    EXPECT_EQ(s.harmonyProfile, harmony::HarmonyProfile::normal);
    EXPECT_EQ(state().practice().mainMode, MainMode::practice);
    EXPECT_TRUE(s.onboarding.firstRunTutorialPending);
    EXPECT_FALSE(s.onboarding.practiceIntroductionSeen);
    EXPECT_TRUE(s.accompanimentProfiles.empty());
    EXPECT_TRUE(state().favorites().favorites.empty());
    EXPECT_TRUE(state().collections().savedSets.empty());
    EXPECT_FALSE(state().practice().pendingWorkspace);
    EXPECT_TRUE(warnings().isEmpty());

    // The output profile and the expression boost are written even though nothing was stored. The
    // SoundNames case shows the same two values replacing a stored "headphones" and 6.
    EXPECT_EQ(store->getString(keys::audioOutputProfile), "auto");
    EXPECT_EQ(store->getInt(keys::midiExpressionBoost), 0);
    for (const QString& marker : kMarkers) EXPECT_EQ(store->getBool(marker), true) << marker.toStdString();
    EXPECT_EQ(setText(s.defaults), setText(FactoryAccompaniment::defaultProfile()));
    EXPECT_EQ(s.defaults.accompanimentRichness(), set_builder::AccompanimentRichness::session);
    EXPECT_EQ(store->getString(keys::defaults), setText(FactoryAccompaniment::defaultProfile()));
    // Only grouped writes count as commits; single set calls do not, which is why another test can
    // fill its store and still expect 0. Markers and defaults must share a commit, because markers
    // stored without the migrated defaults would make the next start skip the migration.
    EXPECT_EQ(store->commits, 1) << "the markers and the defaults go in one commit";

    // The whole list is compared, so the order of the playback calls is fixed along with their
    // arguments: the metronome comes first and the tone balance last. An added or moved call fails
    // here.
    EXPECT_EQ(harness.playback->calls,
              (QStringList{"configurePracticeMetronome(false, medium)", "setMidiExpressionBoost(0)",
                           "setLowCutFrequency(100)", "setCc93Enabled(true)",
                           "setAudioOutputProfile()", "setReverbStrength(medium)",
                           "setReverbRoom(hall)", "setToneBalanceSettings()"}));
    // One restore hands the harmony profile to the score assets twice. A test interested in the
    // final choice therefore looks at the last entry, as the legacy harmony test does.
    EXPECT_EQ(harness.scoreAssets->harmonyProfiles,
              (std::vector{harmony::HarmonyProfile::normal, harmony::HarmonyProfile::normal}));
}

// One row of the table: the values to store and the check to run after the restore. The name
// becomes part of the test name, so it has to be unique and made of letters and digits.
struct StoredCase {
    const char* name;
    std::vector<std::pair<const char*, PreferenceValue>> stored;
    std::function<void(AppState&, const RecordingPreferenceStore&)> check;
};

class StoredValues : public ::testing::TestWithParam<StoredCase> {};

// Each row gets its own harness and store. No markers are set, so the migrations run in these
// cases too, and a check sees their result together with that of the stored value.
TEST_P(StoredValues, AreCheckedAndDefaulted) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
    for (const auto& [key, value] : GetParam().stored) store->set(key, value);
    harness.state->settingsRestore().restorePersistentState();
    GetParam().check(*harness.state, *store);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsRestore, StoredValues,
    ::testing::Values(
        StoredCase{"BeatsWithoutBars",
                   {{keys::countInBeats, std::int64_t{4}}},
                   [](AppState& s, const RecordingPreferenceStore& store) {
                       // Four beats with no bar count stored become 2 bars. The result is also
                       // written under the bars key, so the next restore finds a bar count and no
                       // longer depends on the beats.
                       EXPECT_EQ(s.settings().practiceCountInBars, 2);
                       EXPECT_EQ(store.getInt(keys::countInBars), 2);
                   }},
        StoredCase{"NoBeats",
                   {{keys::countInBeats, std::int64_t{0}}},
                   [](AppState& s, const RecordingPreferenceStore& store) {
                       EXPECT_EQ(s.settings().practiceCountInBars, 0);
                       EXPECT_EQ(store.getInt(keys::countInBars), 0);
                   }},
        StoredCase{"ThreeBars",
                   {{keys::countInBars, std::int64_t{3}}, {keys::countInBeats, std::int64_t{4}}},
                   [](AppState& s, const RecordingPreferenceStore& store) {
                       // A bars value that is present wins even when it is not usable: 3 gives 0,
                       // not the 2 that the four beats would have given. The stored 3 is left as
                       // it was.
                       EXPECT_EQ(s.settings().practiceCountInBars, 0);
                       EXPECT_EQ(store.getInt(keys::countInBars), 3) << "not rewritten";
                   }},
        StoredCase{"BarsAsAReal",
                   {{keys::countInBars, 2.0}, {keys::countInBeats, std::int64_t{4}}},
                   [](AppState& s, const RecordingPreferenceStore&) {
                       // The real 2.0 is not taken for the integer 2. Its presence still blocks
                       // the conversion from beats, so the result is 0.
                       EXPECT_EQ(s.settings().practiceCountInBars, 0);
                   }},
        StoredCase{"LowCut120",
                   {{keys::lowCutHz, std::int64_t{120}}},
                   [](AppState& s, const RecordingPreferenceStore&) {
                       // 120 is not an accepted cutoff and gives 100, the same value as an empty
                       // store. 250 in the next case, and 200 in the library load test, are kept
                       // as stored.
                       EXPECT_EQ(s.settings().lowCutHz, 100);
                   }},
        StoredCase{"LowCut250",
                   {{keys::lowCutHz, std::int64_t{250}}},
                   [](AppState& s, const RecordingPreferenceStore&) {
                       EXPECT_EQ(s.settings().lowCutHz, 250);
                   }},
        StoredCase{"AppearanceInOtherCase",
                   {{keys::appearance, QString("Dark")}},
                   [](AppState& s, const RecordingPreferenceStore&) {
                       // Names are matched with their case: "Dark" is unknown and falls back to
                       // light.
                       EXPECT_EQ(s.settings().appAppearance, AppAppearance::light);
                   }},
        StoredCase{"DensityInOtherCase",
                   {{keys::ensembleDensity, QString("Full")}},
                   [](AppState& s, const RecordingPreferenceStore&) {
                       // An unknown density falls back to the density held in the accompaniment
                       // defaults rather than to a fixed word, so this check follows the defaults
                       // if they change.
                       EXPECT_EQ(s.settings().ensembleDensity,
                                 s.settings().defaults.ensembleDensity());
                   }},
        StoredCase{"PageAsText",
                   {{keys::page, QString("3")}},
                   [](AppState& s, const RecordingPreferenceStore&) {
                       EXPECT_EQ(s.settings().page, 0);
                   }},
        StoredCase{"FollowAsInteger",
                   {{keys::scoreFollow, std::int64_t{0}}, {keys::scoreAutoRepair, QString("no")}},
                   [](AppState& s, const RecordingPreferenceStore&) {
                       // An integer 0 is not read as false, nor the text "no". Both switches keep
                       // their default of true.
                       EXPECT_TRUE(s.settings().scoreFollow);
                       EXPECT_TRUE(s.playback().autoRepair());
                   }},
        StoredCase{"Ratings",
                   {{keys::ratingOverrides, QString(R"({"a":7.9,"b":-2,"c":"x","d":1e300})")}},
                   [](AppState& s, const RecordingPreferenceStore&) {
                       // Ratings lose their fraction and are held to 0 through 5: 7.9 gives 5 and
                       // -2 gives 0. The text "x" is dropped while its neighbours stay. 1e300 also
                       // gives 5, which needs the limit applied before the conversion, since
                       // converting a double outside the range of int is undefined.
                       EXPECT_EQ(s.favorites().ratingOverrides,
                                 (std::vector<std::pair<QString, int>>{{"a", 5}, {"b", 0}, {"d", 5}}));
                       // The rating that is no number is kept aside before a write drops it.
                       ASSERT_EQ(s.health().warnings().size(), 1);
                       EXPECT_TRUE(s.health().warnings()[0].startsWith(u"有 1 条曲目评分无法读取"));
                   }},
        StoredCase{"ToneBalanceNotAnObject",
                   {{keys::toneBalance, QString("[1]")}},
                   [](AppState& s, const RecordingPreferenceStore&) {
                       // "[1]" is valid JSON but not an object, so the tone balance takes its
                       // default values as a whole.
                       EXPECT_EQ(s.settings().toneBalanceSettings, performance::ToneBalanceSettings());
                   }},
        StoredCase{"ImportedSetsWithAText",
                   {{keys::memberImportedSets, QString(R"({"7":"s1","8":3})")},
                    {keys::memberId, QString("42")}},
                   [](AppState& s, const RecordingPreferenceStore&) {
                       // The entry for "8" holds a number where a text is needed, so only that
                       // entry is dropped. The member id is stored under its own key and is not
                       // affected by it.
                       EXPECT_EQ(s.collections().memberImportedSets,
                                 (std::vector<std::pair<QString, QString>>{{"7", "s1"}}));
                       EXPECT_EQ(s.collections().memberId, QString("42"));
                   }},
        // A name stored whole by an earlier version comes back, and is stored again, as an
        // import keeps it now (cut at a character, trimmed).
        StoredCase{"AMemberNameStoredTooLong",
                   {{keys::memberName, QString(4 * 1024 * 1024, u'x')}},
                   [](AppState& s, const RecordingPreferenceStore& store) {
                       // Four Mi characters of one byte each are cut to 1024. The store is checked
                       // as well, because the shortened name has to replace the long one there.
                       EXPECT_EQ(s.collections().memberName, QString(1024, u'x'));
                       EXPECT_EQ(store.getString(keys::memberName), QString(1024, u'x'));
                   }},
        StoredCase{"AMemberNameOfTwoByteCharacters",
                   {{keys::memberName, QString(" Ann ") + QString(1020, u'é')}},
                   [](AppState& s, const RecordingPreferenceStore& store) {
                       // The limit counts UTF-8 bytes, not characters: "Ann " takes 4 bytes and
                       // 510 characters of two bytes take 1020, together 1024. Trimming has to
                       // come before the cut. With the leading space still counted, 5 bytes would
                       // leave room for only 509 of the two-byte characters.
                       EXPECT_EQ(s.collections().memberName, "Ann " + QString(510, u'é'));
                       EXPECT_EQ(store.getString(keys::memberName), "Ann " + QString(510, u'é'));
                   }},
        StoredCase{"SoundNames",
                   {{keys::reverbRoom, QString("largeHall")},
                    {keys::reverbStrength, QString("Large")},
                    {keys::audioOutputProfile, QString("headphones")},
                    {keys::midiExpressionBoost, std::int64_t{6}},
                    {keys::metronomeVolume, QString("high")},
                    {keys::metronomeEnabled, true}},
                   [](AppState& s, const RecordingPreferenceStore& store) {
                       EXPECT_EQ(s.settings().reverbRoom, playback::ReverbRoom::largeHall);
                       // "Large" fails on its capital letter and gives medium, while "largeHall"
                       // is an exact name and is kept. An unusable strength does not disturb the
                       // room stored next to it.
                       EXPECT_EQ(s.settings().reverbStrength, playback::ReverbStrength::medium);
                       EXPECT_EQ(store.getString(keys::audioOutputProfile), "auto");
                       EXPECT_EQ(store.getInt(keys::midiExpressionBoost), 0);
                       EXPECT_EQ(s.settings().practiceMetronomeVolume,
                                 playback::MetronomeVolume::high);
                   }}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

// Puts one kind of damage into each record type at once, to show that a failure in one does not
// stop the others from loading.
TEST_F(SettingsRestoreTest, BrokenRecordsAreSkippedWithTheirWarningAndTheRestLoads) {
    // The markers keep the migrations out of the picture, so the defaults checked below come from
    // the fallback for unreadable text.
    markAll();
    const QString goodSet = jsonText(set_builder::SavedTradSet("b", TradSet()).toJson());
    // The first element has no id and the second is complete, so exactly one set should survive.
    // The lists below are built the same way; the only profile has a number as its id and is lost.
    put(keys::savedSets, R"([{"set":{}},)" + goodSet + "]");
    put(keys::savedLists, QString(R"([{"name":"x"},{"id":"l2","name":"Two","set_ids":["b"]}])"));
    put(keys::profiles, QString(R"([{"id":1,"name":"n","settings":{}}])"));
    put(keys::defaults, QString("not json"));
    put(keys::ratingOverrides, QString(R"({"a":3,)"));
    put(keys::practiceWorkspace, QString("["));
    restore();

    ASSERT_EQ(state().collections().savedSets.size(), 1u);
    EXPECT_EQ(state().collections().savedSets[0].id(), "b");
    ASSERT_EQ(state().collections().savedLists.size(), 1u);
    EXPECT_EQ(state().collections().savedLists[0].id(), "l2");
    EXPECT_TRUE(settings().accompanimentProfiles.empty());
    EXPECT_EQ(setText(settings().defaults), setText(FactoryAccompaniment::defaultProfile()));
    EXPECT_FALSE(state().practice().pendingWorkspace);

    const QStringList w = warnings();
    // The text has to be longer than the prefix, so a warning that carries the fixed opening but
    // no detail after it does not pass.
    const auto warnedWith = [&](const char16_t* prefix) {
        const QString start = QString::fromUtf16(prefix);
        for (const QString& text : w) {
            if (text.startsWith(start) && text.size() > start.size()) return true;
        }
        return false;
    };
    EXPECT_TRUE(warnedWith(SettingsRestore::brokenSavedSet));
    EXPECT_TRUE(warnedWith(SettingsRestore::brokenSavedList));
    EXPECT_TRUE(warnedWith(SettingsRestore::brokenProfile));
    EXPECT_TRUE(warnedWith(SettingsRestore::brokenDefaults));
    EXPECT_TRUE(warnedWith(SettingsRestore::brokenWorkspace));
    // The ratings are read member by member: the one before the cut stays.
    EXPECT_EQ(state().favorites().ratingOverrides,
              (std::vector<std::pair<QString, int>>{{QStringLiteral("a"), 3}}));
    // Cut after its last whole member, the object lost nothing that is still there to read:
    // nothing is kept aside and nothing is told.
    EXPECT_TRUE(std::none_of(w.begin(), w.end(), [](const QString& text) {
        return text.contains(QStringLiteral("曲目评分"));
    })) << w.join(u'\n').toStdString();
}

TEST_F(SettingsRestoreTest, SixDamagedSetsReadAsOneLineThatCountsThem) {
    markAll();
    const QString goodSet = jsonText(set_builder::SavedTradSet("b", TradSet()).toJson());
    // Each repeated piece ends in a comma and the good set closes the array, so the text as a
    // whole stays valid JSON. The damage is in the six records, not in the array.
    put(keys::savedSets, "[" + QString(R"({"set":{}},)").repeated(6) + goodSet + "]");
    restore();

    EXPECT_EQ(state().collections().savedSets.size(), 1u);
    QStringList skipped;
    for (const QString& text : warnings()) {
        if (text.contains(u"损坏的组曲")) skipped.append(text);
    }
    // Six separate lines, or one line without the right number, would both fail: the skipped sets
    // are gathered first and told once.
    ASSERT_EQ(skipped.size(), 1) << skipped.join(u'\n').toStdString();
    EXPECT_TRUE(skipped.front().startsWith(u"跳过 6 条损坏的组曲:")) << skipped.front().toStdString();
}

TEST(SettingsRestoreDefaults, UnreadableDefaultsAreKeptBesideThePreferenceFileBeforeTheSafeOnes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reelvane_preferences.json"));
    {
        // This store lives in its own block, so it is gone before the harness opens the same file.
        // What the restore sees has therefore really passed through the disk.
        config::JsonPreferenceStore file(path);
        std::vector<config::PreferenceChange> changes{
            {keys::defaults, QStringLiteral("{\"lead\": 7,")}};
        for (const QString& marker : kMarkers) changes.emplace_back(marker, true);
        file.commit(changes);
    }
    StateHarness harness;
    harness.useStore(std::make_shared<config::JsonPreferenceStore>(path));
    // The capture has to exist before the restore runs, because the log line checked below is
    // written during that call.
    reelvane::testing::QtLogCapture log;
    harness.state->settingsRestore().restorePersistentState();

    // The end of the kept file's name is matched with a wildcard, since only the part up to
    // "corrupt-" is fixed. Exactly one such file is expected.
    const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("reelvane_preferences.json.settings.defaults.corrupt-*")});
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(dir.filePath(kept.front()));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    // The copy must hold the damaged text unchanged, because the preference itself is overwritten
    // with the safe defaults.
    EXPECT_EQ(keptFile.readAll(), "{\"lead\": 7,");
    EXPECT_TRUE(log.contains(QStringLiteral("ReelVane settings failed: unreadable settings.defaults")));
    const QStringList warnings = harness.state->health().warnings();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().startsWith(QString::fromUtf16(SettingsRestore::brokenDefaults)));
    // The warning ends with the full path of the copy, so the user can find it.
    EXPECT_TRUE(warnings.front().endsWith(dir.filePath(kept.front())));
    // The safe defaults are in use and stored.
    EXPECT_EQ(setText(harness.state->settings().defaults), setText(FactoryAccompaniment::defaultProfile()));
    // A new store reads the file again, which shows that the safe defaults reached the disk and
    // not only the memory of the first store.
    EXPECT_EQ(config::JsonPreferenceStore(path).getString(keys::defaults),
              setText(FactoryAccompaniment::defaultProfile()));
}

TEST(SettingsRestoreDefaults, UnreadableDefaultsThatCannotBeKeptStayInPlace) {
    // Stands for a store that cannot make a copy: keepAside answers nullopt, and the restore has
    // to take that as a reason not to overwrite the value.
    struct NoRoomBeside : RecordingPreferenceStore {
        std::optional<QString> keepAside(const QString&, const QString&) override { return std::nullopt; }
    };
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<NoRoomBeside>());
    store->set(keys::defaults, QStringLiteral("not json"));
    for (const QString& marker : kMarkers) store->set(marker, true);
    harness.state->settingsRestore().restorePersistentState();
    // The unreadable text is its own last copy here, so it stays in the store while the session
    // runs on the safe defaults. State and store differ on purpose after this restore.
    EXPECT_EQ(store->getString(keys::defaults), QStringLiteral("not json"));
    EXPECT_EQ(setText(harness.state->settings().defaults), setText(FactoryAccompaniment::defaultProfile()));
    EXPECT_FALSE(harness.state->health().warnings().isEmpty());
}

// Each key gets a value whose type does not fit it, such as a flag for the defaults or a real for
// the workspace. The restore must go through to its end instead of stopping at the first mismatch.
TEST_F(SettingsRestoreTest, ValuesOfAnotherKindNeverEndTheRestore) {
    put(keys::defaults, true);
    put(keys::ratingOverrides, std::int64_t{3});
    put(keys::practiceWorkspace, 1.5);
    put(keys::favorites, QString("v1"));
    put(keys::savedSets, QStringList{"x"});
    put(keys::toneBalance, false);
    restore();
    // Defaults and workspace are told as damaged; each value of another kind but the tone
    // balance (a setting, not a record) is kept aside and told: defaults, ratings, workspace,
    // favourites and sets.
    EXPECT_EQ(warnings().size(), 6) << warnings().join(u'\n').toStdString();
    // Six values of the wrong kind were stored and five are kept aside; the tone balance is the
    // one left out.
    EXPECT_EQ(store->keptAside().size(), 5);
    EXPECT_TRUE(state().favorites().favorites.empty());
    // Defaults of the wrong kind are stored defaults: the fresh-installation steps do not apply.
    EXPECT_TRUE(store->getBool(keys::defaultsEnsembleV2).value_or(false));
}

TEST_F(SettingsRestoreTest, AStoredWorkspaceWaitsAndAMissingOneKeepsTheHeldOne) {
    put(keys::practiceWorkspace, QString(R"({"kind":"set"})"));
    restore();
    ASSERT_TRUE(state().practice().pendingWorkspace);
    EXPECT_EQ(jsonText(*state().practice().pendingWorkspace), R"({"kind":"set"})");
    // Removing the key does not clear the workspace: with nothing stored, the restore leaves the
    // pending one from the first call untouched.
    store->remove(keys::practiceWorkspace);
    restore();
    EXPECT_TRUE(state().practice().pendingWorkspace);
}

TEST_F(SettingsRestoreTest, StoredDefaultsWithoutRichnessFollowTheHarmonyProfile) {
    markAll();
    Json stored = FactoryAccompaniment::defaultProfile().toJson();
    // The default profile carries the richness session, so after this removal a result of rich can
    // only have come from the stored harmony profile.
    stored.erase("accompaniment_richness");
    put(keys::defaults, jsonText(stored));
    put(keys::harmonyProfile, QString("rich"));
    restore();
    EXPECT_EQ(settings().defaults.accompanimentRichness(), set_builder::AccompanimentRichness::rich);
    EXPECT_EQ(settings().harmonyProfile, harmony::HarmonyProfile::rich);
    // The derived richness is also written back, so the next restore finds it in the stored
    // defaults and need not derive it again.
    const Json rewritten = json::parse(*store->getString(keys::defaults));
    EXPECT_EQ(rewritten.at("accompaniment_richness"), "rich");
}

// Richness and harmony profile are stored separately and may disagree. Legacy is kept as a choice
// of its own, while normal next to a rich profile gives way to the richness.
TEST_F(SettingsRestoreTest, AChosenLegacyHarmonyStaysWhileRichnessIsStored) {
    markAll();
    put(keys::defaults, setText(FactoryAccompaniment::richProfile()));
    put(keys::harmonyProfile, QString("legacy"));
    restore();
    EXPECT_EQ(settings().harmonyProfile, harmony::HarmonyProfile::legacy);
    EXPECT_EQ(harness.scoreAssets->harmonyProfiles.back(), harmony::HarmonyProfile::legacy);
    EXPECT_EQ(store->commits, 0) << "nothing to migrate, nothing written";

    put(keys::harmonyProfile, QString("normal"));
    restore();
    EXPECT_EQ(settings().harmonyProfile, harmony::HarmonyProfile::rich)
        << "otherwise the profile follows the stored richness";
    EXPECT_TRUE(settings().usesFactoryRichAccompaniment());
}

// All markers are set, yet the older factory profiles are still replaced, so this step does not
// depend on the markers. The rich variant has to become the current rich profile and not the plain
// default, or the user's choice of richness would be lost.
TEST_F(SettingsRestoreTest, MigrationsOverStoredDefaultsRewriteThemOnce) {
    markAll();
    put(keys::defaults, setText(FactoryAccompaniment::build202Default()));
    restore();
    EXPECT_EQ(setText(settings().defaults), setText(FactoryAccompaniment::defaultProfile()));
    EXPECT_EQ(store->getString(keys::defaults), setText(FactoryAccompaniment::defaultProfile()));

    put(keys::defaults, setText(FactoryAccompaniment::build201Rich()));
    restore();
    EXPECT_EQ(setText(settings().defaults), setText(FactoryAccompaniment::richProfile()));
    // Comparing with richProfile() alone would not notice a change inside that profile, so its
    // program list is pinned here as plain numbers.
    EXPECT_EQ(settings().defaults.accompanimentPrograms(), (std::vector<int>{24, 110, 21, -1}));
}

struct OnboardingCase {
    const char* name;
    std::vector<std::pair<const char*, PreferenceValue>> stored;
    // The three flags are, in order: tutorial completed, tutorial pending, practice introduction
    // seen. Completed and pending can both be true, when the tutorial was finished in an older
    // revision.
    OnboardingState expected;
};

class Onboarding : public ::testing::TestWithParam<OnboardingCase> {};

// Calls restoreOnboardingState directly on a plain in-memory store; no harness or full restore is
// needed, as the result depends on the store alone.
TEST_P(Onboarding, FollowsTheFlagsAndTheirRevisions) {
    config::InMemoryPreferenceStore store;
    for (const auto& [key, value] : GetParam().stored) store.set(key, value);
    EXPECT_EQ(restoreOnboardingState(store), GetParam().expected);
}

// A flag counts only together with its revision. A completed tutorial is pending again with
// revision 4 and settled with 5, and a real 5.0 is treated like the older one. The introduction
// counts as seen with revision 1, but not when the revision is missing.
INSTANTIATE_TEST_SUITE_P(
    SettingsRestore, Onboarding,
    ::testing::Values(
        OnboardingCase{"Nothing", {}, {false, true, false}},
        OnboardingCase{"TutorialOfAnOlderRevision",
                       {{keys::firstRunTutorialCompleted, true},
                        {keys::firstRunTutorialRevision, std::int64_t{4}}},
                       {true, true, false}},
        OnboardingCase{"TutorialOfTheCurrentRevision",
                       {{keys::firstRunTutorialCompleted, true},
                        {keys::firstRunTutorialRevision, std::int64_t{5}}},
                       {true, false, false}},
        OnboardingCase{"RevisionAsAReal",
                       {{keys::firstRunTutorialCompleted, true},
                        {keys::firstRunTutorialRevision, 5.0}},
                       {true, true, false}},
        OnboardingCase{"IntroductionSeen",
                       {{keys::practiceIntroductionSeen, true},
                        {keys::practiceIntroductionRevision, std::int64_t{1}}},
                       {false, true, true}},
        OnboardingCase{"IntroductionSeenWithoutRevision",
                       {{keys::practiceIntroductionSeen, true}},
                       {false, true, false}}),
    [](const ::testing::TestParamInfo<OnboardingCase>& info) { return std::string(info.param.name); });

// Stores something of many kinds, including values that the first restore has to convert, so that
// a step which does not settle after one run shows up in the second.
TEST_F(SettingsRestoreTest, ASecondRestoreGivesTheSameStateAndWritesNothing) {
    library::Tune::Fields tune;
    tune.assetPath = "library-db/1/2.abc";
    tune.title = "Reel";
    tune.referenceNumber = "1";
    // The tune is put into the library before the restore, as the stored set and one of the
    // favourites refer to it.
    state().library().setTunes({library::Tune(tune)});
    state().library().invalidateTuneCatalogCaches();
    TradSet::Fields set;
    set.storedName = "Friday";
    set.entries = {set_builder::SetEntry(library::Tune(tune))};
    put(keys::savedSets,
        "[" + jsonText(set_builder::SavedTradSet("s1", TradSet(set)).toJson()) + "]");
    put(keys::profiles,
        "[" + jsonText(set_builder::AccompanimentProfile("p1", "Mine", "reel", TradSet()).toJson()) +
            "]");
    // The second id matches no tune in the library. The snapshot lists the favourites as they are,
    // so both restores have to treat such an id alike.
    put(keys::favorites, QStringList{"library-db/1/2.abc::x=1", "gone"});
    put(keys::ratingOverrides, QString(R"({"t":4})"));
    // With no bar count stored, the beats make the first restore write one, and the older factory
    // defaults below are replaced too. Both must be finished by the second run.
    put(keys::countInBeats, std::int64_t{3});
    put(keys::defaults, setText(FactoryAccompaniment::build201Default()));
    put(keys::practiceWorkspace, QString(R"({"kind":"list"})"));
    put(keys::hornpipeSwing, QString("straight"));
    put(keys::memberImportedSets, QString(R"({"9":"s1"})"));

    restore();
    const QString first = snapshot(state());
    // Taken after the first restore, so the count already includes the conversions and migrations.
    // The second restore may add nothing to it.
    const int writes = store->writeCount();
    ASSERT_GT(writes, 0);
    restore();
    EXPECT_EQ(snapshot(state()), first);
    EXPECT_EQ(store->writeCount(), writes);
    EXPECT_EQ(state().collections().savedSets.at(0).set().entries().at(0).tune().title(), "Reel");
}

/// Restores with the preference file on disk; the file writer fails from its `failFrom`-th
/// write on (never with 0). Answers the defaults and markers read back by a fresh store.
struct DiskRestore {
    // Empty when the file holds no defaults, which differs from the JSON text of any set.
    QString defaults;
    QStringList markers;
    int writes = 0;
};

DiskRestore restoreOnDisk(const QString& path, int failFrom) {
    int writes = 0;
    // Counts each attempt, including those that fail. With failFrom 2, the first write reaches the
    // disk and the second and all later ones fail, so the file stays as the first write left it.
    const auto writer = [&writes, failFrom](const QString& file, const QByteArray& bytes,
                                            QString& error) {
        ++writes;
        if (failFrom > 0 && writes >= failFrom) {
            error = "disk full";
            return false;
        }
        return config::JsonPreferenceStore::atomicFileWriter()(file, bytes, error);
    };
    {
        // The block ends the first harness and its store before the file is read again, so the
        // answer comes from the disk and not from values still held in memory.
        StateHarness harness;
        harness.useStore(std::make_shared<config::JsonPreferenceStore>(path, writer));
        harness.state->settingsRestore().restorePersistentState();
    }
    StateHarness reader;
    auto store = reader.useStore(std::make_shared<config::JsonPreferenceStore>(path));
    DiskRestore out{.defaults = store->getString(keys::defaults).value_or(QString()),
                    .markers = {},
                    .writes = writes};
    // Markers are collected in the order of kMarkers, so two results can be compared as lists.
    for (const QString& marker : kMarkers) {
        if (store->getBool(marker).value_or(false)) out.markers.append(marker);
    }
    return out;
}

TEST(SettingsRestoreOnDisk, AStartEndedAtAnyWriteLeavesMarkersAndDefaultsToTheNextStart) {
    // These defaults are stored without any marker, so the restore has migrations to run on them.
    // The later check that the undisturbed result differs from this text makes sure that they
    // really changed something.
    const QString reference = setText(FactoryAccompaniment::ensembleV2Reference());
    const auto fresh = [&](QTemporaryDir& dir) {
        const QString path = dir.filePath("prefs.json");
        config::JsonPreferenceStore(path).set(keys::defaults, reference);
        return path;
    };
    QTemporaryDir undisturbedDir;
    const QString undisturbedPath = fresh(undisturbedDir);
    const DiskRestore undisturbed = restoreOnDisk(undisturbedPath, 0);
    ASSERT_EQ(undisturbed.markers.size(), 14);
    ASSERT_NE(undisturbed.defaults, reference);

    // The undisturbed run gives the number of writes, and each of them becomes the point of
    // failure once, on a new directory with the same starting file.
    for (int k = 1; k <= undisturbed.writes; ++k) {
        QTemporaryDir dir;
        const QString path = fresh(dir);
        const DiskRestore killed = restoreOnDisk(path, k);
        // Either all markers are on disk or none. A partial set would make the next start skip
        // some migrations and run others on defaults that do not match them.
        EXPECT_TRUE(killed.markers.isEmpty() || killed.markers.size() == 14) << "k = " << k;
        // The second start writes without failures and has to end where the undisturbed one did,
        // whichever write was the first to fail.
        const DiskRestore next = restoreOnDisk(path, 0);
        EXPECT_EQ(next.defaults, undisturbed.defaults) << "k = " << k;
        EXPECT_EQ(next.markers, undisturbed.markers) << "k = " << k;
    }
}

TEST(SettingsRestoreLoad, TheLibraryLoadRestoresTheSettingsAndTheStartupReadsOnboarding) {
    StateHarness harness;
    auto store = std::make_shared<RecordingPreferenceStore>();
    store->set(keys::firstRunTutorialCompleted, true);
    store->set(keys::firstRunTutorialRevision, std::int64_t{5});
    store->set(keys::lowCutHz, std::int64_t{200});
    // The opener has to hold the filled store before the startup preferences are loaded, as both
    // loads below take their values from it.
    harness.storeOpener->store = store;
    ASSERT_TRUE(waitFor(harness.state->loadStartupPreferences()));
    EXPECT_FALSE(harness.state->settings().onboarding.firstRunTutorialPending);
    // The startup step reads the onboarding flags only, so the cutoff still has its default of 100
    // although 200 is stored. The library load then runs the full restore.
    EXPECT_EQ(harness.state->settings().lowCutHz, 100) << "not read before the load";
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    EXPECT_EQ(harness.state->settings().lowCutHz, 200);
    // The marker shows that the library load ran the migrations as well, not just the reading of
    // the settings.
    EXPECT_EQ(store->getBool(keys::defaultsPiano80Guitar95V1), true);
}

}  // namespace
}  // namespace reelvane::state::settings_restore_tests
