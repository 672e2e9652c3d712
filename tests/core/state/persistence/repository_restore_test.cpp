/*
 * Runs the start-up restore, from a whole loadLibrary() down to single repair steps. The tests
 * seed a preference store, a repository and a catalogue, let the restore run, and then compare the
 * collections in memory, the stored data and the health report. Markers in the preference store
 * decide which one-time steps still run, so a test sets the markers of steps it wants out of the
 * way. The worker tests at the end use a slow repository, a file-backed store and a large SQLite
 * file to check which thread does the work and how long the UI thread is held.
 */
#include "core/state/persistence/repository_restore.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

#include "core/concurrency/background.h"
#include "core/config/json_preference_store.h"
#include "core/config/preference_keys.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/foundation/json.h"
#include "core/state/persistence/managed_order.h"
#include "features/set_builder/domain/demo_sets.h"
#include "support/slow_inputs.h"
#include "support/state/library_tunes.h"
#include "support/state/slow_repository.h"
#include "support/state/state_fakes.h"
#include "support/wait_scale.h"

namespace reelvane::state::repository_restore_tests {

namespace keys = config::keys;
namespace {

using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::SetEntry;
using set_builder::TradSet;
using testing::catalogueVersion;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

/// The twelve catalogue versions the starter sets are made of.
std::vector<library::Tune> starterTunes() {
    std::vector<library::Tune> tunes;
    for (const char* version :
         {"11467/26996", "16347/38832", "4310/10156", "14750/35046", "12153/28766", "4015/9316",
          "4369/10373", "4298/10099", "13695/32505", "5871/13857", "20674/49106", "22959/54218"}) {
        // The text splits at the slash: "11467/26996" gives a tune titled "Demo 11467" with the
        // identifiers 11467 and 26996.
        const QStringList ids = QString::fromLatin1(version).split('/');
        tunes.push_back(catalogueVersion(QStringLiteral("Demo %1").arg(ids[0]), ids[0], ids[1]));
    }
    return tunes;
}

// The tunes arrive by value and are moved into the entries, so a caller's own tune objects stay
// usable. Apart from name and entries, the set keeps what a default TradSet holds.
SavedTradSet savedSet(const QString& id, const QString& name, std::vector<library::Tune> tunes) {
    std::vector<SetEntry> entries;
    for (library::Tune& tune : tunes) entries.emplace_back(std::move(tune));
    return SavedTradSet(id, TradSet().copyWith({.name = name, .entries = std::move(entries)}));
}

QStringList idsOf(const std::vector<SavedTradSet>& sets) {
    QStringList ids;
    for (const SavedTradSet& set : sets) ids.append(set.id());
    return ids;
}

// Presence is enough here, whatever the value; use storedTrue() for a marker that has to be set.
bool stored(const config::PreferenceStore& store, const char* key) {
    return store.contains(QString::fromLatin1(key));
}

bool storedTrue(const config::PreferenceStore& store, const char* key) {
    const auto value = store.get(QString::fromLatin1(key));
    // The type is checked before the value is read, since std::get throws on a variant that holds
    // something else. A marker stored as text or as a number counts as not set.
    return value && std::holds_alternative<bool>(*value) && std::get<bool>(*value);
}

class RepositoryRestoreTest : public ::testing::Test {
protected:
    StateHarness harness;
    std::shared_ptr<RecordingPreferenceStore> store = std::make_shared<RecordingPreferenceStore>();
    const library::Tune mine = catalogueVersion("Mine", "900", "901");

    void SetUp() override {
        // The store goes into the opener rather than straight into the state, so loadLibrary()
        // gets it on the same path as in a normal start.
        harness.storeOpener->store = store;
        std::vector<library::Tune> tunes = starterTunes();
        tunes.push_back(mine);
        harness.catalogue->tunes = std::move(tunes);
    }

    AppState& state() { return *harness.state; }
    RepositoryRestore& restore() { return state().repositoryRestore(); }
    const QStringList& warnings() { return state().health().warnings(); }
};

// The install only adds: a favourite whose tune is not loaded, the practice workspace and the
// editors' drafts stay.
TEST_F(RepositoryRestoreTest, FirstStartInstallsTheStarterSetsOnceAndDropsEarlierOnes) {
    // The database starts with two older starter sets, one with a prefixed identifier and one with
    // a bare hexadecimal one, next to the user's own "u1". The favourite "gone_1" names a tune
    // that the catalogue does not have.
    harness.repository->setStored(data::RepositorySnapshot(
        {mine.id(), "gone_1"},
        {savedSet("demo-db-v2-jig", "Old demo", {mine}),
         savedSet("7dd39abfcf6a42a29cd8fc535f4e5f7a", "Older demo", {mine}),
         savedSet("u1", "Mine", {mine})},
        {SavedTradList("l1", "Both", {"demo-db-v2-jig", "u1"}),
         SavedTradList("l2", "Demo only", {"demo-db-v2-jig"})},
        {}));
    store->set(keys::sqliteMigrated, true);
    for (const char* key : {keys::practiceWorkspace, keys::activeSetEditing, keys::setDraft,
                            keys::listDraft}) {
        store->set(key, QStringLiteral("{}"));
    }
    ASSERT_TRUE(waitFor(state().loadLibrary()));
    // The markers are read back from the store below, so the queued writes have to be finished
    // first.
    ASSERT_TRUE(waitFor(state().flushPersistence()));

    EXPECT_FALSE(state().health().loadError.has_value());
    EXPECT_TRUE(state().context().databaseAvailable());
    const data::RepositorySnapshot& written = harness.repository->stored();
    QStringList writtenIds = idsOf(written.savedSets());
    // Sorting by identifier leaves only the question of which sets were written; their order in
    // the database does not matter here.
    writtenIds.sort();
    EXPECT_EQ(writtenIds, (QStringList{"demo-db-v3-jig-1", "demo-db-v3-jig-2",
                                       "demo-db-v3-reel-1", "demo-db-v3-reel-2", "u1"}));
    EXPECT_EQ(written.favorites(), (std::vector<QString>{mine.id(), "gone_1"}));
    // "l1" loses the dropped starter set and keeps "u1". "l2" held nothing but that set, so the
    // whole list goes.
    ASSERT_EQ(written.savedLists().size(), 1u);
    EXPECT_EQ(written.savedLists()[0].setIds(), QStringList{"u1"});
    for (const char* marker : {keys::databaseDemoSetsInstalled, keys::databaseDemoSetsJigBpm150,
                               keys::sqliteMigrated}) {
        EXPECT_TRUE(storedTrue(*store, marker)) << marker;
    }
    // ("{}" is no workspace nor open editor: their own readers drop those two.)
    for (const char* key : {keys::setDraft, keys::listDraft}) {
        EXPECT_TRUE(stored(*store, key)) << key;
    }
    // In memory in the database's name order.
    EXPECT_EQ(idsOf(state().collections().savedSets).front(), "demo-db-v3-jig-1");

    // A second start leaves the starter sets alone.
    harness.repository->setStored(data::RepositorySnapshot({}, {savedSet("u1", "Mine", {mine})},
                                                           {}, {}));
    // The database no longer holds any starter set, but the installed marker is still in the
    // store. If the restore looked at the database instead of the marker, it would install them
    // again here.
    ASSERT_TRUE(waitFor(state().loadLibrary()));
    EXPECT_EQ(idsOf(state().collections().savedSets), QStringList{"u1"});
}

TEST_F(RepositoryRestoreTest, MissingStarterTuneWarnsAndLeavesTheInstalledMarkerUnset) {
    // With only "Mine" in the catalogue the very first starter version, 11467/26996, cannot be
    // found, and that is the one the warning names.
    harness.catalogue->tunes = {mine};
    ASSERT_TRUE(waitFor(state().loadLibrary()));
    ASSERT_TRUE(waitFor(state().flushPersistence()));
    EXPECT_TRUE(warnings().contains(
        QStringLiteral("示范组曲未安装:Missing demo database version: 11467/26996")));
    // Without the marker a later start can try the installation again. The migration marker does
    // not depend on it and is set all the same.
    EXPECT_FALSE(stored(*store, keys::databaseDemoSetsInstalled));
    EXPECT_TRUE(storedTrue(*store, keys::sqliteMigrated));
    EXPECT_TRUE(state().collections().savedSets.empty());
    EXPECT_FALSE(state().health().saveError.has_value());
}

TEST_F(RepositoryRestoreTest, StoreCollectionsMoveIntoTheDatabaseOnlyBeforeTheMarker) {
    const SavedTradSet set = savedSet("u1", "Mine", {mine});
    store->set(keys::favorites, QStringList{mine.id()});
    // The store keeps its sets as the text of a JSON array, while the favourites are a plain
    // string list.
    store->set(keys::savedSets, QString::fromStdString(json::dumpCompact(
                                    nlohmann::ordered_json::array({set.toJson()}))));
    // This keeps the starter sets out, so that "u1" is the only set that can end up in the
    // database.
    store->set(keys::databaseDemoSetsInstalled, true);
    ASSERT_TRUE(waitFor(state().loadLibrary()));
    // The move merges into what the database holds, so it reads that first.
    EXPECT_EQ(harness.repository->operations().mid(0, 4),
              (QStringList{"open", "load", "replaceAll", "load"}));
    EXPECT_EQ(idsOf(harness.repository->stored().savedSets()), QStringList{"u1"});
    EXPECT_EQ(state().favorites().favorites, std::vector<QString>{mine.id()});

    // Once migrated, the database alone holds the collections.
    harness.repository->setStored(data::RepositorySnapshot());
    // The operations of the first start are still in the record, so the comparison begins after
    // them.
    const qsizetype before = harness.repository->operations().size();
    ASSERT_TRUE(waitFor(state().loadLibrary()));
    EXPECT_EQ(harness.repository->operations().mid(before, 2), (QStringList{"open", "load"}));
    EXPECT_TRUE(state().collections().savedSets.empty());
}

TEST_F(RepositoryRestoreTest, FailedOpenKeepsTheStoreCollectionsAndLaterWritesGoThere) {
    const SavedTradSet set = savedSet("u1", "Mine", {mine});
    store->set(keys::savedSets, QString::fromStdString(json::dumpCompact(
                                    nlohmann::ordered_json::array({set.toJson()}))));
    // The text given here is the one that has to reappear as the save error.
    harness.repository->setFailure(QString("disk I/O error"));
    ASSERT_TRUE(waitFor(state().loadLibrary()));

    EXPECT_FALSE(state().context().databaseAvailable());
    EXPECT_EQ(state().health().saveError, QString("disk I/O error"));
    EXPECT_TRUE(warnings().contains(QStringLiteral("SQLite 数据库暂不可用，已保留可读取的旧数据。")));
    EXPECT_EQ(idsOf(state().collections().savedSets), QStringList{"u1"});
    // As long as this marker is missing, a later start with a working database can still move the
    // collections over.
    EXPECT_FALSE(stored(*store, keys::sqliteMigrated));
    // With a failed write no repair runs.
    EXPECT_FALSE(stored(*store, keys::primaryPulseCompleted));

    // Clearing the record means that the keys found below come from persist() and not from the
    // restore.
    store->writes.clear();
    ASSERT_TRUE(waitFor(state().persist()));
    // With the database unavailable, persist() puts the sets into the preference store. That write
    // succeeds, so it also clears the error left by the failed open.
    EXPECT_TRUE(store->writtenKeys().contains(keys::savedSets));
    EXPECT_FALSE(state().health().saveError.has_value());
}

TEST(RepositoryRestoreEngine, AnEngineNeverSetUpIsSilent) {
    StateHarness harness(nullptr, std::make_unique<data::SqliteReelVaneRepository>(QString()));
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    // The database is just as unavailable as after a failed open, but neither a save error nor the
    // warning about it may appear.
    EXPECT_FALSE(harness.state->context().databaseAvailable());
    EXPECT_FALSE(harness.state->health().saveError.has_value());
    EXPECT_FALSE(harness.state->health().warnings().contains(
        QStringLiteral("SQLite 数据库暂不可用，已保留可读取的旧数据。")));
    EXPECT_FALSE(harness.state->health().loadError.has_value());
}

TEST(RepositoryRestoreEngine, ADamagedFileIsReplacedAndItsWarningReachesTheState) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("reelvane.sqlite3"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A SQLite database begins with a fixed header text, so 4096 equal bytes cannot pass for one.
    file.write(QByteArray(4096, '\x5a'));
    file.close();
    StateHarness harness(nullptr, std::make_unique<data::SqliteReelVaneRepository>(dir.path()));
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    // The damaged file is kept beside the new one under a name whose ending varies, hence the
    // wildcard. The name found here is then used to build the exact warning text.
    const QStringList aside =
        QDir(dir.path()).entryList({"reelvane.sqlite3.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(harness.state->context().databaseAvailable());
    EXPECT_TRUE(harness.state->health().warnings().contains(
        data::SqliteReelVaneRepository::damagedFileWarning.toString().arg(dir.filePath(aside[0]))));
    EXPECT_FALSE(harness.state->health().saveError.has_value());
}

TEST_F(RepositoryRestoreTest, EntriesOfMissingTunesAreWarnedAboutOnce) {
    const library::Tune gone = library::Tune::missingVersionId("77_88");
    // The missing version sits in both sets, so a warning for each entry would give two where one
    // is expected.
    harness.repository->setStored(data::RepositorySnapshot(
        {}, {savedSet("u1", "A", {gone, mine}), savedSet("u2", "B", {gone})}, {}, {}));
    store->set(keys::databaseDemoSetsInstalled, true);
    ASSERT_TRUE(waitFor(state().loadLibrary()));
    const QString text = QStringLiteral("找不到曲谱:") + gone.assetPath() + QStringLiteral("；引用已保留。");
    EXPECT_EQ(warnings().count(text), 1);
}

TEST_F(RepositoryRestoreTest, EmptySetsGoAndListsKeepWhatRemains) {
    SavedCollections& c = state().collections();
    c.savedSets = {savedSet("a", "A", {mine}), savedSet("b", "B", {mine}),
                   savedSet("e1", "Empty 1", {}), savedSet("e2", "Empty 2", {})};
    c.savedLists = {SavedTradList("l1", "Three", {"a", "e1", "b"}),
                    SavedTradList("l2", "All gone", {"e1", "e2"}),
                    SavedTradList("l3", "Whole", {"b"})};
    // The result says whether anything was removed. "l1" loses "e1" and keeps its order, "l2" held
    // only empty sets and disappears, and "l3" stays whole. The second call below finds nothing
    // left to do and returns false.
    EXPECT_TRUE(restore().removeEmptySavedCollections());
    EXPECT_EQ(idsOf(c.savedSets), (QStringList{"a", "b"}));
    ASSERT_EQ(c.savedLists.size(), 2u);
    EXPECT_EQ(c.savedLists[0].id(), "l1");
    EXPECT_EQ(c.savedLists[0].setIds(), (QStringList{"a", "b"}));
    EXPECT_EQ(c.savedLists[1].id(), "l3");
    EXPECT_FALSE(restore().removeEmptySavedCollections());
}

// A row gives the soundfonts the library offers and the default expected after the repair, which
// starts from "other.sf2" each time.
struct SoundfontCase {
    const char* name;
    QStringList listed;
    QString chosen;
};

class SoundfontRepair : public ::testing::TestWithParam<SoundfontCase> {};

TEST_P(SoundfontRepair, TheDefaultNamesAListedSoundfont) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
    AppState& state = *harness.state;
    state.settings().defaults = state.settings().defaults.copyWith({.soundfontName = "other.sf2"});
    state.library().soundfonts = GetParam().listed;
    state.repositoryRestore().repairUnavailableSoundfonts();
    ASSERT_TRUE(waitFor(state.flushPersistence()));
    EXPECT_EQ(state.settings().defaults.soundfontName(), GetParam().chosen);
    // The repaired defaults alone, in one commit: nothing else waits on a later write.
    const bool repaired = GetParam().chosen != "other.sf2";
    // A row that expects "other.sf2" expects no write at all. The exact list of keys also fails if
    // the repair writes other settings along with the defaults.
    EXPECT_EQ(store->writtenKeys(),
              repaired ? QStringList{QString::fromLatin1(keys::defaults)} : QStringList{});
}

// The built-in name matches in any case, so "REELVANE.SF2" is preferred to the earlier "A.sf2",
// and of two spellings the later one is taken. Without a built-in entry the first one listed is
// used, and an empty list leaves the default alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, SoundfontRepair,
    ::testing::Values(
        SoundfontCase{"BuiltInInAnyCase", {"A.sf2", "REELVANE.SF2"}, "REELVANE.SF2"},
        SoundfontCase{"LastBuiltInWins", {"reelvane.sf2", "A.sf2", "ReelVane.sf2"}, "ReelVane.sf2"},
        SoundfontCase{"FirstWithoutBuiltIn", {"A.sf2", "B.sf2"}, "A.sf2"},
        SoundfontCase{"AlreadyListed", {"A.sf2", "other.sf2"}, "A.sf2"},
        SoundfontCase{"NoneListed", {}, "other.sf2"}),
    [](const ::testing::TestParamInfo<SoundfontCase>& info) { return std::string(info.param.name); });

// These tests call the repair directly and never load the library, so nothing would open the store
// for them. It is therefore put into the state with useStore().
class TempoRepair : public RepositoryRestoreTest {
protected:
    void SetUp() override {
        RepositoryRestoreTest::SetUp();
        harness.useStore(store);
    }
};

TEST_F(TempoRepair, WithoutOlderDataOnlyTheMarkerIsWritten) {
    // The argument tells the repair whether there is older data to convert. With false it has
    // nothing to copy or rewrite, but it still sets the marker.
    ASSERT_TRUE(waitFor(restore().repairLegacySetTemposOnce(false)));
    ASSERT_TRUE(waitFor(state().flushPersistence()));
    EXPECT_EQ(store->writtenKeys(), QStringList{keys::primaryPulseCompleted});
    EXPECT_TRUE(storedTrue(*store, keys::primaryPulseCompleted));

    store->writes.clear();
    // Now the argument is true, yet the marker written above ends the repair before it touches the
    // store.
    ASSERT_TRUE(waitFor(restore().repairLegacySetTemposOnce(true)));
    ASSERT_TRUE(waitFor(state().flushPersistence()));
    EXPECT_TRUE(store->writes.empty());
}

TEST_F(TempoRepair, ARefusedMarkerFailsTheTaskAndLeavesItForTheNextStart) {
    store->refusedKeys = {keys::primaryPulseCompleted};
    // The wait passes even though the marker is refused: the failure is reported through the
    // health report and not through the returned future.
    ASSERT_TRUE(waitFor(restore().repairLegacySetTemposOnce(false)));
    ASSERT_TRUE(waitFor(state().flushPersistence()));
    EXPECT_EQ(state().health().saveError, QString("Could not mark Set tempo upgrade boundary."));
    EXPECT_FALSE(stored(*store, keys::primaryPulseCompleted));
}

TEST_F(TempoRepair, OlderDataIsCopiedDraftsRewrittenAndBrokenDraftsLeftAlone) {
    state().collections().savedSets = {savedSet("u1", "Mine", {mine})};
    const TradSet current = state().collections().savedSets[0].set();
    nlohmann::ordered_json draft = current.toJson();
    // The draft gets a tempo that its set does not have and loses its master pulse, so an
    // untouched draft cannot pass the comparison at the end.
    draft["bpm"] = 999;
    draft.erase("master_pulse_bpm");
    // The set lies one level down, under "draft", and the "note" beside it shows whether the
    // rewrite keeps members it does not deal with.
    const nlohmann::ordered_json outer{{"draft", draft}, {"note", "kept"}};
    store->set(keys::setDraft, QString::fromStdString(json::dumpCompact(outer)));
    // This text cannot be parsed. The repair must leave it as it stands and still go on to finish
    // the other steps.
    store->set(keys::activeSetEditing, QStringLiteral("not json {"));
    store->set(keys::playerQueue, QStringLiteral("[]"));
    int playerWrites = 0;
    // The counting function takes the place of the real player writer and reports success at once,
    // so the test can tell that the repair asked for that write exactly once.
    restore().writePlayerState = [&] {
        ++playerWrites;
        return QtFuture::makeReadyFuture();
    };

    ASSERT_TRUE(waitFor(restore().repairLegacySetTemposOnce(true)));
    EXPECT_FALSE(state().health().saveError.has_value());
    EXPECT_TRUE(storedTrue(*store, keys::primaryPulseCompleted));
    EXPECT_EQ(playerWrites, 1);
    EXPECT_EQ(store->getString(keys::activeSetEditing), "not json {");

    // The copy preserves the older values as they were stored. The player queue is therefore the
    // text "[]" and not an array, the broken editor text is carried over unchanged, and the
    // workspace, which was never stored, becomes null.
    const nlohmann::ordered_json copy =
        json::parse(store->getString(keys::tempoBeforePrimaryPulse).value());
    EXPECT_EQ(copy["through_build"], 63);
    EXPECT_EQ(copy["sets"].size(), 1u);
    EXPECT_EQ(copy["player_queue"], "[]");
    EXPECT_TRUE(copy["workspace"].is_null());
    EXPECT_EQ(copy["active_set_editor"], "not json {");

    const nlohmann::ordered_json rewritten = json::parse(store->getString(keys::setDraft).value());
    EXPECT_EQ(rewritten["note"], "kept");
    const nlohmann::ordered_json expected = current.toJson();
    for (const char* member : {"bpm", "master_pulse_bpm", "base_quarter_bpm"}) {
        // value() with a null fallback treats a member that is absent on both sides as equal. The
        // [] operator must not be used for that on a const JSON object, because it requires the
        // key to exist.
        EXPECT_EQ(rewritten["draft"].value(member, nlohmann::ordered_json()),
                  expected.value(member, nlohmann::ordered_json()))
            << member;
    }
}

TEST_F(TempoRepair, ARefusedDraftWriteFailsTheRepairBeforeItsMarker) {
    state().collections().savedSets = {savedSet("u1", "Mine", {mine})};
    // Here the set lies under "base" instead of "draft". The repair handles that member too, which
    // is what leads to the write that the store refuses.
    const nlohmann::ordered_json outer{{"base", state().collections().savedSets[0].set().toJson()}};
    store->set(keys::setDraft, QString::fromStdString(json::dumpCompact(outer)));
    store->refusedKeys = {keys::setDraft};
    ASSERT_TRUE(waitFor(restore().repairLegacySetTemposOnce(true)));
    EXPECT_EQ(state().health().saveError, QString("Could not persist repaired Set draft."));
    // The marker comes after the drafts, so a refused draft leaves it unset and the repair is due
    // again at the next start.
    EXPECT_FALSE(stored(*store, keys::primaryPulseCompleted));
}

// The restore reads and writes the database on the write thread: while every database call
// takes 300 ms the window keeps turning, the collections come back whole, and a write asked for
// while the restore runs lands after it has read (it would otherwise replace the stored sets
// with the empty ones in memory).
TEST(RepositoryRestoreWorker, ASlowDatabaseLeavesTheWindowTurningAndAWriteMeanwhileLandsAfter) {
    auto slow = std::make_unique<testing::SlowRepository>(300);
    // The reference is taken before the pointer moves into the harness, which owns the repository
    // from then on. It stays valid as long as the harness lives.
    testing::SlowRepository& database = *slow;
    StateHarness harness(nullptr, std::move(slow));
    auto store = std::make_shared<RecordingPreferenceStore>();
    harness.storeOpener->store = store;
    std::vector<library::Tune> tunes = starterTunes();
    const library::Tune mine = catalogueVersion("Mine", "900", "901");
    tunes.push_back(mine);
    harness.catalogue->tunes = tunes;
    std::vector<SavedTradSet> sets;
    std::vector<SavedTradList> lists;
    for (int i = 0; i < 400; ++i) {
        // Padding to three digits makes the text order match the number order, from "u000" to
        // "u399".
        sets.push_back(savedSet(QStringLiteral("u%1").arg(i, 3, 10, QChar('0')),
                                QStringLiteral("Set %1").arg(i, 3, 10, QChar('0')), {mine, mine}));
    }
    for (int i = 0; i < 20; ++i) {
        lists.emplace_back(QStringLiteral("l%1").arg(i, 2, 10, QChar('0')),
                           QStringLiteral("List %1").arg(i, 2, 10, QChar('0')),
                           QStringList{QStringLiteral("u%1").arg(i, 3, 10, QChar('0'))});
    }
    database.setStored(data::RepositorySnapshot({mine.id()}, sets, lists, {}));
    // The two markers rule out the move from the store and the starter sets, so the restore only
    // opens and loads, and the number of sets must stay at 400.
    store->set(keys::sqliteMigrated, true);
    store->set(keys::databaseDemoSetsInstalled, true);

    AppState& state = *harness.state;
    const QFuture<void> loaded = state.loadLibrary();
    QElapsedTimer deadline;
    deadline.start();
    // The loop turns until the restore has begun its first database call, so that the persist()
    // below falls into the middle of it. The limit of ten seconds keeps a restore that never
    // starts from hanging the test.
    while (database.started == 0 && deadline.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_GT(database.started, 0);
    const QFuture<void> written = state.persist();
    const qint64 longest = reelvane::testing::longestTurnUntil(
        [&] { return loaded.isFinished() && written.isFinished(); }, 20000);
    ASSERT_TRUE(loaded.isFinished() && written.isFinished());

    // Unscaled, the limit of 250 ms is shorter than the 300 ms of one database call, so a single
    // call made or awaited on the UI thread is enough to exceed it.
    EXPECT_LT(longest, reelvane::testing::scaledWait(250))
        << "the UI thread waited for the database";
    // This check does not depend on timing: it fails if even one database call ran on the thread
    // of the test.
    EXPECT_FALSE(database.anyOn(QThread::currentThread()));
    EXPECT_FALSE(state.health().loadError.has_value());
    EXPECT_FALSE(state.health().saveError.has_value());
    EXPECT_TRUE(state.context().databaseAvailable());
    EXPECT_EQ(state.collections().savedSets.size(), 400u);
    EXPECT_EQ(state.collections().savedLists.size(), 20u);
    EXPECT_EQ(state.favorites().favorites, std::vector<QString>{mine.id()});
    EXPECT_EQ(database.operations().mid(0, 2), (QStringList{"open", "load"}));
    EXPECT_EQ(database.stored().savedSets().size(), 400u) << "the write came after the read";
    EXPECT_EQ(database.stored().savedLists().size(), 20u);
}


// A database given up at start: the store's copies of the collections and their baseline are
// written together, by the write thread, and the file holds them.
TEST(RepositoryRestoreWorker, AGivenUpDatabaseWritesTheCopiesBaselineOnTheWriteThread) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("preferences.json");
    // The file writer runs on another thread than the test body, so both take this lock before
    // they touch the list of threads.
    std::mutex mutex;
    std::vector<QThread*> baselineWriters;
    // The wrapper notes the calling thread whenever the bytes to be written mention the baseline
    // key, then hands over to the normal atomic writer. The file is thus really written and can be
    // read again below.
    config::JsonPreferenceStore::FileWriter writer = [&](const QString& file,
                                                         const QByteArray& bytes, QString& error) {
        if (bytes.contains(keys::sqliteCopiesBaseline)) {
            std::lock_guard lock(mutex);
            baselineWriters.push_back(QThread::currentThread());
        }
        return config::JsonPreferenceStore::atomicFileWriter()(file, bytes, error);
    };
    StateHarness harness;
    harness.storeOpener->store = std::make_shared<config::JsonPreferenceStore>(path, writer);
    harness.repository->setFailure(QString("disk I/O error"));
    AppState& state = *harness.state;
    ASSERT_TRUE(waitFor(state.loadLibrary()));
    // The load can finish while file writes are still waiting. An empty job queued behind them on
    // the same writes context finishes only after they have run.
    ASSERT_TRUE(waitFor(concurrency::runInBackground(state.context().writes(), [] {})))
        << "every file write queued so far has run";

    EXPECT_FALSE(state.context().databaseAvailable());
    {
        std::lock_guard lock(mutex);
        // An empty list would make the count of zero below meaningless, so it is ruled out first.
        ASSERT_FALSE(baselineWriters.empty());
        EXPECT_EQ(std::count(baselineWriters.begin(), baselineWriters.end(),
                             QThread::currentThread()),
                  0)
            << "the UI thread wrote the file";
    }
    // A second store on the same path has to read the file, so this proves what is on disk and not
    // what the first store remembers.
    const config::JsonPreferenceStore reread(path);
    EXPECT_TRUE(reread.contains(QString::fromLatin1(keys::sqliteCopiesBaseline)));
    EXPECT_TRUE(reread.contains(QString::fromLatin1(keys::savedSets)));
}

/// A user database of `sets` saved sets of three tunes each (drawn from `tunes`) and 20 lists of
/// 20 sets, written into `folder` through the program's own SQLite repository.
void writeLargeDatabase(const QString& folder, const std::vector<library::Tune>& tunes, int sets) {
    std::vector<SavedTradSet> saved;
    for (int i = 0; i < sets; ++i) {
        // Set i takes the tunes at i * 3, i * 3 + 1 and i * 3 + 2, wrapping round at the end. With
        // the 72 tunes of the test below, set 24 starts at position 72 % 72 = 0, the first tune
        // again.
        const auto at = [&](int k) { return tunes[static_cast<std::size_t>(i * 3 + k) % tunes.size()]; };
        saved.push_back(savedSet(QStringLiteral("u%1").arg(i, 4, 10, QChar('0')),
                                 QStringLiteral("Set %1").arg(i, 4, 10, QChar('0')),
                                 {at(0), at(1), at(2)}));
    }
    std::vector<SavedTradList> lists;
    for (int i = 0; i < 20; ++i) {
        QStringList ids;
        // The lists take consecutive blocks of 20 sets, the last one reaching index 19 * 20 + 19 =
        // 399, so `sets` must be at least 400.
        for (int k = 0; k < 20; ++k) ids.append(saved[static_cast<std::size_t>(i * 20 + k)].id());
        lists.emplace_back(QStringLiteral("l%1").arg(i, 2, 10, QChar('0')),
                           QStringLiteral("List %1").arg(i, 2, 10, QChar('0')), ids);
    }
    data::SqliteReelVaneRepository database(folder);
    database.open().waitForFinished();
    database.replaceAll(data::RepositorySnapshot({tunes.front().id()}, saved, lists, {}))
        .waitForFinished();
    // Each step is waited for before the next one, and the database is closed before the function
    // returns, so the repository under test finds a finished file in the folder.
    database.close().waitForFinished();
}

// The restore of a real database of 1,500 sets and 20 lists keeps every UI turn short: the
// reading, and what the state makes of it (sorting, warnings, caches), stay off the UI thread
// or come in slices, and the collections arrive whole and sorted.
TEST(RepositoryRestoreWorker, ALargeSqliteDatabaseRestoresWithoutHoldingTheWindow) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<library::Tune> tunes = starterTunes();
    for (int i = 0; i < 60; ++i) {
        tunes.push_back(catalogueVersion(QStringLiteral("Tune %1").arg(i),
                                         QString::number(1000 + i), QString::number(5000 + i)));
    }
    writeLargeDatabase(folder.path(), tunes, 1500);

    StateHarness harness(nullptr, std::make_unique<data::SqliteReelVaneRepository>(folder.path()));
    auto store = std::make_shared<RecordingPreferenceStore>();
    harness.storeOpener->store = store;
    // The catalogue gets the same tunes that the database was written with, so the entries of the
    // stored sets can be resolved.
    harness.catalogue->tunes = tunes;
    // A start like every one after the first: the one-time moves and repairs are behind it.
    for (const char* done : {keys::sqliteMigrated, keys::databaseDemoSetsInstalled,
                             keys::databaseDemoSetsJigBpm150, keys::primaryPulseCompleted}) {
        store->set(done, true);
    }

    AppState& state = *harness.state;
    const QFuture<void> loaded = state.loadLibrary();
    // This call turns the event loop itself while it measures, and gives up after 60 seconds.
    const qint64 longest =
        reelvane::testing::longestTurnUntil([&] { return loaded.isFinished(); }, 60000);
    ASSERT_TRUE(loaded.isFinished());

    // The measured time goes into the test report even when the limit holds, so a slow drift can
    // be seen before it becomes a failure.
    RecordProperty("longest_turn_ms", static_cast<int>(longest));
    EXPECT_LT(longest, reelvane::testing::scaledWait(250))
        << "the UI thread held the restore";
    EXPECT_FALSE(state.health().loadError.has_value());
    EXPECT_TRUE(state.context().databaseAvailable());
    const std::vector<SavedTradSet>& sets = state.collections().savedSets;
    ASSERT_EQ(sets.size(), 1500u);
    EXPECT_EQ(state.collections().savedLists.size(), 20u);
    EXPECT_EQ(sets.front().set().entries().size(), 3u);
    // Sorting a list that is already in order changes nothing, so equal identifiers before and
    // after prove the order without spelling out 1500 names.
    EXPECT_EQ(idsOf(sets), idsOf(sortedSavedSets(sets))) << "the sets come in the managed order";
}

}  // namespace
}  // namespace reelvane::state::repository_restore_tests
