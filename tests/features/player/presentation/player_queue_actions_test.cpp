// The queue's actions: the row menus' items, the tempo and repeat-count sheets, the removal and
// clearing confirmations and the add-to-player sheet, over a state with a fake port.
#include "features/player/presentation/add_to_player_sheet.h"
#include "features/player/presentation/player_item_menu.h"
#include "features/player/presentation/player_queue_dialogs.h"
#include "features/player/presentation/player_repeats_sheet.h"
#include "features/player/presentation/player_queue_texts.h"
#include "features/player/presentation/player_tempo_sheet.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/menus/menu_row_button.h"
#include "core/widgets/menus/menu_route.h"
#include "features/player/presentation/player_queue_fixture.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"

namespace reelvane::player::testing {
namespace {

// Drives the queue's menus, sheets and dialogs from blocks built of three reels and a jig, and
// reads the outcome back from the application state, the fake port or widgets found by object
// name. Tests that change the queue first install it with useQueue, then hand the action its own
// copy of the block, so a change has to reach the matching block in the state and not the caller's
// copy. Sheets and dialogs open on page, and settle() has to run before their controls are looked
// up. The menu cases are a table run by a derived fixture, which needs no queue at all.
class PlayerActionsTest : public PlayerQueueFixture {
protected:
    void SetUp() override {
        PlayerQueueFixture::SetUp();
        // Tests rely on this order: reels[0] is "Reel A", and whole-set tests expect three
        // entries.
        reels = {queueTune(QStringLiteral("Reel A")), queueTune(QStringLiteral("Reel B")),
                 queueTune(QStringLiteral("Reel C"))};
        // Placed after a reel, the jig makes a set of mixed rhythms, for which a single tune's
        // menu gains a tempo item.
        jig = queueTune(QStringLiteral("Jig D"), QStringLiteral("jig"));
        // A copy, so that adding the jig leaves reels with its three tunes of one rhythm.
        std::vector<library::Tune> library = reels;
        library.push_back(jig);
        state().library().setTunes(library);
    }

    /// The texts (a divider as "—") and enabled states of a menu.
    static QStringList shown(const PlayerItemMenu& menu) {
        QStringList rows;
        for (const auto& entry : menu.entries()) {
            if (entry.divider) {
                // A divider is recorded by its place alone; its text and enabled state are not
                // looked at.
                rows << QStringLiteral("—");
                continue;
            }
            // Marking disabled rows in the text lets one list comparison check wording, order and
            // enabled state together.
            rows << (entry.enabled ? entry.text : entry.text + QStringLiteral(" (off)"));
        }
        return rows;
    }
    // Returns null when nothing has the name, and may return a hidden widget, so a non-null result
    // alone does not prove that it is on screen.
    template <class T>
    T* findIn(const QString& name) {
        return find<T>(name);
    }
    void click(const QString& name) {
        auto* button = findIn<QAbstractButton>(name);
        // A failed ASSERT leaves this helper but not the test that called it, so the caller goes
        // on with the failure recorded.
        ASSERT_NE(button, nullptr) << name.toStdString();
        // QAbstractButton::click() does nothing on a disabled button; a test then fails at its
        // later check of the state and not here.
        button->click();
        settle();
    }

    std::vector<library::Tune> reels;
    library::Tune jig;
};

// One row of the menu table. The block is stored as a function because the parameters are created
// before a fixture exists, while the tunes it needs are made in SetUp.
struct MenuCase {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    /// Builds the block; `entry` none for a block menu.
    std::function<PlayerQueueBlock(const PlayerActionsTest&)> block;
    // Zero-based position of the tune in the block; a single block uses 0 for its one tune.
    std::optional<int> entry;
    QStringList rows;
    // Built from the block's id and, for a tune's menu, its position: block "set" with entry 1
    // gives "player-tune-menu-set-1".
    QString identifier;
};

// Opens the protected tunes of the base to the free functions below, which build the blocks and
// are not members of the fixture.
class PlayerMenuItemsTest : public PlayerActionsTest,
                            public ::testing::WithParamInterface<MenuCase> {
public:
    const std::vector<library::Tune>& reelTunes() const { return reels; }
    const library::Tune& jigTune() const { return jig; }
};

TEST_P(PlayerMenuItemsTest, ListsThePartsItemsInOrder) {
    const MenuCase& c = GetParam();
    // The fixture passes itself, so the block is built here, after SetUp has filled the tunes.
    const PlayerItemMenu menu(state(), c.block(*this), c.entry);
    EXPECT_EQ(shown(menu), c.rows);
    EXPECT_EQ(menu.identifier(), c.identifier);
}

PlayerQueueBlock singleOf(const PlayerActionsTest& t) {
    // The downcast holds because the builders are called from PlayerMenuItemsTest alone, which
    // passes *this; calling one with a plain PlayerActionsTest would be undefined.
    return singleBlock(QStringLiteral("one"), static_cast<const PlayerMenuItemsTest&>(t).reelTunes()[0]);
}
PlayerQueueBlock reelsOf(const PlayerActionsTest& t) {
    return setBlock(QStringLiteral("set"), static_cast<const PlayerMenuItemsTest&>(t).reelTunes());
}
PlayerQueueBlock mixedOf(const PlayerActionsTest& t) {
    const auto& self = static_cast<const PlayerMenuItemsTest&>(t);
    // The jig is at position 1, the entry that the mixed-set case opens its menu for.
    return setBlock(QStringLiteral("mix"), {self.reelTunes()[0], self.jigTune()});
}

// The cases differ in which items drop out. A single block's menu joins the tune's items with
// removal, a block menu has no locate item, and a tune inside a set has no removal. Tempo is
// missing for a tune in the set of reels alone, but present for the one in the mixed set.
INSTANTIATE_TEST_SUITE_P(
    Menus, PlayerMenuItemsTest,
    ::testing::Values(
        MenuCase{"single_block", singleOf, 0,
                 {"定位到曲库", "速度调整", "重复次数", "导出", "—", "从队列移除"},
                 "player-tune-menu-one-0"},
        MenuCase{"set_block", reelsOf, std::nullopt,
                 {"速度调整", "重复次数", "导出", "—", "从队列移除"}, "player-item-menu-set"},
        MenuCase{"tune_of_reels", reelsOf, 1, {"定位到曲库", "重复次数", "导出"},
                 "player-tune-menu-set-1"},
        MenuCase{"tune_of_mixed_set", mixedOf, 1, {"定位到曲库", "速度调整", "重复次数", "导出"},
                 "player-tune-menu-mix-1"},
        MenuCase{"placeholder_without_map",
                 [](const PlayerActionsTest&) {
                     // The first entry is a placeholder made from an id and is not a library tune.
                     // Locate and export stay listed but disabled, while tempo and repeats can
                     // still be used.
                     return setBlock(QStringLiteral("gone"),
                                     {library::Tune::missingVersionId(QStringLiteral("gone.abc::x=1")),
                                      queueTune(QStringLiteral("Reel A"))});
                 },
                 0, {"定位到曲库 (off)", "速度调整", "重复次数", "导出 (off)"},
                 "player-tune-menu-gone-0"},
        MenuCase{"block_without_maps",
                 [](const PlayerActionsTest&) {
                     library::Tune::Fields fields = queueTune(QStringLiteral("Reel A")).fields();
                     // The path is cleared in a copy of the fields, and both entries are made from
                     // it, so the block holds no tune with a playback path and its export row is
                     // disabled.
                     fields.playbackPath.reset();
                     return setBlock(QStringLiteral("nomap"), {library::Tune(fields), library::Tune(fields)});
                 },
                 std::nullopt, {"速度调整", "重复次数", "导出 (off)", "—", "从队列移除"},
                 "player-item-menu-nomap"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerActionsTest, ChoicesLocateAndExportWithTheMenusBlock) {
    const PlayerQueueBlock block = setBlock(QStringLiteral("mix"), {reels[0], jig});
    useQueue({block});
    // Entry 1 is the jig, so a menu that acted on the block's first tune would locate or export
    // "Reel A" and fail.
    const PlayerItemMenu tune(state(), block, 1);
    std::optional<library::Tune> located;
    // Locating goes through the callback; the action's value is passed as an int, as a chosen menu
    // row would give it.
    tune.choose(static_cast<int>(PlayerItemAction::locate), page,
                [&](const library::Tune& version) { located = version; });
    ASSERT_TRUE(located);
    EXPECT_EQ(located->id(), jig.id());

    std::vector<std::pair<QString, bool>> exported;
    // The hook takes the place of the real export and records what it is asked for. A tune's menu
    // has to pass a set of one entry, and the block's menu the whole set of two.
    setPlayerExportHook([&](QWidget*, state::AppState&, const set_builder::TradSet& set, bool isSet) {
        exported.emplace_back(set.entries().front().tune().title(), isSet);
        EXPECT_EQ(set.entries().size(), isSet ? 2u : 1u);
    });
    tune.choose(static_cast<int>(PlayerItemAction::exportMusic), page, {});
    // Without an entry the menu stands for the block, so isSet is true and the first tune is the
    // reel.
    PlayerItemMenu(state(), block, std::nullopt)
        .choose(static_cast<int>(PlayerItemAction::exportMusic), page, {});
    // Taken out before the test ends, because the lambda refers to the local vector.
    setPlayerExportHook({});
    // The order shows which menu made which call: first the jig alone, then the set that starts
    // with the reel.
    EXPECT_EQ(exported, (std::vector<std::pair<QString, bool>>{{"Jig D", false}, {"Reel A", true}}));
}

TEST_F(PlayerActionsTest, TempoStepsOfOneOpenSheetAllReachTheQueueAndShowTheLimits) {
    const PlayerQueueBlock block = setBlock(QStringLiteral("mix"), {reels[0], jig});
    useQueue({block});
    PlayerItemMenu(state(), block, std::nullopt)
        .choose(static_cast<int>(PlayerItemAction::tempo), page, {});
    settle();
    auto* sheet = window.findChild<PlayerTempoSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(find(QStringLiteral("player-tempo-stepper")), nullptr);
    EXPECT_EQ(findIn<QLabel>(QStringLiteral("player-tempo-subject"))->text(), block.title());
    const double start = PlayerQueueAdjustments::bpm(block.set());
    // Rounding and adding one gives a whole number above the start: from 100 the two steps are 101
    // and 102.
    const int first = static_cast<int>(std::lround(start)) + 1;
    // Calls the stepper's callback directly, which tests the sheet's reaction without depending on
    // the stepper's buttons.
    sheet->stepper()->inputs().onChanged(first);
    settle();
    // The second step comes from the same open sheet, after the first has already changed the
    // queue. It must reach the queue too, although the sheet was opened with the older block.
    sheet->stepper()->inputs().onChanged(first + 1);
    settle();
    EXPECT_DOUBLE_EQ(PlayerQueueAdjustments::bpm((*player().playerQueue)[0].set()), first + 1);
    // The local block still has its opening tempo, so the expected limits are planned from there
    // straight to the last step.
    EXPECT_EQ(sheet->limits(),
              PlayerQueueAdjustments::planBpm(block.set(), std::nullopt, first + 1).limits());

    // The family's maximum for the reel pushes the jig past its own.
    const auto [min, max] = PlayerQueueAdjustments::range(block.set());
    (void)min;
    // The highest tempo in the range of the whole set, not of the jig by itself.
    sheet->stepper()->inputs().onChanged(max);
    settle();
    const auto plan = PlayerQueueAdjustments::planBpm(block.set(), std::nullopt, max);
    EXPECT_EQ(sheet->limits(), plan.limits());
    // The heading and front() need at least one limit; when the plan has none, the comparison
    // above is the whole check.
    if (!plan.limits().empty()) {
        EXPECT_TRUE(find(QStringLiteral("player-tempo-limits-heading"))->isVisible());
        const PlayerTempoLimit& limit = plan.limits().front();
        // The line gives the tempo asked for first and the one actually applied second.
        EXPECT_EQ(sheet->limitLines().front(),
                  QStringLiteral("Jig D: %1 → %2 BPM")
                      .arg(formatLimitBpm(limit.wantedBpm()), formatLimitBpm(limit.appliedBpm())));
    }
}

TEST_F(PlayerActionsTest, RepeatChecksFollowTheEntriesInForce) {
    PlayerQueueBlock block = setBlock(QStringLiteral("set"), {reels[0], reels[1]});
    auto entries = block.set().entries();
    // copyWith replaces the named field, so the entry keeps its tune and the block, rebuilt below,
    // keeps its id.
    entries[1] = entries[1].copyWith({.repeats = 4});
    block = block.withSet(block.set().copyWith({.entries = entries}));
    // Entry 1 answers with its own 4. The block has 2 and 4, no common count, so asking for the
    // whole block gives none.
    EXPECT_EQ(playerRepeatsInForce(block, 1), 4);
    EXPECT_EQ(playerRepeatsInForce(block, std::nullopt), std::nullopt);
    useQueue({block});
    showPlayerRepeatsSheet(page, state(), block, 1);
    settle();
    for (int n = 1; n <= 5; ++n) {
        auto* choice = findIn<widgets::MenuRowButton>(QStringLiteral("player-repeat-choice-%1").arg(n));
        ASSERT_NE(choice, nullptr);
        // Exactly one of the five choices is marked, the one for the entry's count of 4.
        EXPECT_EQ(choice->marked(), n == 4) << n;
    }
    click(QStringLiteral("player-repeat-choice-3"));
    // For one tune the choice applies at once, without a confirmation, and the neighbouring entry
    // keeps its 2.
    EXPECT_EQ((*player().playerQueue)[0].set().entries()[1].repeats(), 3);
    EXPECT_EQ((*player().playerQueue)[0].set().entries()[0].repeats(), 2);
}

TEST_F(PlayerActionsTest, ASetsRepeatsChangeOnlyAfterConfirmation) {
    const PlayerQueueBlock block = setBlock(QStringLiteral("set"), reels);
    useQueue({block});
    // Goes through the player at every call, so it also sees a new list that has replaced the one
    // set at the start.
    auto repeats = [&] {
        std::vector<int> all;
        for (const auto& entry : (*player().playerQueue)[0].set().entries()) all.push_back(entry.repeats());
        return all;
    };
    showPlayerRepeatsSheet(page, state(), block, std::nullopt);
    settle();
    // The three entries share the count 2, so the sheet for the whole set has a choice to mark.
    EXPECT_TRUE(findIn<widgets::MenuRowButton>(QStringLiteral("player-repeat-choice-2"))->marked());
    // Choosing a count for a set opens a confirmation instead of changing the entries.
    click(QStringLiteral("player-repeat-choice-3"));
    auto* text = findIn<QLabel>(QStringLiteral("player-set-repeats-text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("将组曲内所有曲目的演奏次数改为3次，覆盖各曲原有设置。"));
    ASSERT_NE(find(QStringLiteral("player-set-repeats-confirmation")), nullptr);
    click(QStringLiteral("cancel-player-set-repeats"));
    // Cancelling leaves every entry as it was; the same choice is then made again and confirmed.
    EXPECT_EQ(repeats(), (std::vector<int>{2, 2, 2}));

    showPlayerRepeatsSheet(page, state(), block, std::nullopt);
    settle();
    click(QStringLiteral("player-repeat-choice-3"));
    click(QStringLiteral("player-confirm-set-repeats"));
    EXPECT_EQ(repeats(), (std::vector<int>{3, 3, 3}));
}

TEST_F(PlayerActionsTest, RemovalFindsTheBlockAgainByIdAndEscapeCancels) {
    const auto a = singleBlock(QStringLiteral("a"), reels[0]);
    const auto b = singleBlock(QStringLiteral("b"), reels[1]);
    const auto c = singleBlock(QStringLiteral("c"), reels[2]);
    useQueue({a, b, c});
    confirmRemovePlayerItem(page, state(), c);
    settle();
    // Moves c from position 2 to the front, giving c, a, b. Removing by the old position would
    // take b; finding c by its id leaves a, b.
    player().movePlayerBlock(2, 0);  // the queue changes while the dialog is open
    click(QStringLiteral("confirm-player-item-removal"));
    EXPECT_EQ(queueIds(), (QStringList{"a", "b"}));

    confirmRemovePlayerItem(page, state(), b);
    settle();
    // Takes b out while its dialog is open. Confirming then finds no such block and must not
    // remove its neighbour.
    player().removePlayerBlock(1);
    click(QStringLiteral("confirm-player-item-removal"));
    EXPECT_EQ(queueIds(), (QStringList{"a"}));

    confirmRemovePlayerItem(page, state(), a);
    settle();
    // The key goes to the top route, which is the dialog; it closes and the queue stays unchanged.
    QTest::keyClick(routes->top(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(routes->isEmpty());
    EXPECT_EQ(queueIds(), (QStringList{"a"}));

    confirmClearPlayerQueue(page, state());
    settle();
    click(QStringLiteral("confirm-player-queue-clear"));
    // Clearing leaves an empty list in place, which can still be read through the pointer.
    EXPECT_TRUE(player().playerQueue->empty());
}

TEST_F(PlayerActionsTest, AddSheetWithoutFavouritesOrCollections) {
    showAddToPlayerSheet(page, state());
    settle();
    EXPECT_FALSE(findIn<QAbstractButton>(QStringLiteral("add-favorites-to-player"))->isEnabled());
    EXPECT_FALSE(findIn<QAbstractButton>(QStringLiteral("add-shuffled-favorites-to-player"))->isEnabled());
    // With nothing saved, two source rows remain, the plain and the shuffled favourites, and both
    // are disabled.
    EXPECT_TRUE(window.findChildren<AddSourceRow*>().size() == 2u);
}

TEST_F(PlayerActionsTest, AddSheetPlaysAListNowAfterClosing) {
    auto& collections = state().collections();
    collections.savedSets = {
        set_builder::SavedTradSet(QStringLiteral("s1"), queueSet({reels[0]})),
        set_builder::SavedTradSet(QStringLiteral("s2"), queueSet({reels[1]})),
        set_builder::SavedTradSet(QStringLiteral("s3"), queueSet({reels[2], reels[0]}))};
    collections.savedLists = {set_builder::SavedTradList(QStringLiteral("l1"), QStringLiteral("Night"),
                                                         {"s1", "s2", "s3"})};
    state().favorites().toggleFavorite(reels[0]);
    showAddToPlayerSheet(page, state());
    settle();
    EXPECT_TRUE(findIn<QAbstractButton>(QStringLiteral("add-favorites-to-player"))->isEnabled());
    // Two rows for favourites, three for the saved sets and one for the list make six.
    EXPECT_EQ(window.findChildren<AddSourceRow*>().size(), 6u);
    auto* menu = findIn<widgets::PopupMenuButtonBase>(QStringLiteral("add-list-to-player-l1-menu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->openMenu());
    settle();
    EXPECT_NE(find(QStringLiteral("add-list-to-player-l1-play-now")), nullptr);
    // The menu lies above the sheet on the same stack, so finishing the top route answers the
    // menu.
    auto* route = qobject_cast<widgets::MenuRoute*>(routes->top());
    ASSERT_NE(route, nullptr);
    bool sheetOpenAtChange = false;
    // Remembers whether a route was still open at any state change. It is connected after the menu
    // has opened, so changes made while preparing the test do not count.
    QObject::connect(&state(), &state::AppState::changed, page,
                     [&] { sheetOpenAtChange = sheetOpenAtChange || !routes->isEmpty(); });
    route->finish(QVariant(1));  // "立即播放"
    settle();
    // Both the menu and the sheet have to be gone before the queue changes, not merely by the end.
    EXPECT_FALSE(sheetOpenAtChange);
    EXPECT_TRUE(routes->isEmpty());
    // The list becomes one block for each of its sets, 3, and not one for each of its tunes, 4.
    EXPECT_EQ(player().playerQueue->size(), 3u);
    ASSERT_FALSE(port().playerPlays.empty());
    EXPECT_EQ(player().playerBlockIndex, 0);
}

}  // namespace
}  // namespace reelvane::player::testing
