// The program's application state over the archive this build packed: it starts, loads the
// library to its end and leaves its writes on disk when it goes.
#include "app/desktop_app_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/desktop_plugin_registrar.h"
#include "app/desktop_resource_bundle.h"
#include "core/config/json_preference_store.h"
#include "core/platform/app_folders.h"
#include "core/platform/file_asset_bundle.h"
#include "core/state/app_state.h"
#include "reelvane_test_paths.h"

namespace reelvane::app {
namespace {

TEST(DesktopAppStateTest, StartsAndLoadsThisBuildsLibraryAndKeepsItsWrites) {
    if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE)))
        GTEST_SKIP() << "this build packed no resource archive";
    QTemporaryDir home;
    platform::installDatabasesFolder(home.path());
    DesktopPluginRegistrar registrar;
    auto assets = std::make_shared<DesktopResourceBundle>(
        QStringLiteral(REELVANE_BUILT_ARCHIVE),
        std::make_shared<platform::FileAssetBundle>(home.filePath(QStringLiteral("assets"))));
    const QString preferences = home.filePath(QStringLiteral("reelvane_preferences.json"));
    {
        DesktopAppState program(registrar.messenger(), assets, preferences);
        const state::StateHealth& health = program.state().health();
        program.start();
        QDeadlineTimer deadline(30000);
        while (health.loading && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(health.loading);
        EXPECT_EQ(health.loadError, std::nullopt);
        EXPECT_DOUBLE_EQ(health.loadProgress, 1.0);
        EXPECT_GT(program.state().library().tunes->size(), 100u);
        EXPECT_EQ(program.state().library().soundfonts, QStringList{QStringLiteral("reelvane.sf2")});
    }
    const config::JsonPreferenceStore stored(preferences);
    EXPECT_TRUE(stored.contains(QStringLiteral("collections.tempo.before_primary_pulse_v4")));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Databases/reelvane.sqlite3"))));
}

}  // namespace
}  // namespace reelvane::app
