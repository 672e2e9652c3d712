// The player page over the application state with fake playback: the card, the modes, the
// progress, the loading line, the score preparation and the layout by orientation.
#include "core/l10n/app_localizations.h"
#include "core/playback/playback_segment.h"
#include "core/state/app_state.h"
#include "core/widgets/controls/stable_slider.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/player/presentation/circle_mode_button.h"
#include "features/player/presentation/now_playing_card.h"
#include "features/player/presentation/player_album_record.h"
#include "features/player/presentation/player_loading_progress.h"
#include "features/player/presentation/player_page.h"
#include "features/player/presentation/player_progress_slider.h"
#include "features/player/presentation/player_record_layout.h"
#include "features/player/presentation/vinyl_record.h"
#include "support/state/library_tunes.h"
#include "support/state/player_blocks.h"
#include "support/state/state_fakes.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace reelvane::player {
namespace {

using playback::PlaybackStatus;
using state::testing::playerBlock;

// Builds the page lazily over the fake state. A test first sets up the queue and state, then calls
// page() or card(), which creates the window on first use; later changes made directly to the
// state reach the page through notify().
class PlayerPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The installed localisation is shared by the whole process, so the current one is kept
        // for TearDown. The expected texts below are the Chinese ones and depend on this locale.
        kept_ = l10n::AppLocalizations::current();
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
        state().practice().mainMode = playback::MainMode::player;
    }
    void TearDown() override {
        // The window takes the page with it while the state is still alive. page_ must not be used
        // after this.
        window_.reset();
        l10n::AppLocalizations::install(kept_);
    }

    state::AppState& state() { return *harness.state; }
    PlayerState& player() { return state().player(); }
    state::testing::FakePlayback& port() { return *harness.playback; }

    /// `count` blocks "b0", "b1", … of `tunesPerBlock` catalogue tunes each, the first current.
    void queue(int count, int tunesPerBlock = 1) {
        std::vector<PlayerQueueBlock> blocks;
        // Block b starts at tune b and wraps around the six tunes: queue(3) gives blocks with
        // tunes 0, 1 and 2, and queue(1, 2) gives one block with tunes 0 and 1.
        for (int b = 0; b < count; ++b) {
            std::vector<library::Tune> chosen;
            for (int t = 0; t < tunesPerBlock; ++t)
                chosen.push_back(tunes[static_cast<std::size_t>((b + t) % tunes.size())]);
            blocks.push_back(playerBlock(QStringLiteral("b%1").arg(b), chosen));
        }
        player().playerQueue = sharedPlayerList(std::move(blocks));
        // front() needs a block, so a count of 0 leaves the selection alone.
        if (!player().playerQueue->empty())
            player().selectPlayerBlock(player().playerQueue->front().id());
    }

    /// The page in a window of `size`.
    PlayerPage& page(QSize size = {600, 900}) {
        // Only the first call creates the window; a size passed later has no effect. Tests that
        // need another shape must ask for it first or resize window_.
        if (!page_) {
            // Without animations a route is in its final state after settle(), with no timed wait.
            // The setting is static, so it outlives this test.
            widgets::Route::setAnimationsEnabled(false);
            window_ = std::make_unique<QWidget>();
            window_->resize(size);
            widgets::RouteStack::install(window_.get());
            auto* layout = new QVBoxLayout(window_.get());
            layout->setContentsMargins(0, 0, 0, 0);
            // The last argument always gives 0, so whatever the page draws with it is the same on
            // each run.
            page_ = new PlayerPage(state(), nullptr, window_.get(), [](int) { return 0; });
            layout->addWidget(page_);
            window_->show();
            settle();
        }
        return *page_;
    }
    NowPlayingCard& card() { return *page().card(); }

    // Tests write to the state's fields directly, which tells nobody. This sends the signal and
    // then runs the work it queued.
    void notify() {
        emit state().changed();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
    }

    // Declared first and so destroyed last: the window and page refer to the state inside it.
    state::testing::StateHarness harness;
    std::vector<library::Tune> tunes = state::testing::numberedCatalogue(6);
    std::unique_ptr<QWidget> window_;
    // Belongs to the window as its child, so it is not deleted through this pointer.
    PlayerPage* page_ = nullptr;
    l10n::AppLocalizations kept_ = l10n::AppLocalizations::fallback();
};

TEST_F(PlayerPageTest, AnEmptyQueueShowsTheHintAndDisablesEverything) {
    player().playerQueue = sharedPlayerList<PlayerQueueBlock>();
    // The same page setting as in the test where score preparation does run, so what differs here
    // is the empty queue.
    state().settings().page = PlayerState::playbackPage;
    NowPlayingCard& shown = card();
    EXPECT_EQ(shown.title()->text(), QStringLiteral("尚未添加播放内容"));
    EXPECT_FALSE(shown.previousButton()->isEnabled());
    EXPECT_FALSE(shown.playButton()->isEnabled());
    EXPECT_FALSE(shown.nextButton()->isEnabled());
    EXPECT_FALSE(shown.progress()->slider()->isEnabled());
    EXPECT_EQ(shown.progress()->elapsedLabel()->text(), QStringLiteral("0:00"));
    EXPECT_EQ(shown.progress()->totalLabel()->text(), QStringLiteral("0:00"));
    // A further refresh must not prepare a score either when there is no block to prepare.
    notify();
    EXPECT_TRUE(port().scorePreparations.empty());
}

TEST_F(PlayerPageTest, ABlockIndexPastTheEndShowsTheLastBlockAndNextStopsAtTheEnd) {
    queue(3);
    // In sequential mode the queue does not wrap, so the last tune has no next one.
    player().setPlayerRepeatMode(PlayerRepeatMode::sequential);
    // Written past the three blocks on purpose, without selectPlayerBlock. The page must fall back
    // to index 2, the last block.
    player().playerBlockIndex = 7;
    notify();
    EXPECT_EQ(card().title()->text(), tunes[2].title());
    player().selectPlayerBlock(QStringLiteral("b2"));
    notify();
    EXPECT_TRUE(card().playButton()->isEnabled());
    EXPECT_FALSE(card().nextButton()->isEnabled()) << "the last tune of the last block";
    player().selectPlayerBlock(QStringLiteral("b1"));
    notify();
    EXPECT_TRUE(card().nextButton()->isEnabled());
}

TEST_F(PlayerPageTest, PlayStartsThePlayerThenPinsOnceAndSpaceTogglesFromTheKeyboard) {
    queue(2);
    PlayerIconButton* play = card().playButton();
    EXPECT_EQ(play->objectName(), QStringLiteral("player-play-pause"));
    EXPECT_EQ(play->toolTip(), QStringLiteral("播放"));
    EXPECT_EQ(play->accessibleName(), QStringLiteral("播放"));
    EXPECT_EQ(play->glyph(), PlayerGlyph::play);

    play->click();
    // The play request is checked before any state notification, so it has to come from the click
    // itself.
    settle();
    ASSERT_EQ(port().playerPlays.size(), 1u);
    EXPECT_EQ(page().transportPins(), 1);
    notify();
    EXPECT_EQ(play->glyph(), PlayerGlyph::pause);
    EXPECT_EQ(play->toolTip(), QStringLiteral("暂停"));
    EXPECT_TRUE(page().card()->record()->record()->spinning());

    // Tab order: repeat, previous, play, next, order, slider.
    // (The slider, disabled here without a take, follows the order button: see the drag.)
    std::vector<QWidget*> order{card().repeatButton(), card().previousButton(), play,
                                card().nextButton(), card().orderButton()};
    // Focus starts on the first stop, and each Tab must land on the next entry of the list.
    card().repeatButton()->setFocus();
    for (std::size_t i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << "stop " << i;
    }
    play->setFocus();
    // Read while the record still turns. It may move a little before the pause takes hold, so the
    // later check asks for at least this angle.
    const double turned = card().record()->record()->turns();
    QTest::keyClick(play, Qt::Key_Space);
    settle();
    notify();
    EXPECT_EQ(port().status(), PlaybackStatus::paused);
    EXPECT_EQ(play->glyph(), PlayerGlyph::play);
    EXPECT_EQ(play->accessibleName(), QStringLiteral("播放"));
    EXPECT_FALSE(card().record()->record()->isAnimationRunning());
    EXPECT_GE(card().record()->record()->turns(), turned) << "paused where it was";
    // One pin per press: the first came from the click, this one from the space key.
    EXPECT_EQ(page().transportPins(), 2);
}

TEST_F(PlayerPageTest, TheRepeatMenuListsTheFourModesAndTheOrderButtonTogglesShuffledSets) {
    queue(2);
    // Sets a known starting mode, the one in which the button's face is not active.
    player().setPlayerRepeatMode(PlayerRepeatMode::sequential);
    notify();
    EXPECT_FALSE(card().repeatFace()->isActive());
    EXPECT_EQ(card().repeatButton()->toolTip(), QStringLiteral("顺序播放"));

    ASSERT_TRUE(card().repeatButton()->openMenu());
    settle();
    widgets::MenuRoute* menu = card().repeatButton()->menu();
    ASSERT_NE(menu, nullptr);
    // A reference into the menu, valid only while the menu lives. It is not read again after the
    // click on a row.
    const std::vector<QWidget*>& rows = menu->rowWidgets();
    ASSERT_EQ(rows.size(), 4u);
    const QStringList names{QStringLiteral("player-repeat-sequential"),
                            QStringLiteral("player-repeat-repeat-track"),
                            QStringLiteral("player-repeat-repeat-set"),
                            QStringLiteral("player-repeat-repeat-queue")};
    // The order of the rows matters as well as their names, since the click below picks row 2,
    // repeat-set, by its index.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[static_cast<std::size_t>(i)]->objectName(), names[i]);
        EXPECT_EQ(rows[static_cast<std::size_t>(i)]->height(), 48);
    }
    QTest::mouseClick(rows[2], Qt::LeftButton);
    settle();
    EXPECT_EQ(player().playerRepeatMode, PlayerRepeatMode::repeatSet);
    notify();
    EXPECT_TRUE(card().repeatFace()->isActive());
    EXPECT_EQ(card().repeatButton()->toolTip(), QStringLiteral("组曲循环"));

    CircleModeButton* shuffle = card().orderButton();
    EXPECT_EQ(shuffle->toolTip(), QStringLiteral("正常顺序"));
    // The button switches between two modes, so a second click must lead back to the normal order.
    shuffle->click();
    notify();
    EXPECT_EQ(player().playerOrderMode, PlayerOrderMode::shuffleSets);
    EXPECT_TRUE(shuffle->isActive());
    EXPECT_EQ(shuffle->toolTip(), QStringLiteral("随机项目"));
    shuffle->click();
    notify();
    EXPECT_EQ(player().playerOrderMode, PlayerOrderMode::normal);
    EXPECT_FALSE(shuffle->isActive());
}

TEST_F(PlayerPageTest, ADragMovesTheElapsedLabelAndSeeksOnceOnRelease) {
    queue(1, 2);
    // A take of 2 × 30 s, playing, at its start.
    for (int i = 0; i < 2; ++i) {
        // Segment 0 runs from 0 to 30000 and segment 1 from 30000 to 60000. The single section
        // mark is their shared border, 30000 / 60000 = 0.5.
        playback::PlaybackSegment segment;
        segment.entryIndex = i;
        segment.startMilliseconds = 30000 * i;
        segment.endMilliseconds = 30000 * (i + 1);
        port().plan.push_back(segment);
    }
    port().duration = 60000.0;
    port().musicEnd = 60000.0;
    // Playback is put in place by hand: the active flag in the state, status and plan in the fake
    // port. The page learns of it only through notify().
    player().playerActive = true;
    port().playbackStatus = PlaybackStatus::playing;
    notify();
    PlayerProgressSlider* progress = card().progress();
    ASSERT_TRUE(progress->slider()->isEnabled());
    EXPECT_EQ(progress->totalLabel()->text(), QStringLiteral("1:00"));
    ASSERT_EQ(progress->markers()->marks(), std::vector<double>{0.5});
    // With a take present the slider is enabled and can take focus, which completes the tab order
    // checked in the play test.
    card().orderButton()->setFocus();
    QTest::keyClick(card().orderButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), progress->slider()->slider()) << "after the order";

    progress->slider()->dragStart(0.1);
    progress->slider()->change(0.25);
    // The label follows the dragged fraction of the total: 0.25 of 60000 ms is 15 s, and 0.5 is 30
    // s. No seek may go out during these changes, or playback would jump at every step.
    EXPECT_EQ(progress->elapsedLabel()->text(), QStringLiteral("0:15"));
    progress->slider()->change(0.5);
    EXPECT_EQ(progress->elapsedLabel()->text(), QStringLiteral("0:30"));
    EXPECT_TRUE(port().seeks.empty());
    progress->slider()->dragEnd(0.5);
    settle();
    // The drag value must be cleared on release, so that the label follows playback again.
    EXPECT_FALSE(progress->dragValue().has_value());
    ASSERT_EQ(port().seeks.size(), 1u);
    // The port receives a fraction of the take, not milliseconds.
    EXPECT_NEAR(port().seeks[0], 0.5, 1e-6);
}

TEST_F(PlayerPageTest, ArrowKeysOnTheSliderSeekFiveSecondsOncePerKey) {
    std::vector<double> seeks;
    PlayerProgressSlider slider(false, [&](double f) { seeks.push_back(f); });
    slider.resize(300, 48);
    // Five seconds of 100000 ms are a step of 0.05, so the right key leads from 0.5 to 0.55.
    slider.setInputs({.enabled = true, .progress = 0.5, .totalMilliseconds = 100000});
    QTest::keyClick(slider.slider()->slider(), Qt::Key_Right);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_NEAR(seeks[0], 0.55, 1e-9);
    slider.setInputs({.enabled = true, .progress = 0.02, .totalMilliseconds = 100000});
    QTest::keyClick(slider.slider()->slider(), Qt::Key_Left);
    ASSERT_EQ(seeks.size(), 2u);
    // 0.02 - 0.05 would be negative; the target is held at the start.
    EXPECT_DOUBLE_EQ(seeks[1], 0.0);
}

struct TimeCase {
    const char* name;
    std::int64_t milliseconds;
    const char* label;
};

class PlayerTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(PlayerTimeTest, FormatsMinutesAndSeconds) {
    EXPECT_EQ(formatPlayerTime(GetParam().milliseconds), QString::fromLatin1(GetParam().label));
}

// Seconds are cut, not rounded, so 59999 ms is still 0:59. Minutes do not roll over into hours:
// 4530000 ms is 4530 s, shown as 75:30. Negative times show as zero. Very long ones stop at
// 35791:23, which is 2147483 s, although 9000000000 ms would be 150000 minutes.
INSTANTIATE_TEST_SUITE_P(
    Times, PlayerTimeTest,
    ::testing::Values(TimeCase{"zero", 0, "0:00"}, TimeCase{"justUnderAMinute", 59999, "0:59"},
                      TimeCase{"fourOhFive", 245000, "4:05"},
                      TimeCase{"anHour", 3600000, "60:00"},
                      TimeCase{"seventyFiveAndAHalf", 4530000, "75:30"},
                      TimeCase{"negative", -5000, "0:00"},
                      TimeCase{"pastTheLimit", 9000000000LL, "35791:23"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerSectionMarkersTest, MarksOutsideTheRangeSitAtTheEdges) {
    PlayerSectionMarkers markers;
    markers.resize(200, 18);
    markers.setMarks({1.4, -0.2, 0.25}, 0xFF112233, 0xFFFFFFFF);
    // On a width of 200, 1.4 is held at 200, -0.2 at 0, and 0.25 lands on 50. Positions keep the
    // order of the marks and are not sorted.
    EXPECT_EQ(markers.markPositions(), (std::vector<double>{200.0, 0.0, 50.0}));
    const int repaints = markers.repaintRequests();
    markers.setMarks({1.4, -0.2, 0.25}, 0xFF112233, 0xFFFFFFFF);
    EXPECT_EQ(markers.repaintRequests(), repaints) << "the same marks paint nothing new";
}

// A row without progress must not be determinate, because the test reads the counts only when the
// flag is set.
struct LoadingCase {
    const char* name;
    std::optional<playback::SourceProgress> progress;
    const char* text;
    bool determinate;
};

// PlayerPageTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class PlayerLoadingTest : public PlayerPageTest,
                          public ::testing::WithParamInterface<LoadingCase> {};

TEST_P(PlayerLoadingTest, TheLineAndBarFollowTheSources) {
    queue(1);
    player().playerActive = true;
    port().playbackStatus = PlaybackStatus::loading;
    port().loadingProgress = GetParam().progress;
    notify();
    PlayerLoadingProgress* loading = card().loading();
    // The loading line and the progress slider replace each other, so both are checked on each
    // side of the change.
    ASSERT_TRUE(loading->isVisible());
    EXPECT_FALSE(card().progress()->isVisible());
    EXPECT_EQ(loading->objectName(), QStringLiteral("player-loading-progress"));
    EXPECT_EQ(loading->text(), QString::fromUtf8(GetParam().text));
    EXPECT_EQ(loading->isDeterminate(), GetParam().determinate);
    if (GetParam().determinate) {
        EXPECT_EQ(loading->bar()->value(), GetParam().progress->loaded);
        EXPECT_EQ(loading->bar()->maximum(), GetParam().progress->total);
    }
    port().playbackStatus = PlaybackStatus::playing;
    // Only the playback port reports here, not the state's changed signal, so the card has to
    // listen to the port itself.
    port().notifyListeners();
    settle();
    EXPECT_FALSE(loading->isVisible()) << "the card follows the controller";
    EXPECT_TRUE(card().progress()->isVisible());
}

// A bar with a range is shown only while sources are missing: 1 of 3 gives value 1 and maximum 3.
// At 3 of 3 the text turns to preparing audio and the bar becomes indeterminate, as it is with no
// count at all.
INSTANTIATE_TEST_SUITE_P(
    Sources, PlayerLoadingTest,
    ::testing::Values(
        LoadingCase{"oneOfThree", playback::SourceProgress{1, 3}, "正在载入曲目… 1/3", true},
        LoadingCase{"allLoaded", playback::SourceProgress{3, 3}, "正在准备音频… 3/3", false},
        LoadingCase{"countingIn", std::nullopt, "正在载入曲目…", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerPageTest, ScorePreparationRunsOnceForTheBlockStillCurrentAfterTheFrame) {
    queue(3);
    state().settings().page = PlayerState::playbackPage;
    page();
    settle();
    // Building the page and settling twice must still give one preparation, not one per pass.
    ASSERT_EQ(port().scorePreparations.size(), 1u);
    EXPECT_EQ(port().scorePreparations[0].entries().front().tune().title(), tunes[0].title());

    // The block changes (without a notification) before the call runs: nothing.
    port().scorePreparations.clear();
    // The refresh sees block b0, and the block changes before settle() runs any deferred work. The
    // call must therefore look at the current block again when it runs.
    page().refresh();
    // Index and id are written together, as both describe the current block; selectPlayerBlock is
    // left out.
    player().playerBlockIndex = 2;
    player().playerQueueItemId = QStringLiteral("b2");
    settle();
    EXPECT_TRUE(port().scorePreparations.empty());

    // None while a preview plays.
    state().previews().previewing = true;
    notify();
    EXPECT_TRUE(port().scorePreparations.empty());
    // A preparation held back by the preview must not count as done: once the preview ends, block
    // b2 is prepared, and just once.
    state().previews().previewing = false;
    notify();
    ASSERT_EQ(port().scorePreparations.size(), 1u);
    EXPECT_EQ(port().scorePreparations[0].entries().front().tune().title(), tunes[2].title());
}

TEST(PlayerRecordLayoutTest, TheLandscapeDeckAndTheControlsPane) {
    const PlayerRecordLayout layout = PlayerRecordLayout::fit(QSizeF(400, 500));
    // The record spans 52 to 364, so 36 px stay free above the controls at 400. An empty size must
    // give zeros and no negative lengths.
    EXPECT_DOUBLE_EQ(layout.recordSize, 312.0);
    EXPECT_DOUBLE_EQ(layout.recordTop, 52.0);
    EXPECT_DOUBLE_EQ(layout.controlsTop, 400.0);
    EXPECT_EQ(PlayerRecordLayout::fit(QSizeF(0, 0)), (PlayerRecordLayout{0, 0, 0}));
    EXPECT_NEAR(playerControlsPaneWidth(900, 10), 414.9, 1e-9);
    EXPECT_DOUBLE_EQ(playerControlsPaneWidth(400, 0), 300.0);
}

TEST_F(PlayerPageTest, TurningTheWindowRebuildsTheLayoutAndClearsThePinnedTokenOnce) {
    queue(2);
    PlayerPage& shown = page({900, 600});
    shown.setLandscapeInset(10);
    settle();
    ASSERT_TRUE(shown.isLandscape());
    ASSERT_NE(shown.findChild<QWidget*>(QStringLiteral("player-landscape-layout")), nullptr);
    // The width function gives 414.9 for a width of 900 and an inset of 10, and the pane takes it
    // as 415 whole pixels.
    EXPECT_EQ(shown.controlsPane()->width(), 415);
    // Building the page may already have cleared the token, so only the difference from here on is
    // compared.
    const int clears = shown.pinnedTokenClears();
    window_->resize(600, 900);
    settle();
    EXPECT_FALSE(shown.isLandscape());
    EXPECT_EQ(shown.pinnedTokenClears(), clears + 1);
    EXPECT_NE(shown.findChild<QWidget*>(QStringLiteral("player-portrait-layout")), nullptr);
    // findChild also finds hidden widgets, so a null result means the old layout has left the page
    // and is not merely hidden.
    EXPECT_EQ(shown.findChild<QWidget*>(QStringLiteral("player-landscape-layout")), nullptr);
    EXPECT_EQ(shown.card()->deck()->height(), 244);
    notify();
    EXPECT_EQ(shown.pinnedTokenClears(), clears + 1) << "a refresh without a turn clears nothing";
}

}  // namespace
}  // namespace reelvane::player
