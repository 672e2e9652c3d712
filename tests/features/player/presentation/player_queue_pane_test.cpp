// The queue list under the player page: the empty queue, the model's rows and texts, clicks and
// keys, edit mode with dragging, and keeping the playing block at the top.
#include "features/player/presentation/player_queue_pane.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/reorder/reorder_lift.h"
#include "core/widgets/reorder/reorderable_rows.h"
#include "features/player/presentation/player_queue_delegate.h"
#include "features/player/presentation/player_queue_fixture.h"
#include "features/player/presentation/player_queue_model.h"
#include "features/player/presentation/player_queue_view.h"

namespace reelvane::player::testing {
namespace {

using Model = PlayerQueueModel;

// Puts a queue pane on the fixture's page, feeds its view clicks, keys and drags, and checks the
// model's data, the order of the queue and what the fake port was asked to play. A test fills the
// queue first and then calls makePane(). Where it sets the player's fields directly afterwards, it
// calls refresh() on the pane before reading the rows again. Blocks are top-level rows and the
// tunes of a set are their children, so row() and tuneRow() give the indexes that the input
// helpers and checks work with.
class PlayerQueuePaneTest : public PlayerQueueFixture {
protected:
    void SetUp() override {
        PlayerQueueFixture::SetUp();
        for (int i = 0; i < 6; ++i) reels.push_back(queueTune(QStringLiteral("Reel %1").arg(i)));
        state().library().setTunes(reels);
    }
    void makePane() {
        // Installs a layout on the page, so this is called once in a test. The header and the list
        // are separate widgets of the pane, and the list takes the spare height.
        auto* column = new QVBoxLayout(page);
        pane = new PlayerQueuePane(state(), {}, page);
        column->addWidget(pane->header());
        column->addWidget(pane->list(), 1);
        pane->setPageShown(true);
        settle();
    }
    /// Blocks: "s0" single, "set" a set of three reels, then singles "s2".."s<n-1>".
    void mixedQueue(int count = 6) {
        std::vector<PlayerQueueBlock> blocks;
        blocks.push_back(singleBlock(QStringLiteral("s0"), reels[0]));
        blocks.push_back(setBlock(QStringLiteral("set"), {reels[1], reels[2], reels[3]}));
        // Block i has the id "s<i>", except for "set" at 1, so ids can be read as positions. The
        // six reels repeat: "s8" plays reel 2.
        for (int i = 2; i < count; ++i)
            blocks.push_back(singleBlock(QStringLiteral("s%1").arg(i), reels[static_cast<size_t>(i % 6)]));
        useQueue(std::move(blocks));
    }
    PlayerQueueView* view() { return pane->view(); }
    QModelIndex row(int block) { return pane->model()->blockIndex(block); }
    // Tune rows lie under their block's row, so the position counts within the block.
    QModelIndex tuneRow(int block, int entry) { return pane->model()->index(entry, 0, row(block)); }
    void clickAt(const QPoint& at) {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
        settle();
    }
    // Clicks where the row is drawn, so a set has to be open before its tune rows can be clicked.
    void clickRow(const QModelIndex& index) { clickAt(view()->visualRect(index).center()); }
    // Reads the text as a property, which works without knowing the label's class.
    QString summary() { return find(QStringLiteral("player-queue-summary"))->property("text").toString(); }

    std::vector<library::Tune> reels;
    PlayerQueuePane* pane = nullptr;
};

TEST_F(PlayerQueuePaneTest, AnEmptyQueueShowsItsTextAndOnlyAddingIsOffered) {
    useQueue({});
    makePane();
    auto* empty = find<QLabel>(QStringLiteral("player-queue-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("播放队列为空"));
    EXPECT_EQ(summary(), QString());
    auto* more = find<widgets::PopupMenuButtonBase>(QStringLiteral("player-more-menu"));
    ASSERT_TRUE(more->openMenu());
    settle();
    // Adding is possible with an empty queue, while editing and clearing have nothing to work on.
    EXPECT_TRUE(find(QStringLiteral("player-add-tunes"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("player-edit-queue"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("player-clear-queue"))->isEnabled());
}

TEST_F(PlayerQueuePaneTest, RowsCarryTheirIdentifiersAvailabilityAndTexts) {
    useQueue({singleBlock(QStringLiteral("a"), reels[0]),
              setBlock(QStringLiteral("b"), {reels[1], state::testing::blankTune(QStringLiteral("Blank"))})});
    makePane();
    Model* model = pane->model();
    EXPECT_EQ(row(0).data(Model::IdentifierRole).toString(), QStringLiteral("player-queue-block-a"));
    EXPECT_EQ(tuneRow(1, 1).data(Model::IdentifierRole).toString(), QStringLiteral("player-queue-tune-b-1"));
    // A single block has no child row for its tune; a set has one for each.
    EXPECT_EQ(model->rowCount(row(0)), 0);
    EXPECT_EQ(model->rowCount(row(1)), 2);
    // A tune that cannot be played loses the enabled flag, and its subtitle ends with the notice
    // checked next.
    EXPECT_FALSE(model->flags(tuneRow(1, 1)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(tuneRow(1, 1).data(Model::SubtitleRole).toString().endsWith(QStringLiteral(" · 不可用")));
    EXPECT_TRUE(row(0).data(Model::SelectedRole).toBool());
    // The first block is selected: item 1 of 2, and tune 1 of 3, since the single and the set of
    // two make three. The blank tune is the one counted as unavailable.
    EXPECT_EQ(summary(), QStringLiteral("1/2项 · 1/3首曲子 · 1 不可用"));
    // A disabled tune row does nothing when clicked.
    pane->setEditing(false);
    // Opened so that the click lands on the blank tune's row and proves that the row ignores it.
    view()->setExpanded(row(1), true);
    clickRow(tuneRow(1, 1));
    EXPECT_TRUE(port().playerPlays.empty());
}

TEST_F(PlayerQueuePaneTest, OnlyTheItemBeingHeardSaysItIsPlaying) {
    mixedQueue(4);
    makePane();
    const auto subtitle = [](const QModelIndex& index) {
        return index.data(Model::SubtitleRole).toString();
    };
    // Follows from the defaults of the fixture's blocks, two repeats at 100 BPM.
    const QString notHeard = QStringLiteral("Reel · Dmaj · 演奏2遍 · 100 BPM");
    // The player has the first block, but its take is still being prepared.
    player().playerActive = true;
    // An active player is not enough: while loading, the selected block keeps its ordinary text.
    port().settle(playback::PlaybackStatus::loading);
    pane->refresh();
    EXPECT_EQ(subtitle(row(0)), notHeard);
    EXPECT_EQ(subtitle(row(2)), notHeard);
    // Now it sounds: that block, and no other, says so.
    port().settle(playback::PlaybackStatus::playing);
    pane->refresh();
    // With playback running, the count changes from two repeats to the first of two.
    EXPECT_EQ(subtitle(row(0)), QStringLiteral("Reel · Dmaj · 演奏1/2遍 · 100 BPM"));
    EXPECT_EQ(subtitle(row(2)), notHeard);
    EXPECT_EQ(subtitle(row(3)), notHeard);
    port().settle(playback::PlaybackStatus::paused);
    pane->refresh();
    // Paused, the block keeps its place, 1 of 2, but the wording no longer says that it is
    // playing.
    EXPECT_EQ(subtitle(row(0)), QStringLiteral("Reel · Dmaj · 第 1/2 遍 · 100 BPM"));
    // In a set only the tune being heard plays.
    player().selectPlayerBlock(QStringLiteral("set"));
    // Set directly to the middle tune, so that the rows before and after it can be checked to stay
    // plain.
    player().playerTuneIndex = 1;
    port().settle(playback::PlaybackStatus::playing);
    pane->refresh();
    EXPECT_EQ(subtitle(tuneRow(1, 1)), QStringLiteral("Dmaj · 演奏1/2遍"));
    EXPECT_EQ(subtitle(tuneRow(1, 0)), QStringLiteral("Dmaj · 演奏2遍"));
    EXPECT_EQ(subtitle(tuneRow(1, 2)), QStringLiteral("Dmaj · 演奏2遍"));
    // The first block was heard before; once the set is selected it has to lose its progress text.
    EXPECT_EQ(subtitle(row(0)), notHeard);
    port().endByUser();
    player().playerActive = false;
    pane->refresh();
    // With the player inactive the row returns to the plain count, although the tune index still
    // points at it.
    EXPECT_EQ(subtitle(tuneRow(1, 1)), QStringLiteral("Dmaj · 演奏2遍"));
}

TEST_F(PlayerQueuePaneTest, ClicksPlayOrToggleAndEditModeKeepsOnlyToggleAndTunePlays) {
    mixedQueue();
    makePane();
    clickRow(row(2));
    ASSERT_EQ(port().playerPlays.size(), 1u);
    EXPECT_EQ(player().playerBlockIndex, 2);
    // A click on a row plays the block from its beginning.
    EXPECT_EQ(port().playerPlays.back().start.startProgress, 0.0);

    // A set's row opens and closes on a click instead of playing; its tunes are what can be
    // clicked to play.
    clickRow(row(1));
    EXPECT_TRUE(view()->isExpanded(row(1)));
    EXPECT_EQ(pane->expandedBlockIds().count(QStringLiteral("set")), 1u);
    // Playing a tune of a set selects both the block and the position within it.
    clickRow(tuneRow(1, 2));
    EXPECT_EQ(player().playerBlockIndex, 1);
    EXPECT_EQ(player().playerTuneIndex, 2);
    clickRow(row(1));  // collapsed in the ids, yet open while it plays
    EXPECT_TRUE(view()->isExpanded(row(1)));
    player().playerActive = false;
    pane->refresh();
    // The earlier click had already taken the set out of the expanded ids. Once it no longer
    // plays, nothing holds it open.
    EXPECT_FALSE(view()->isExpanded(row(1)));

    pane->setEditing(true);
    // Later checks compare with this count, as the clicks above have already started playback.
    const std::size_t plays = port().playerPlays.size();
    clickRow(row(0));
    EXPECT_EQ(port().playerPlays.size(), plays);
    // In edit mode a set still opens on a click, and it has to be open for the tune click that
    // follows.
    clickRow(row(1));
    EXPECT_TRUE(view()->isExpanded(row(1)));
    clickRow(tuneRow(1, 0));
    EXPECT_EQ(port().playerPlays.size(), plays + 1);
    EXPECT_TRUE(find(QStringLiteral("finish-queue-editing"))->isVisible());
    static_cast<QAbstractButton*>(find(QStringLiteral("finish-queue-editing")))->click();
    EXPECT_FALSE(pane->editing());
}

TEST_F(PlayerQueuePaneTest, KeysMoveActivateAndReorderInEditMode) {
    mixedQueue();
    makePane();
    view()->setFocus();
    view()->setCurrentIndex(row(0));
    QTest::keyClick(view(), Qt::Key_Down);
    // From row 0 the first press reaches the set, which is closed, so the second goes past its
    // tunes to block 2.
    QTest::keyClick(view(), Qt::Key_Down);
    QTest::keyClick(view(), Qt::Key_Return);
    settle();
    EXPECT_EQ(player().playerBlockIndex, 2);
    view()->setCurrentIndex(row(0));
    QTest::keyClick(view(), Qt::Key_Down, Qt::ControlModifier);  // not in edit mode
    settle();
    EXPECT_EQ(queueIds().front(), QStringLiteral("s0"));
    pane->setEditing(true);
    // Set again, so that the move starts from "s0" wherever the earlier key left the current row.
    view()->setCurrentIndex(row(0));
    QTest::keyClick(view(), Qt::Key_Down, Qt::ControlModifier);
    settle();
    // One step down exchanges the block with its neighbour, the whole set, and not with a tune
    // inside it.
    EXPECT_EQ(queueIds().mid(0, 2), (QStringList{"set", "s0"}));
}

TEST_F(PlayerQueuePaneTest, DraggingByTheHandleMovesBlocks) {
    mixedQueue();
    makePane();
    pane->setEditing(true);
    settle();
    QWidget* viewport = view()->viewport();
    const QPoint handle = view()->handleRectOf(row(0)).center();
    // The handle belongs to edit mode; without a place for it the drag below would press somewhere
    // else.
    ASSERT_FALSE(handle.isNull());
    // Between old blocks 2 and 3: below the middle of block 2, above the middle of block 3.
    const QRect two = view()->visualRect(row(2));
    // Shifts the pointer by the distance from the middle of row 0 to the bottom of row 2. If rows
    // were 60 pixels high, that would be from 29 to 179, a shift of 150, wherever the handle lies
    // in its row.
    const QPoint drop(handle.x(), handle.y() + two.bottom() - view()->visualRect(row(0)).center().y());
    QTest::mousePress(viewport, Qt::LeftButton, {}, handle);
    // Holding for 260 ms passes the 200 ms after which a press on the handle becomes a drag.
    QTest::qWait(260);
    EXPECT_TRUE(view()->reorder()->isDragging());
    // While it is dragged, the current block is not shown as selected.
    EXPECT_FALSE(row(0).data(Model::SelectedRole).toBool());
    // Sent by hand to state that the left button is still held during the move.
    QMouseEvent move(QEvent::MouseMove, drop, viewport->mapToGlobal(drop), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, drop);
    settle();
    // "s0" comes to lie after "s2": two blocks move up, and "s3" keeps its place.
    EXPECT_EQ(queueIds().mid(0, 4), (QStringList{"set", "s2", "s0", "s3"}));

    // Dropped in place: nothing moves.
    const QStringList before = queueIds();
    // Block 1 is now "s2". The press is held long enough to lift it, but the pointer does not
    // move.
    const QPoint again = view()->handleRectOf(row(1)).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, again);
    QTest::qWait(260);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, again);
    settle();
    EXPECT_EQ(queueIds(), before);
    // Released before 200 ms, or pressed off the handle: nothing moves either.
    QTest::mousePress(viewport, Qt::LeftButton, {}, again);
    // Released at once, so the distant drop point has no effect.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, drop);
    settle();
    const QPoint body = view()->visualRect(row(3)).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, body);
    // Held long enough this time, so the place of the press is what prevents the drag.
    QTest::qWait(260);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, drop);
    settle();
    EXPECT_EQ(queueIds(), before);
}

TEST_F(PlayerQueuePaneTest, ThePlayingBlockIsRevealedAtTheTopAndTheNewestRevealWins) {
    // Sixty blocks overfill the 800-pixel page, so row 20 can be scrolled to the top with more
    // rows below it.
    mixedQueue(60);
    makePane();
    player().playerActive = true;
    player().selectPlayerBlock(QStringLiteral("s40"));
    pane->refresh();
    player().selectPlayerBlock(QStringLiteral("s20"));
    // No events run between the two refreshes, so the reveal of "s40" is still waiting when "s20"
    // replaces it.
    pane->refresh();  // before the first reveal ran
    settle();
    // Waits for the scroll's own duration with some margin, so the position is read after it has
    // ended.
    QTest::qWait(PlayerQueueView::kScrollMilliseconds + 120);
    settle();
    // Block 20 is "s20", and a top of 0 puts it at the upper edge of the viewport; a late reveal
    // of "s40" would have moved it away.
    EXPECT_EQ(view()->visualRect(row(20)).top(), 0);
}

}  // namespace
}  // namespace reelvane::player::testing
