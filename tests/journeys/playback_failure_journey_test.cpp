// A take whose sound goes, told where the player looks: the sound server hangs during a take,
// goes away during another, and is missing at ▶. Each time the page the player is on (practice,
// then the player) tells, within a few seconds, in the program's language, and keeps telling
// until the next ▶ plays or the player closes it; the window never stops answering.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/concurrency/fake_time.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/notices/expiring_notice.h"
#include "features/library/presentation/library_page/library_groups_model.h"
#include "features/library/presentation/library_page/library_rows_view.h"
#include "journeys/journey_program.h"

namespace reelvane::journeys {
namespace {

using playback::PlaybackStatus;

const QString kTune = QStringLiteral("The Merry Blacksmith");

/// The texts the pages show, in the program's language.
QString lostText() {
    return l10n::AppLocalizations::current().runtimeMessage(
        QStringLiteral("音频输出已中断，播放已停止。再次点播放即可重新连接。"));
}
QString noOutputText() {
    return l10n::AppLocalizations::current().runtimeMessage(
        QStringLiteral("无法打开音频输出，播放没有开始。请检查声音设备后再点播放。"));
}

/// How soon a failure must show on the page.
constexpr int kToldWithinMs = 4000;
/// The longest the UI thread may go without running its timers.
constexpr int kUiBudgetMs = 250;

class PlaybackFailureJourney : public JourneyTest {
protected:
    /// The failure `banner` shows, or empty text when it shows none.
    static QString shown(const QString& banner) {
        auto* label = findWidget<QLabel>(banner + QStringLiteral("-text"));
        return label != nullptr && findWidget(banner) != nullptr ? label->text() : QString();
    }

    /// What the window's status line shows, whole; empty when it shows nothing.
    static QString statusLine() {
        auto* line = findWidget<widgets::ElidedLabel>(QStringLiteral("home-status-text"));
        return line != nullptr ? line->fullText() : QString();
    }

    bool playing() { return program().state().playback().status() == PlaybackStatus::playing; }

    /// Waits until the take's music plays and sounds.
    void musicSounds() {
        ASSERT_TRUE(
            waitFor([&] { return !program().state().playback().isCountingIn() && playing(); }));
        const std::size_t from = sound.frameCount();
        ASSERT_TRUE(waitFor([&] { return sound.frameCount() > from + 22050; }));
        EXPECT_GT(sound.peak(from, sound.frameCount()), 0.01f) << "the take was silent";
    }

    /// Waits (timed from now) until `banner` shows `text`; false, with a failure, when it did
    /// not within `kToldWithinMs` of the time the machine let the program run (the time its
    /// threads waited for a core is left out; idle, that is next to nothing).
    bool toldWithin(const QString& banner, const QString& text) {
        QElapsedTimer waited;
        waited.start();
        const testing::ProgramRunQueueWait machine;
        if (!waitFor([&] { return shown(banner) == text; })) {
            ADD_FAILURE() << banner.toStdString() << " shows \"" << shown(banner).toStdString()
                          << "\", not \"" << text.toStdString() << '"';
            return false;
        }
        const qint64 elapsed = waited.elapsed();
        const qint64 held = std::max<qint64>(0, elapsed - machine.milliseconds());
        EXPECT_LE(held, kToldWithinMs)
            << "told late on " << banner.toStdString() << ": " << elapsed << " ms";
        RecordProperty("told_ms_" + std::to_string(++told_), static_cast<int>(elapsed));
        return true;
    }

    /// `banner` keeps showing `text` while nothing else happens, however long: a minute on the
    /// notices' clock, longer than any passing notice stays, and a moment of real time.
    void stays(const QString& banner, const QString& text) {
        noticeTime.advanceBy(std::chrono::seconds(60));
        QTest::qWait(300);
        EXPECT_EQ(shown(banner), text) << "gone after a minute";
    }

    /// How many failures were told so far (each one's delay is recorded).
    int told_ = 0;

    /// The notices' clock, moved by the test.
    concurrency::FakeTime noticeTime;
    widgets::ScopedNoticeClock noticeClock{&noticeTime};

    /// Finds the reel in the library with the search and opens its preview.
    void previewTheReel() {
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
    }
};

// On the practice page: the server hangs during a take (the stream stays open and takes no
// sound), is killed during the next, and is missing at the ▶ after that.
TEST_F(PlaybackFailureJourney, ThePracticePageTellsAHungALostAndAMissingOutputUntilTheNextPlay) {
    ASSERT_TRUE(start());
    const QString banner = QStringLiteral("practice-playback-failure");
    ASSERT_NO_FATAL_FAILURE(previewTheReel());
    ASSERT_TRUE(click(QStringLiteral("preview-start-practice")));
    ASSERT_TRUE(click(QStringLiteral("practice-introduction-close")));
    ASSERT_NO_FATAL_FAILURE(musicSounds());
    EXPECT_EQ(shown(banner), QString());

    // The server hangs: the take stops, and the page says so.
    {
        const UiStallWatch watch;
        sound.stallOpenOutputs();
        ASSERT_TRUE(toldWithin(banner, lostText()));
        EXPECT_EQ(program().state().playback().status(), PlaybackStatus::error)
            << "the score ran on in silence";
        auto* toggle = findWidget(QStringLiteral("practice-playback-toggle"));
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->accessibleName(), l10n::tr(u"播放"));
        ASSERT_NO_FATAL_FAILURE(stays(banner, lostText()));
        EXPECT_LE(watch.longestMs(), kUiBudgetMs) << "the window froze";
        RecordProperty("longest_ui_stall_ms_" + std::to_string(told_),
                       static_cast<int>(watch.longestMs()));
    }
    EXPECT_FALSE(sound.isOpen()) << "the hung stream was left open";

    // The next ▶ opens a new stream and plays; the notice goes once it plays.
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    ASSERT_NO_FATAL_FAILURE(musicSounds());
    ASSERT_TRUE(waitFor([&] { return shown(banner).isEmpty(); }));

    // The server is killed during the take.
    {
        const UiStallWatch watch;
        sound.failOpenOutputs();
        ASSERT_TRUE(toldWithin(banner, lostText()));
        EXPECT_LE(watch.longestMs(), kUiBudgetMs) << "the window froze";
        RecordProperty("longest_ui_stall_ms_" + std::to_string(told_),
                       static_cast<int>(watch.longestMs()));
    }

    // No server at all at ▶: the failed start is told in its place, and stays.
    sound.setUnavailable(true);
    {
        const UiStallWatch watch;
        ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
        ASSERT_TRUE(toldWithin(banner, noOutputText()));
        ASSERT_NO_FATAL_FAILURE(stays(banner, noOutputText()));
        EXPECT_LE(watch.longestMs(), kUiBudgetMs) << "the window froze";
        RecordProperty("longest_ui_stall_ms_" + std::to_string(told_),
                       static_cast<int>(watch.longestMs()));
    }
    // The player closes the notice: it goes, from the status line too, and stays gone.
    ASSERT_TRUE(click(banner + QStringLiteral("-close")));
    EXPECT_EQ(shown(banner), QString());
    QTest::qWait(500);
    EXPECT_EQ(shown(banner), QString());
    EXPECT_NE(statusLine(), noOutputText()) << "closed on the page, still told below it";

    // With the server back, ▶ plays.
    sound.setUnavailable(false);
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    ASSERT_NO_FATAL_FAILURE(musicSounds());
    EXPECT_EQ(shown(banner), QString());
}

// On the player page: the server hangs during a take, and is missing at the next ▶.
TEST_F(PlaybackFailureJourney, ThePlayerPageTellsAHungAndAMissingOutputUntilTheNextPlay) {
    ASSERT_TRUE(start());
    const QString banner = QStringLiteral("player-playback-failure");
    ASSERT_NO_FATAL_FAILURE(previewTheReel());
    ASSERT_TRUE(click(QStringLiteral("preview-add-to-player")));
    // Adding asks to switch to the player's layout, or closes the sheet at once.
    const auto asksToSwitch = [] {
        return findWidget(QStringLiteral("confirm-ipad-scene-switch")) != nullptr;
    };
    ASSERT_TRUE(waitFor(
        [&] { return asksToSwitch() || findWidget(QStringLiteral("preview-sheet")) == nullptr; }));
    if (asksToSwitch()) {
        ASSERT_TRUE(click(QStringLiteral("confirm-ipad-scene-switch")));
    }
    ASSERT_TRUE(waitFor([&] { return findWidget(QStringLiteral("preview-sheet")) == nullptr; }) ||
                click(QStringLiteral("preview-close")));
    ASSERT_TRUE(openTab(3));
    ASSERT_TRUE(click(QStringLiteral("player-play-pause")));
    ASSERT_NO_FATAL_FAILURE(musicSounds());
    EXPECT_EQ(shown(banner), QString());

    {
        const UiStallWatch watch;
        sound.stallOpenOutputs();
        ASSERT_TRUE(toldWithin(banner, lostText()));
        ASSERT_NO_FATAL_FAILURE(stays(banner, lostText()));
        EXPECT_LE(watch.longestMs(), kUiBudgetMs) << "the window froze";
        RecordProperty("longest_ui_stall_ms_" + std::to_string(told_),
                       static_cast<int>(watch.longestMs()));
    }

    sound.setUnavailable(true);
    {
        const UiStallWatch watch;
        ASSERT_TRUE(click(QStringLiteral("player-play-pause")));
        ASSERT_TRUE(toldWithin(banner, noOutputText()));
        ASSERT_NO_FATAL_FAILURE(stays(banner, noOutputText()));
        EXPECT_LE(watch.longestMs(), kUiBudgetMs) << "the window froze";
        RecordProperty("longest_ui_stall_ms_" + std::to_string(told_),
                       static_cast<int>(watch.longestMs()));
    }

    sound.setUnavailable(false);
    ASSERT_TRUE(click(QStringLiteral("player-play-pause")));
    ASSERT_NO_FATAL_FAILURE(musicSounds());
    EXPECT_EQ(shown(banner), QString());
}

}  // namespace
}  // namespace reelvane::journeys
