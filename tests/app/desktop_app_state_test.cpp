// The program's application state over the archive this build packed: it starts, loads the
// library to its end, writes the practice session at a checkpoint and leaves
// its writes on disk when it goes.
#include "app/desktop_app_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/desktop_plugin_registrar.h"
#include "app/desktop_resource_bundle.h"
#include "core/config/json_preference_store.h"
#include "core/platform/app_folders.h"
#include "core/platform/file_asset_bundle.h"
#include "core/state/app_state.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"
#include "reelvane_test_paths.h"

namespace reelvane::app {
namespace {

// Gives each test its own temporary home for the database, the loose assets and the preferences
// file, so no test sees another's writes.
class DesktopAppStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in `SetUp` also keeps the test body from running, so `assets` is never used while
        // null.
        if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE)))
            GTEST_SKIP() << "this build packed no resource archive";
        // Set before a program is made, so that its database is created under `home`.
        platform::installDatabasesFolder(home.path());
        assets = std::make_shared<DesktopResourceBundle>(
            QStringLiteral(REELVANE_BUILT_ARCHIVE),
            std::make_shared<platform::FileAssetBundle>(home.filePath(QStringLiteral("assets"))));
    }

    /// Starts `program` and waits for its library load to end.
    static void load(DesktopAppState& program) {
        // A reference to the live state, so the loop below sees `loading` change as events are
        // processed.
        const state::StateHealth& health = program.state().health();
        // The preferences are finished before the library load starts. The thread has to keep
        // processing events while it waits, or work queued to it would not run.
        QFuture<void> preferences = program.loadStartupPreferences();
        while (!preferences.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        program.state().loadLibrary();
        // Bounds the wait at 30 seconds, so a stuck load fails the assertion below instead of
        // hanging the run.
        QDeadlineTimer deadline(30000);
        while (health.loading && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(health.loading);
        EXPECT_EQ(health.loadError, std::nullopt);
        EXPECT_DOUBLE_EQ(health.loadProgress, 1.0);
    }

    // Declared first because `preferences` is initialised from it, and so destroyed last, after
    // the members that may use its files.
    QTemporaryDir home;
    DesktopPluginRegistrar registrar;
    std::shared_ptr<DesktopResourceBundle> assets;
    const QString preferences = home.filePath(QStringLiteral("reelvane_preferences.json"));
};

TEST_F(DesktopAppStateTest, StartsAndLoadsThisBuildsLibraryAndKeepsItsWrites) {
    {
        // The inner scope ends the program before the files are examined, so the checks below
        // cover what its destruction left on disk.
        DesktopAppState program(registrar.messenger(), assets, preferences);
        load(program);
        EXPECT_GT(program.state().library().tunes->size(), 100u);
        EXPECT_EQ(program.state().library().soundfonts, QStringList{QStringLiteral("reelvane.sf2")});
    }
    // A fresh store over the same path reads the file, not the memory of the program that wrote
    // it.
    const config::JsonPreferenceStore stored(preferences);
    EXPECT_TRUE(stored.contains(QStringLiteral("collections.tempo.before_primary_pulse_v4")));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Databases/reelvane.sqlite3"))));
}

TEST_F(DesktopAppStateTest, WritesThePracticeSessionAtACheckpointAndAtItsEnd) {
    const QString key = QStringLiteral("practice.workspace.v1");
    {
        DesktopAppState program(registrar.messenger(), assets, preferences);
        load(program);
        state::PracticeSession& practice = program.state().practice();
        set_builder::TradSet set = program.state().settings().newSessionDefaults();
        // One tune from the loaded library is enough to give the session content worth saving.
        set = set.copyWith(set_builder::TradSet::Changes{
            .entries = std::vector{set_builder::SetEntry(program.state().library().tunes->front())}});
        practice.practiceQueue = {set};
        practice.practiceSet = set;
        // Scheduling only marks the write as pending; the explicit checkpoint below must carry it
        // out without waiting and clear the mark.
        practice.scheduleWorkspaceCheckpoint();
        ASSERT_TRUE(practice.workspace.checkpointPending());

        program.checkpointPracticeSession();
        EXPECT_FALSE(practice.workspace.checkpointPending());
        // A checkpoint hands the session to the store; the flush is waited for because the next
        // check reads the file itself.
        QFuture<void> written = program.state().flushPersistence();
        QDeadlineTimer deadline(10000);
        while (!written.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(config::JsonPreferenceStore(preferences).contains(key));

        // The session ends without a checkpoint of its own: the end of the program writes it.
        practice.practiceQueue.clear();
    }
    // The emptied queue must reach the disk as a removed key. Had the end of the program written
    // nothing, the key from the checkpoint would still be there.
    EXPECT_FALSE(config::JsonPreferenceStore(preferences).contains(key));
}

}  // namespace
}  // namespace reelvane::app
