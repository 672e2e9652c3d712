// Journey 8, practice sound: on the first visit, a reel practised with a count-in of one bar
// and the metronome on, both set in the settings; once the tips are read the count-in and the
// music sound; a pause keeps the place, and ▶ goes on from it without a second count-in.
#include <QLineEdit>

#include "core/l10n/app_localizations.h"
#include "core/playback/metronome_strings.h"
#include "core/state/app_state.h"
#include "features/library/presentation/library_page/library_groups_model.h"
#include "features/library/presentation/library_page/library_rows_view.h"
#include "journeys/journey_program.h"

namespace reelvane::journeys {
namespace {

const QString kTune = QStringLiteral("The Merry Blacksmith");

class PracticeJourney : public JourneyTest {
protected:
    /// Opens the dropdown `name` and clicks its menu's row `text`.
    bool choose(const QString& name, const QString& text) {
        if (!click(name)) return false;
        QWidget* row = nullptr;
        waitFor([&] {
            for (QWidget* menu : findWidgets(QStringLiteral("app-menu"))) {
                for (QWidget* child : menu->findChildren<QWidget*>()) {
                    if (child->isVisible() && child->accessibleName() == text) row = child;
                }
            }
            return row != nullptr;
        });
        if (row == nullptr) {
            ADD_FAILURE() << "no menu row " << text.toStdString();
            return false;
        }
        click(row);
        return waitGone(QStringLiteral("app-menu"));
    }

};

TEST_F(PracticeJourney, OnTheFirstVisitTheCountInAndTheMusicSoundOnceTheTipsAreRead) {
    ASSERT_TRUE(start());
    // The count-in and the metronome, in the settings.
    const QString settings = findWidget(QStringLiteral("side-page-tab-4")) != nullptr
                                 ? QStringLiteral("side-page-tab-4")
                                 : QStringLiteral("settings-button");
    ASSERT_TRUE(click(settings));
    ASSERT_TRUE(choose(QStringLiteral("practice-count-in-selector"),
                       l10n::tr(QStringLiteral("1 小节"))));
    ASSERT_TRUE(choose(QStringLiteral("practice-metronome-volume"),
                       playback::metronomeText(QLocale(), u"medium")));
    EXPECT_EQ(program().state().settings().practiceCountInBars, 1);
    EXPECT_TRUE(program().state().settings().practiceMetronomeEnabled);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("settings-list")));

    // The reel, from the library.
    ASSERT_TRUE(openTab(0));
    ASSERT_TRUE(click(QStringLiteral("library-search-control")));
    auto* field = waitForWidget<QLineEdit>(QStringLiteral("library-search-field"));
    ASSERT_NE(field, nullptr);
    type(QStringLiteral("Merry Blacksmith"), field);
    ASSERT_TRUE(click(QStringLiteral("library-search-submit")));
    auto* list =
        waitForWidget<library::LibraryRowsView>(QStringLiteral("library-scroll-touch-layer"));
    ASSERT_NE(list, nullptr);
    int row = -1;
    ASSERT_TRUE(waitFor([&] {
        auto* groups = static_cast<library::LibraryGroupsModel*>(list->model());
        for (int at = 0; at < groups->rowCount(); ++at) {
            if (groups->content(at).title == kTune) row = at;
        }
        return row >= 0;
    }));
    clickRow(list, row);
    ASSERT_NE(waitForWidget(QStringLiteral("preview-sheet")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("preview-start-practice")));
    // The first visit's tips come first; the take starts with its count-in once they are read.
    ASSERT_TRUE(click(QStringLiteral("practice-introduction-close")));
    ASSERT_TRUE(waitGone(QStringLiteral("practice-introduction")));
    ASSERT_TRUE(waitFor([&] { return sound.isOpen(); }, 10000))
        << "closing the tips started no take";
    ASSERT_TRUE(waitFor([&] { return program().state().playback().isCountingIn(); }, 10000));
    const std::size_t countInFrom = sound.frameCount();
    ASSERT_TRUE(waitFor([&] {
        return !program().state().playback().isCountingIn() &&
               program().state().playback().status() == playback::PlaybackStatus::playing;
    }));
    const std::size_t musicFrom = sound.frameCount();
    // A second of music.
    ASSERT_TRUE(waitFor([&] { return sound.frameCount() > musicFrom + 44100; }));
    const std::size_t musicTo = sound.frameCount();
    EXPECT_GT(sound.peak(countInFrom, musicFrom), 0.01f) << "the count-in was silent";
    EXPECT_GT(sound.peak(musicFrom, musicTo), 0.01f) << "the music was silent";

    // Paused, the take keeps its place.
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    ASSERT_TRUE(waitFor(
        [&] { return program().state().playback().status() == playback::PlaybackStatus::paused; }));
    const double pausedAt = program().state().playback().positionMilliseconds();
    EXPECT_GT(pausedAt, 0.0);

    // ▶ again: the take goes on from its place. A count-in leads only into a take's start, so a
    // resume mid-take has none.
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    bool countedIn = false;
    ASSERT_TRUE(waitFor([&] {
        countedIn = countedIn || program().state().playback().isCountingIn();
        return program().state().playback().status() == playback::PlaybackStatus::playing;
    }));
    const std::size_t resumedFrom = sound.frameCount();
    ASSERT_TRUE(waitFor([&] {
        countedIn = countedIn || program().state().playback().isCountingIn();
        return sound.frameCount() > resumedFrom + 44100;
    }));
    EXPECT_FALSE(countedIn);
    EXPECT_GT(sound.peak(resumedFrom, sound.frameCount()), 0.01f) << "the resumed take was silent";
    EXPECT_GE(program().state().playback().positionMilliseconds(), pausedAt);
}

}  // namespace
}  // namespace reelvane::journeys
