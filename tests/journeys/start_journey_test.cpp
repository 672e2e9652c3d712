// A new user's first start and a returning user's second: the tutorial once, then the home.
#include <QDir>
#include <QFile>

#include <algorithm>

#include "core/config/preference_keys.h"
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

}  // namespace
}  // namespace reelvane::journeys
