/*
 * Drives the application state's save path end to end and checks which preference keys, database
 * operations and error texts come out. The first tests call the writer directly or run persist()
 * against a recording store and a fake repository, so the order of writes can be compared exactly.
 * Later ones put a real JSON store on a temporary file whose write function fails or sleeps, which
 * shows what survives an interruption and which thread does the writing. Results are read back
 * through a fresh store on the same path, because the harness's own store could answer from
 * memory.
 */
#include "core/state/persistence/state_writer.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "core/config/json_preference_store.h"
#include "core/foundation/json.h"
#include "support/slow_inputs.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::state_writer_tests {
namespace {

using config::PreferenceValue;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

// Compared with the kind that the recording store notes for each write, so these numbers must stay
// in step with the ones it records.
constexpr std::size_t kText = 0, kBool = 1, kInt = 2;

library::Tune userTune(const QString& stem) {
    library::Tune::Fields f;
    f.assetPath = "user-abc/" + stem + ".abc";
    f.abc = "X:1\nT:" + stem + "\nK:D\n|:d2|\n";
    f.title = stem;
    f.rhythm = "reel";
    f.meter = "4/4";
    f.key = "D";
    return library::Tune(f);
}

// The values are picked so that order and filtering show in the output: favourites differ in case
// and digit count, the ratings are out of key order, and the level for "gone" belongs to no
// favourite. The library mixes one user tune with one missing catalogue reference, which the
// writer has to split between two keys.
void fillCollections(AppState& state) {
    state.favorites().favorites = {"v2", "V1", "v10"};
    state.favorites().learningLevels = {{"v2", library::FavoriteLearningLevel::learned},
                                        {"gone", library::FavoriteLearningLevel::mastered}};
    state.favorites().ratingOverrides = {{"t9", 4}, {"t1", 2}};
    state.collections().savedSets = {set_builder::SavedTradSet("s1", {})};
    state.collections().savedLists = {set_builder::SavedTradList("l1", "Friday", {"s1"})};
    state.library().setTunes(
        {userTune("mine"), library::Tune::missingCatalogReference("h", "D", "3", "reel", "77",
                                                                  "Lost", QString("12"))});
    state.library().invalidateTuneCatalogCaches();
}

TEST(StateWriter, UiPreferencesAreWrittenInOrderWithTheirKinds) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
    waitFor(harness.state->writer().writeUiPreferences());
    const QStringList base{"ui.score.mode",
                           "ui.score.follow",
                           "ui.score.autoFullscreen",
                           "ui.score.accents",
                           "ui.score.autoRepair",
                           "ui.score.previewAutoplay",
                           "ui.page",
                           "settings.thesession.imported_sets.v1"};
    EXPECT_EQ(store->writtenKeys(), base) << "member id and name only when set";
    std::vector<std::size_t> kinds;
    for (const auto& write : store->writes) kinds.push_back(write.kind);
    // One kind per key, in the order of the key list above: the kInt in seventh place is ui.page,
    // and the closing kText is the imported sets.
    EXPECT_EQ(kinds,
              (std::vector<std::size_t>{kText, kBool, kBool, kBool, kBool, kBool, kInt, kText}));

    // Drops the first round's records, so the second comparison sees one write of the preferences
    // and not two.
    store->writes.clear();
    harness.state->collections().memberId = "4242";
    harness.state->collections().memberName = "Aoife";
    waitFor(harness.state->writer().writeUiPreferences());
    QStringList withMember = base;
    // Both inserts use index 7, so the later one pushes the earlier one back. The expected order
    // ends as ui.page, member id, member name, imported sets.
    withMember.insert(7, "settings.thesession.member_name.v1");
    withMember.insert(7, "settings.thesession.member_id.v1");
    EXPECT_EQ(store->writtenKeys(), withMember);
}

TEST(StateWriter, WithoutTheDatabaseCollectionsGoToTheStoreWithFavouritesByCodeUnit) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
    fillCollections(*harness.state);
    ASSERT_TRUE(waitFor(harness.state->writer().writeCollections()));
    // Learning levels come last, after the favourites, sets and lists. Other tests rely on this
    // and take the presence or absence of that key as the sign of whether a full write reached its
    // end.
    EXPECT_EQ(store->writtenKeys(),
              (QStringList{"library.rating_overrides.v1", "library.user_abc.v1",
                           "library.missing_catalog.v1", "settings.profiles",
                           "library.favorites.v1", "collections.sets.v1", "collections.lists.v1",
                           "library.favorite_learning_levels.v1"}));
    // The favourites were held as v2, V1, v10. By code unit "V" sorts before "v", and then "1"
    // before "2", which gives V1, v10, v2.
    EXPECT_EQ(store->getStringList("library.favorites.v1"), (QStringList{"V1", "v10", "v2"}));
    // Ratings keep the order they are held in, t9 before t1; a writer that sorted its keys would
    // fail here.
    EXPECT_EQ(store->getString("library.rating_overrides.v1"), R"({"t9":4,"t1":2})");
    // Every level held is written: the favourites held need not be all the user has.
    EXPECT_EQ(store->getString("library.favorite_learning_levels.v1"),
              R"({"v2":"learned","gone":"mastered"})");
    EXPECT_EQ(store->getString("collections.lists.v1"),
              R"([{"id":"l1","name":"Friday","set_ids":["s1"]}])");
    EXPECT_EQ(store->getString("library.missing_catalog.v1"),
              R"([{"catalog_tune_id":"12","catalog_setting_id":"77","title":"Lost",)"
              R"("rhythm":"reel","key":"D","abc_hash":"h","x":"3"}])");
    const json::Json userAbc = json::parse(*store->getString("library.user_abc.v1"));
    // The library holds two tunes, but the missing catalogue reference went to its own key, so a
    // single user tune is left here.
    ASSERT_EQ(userAbc.size(), 1u);
    EXPECT_EQ(userAbc[0]["asset_path"], "user-abc/mine.abc");
    EXPECT_TRUE(harness.repository->operations().isEmpty());
}

TEST(StateWriter, WithTheDatabaseCollectionsGoThereOnceAndTheStoreCopiesStayUntouched) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
    store->set("collections.sets.v1", QString("[old]"));
    // Setting the old value was itself recorded as a write; clearing the list leaves just what
    // writeCollections() does.
    store->writes.clear();
    fillCollections(*harness.state);
    harness.repository->open();
    harness.state->context().setDatabaseAvailable(true);
    ASSERT_TRUE(waitFor(harness.state->writer().writeCollections()));
    // A single replaceAll carries the collections; "open" is the test's own call from above.
    EXPECT_EQ(harness.repository->operations(), (QStringList{"open", "replaceAll"}));
    // The database receives the favourites in the order held, unlike the store's list, which is
    // sorted by code unit.
    EXPECT_EQ(harness.repository->stored().favorites(), (std::vector<QString>{"v2", "V1", "v10"}));
    EXPECT_EQ(store->getString("collections.sets.v1"), "[old]");
    // Compared with the run without a database, the profiles, favourites, sets and lists are gone
    // from the store's keys. Ratings, user tunes, missing references and learning levels still go
    // to the store.
    EXPECT_EQ(store->writtenKeys(),
              (QStringList{"library.rating_overrides.v1", "library.user_abc.v1",
                           "library.missing_catalog.v1", "library.favorite_learning_levels.v1"}));
}

TEST(StateWriter, ARefusedUserTuneWriteFailsWithItsTextAndNothingLaterIsWritten) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
    store->refusedKeys = {"library.user_abc.v1"};
    harness.repository->open();
    harness.state->context().setDatabaseAvailable(true);
    // The task finishes even when saving fails, so this checks only that it ended; the failure
    // itself is found in health().saveError. No tunes were added, so the user tune key is
    // evidently written for an empty library too.
    ASSERT_TRUE(waitFor(harness.state->persist()));
    EXPECT_EQ(harness.state->health().saveError, QString("Could not save imported scores."));
    EXPECT_FALSE(harness.repository->operations().contains("replaceAll"));
    EXPECT_FALSE(store->contains("library.favorite_learning_levels.v1"));
}

TEST(StateWriter, EveryRefusedWriteFailsTheTaskNamingItsKey) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
    store->refusedKeys = {"ui.score.mode"};
    ASSERT_TRUE(waitFor(harness.state->persist()));
    EXPECT_EQ(harness.state->health().saveError, QString("Could not save ui.score.mode."));
    // The refused key is the first UI preference and this one is the first collection key, so its
    // absence shows that persist() never went on to the collections.
    EXPECT_FALSE(store->contains("library.rating_overrides.v1"));
}

TEST(StateWriter, ADatabaseFailureEndsTheWriteBeforeTheLearningLevels) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
    harness.repository->open();
    // Set after open(), so that the failure meets the later write of the collections. Its text has
    // to reach saveError unchanged, with no key name added.
    harness.repository->setFailure(QString("database is locked"));
    harness.state->context().setDatabaseAvailable(true);
    ASSERT_TRUE(waitFor(harness.state->persist()));
    EXPECT_EQ(harness.state->health().saveError, QString("database is locked"));
    EXPECT_FALSE(store->contains("library.favorite_learning_levels.v1"));
}

// The file writer fails from its k-th write on during a full write; what a fresh store then
// reads is for each key its old or its new value, and the retry writes everything.
TEST(StateWriter, AnInterruptedFullWriteLeavesOldOrNewValuesAndTheRetryWritesAll) {
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.json");
        {
            // Writes the old values through the normal file writer, in a scope of its own so that
            // this store is gone before the harness opens the same file.
            config::JsonPreferenceStore seed(path);
            ASSERT_TRUE(seed.set("ui.page", std::int64_t{1}));
            ASSERT_TRUE(seed.set("library.favorites.v1", QStringList{"old"}));
        }
        // The file writer changes this count and reads the flag below during a save, so the test
        // touches them only after waitFor() has seen the save end.
        int writes = 0;
        bool failing = true;
        auto writer = [&](const QString& file, const QByteArray& bytes, QString& error) {
            // With k = 3 the first two file writes go through and the third and later ones fail.
            // Once failing is false the count stops too, because the increment is no longer
            // evaluated.
            if (failing && ++writes >= k) {
                error = "killed";
                return false;
            }
            return config::JsonPreferenceStore::atomicFileWriter()(file, bytes, error);
        };
        StateHarness harness;
        harness.useStore(std::make_shared<config::JsonPreferenceStore>(path, writer));
        harness.state->settings().page = 2;
        harness.state->favorites().favorites = {"new"};
        ASSERT_TRUE(waitFor(harness.state->persist()));

        config::JsonPreferenceStore fresh(path);
        EXPECT_TRUE(fresh.getInt("ui.page") == 1 || fresh.getInt("ui.page") == 2);
        const QStringList favorites = fresh.getStringList("library.favorites.v1").value();
        EXPECT_TRUE(favorites == QStringList{"old"} || favorites == QStringList{"new"});
        // The count reaches k exactly when a write was failed. If a save needs two file writes, k
        // = 4 ends with 2 < 4 and no error may be reported, while k = 1 must report one.
        const bool finished = writes < k;
        EXPECT_EQ(harness.state->health().saveError.has_value(), !finished);

        failing = false;
        ASSERT_TRUE(waitFor(harness.state->retrySave()));
        EXPECT_FALSE(harness.state->health().saveError.has_value());
        config::JsonPreferenceStore after(path);
        EXPECT_EQ(after.getInt("ui.page"), 2);
        EXPECT_EQ(after.getStringList("library.favorites.v1"), QStringList{"new"});
        EXPECT_TRUE(after.contains("library.favorite_learning_levels.v1"));
    }
}

/// A preference file on a slow disk: every write takes `delayMs` and notes the thread it ran
/// on and the page it stored.
struct SlowFile {
    explicit SlowFile(int delayMs) : delay(delayMs) {}

    // The returned function keeps a pointer to this object, so a SlowFile has to outlive the store
    // that uses it. The tests declare it before the harness, which is therefore destroyed first.
    config::JsonPreferenceStore::FileWriter writer() {
        return [this](const QString& file, const QByteArray& bytes, QString& error) {
            {
                std::lock_guard lock(mutex);
                threads.push_back(QThread::currentThread());
            }
            // Counted before the sleep, so a test that sees a non-zero value right away knows a
            // write is still under way.
            ++started;
            QThread::msleep(static_cast<unsigned long>(delay));
            return config::JsonPreferenceStore::atomicFileWriter()(file, bytes, error);
        };
    }
    bool anyOn(QThread* thread) {
        std::lock_guard lock(mutex);
        return std::find(threads.begin(), threads.end(), thread) != threads.end();
    }

    int delay;
    QTemporaryDir dir;
    // Initialised from dir, so it must stay declared after it.
    QString path = dir.filePath("prefs.json");
    std::mutex mutex;
    // Guarded by mutex, as writes append here while a test may be searching.
    std::vector<QThread*> threads;
    std::atomic<int> started = 0;
};

// The preference file and the database are written on the write worker: while each file write
// takes 300 ms, the UI thread's event loop keeps turning, and a write asked for while another
// runs lands after it.
TEST(StateWriterWorker, SlowWritesLeaveTheUiThreadFreeAndLandInOrder) {
    SlowFile file(300);
    StateHarness harness;
    harness.useStore(std::make_shared<config::JsonPreferenceStore>(file.path, file.writer()));
    fillCollections(*harness.state);
    harness.repository->open();
    harness.state->context().setDatabaseAvailable(true);
    harness.state->settings().page = 1;
    const QFuture<void> first = harness.state->persist();
    QElapsedTimer deadline;
    deadline.start();
    // Turns the event loop until the first file write has begun, so that the second persist() is
    // really asked for during the first. The limit of five seconds keeps a save that never starts
    // from hanging the test.
    while (file.started == 0 && deadline.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_GT(file.started, 0);
    harness.state->settings().page = 2;
    harness.state->favorites().favorites = {"v2"};
    const QFuture<void> second = harness.state->persist();

    const qint64 longest =
        reelvane::testing::longestTurnUntil([&] { return second.isFinished(); }, 20000);
    ASSERT_TRUE(second.isFinished());
    EXPECT_TRUE(first.isFinished());
    // The limit lies below the 300 ms of a single file write, so even one write on the UI thread
    // would exceed it.
    EXPECT_LT(longest, 250) << "the UI thread waited for the preference file";
    EXPECT_FALSE(file.anyOn(QThread::currentThread()));
    EXPECT_FALSE(harness.state->health().saveError.has_value());
    config::JsonPreferenceStore after(file.path);
    EXPECT_EQ(after.getInt("ui.page"), 2);
    // The favourites have shrunk to v2, yet the level for "gone" is still written.
    EXPECT_EQ(after.getString("library.favorite_learning_levels.v1"),
              R"({"v2":"learned","gone":"mastered"})");
    EXPECT_EQ(harness.repository->stored().favorites(), (std::vector<QString>{"v2"}));
    // Two calls to persist() give two replaceAll operations: the queued save is not merged into
    // the running one.
    EXPECT_EQ(harness.repository->operations(), (QStringList{"open", "replaceAll", "replaceAll"}));
}

// Quitting waits for every write asked for, on the worker, before the database closes; a
// state destroyed while a write runs waits for that write to end.
TEST(StateWriterWorker, QuitWritesEveryQueuedWriteAndADestroyedStateFinishesItsWrite) {
    SlowFile file(40);
    {
        StateHarness harness;
        harness.useStore(std::make_shared<config::JsonPreferenceStore>(file.path, file.writer()));
        for (int page = 1; page <= 3; ++page) {
            harness.state->settings().page = page;
            // The returned future is dropped, so it is dispose() that has to account for the saves
            // still queued.
            harness.state->persist();
        }
        const QFuture<void> closed = harness.state->dispose();
        ASSERT_TRUE(AppState::awaitShutdown(closed, std::chrono::milliseconds(10000)));
        EXPECT_EQ(harness.repository->operations().back(), QString("close"));
    }
    EXPECT_EQ(config::JsonPreferenceStore(file.path).getInt("ui.page"), 3);

    SlowFile slow(200);
    {
        StateHarness harness;
        harness.useStore(std::make_shared<config::JsonPreferenceStore>(slow.path, slow.writer()));
        harness.state->settings().page = 7;
        harness.state->persist();
        QElapsedTimer deadline;
        deadline.start();
        while (slow.started == 0 && deadline.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Leaving this block destroys the harness without dispose() while the write sleeps, so the
        // destructor alone has to wait.
        ASSERT_GT(slow.started, 0);
    }
    // The full write in flight ended whole before the state went.
    config::JsonPreferenceStore after(slow.path);
    EXPECT_FALSE(after.keptAsidePath().has_value());
    EXPECT_EQ(after.getInt("ui.page"), 7);
    EXPECT_TRUE(after.contains("library.favorite_learning_levels.v1"));
}

// A preference set on the UI thread while the chain's slow write runs returns at once and
// reads back at once; the file takes it after the chain's write, and quitting writes it.
TEST(StateWriterWorker, APreferenceSetNeverWaitsForTheFileLandsInOrderAndSurvivesQuit) {
    SlowFile file(300);
    {
        StateHarness harness;
        auto store = harness.useStore(
            std::make_shared<config::JsonPreferenceStore>(file.path, file.writer()));
        harness.state->settings().page = 1;
        harness.state->persist();
        QElapsedTimer deadline;
        deadline.start();
        while (file.started == 0 && deadline.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_GT(file.started, 0);

        QElapsedTimer call;
        call.start();
        EXPECT_TRUE(store->set("ui.page", std::int64_t{5}));
        harness.state->settings().setAppAppearance(AppAppearance::dark);
        // Set and then removed while the file is busy: the key must be missing both from the read
        // just below and from the file at the end, so the two changes have to keep their order.
        EXPECT_TRUE(store->set("practice.workspace.v1", QString("queued")));
        EXPECT_TRUE(store->remove("practice.workspace.v1"));
        // All four changes together get half the time of one 300 ms file write, so a single call
        // that waited for the running write would break the limit.
        EXPECT_LT(call.elapsed(), 150) << "a set waited for the preference file";
        EXPECT_EQ(store->getInt("ui.page"), 5);
        EXPECT_EQ(store->getString("settings.appearance.v1"), QString("dark"));
        EXPECT_FALSE(store->contains("practice.workspace.v1"));

        const QFuture<void> closed = harness.state->dispose();
        ASSERT_TRUE(AppState::awaitShutdown(closed, std::chrono::milliseconds(20000)));
        EXPECT_FALSE(file.anyOn(QThread::currentThread()));
        EXPECT_FALSE(harness.state->health().saveError.has_value());
    }
    // The chain's page 1 went first; the later set of the same key won.
    config::JsonPreferenceStore after(file.path);
    EXPECT_EQ(after.getInt("ui.page"), 5);
    EXPECT_EQ(after.getString("settings.appearance.v1"), QString("dark"));
    EXPECT_FALSE(after.contains("practice.workspace.v1"));
    EXPECT_TRUE(after.contains("library.favorite_learning_levels.v1"));
}

// A preference the file refused reaches the status line as the chain's failures do.
TEST(StateWriterWorker, APreferenceTheFileRefusesIsReportedAsUnsaved) {
    StateHarness harness;
    QTemporaryDir dir;
    auto store = harness.useStore(std::make_shared<config::JsonPreferenceStore>(
        dir.filePath("prefs.json"),
        [](const QString&, const QByteArray&, QString& error) {
            error = "disk full";
            return false;
        }));
    // Setting succeeds and the value reads back although the file refuses it. The refusal arrives
    // later, which is why the loop below keeps turning events until saveError appears.
    EXPECT_TRUE(store->set("settings.main_mode.v1", QString("practice")));
    EXPECT_EQ(store->getString("settings.main_mode.v1"), QString("practice"));
    QElapsedTimer deadline;
    deadline.start();
    while (!harness.state->health().saveError && deadline.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(harness.state->health().saveError, QString("Could not save settings.main_mode.v1."));
    EXPECT_GT(harness.notifications, 0);
}

}  // namespace
}  // namespace reelvane::state::state_writer_tests
