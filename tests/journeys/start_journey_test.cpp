// A new user's first start and a returning user's second: the tutorial once, then the home.
#include <QFile>

#include "core/config/preference_keys.h"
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

}  // namespace
}  // namespace reelvane::journeys
