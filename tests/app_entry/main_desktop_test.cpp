// The desktop entry reads the start-up preferences before the root exists: the root's first
// frame already has the user's language and theme.
#include "app/main_desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

#include "app/desktop_plugin_registrar.h"
#include "channels/encodable_value.h"
#include "channels/method_channel.h"
#include "core/platform/files_channel.h"
#include "core/state/app_state.h"
#include "features/imports/services/share_file_bridge.h"
#include "core/config/json_preference_store.h"
#include "core/config/preference_keys.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "features/home/presentation/reelvane_app.h"
#include "reelvane_test_paths.h"

namespace reelvane::app {
namespace {

/// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // The old state is read in the initialiser list, before qputenv overwrites it. The name is
    // kept as a pointer and used again by the destructor, so it must outlive the object, as a
    // string literal does.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        // qgetenv answers an empty array both for an unset variable and for one set to nothing.
        // The flag tells them apart, so a variable that was absent is removed again and not left
        // behind empty.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // A copy would restore the variable a second time, perhaps over a newer value.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(MainDesktop, TheFirstFrameHasTheStoredLanguageAndTheme) {
    if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE)))
        GTEST_SKIP() << "this build packed no resource archive";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Set before defaultFilePath() is asked for and before the entry runs, so both find the same
    // folder. Declared after the folder, it is destroyed first: the variable is restored before
    // the folder is deleted.
    ScopedEnvironment data("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    {
        // The inner block ends this store before the entry starts, so the entry meets the
        // preferences as a previous run would have left them.
        config::JsonPreferenceStore stored(config::JsonPreferenceStore::defaultFilePath());
        ASSERT_TRUE(stored.set(QString::fromLatin1(config::keys::language), QStringLiteral("korean")));
        ASSERT_TRUE(stored.set(QString::fromLatin1(config::keys::appearance), QStringLiteral("dark")));
    }
    // Localizations, text tables, theme and text scale are shared by the whole process. They are
    // copied here and put back at the end, so later tests do not run in Korean or in the dark
    // theme.
    const l10n::AppLocalizations keptLocalizations = l10n::AppLocalizations::current();
    const std::shared_ptr<const l10n::TextTables> keptTables = l10n::TextTables::current();
    const theme::AppTheme keptTheme = theme::AppTheme::current();
    const double keptScale = theme::TextScale::factor();

    {
        // Declared before the window, so the messenger outlives the window and the root inside it.
        DesktopPluginRegistrar registrar;
        QWidget window;
        auto* root = qobject_cast<home::ReelVaneApp*>(mainDesktop(&window, registrar.messenger()));
        ASSERT_NE(root, nullptr);
        // Nothing has been painted yet: what the root installed at its making is what shows.
        EXPECT_EQ(root->appLocale().language(), QLocale::Korean);
        EXPECT_TRUE(root->darkTheme());
        EXPECT_EQ(theme::AppTheme::current().brightness(), theme::Brightness::dark);
        EXPECT_EQ(l10n::AppLocalizations::current().locale().language(), QLocale::Korean);
        EXPECT_EQ(root->screen(), home::ReelVaneApp::Screen::startup);
        // Deleted by hand while the window and the registrar still exist, and before the kept
        // localizations and theme are put back.
        delete root;
    }

    l10n::AppLocalizations::install(keptLocalizations);
    l10n::TextTables::install(keptTables);
    theme::AppTheme::install(keptTheme);
    theme::TextScale::set(keptScale);
    QLocale::setDefault(QLocale::c());
}

/// Runs the event loop until `done` holds, at most `limitMs`.
bool waitFor(const std::function<bool()>& done, int limitMs = 60000) {
    // The condition is tested before the deadline, so one that already holds returns without
    // running any events. It is asked once more at the end, so a change made by the last round of
    // events still counts.
    QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(MainDesktop, AShareFileHandedOverDuringTheStartIsPresentedOnceTheHomeShellIsUp) {
    if (!QFile::exists(QStringLiteral(REELVANE_BUILT_ARCHIVE)))
        GTEST_SKIP() << "this build packed no resource archive";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ScopedEnvironment data("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    const l10n::AppLocalizations keptLocalizations = l10n::AppLocalizations::current();
    const std::shared_ptr<const l10n::TextTables> keptTables = l10n::TextTables::current();
    const theme::AppTheme keptTheme = theme::AppTheme::current();
    const double keptScale = theme::TextScale::factor();
    {
        DesktopPluginRegistrar registrar;
        // The host's side of the files channel, as it announces a file a later start named.
        channels::MethodChannel host(registrar.messenger(), platform::kFilesChannelName);
        QWidget window;
        // No events are run between this call and the announcement below, so the root is still on
        // its startup screen when the file arrives.
        auto* root = qobject_cast<home::ReelVaneApp*>(mainDesktop(&window, registrar.messenger()));
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->screen(), home::ReelVaneApp::Screen::startup);
        // Not a share file the decoder reads: its error dialog shows that the file arrived.
        channels::EncodableMap file;
        file[channels::EncodableValue("name")] = channels::EncodableValue("Night.reelvane");
        file[channels::EncodableValue("content")] = channels::EncodableValue("{not json");
        // Sent on the same messenger and channel name the application was given, so it takes the
        // path of a real announcement.
        host.notifyApplication(imports::ShareFileBridge::importAvailableMethod,
                               channels::EncodableValue(file));
        // The dialog is looked up by object name among the root's descendants, so it is found
        // whichever screen is up.
        const auto errorShown = [root] {
            return root->findChild<QWidget*>(QStringLiteral("share-import-error")) != nullptr;
        };
        // A first start: the tutorial follows the load, and the file still waits.
        ASSERT_TRUE(waitFor([root] { return root->screen() != home::ReelVaneApp::Screen::startup; }));
        ASSERT_EQ(root->screen(), home::ReelVaneApp::Screen::tutorial);
        // One more round of events gives a dialog presented too early the chance to appear before
        // its absence is checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(errorShown());
        (void)root->state().settings().completeFirstRunTutorial();
        // Completing the tutorial leads to the home shell, and the waiting file is presented
        // there. The dialog is awaited first, so the screen check below sees the state after that
        // move.
        EXPECT_TRUE(waitFor(errorShown, 10000));
        EXPECT_EQ(root->screen(), home::ReelVaneApp::Screen::home);
        delete root;
        // Events the deletion left queued run while the window and the registrar still exist.
        QCoreApplication::processEvents();
    }
    l10n::AppLocalizations::install(keptLocalizations);
    l10n::TextTables::install(keptTables);
    theme::AppTheme::install(keptTheme);
    theme::TextScale::set(keptScale);
    QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace reelvane::app
