// A new user's first start and a returning user's second: the tutorial once, then the home.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "core/config/preference_keys.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/startup/library_loader.h"
#include "journeys/journey_program.h"

namespace reelvane::journeys {
namespace {

class StartJourney : public JourneyTest {};

TEST_F(StartJourney, TheTutorialShowsOnceAndTheHomeComesBackAfterARestart) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(sawTutorial());
    EXPECT_TRUE(QFile::exists(home.preferenceFile()));
    EXPECT_TRUE(QFile::exists(home.databaseFile()));

    ASSERT_TRUE(restart());
    // A returning user goes straight past the tutorial.
    EXPECT_FALSE(sawTutorial());
    QFile preferences(home.preferenceFile());
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    EXPECT_TRUE(preferences.readAll().contains(config::keys::firstRunTutorialCompleted));
}

// A returning user's preference file that does not read whole: the start reads it off the UI
// thread, moves it aside whole, keeps what still reads (the tutorial stays done) and says where
// the file went.
TEST_F(StartJourney, ADamagedPreferenceFileIsKeptAsideAndWhatReadsStays) {
    ASSERT_TRUE(start());
    stop();
    QFile file(home.preferenceFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray damaged = file.readAll() + "\n,{";
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(damaged);
    file.close();

    ASSERT_TRUE(start());
    EXPECT_FALSE(sawTutorial());
    const QStringList aside = QDir(home.dataFolder())
                                  .entryList({QStringLiteral("reelvane_preferences.json.corrupt-*")},
                                             QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(home.dataFolder()).filePath(aside.front()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    const QString notice = QString::fromUtf16(state::LibraryLoader::preferencesKeptAside);
    const QStringList& warnings = program().state().health().warnings();
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const QString& warning) {
        return warning.startsWith(notice.left(notice.indexOf(u'%'))) &&
               warning.contains(aside.front());
    })) << warnings.join(u'\n').toStdString();
}

// A start that cannot make its databases folder (something else at its place, or at the data
// folder's) ends as the runner's start ends, and says why in a window of its own before the
// program ends: in the user's language, naming the folder. Once the place is free again the
// program starts as ever.
TEST_F(StartJourney, AStartThatCannotMakeItsDatabasesFolderSaysWhyInAWindow) {
    enum class Blocker { fileAtDatabases, linkLoopAtDatabases, fileAtDataFolder };
    const QString dataFolder = home.dataFolder();
    const QString databases = dataFolder + QStringLiteral("/Databases");
    for (const Blocker blocker :
         {Blocker::fileAtDatabases, Blocker::linkLoopAtDatabases, Blocker::fileAtDataFolder}) {
        SCOPED_TRACE(static_cast<int>(blocker));
        QDir(dataFolder).removeRecursively();
        QFile::remove(dataFolder);
        const std::size_t before = messageWindows.shown().size();
        if (blocker == Blocker::fileAtDataFolder) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(dataFolder).path()));
            QFile file(dataFolder);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QDir().mkpath(dataFolder));
            // The user reads the program in the language they chose.
            QFile preferences(home.preferenceFile());
            ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
            preferences.write(R"({"settings.language.v1":"japanese"})");
            preferences.close();
            if (blocker == Blocker::fileAtDatabases) {
                QFile file(databases);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            } else {
                ASSERT_TRUE(QFile::link(databases, databases));
            }
        }

        ASSERT_TRUE(startFails());
        ASSERT_EQ(messageWindows.shown().size(), before + 1);
        const MessageWindowReader::Shown& window = messageWindows.shown().back();
        EXPECT_EQ(window.name, QStringLiteral("start-failure-notice"));
        EXPECT_TRUE(window.modal);
        EXPECT_TRUE(window.informativeText.contains(databases))
            << window.informativeText.toStdString();
        if (blocker == Blocker::fileAtDataFolder) {
            EXPECT_EQ(window.text, l10n::tr(u"ReelVane 无法启动。"));
        } else {
            EXPECT_EQ(window.text, QStringLiteral("ReelVane を起動できませんでした。"));
            EXPECT_TRUE(window.informativeText.startsWith(
                QStringLiteral("ReelVane はこのフォルダにデータを保存しますが")))
                << window.informativeText.toStdString();
        }
        stop();
    }

    QFile::remove(dataFolder);
    ASSERT_TRUE(start());
    EXPECT_TRUE(QFileInfo(databases).isDir());
    EXPECT_EQ(messageWindows.shown().size(), 3u);
}

}  // namespace
}  // namespace reelvane::journeys
