/*
 * Drives a library page in a real window over a test state, and checks the small helpers behind
 * it: index labels, star text, label contrast and rating hit cells. A page test installs its
 * tunes, builds the page once, acts through mouse, keys or direct calls, lets queued events run,
 * and then compares the page with the shared state. Dialogs, sheets and menus land on one route
 * stack, notices on one host, and both belong to the test window. Actions that end later return
 * futures, which a test waits on before it looks at the outcome. The sheets for picking and
 * editing sets are replaced by ready answers held in the fixture, so a test steers them by
 * changing a field.
 */
#include "features/library/presentation/library_page/library_page.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/app_popup_menu_button.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/library/presentation/library_page/library_groups_model.h"
#include "features/library/presentation/library_page/library_row_delegate.h"
#include "features/library/presentation/library_page/library_rows_view.h"
#include "features/library/presentation/library_page/library_scroll_index.h"
#include "features/library/presentation/versions/rating_dialog.h"
#include "features/library/presentation/versions/tune_actions.h"
#include "features/library/presentation/versions/tune_versions_sheet.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::library::library_page_tests {
namespace {

using playback::MainMode;
using state::testing::catalogueVersion;

// Runs twenty rounds because handling one event often posts another, such as a layout after a
// model change. Deferred deletes are sent by name: outside a running event loop, processEvents()
// does not deliver them, and closed routes would still be found as children of the window.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Starts from a catalogue specimen and replaces its key and source. The third argument is the id
// with a zero added, so id "1" passes "10" and differs between versions as long as their ids do.
Tune version(const QString& title, const QString& id, const QString& rhythm, const QString& key,
             std::optional<QString> source = std::nullopt) {
    Tune::Fields fields = catalogueVersion(title, id, id + QStringLiteral("0"), 3, rhythm).fields();
    fields.key = key;
    // Assigned even when no source was given, so a version made without one has no source tune id,
    // whatever the specimen carried.
    fields.sourceTuneId = std::move(source);
    return Tune(std::move(fields));
}

// ---- Index labels and the rating hit test -------------------------------------------------

struct LabelCase {
    const char* name;
    QString title;
    QString label;
};

class TitleInitialTest : public ::testing::TestWithParam<LabelCase> {};

// Leading blanks are skipped before the first character is judged: "  9th" falls under "0-9" and
// "tune" under "T". An accented letter is not folded to its base letter, so "Éan" goes to "#", as
// do an empty title and one of blanks alone.
TEST_P(TitleInitialTest, LabelsTheTitle) {
    EXPECT_EQ(titleInitial(GetParam().title), GetParam().label);
}

// The lambda turns the name field into the test's suffix. GoogleTest needs these to be unique and
// made of letters, digits and underscores, so a new case must not use spaces.
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleInitialTest,
    ::testing::Values(LabelCase{"blanks_then_digit", QStringLiteral("  9th"), QStringLiteral("0-9")},
                      LabelCase{"accented_letter", QStringLiteral("Éan"), QStringLiteral("#")},
                      LabelCase{"empty", QString(), QStringLiteral("#")},
                      LabelCase{"only_blanks", QStringLiteral("   "), QStringLiteral("#")},
                      LabelCase{"lower_case", QStringLiteral("tune"), QStringLiteral("T")}),
    [](const auto& info) { return std::string(info.param.name); });

// Out of range ratings are clamped, not rejected: 9 reads like 5 and -2 like 0. The text has five
// symbols whatever the rating, so 3 gives three full and two hollow stars.
TEST(FixedRatingStarsTest, FullThenHollowStarsWithinZeroToFive) {
    EXPECT_EQ(fixedRatingStars(3), QStringLiteral("⭐️⭐️⭐️☆☆"));
    EXPECT_EQ(fixedRatingStars(0), QStringLiteral("☆☆☆☆☆"));
    EXPECT_EQ(fixedRatingStars(9), fixedRatingStars(5));
    EXPECT_EQ(fixedRatingStars(-2), fixedRatingStars(0));
}

// The index label is read over whatever rows lie behind it, in either theme: its box is solid
// (no row text shows through) and its white label stands out at the usual 4.5 : 1.
TEST(LibraryScrollIndexTest, TheLabelStandsOutOnASolidBox) {
    // Relative luminance from 0 for black to 1 for white. Each channel is first taken from its
    // sRGB encoding back to linear light, because the three weights are valid only for linear
    // values.
    const auto luminance = [](QRgb rgb) {
        const auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
               0.0722 * channel(qBlue(rgb));
    };
    const QRgb box = LibraryScrollIndexOverlay::kBoxColor;
    const QRgb label = LibraryScrollIndexOverlay::kLabelColor;
    // The contrast sum below ignores alpha, so its result holds for the screen only while the box
    // is opaque.
    EXPECT_EQ(qAlpha(box), 255);
    // Sorting the two values first keeps the ratio at 1 or above, whichever colour is the lighter.
    // White on black would give 1.05 / 0.05 = 21.
    const double lighter = std::max(luminance(box), luminance(label));
    const double darker = std::min(luminance(box), luminance(label));
    EXPECT_GE((lighter + 0.05) / (darker + 0.05), 4.5);
}

struct HitCase {
    const char* name;
    double x;
    int rating;
};

class RatingHitTest : public ::testing::TestWithParam<HitCase> {};

// The edges pin the first star's cell to 33 through 76, which is 44 wide, and anything up to 32
// means a rating of zero. With the same step the fifth cell starts at 33 + 4 * 44 = 209, so 250
// yields 5.
TEST_P(RatingHitTest, SelectsTheCellUnderThePointer) {
    EXPECT_EQ(RatingStars::ratingAt(GetParam().x), GetParam().rating);
}

INSTANTIATE_TEST_SUITE_P(Cells, RatingHitTest,
                         ::testing::Values(HitCase{"zero_cell_edge", 32, 0},
                                           HitCase{"first_star_start", 33, 1},
                                           HitCase{"first_star_end", 76, 1},
                                           HitCase{"second_star_start", 77, 2},
                                           HitCase{"past_the_last_star", 250, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The page -------------------------------------------------------------------------------

class LibraryPageTest : public ::testing::Test {
protected:
    // Theme, localisation and the animation switch are global, so they are set before any widget
    // is built. The route stack and notice host must be on the window before a page opens
    // something in it. With animations off, a route needs no running time to open or close, and
    // settle() is enough.
    void SetUp() override {
        widgets::Route::setAnimationsEnabled(false);
        reelvane::testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
        window.resize(1280, 800);
        stack = widgets::RouteStack::install(&window);
        notices = widgets::NoticeHost::install(&window);
        // The lambda reads grantScene when it is called, not when it is installed, so a test can
        // change the answer halfway through.
        state().scene().playbackSceneConfirmer = [this](MainMode) {
            return QtFuture::makeReadyFuture(grantScene);
        };
    }
    // Routes are closed and their events drained while the window and the state still exist. The
    // confirmer is cleared because it captures this fixture. The fallback language and the
    // animations are restored for later tests, as some tests here install English.
    void TearDown() override {
        stack->closeAll();
        settle();
        state().scene().playbackSceneConfirmer = nullptr;
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
        widgets::Route::setAnimationsEnabled(true);
    }

    state::AppState& state() { return *harness.state; }

    void setTunes(std::vector<Tune> tunes) {
        state().library().setTunes(std::move(tunes));
        // The list is replaced first and the caches dropped after it, so that later lookups are
        // not answered from the previous tunes.
        state().library().invalidateTuneCatalogCaches();
    }

    // Builds the page over the current state, shows it and returns it, also keeping it in the page
    // field that the other helpers read. Tests fill the library before calling it. Checks in here
    // use EXPECT because ASSERT cannot be used in a function that returns a value.
    LibraryPage* makePage() {
        CollectionSheets sheets;
        // Hands back the value pickedSet has at the time of the call, so one page can be given a
        // different answer for each action.
        sheets.pickSet = [this](QWidget*, state::AppState&) {
            return QtFuture::makeReadyFuture(pickedSet);
        };
        // Counts the call and answers with an empty optional, which stands for an editor dismissed
        // without a result.
        sheets.editSet = [this](QWidget*, state::AppState&, const set_builder::TradSet&) {
            ++editorOpened;
            return QtFuture::makeReadyFuture(std::optional<set_builder::SetEditResult>());
        };
        sheets.showMusicExport = [](QWidget*, state::AppState&, const set_builder::TradSet&,
                                    bool) { return QtFuture::makeReadyFuture(); };
        page = new LibraryPage(state(), 0, [this] { ++practiceOpened; }, {}, std::move(sheets),
                               &window);
        // The window has no layout, so the page gets its size by hand. Row rectangles, the strip's
        // hit area and the scroll range in the tests all depend on it.
        page->setGeometry(window.rect());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        return page;
    }

    // Gives the row of the first group with exactly this title, or -1 when there is none. Versions
    // that share a title share a row, so the number is a group's position and not a tune's.
    int rowOf(const QString& title) const {
        for (int row = 0; row < page->model()->rowCount(); ++row) {
            if (page->model()->group(row).title() == title) return row;
        }
        return -1;
    }
    // Opens the row's menu as the page would, collects the action names in child order, and closes
    // the menu again so that the next call starts without one. The callers compare the order too.
    QStringList menuValues(int row) {
        QStringList values;
        EXPECT_TRUE(page->list()->openRowMenu(row));
        settle();
        auto* menu = page->list()->menuButton()->menu();
        EXPECT_NE(menu, nullptr);
        if (menu != nullptr) {
            for (QWidget* entry : menu->findChildren<QWidget*>()) {
                if (entry->objectName().startsWith(QStringLiteral("tune-action-"))) {
                    // The prefix "tune-action-" is 12 characters long, so "tune-action-rating"
                    // becomes "rating". The number must change together with the prefix.
                    values << entry->objectName().mid(12);
                }
            }
            // Comes after the loop because the loop still reads the menu's children.
            stack->pop(menu);
            settle();
        }
        return values;
    }
    /// Runs the future's event loop until it finished.
    template <class F>
    void await(F future) {
        // Gives up after five seconds, so a future that never finishes fails the test and does not
        // hang it. The ASSERT leaves this helper alone; the calling test carries on after a
        // failure.
        QDeadlineTimer deadline(5000);
        while (!future.isFinished() && !deadline.hasExpired()) settle();
        ASSERT_TRUE(future.isFinished());
    }
    std::optional<QString> notice() const { return notices->currentText(); }

    // Declared before the window and therefore destroyed after it, so the widgets in the window
    // never outlive the state they refer to.
    state::testing::StateHarness harness;
    QWidget window;
    widgets::RouteStack* stack = nullptr;
    widgets::NoticeHost* notices = nullptr;
    LibraryPage* page = nullptr;
    // Answer of the scene confirmer; false plays a user who declines the switch.
    bool grantScene = true;
    // Answer of the fake set picker: nothing, the id of a saved set, or the marker for a new set.
    std::optional<QString> pickedSet;
    int editorOpened = 0;
    int practiceOpened = 0;
};

// Three versions make two rows, because the two called "The Kesh" are one group. The total
// therefore counts groups and reads 2.
TEST_F(LibraryPageTest, ARowOfTwoVersionsNamesCountRhythmsAndKeysAndOffersOnlyItsVersions) {
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QLocale::English)));
    setTunes({version(QStringLiteral("The Kesh"), QStringLiteral("1"), QStringLiteral("reel"),
                      QStringLiteral("D major")),
              version(QStringLiteral("The Kesh"), QStringLiteral("2"), QStringLiteral("jig"),
                      QStringLiteral("E minor")),
              version(QStringLiteral("Banish Misfortune"), QStringLiteral("3"),
                      QStringLiteral("jig"), QStringLiteral("D mixolydian"))});
    makePage();
    const int kesh = rowOf(QStringLiteral("The Kesh"));
    ASSERT_GE(kesh, 0);
    // Rhythms are joined with a slash and keys with a comma, the keys shortened: "D major" to
    // "Dmaj" and "E minor" to "Emin".
    EXPECT_EQ(page->model()->content(kesh).metadata, QStringLiteral("2 versions·Reel/Jig·Dmaj, Emin"));
    EXPECT_FALSE(page->model()->content(kesh).single);
    EXPECT_EQ(page->model()->index(kesh).data(LibraryGroupsModel::ActionsNameRole).toString(),
              QStringLiteral("library-actions-the kesh"));
    // With several versions there is no single tune to act on, so the menu leads to the versions.
    // A group of one offers the tune's own actions directly.
    EXPECT_EQ(menuValues(kesh), QStringList{QStringLiteral("versions")});
    EXPECT_EQ(menuValues(rowOf(QStringLiteral("Banish Misfortune"))),
              (QStringList{QStringLiteral("player-now"), QStringLiteral("player-add"),
                           QStringLiteral("practice"), QStringLiteral("add"),
                           QStringLiteral("export-mp3"), QStringLiteral("rating")}));
    EXPECT_EQ(page->totalLabel()->text(), QStringLiteral("Total: 2"));

    // A press on the badge of a group of several versions changes no favourite.
    const QRect badge = page->list()->badgeRectOf(kesh);
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, badge.center());
    settle();
    EXPECT_FALSE(page->model()->content(kesh).isFavorite);
    const int banish = rowOf(QStringLiteral("Banish Misfortune"));
    // The same click on a group of one does set the favourite. Without this half, the check above
    // would also pass if the clicks missed the badge.
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {},
                      page->list()->badgeRectOf(banish).center());
    settle();
    EXPECT_TRUE(page->model()->content(banish).isFavorite);
}

TEST_F(LibraryPageTest, AnEmptyResultSaysSoAndTheStripShowsNoLabel) {
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QLocale::English)));
    setTunes({version(QStringLiteral("The Kesh"), QStringLiteral("1"), QStringLiteral("reel"),
                      QStringLiteral("D"))});
    makePage();
    state().library().list().setQuery(QStringLiteral("zzzz no such tune"));
    settle();
    EXPECT_EQ(page->totalLabel()->text(), QStringLiteral("Total: 0"));
    EXPECT_TRUE(page->emptyLabel()->isVisible());
    // Switched while the page is standing, so the empty text has to follow a language change and
    // not just be right when the page is built.
    l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    settle();
    EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("没有匹配的曲谱。"));
    // The press is accepted even with no rows, since it depends on the position: 5 pixels from the
    // right edge lies inside the strip. The drag then finds no row to take a label from, so no
    // overlay appears.
    EXPECT_TRUE(page->strip()->press(page->list()->width() - 5, 10));
    page->strip()->dragTo(10, page->list()->height());
    EXPECT_FALSE(page->strip()->indexLabel().has_value());
    EXPECT_EQ(page->strip()->overlay(), nullptr);
}

TEST_F(LibraryPageTest, TheStripStartsInTheRightmostTwentyPixelsAndJumpsByFraction) {
    setTunes(state::testing::numberedCatalogue(300));
    makePage();
    const int width = page->list()->width();
    // One pixel outside the strip and one inside it: 21 from the right edge is refused, 19 is
    // taken.
    EXPECT_FALSE(page->strip()->press(width - 21, 10));
    EXPECT_TRUE(page->strip()->press(width - 19, 10));
    QScrollBar* bar = page->list()->verticalScrollBar();
    // With nothing to scroll, the minimum and the maximum would both be 0 and the comparisons
    // below would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    // Positions beyond the list are held to its ends: 40 below the bottom scrolls to the maximum,
    // and 10 above the top scrolls to 0.
    page->strip()->dragTo(page->list()->height() + 40, page->list()->height());
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(page->strip()->overlay() != nullptr);
    EXPECT_EQ(page->strip()->overlay()->boxRect().size(), QSize(104, 88));
    page->strip()->dragTo(-10, page->list()->height());
    EXPECT_EQ(bar->value(), 0);
    // The label and its overlay last as long as the drag. The events must run before the overlay
    // is looked for again.
    page->strip()->endDrag();
    settle();
    EXPECT_FALSE(page->strip()->indexLabel().has_value());
    EXPECT_EQ(page->strip()->overlay(), nullptr);
}

TEST_F(LibraryPageTest, SearchAppliesTheLatestAnswerClearsOnBlankAndKeepsOnDismiss) {
    setTunes({version(QStringLiteral("The Kesh"), QStringLiteral("1"), QStringLiteral("reel"),
                      QStringLiteral("D"))});
    makePage();
    state().library().list().setQuery(QStringLiteral("kesh"));
    settle();
    // Ends the topmost route with the given answer, so the dialog must already be on the stack;
    // hence the settle() after each showSearch().
    auto closeWith = [this](const QVariant& value) {
        ASSERT_NE(stack->top(), nullptr);
        stack->top()->finish(value);
        settle();
    };
    // Dismissed: the query stays.
    auto first = page->showSearch();
    settle();
    // An empty QVariant means that no answer was given, which is different from a blank answer.
    closeWith(QVariant());
    await(first);
    EXPECT_EQ(state().library().list().query(), QStringLiteral("kesh"));
    // Blank: cleared.
    auto second = page->showSearch();
    settle();
    // The dialog's answer is an optional string inside a QVariant. Three spaces count as blank, so
    // the query is emptied and not set to spaces.
    closeWith(QVariant::fromValue(std::optional<QString>(QStringLiteral("   "))));
    await(second);
    EXPECT_EQ(state().library().list().query(), QString());
    // Ctrl+F opens the dialog.
    page->setFocus();
    QTest::keyClick(page, Qt::Key_F, Qt::ControlModifier);
    settle();
    // Two direct calls and the shortcut make three. The count shows that Ctrl+F took the same path
    // as showSearch().
    EXPECT_EQ(page->searchGeneration(), 3);
    EXPECT_NE(stack->top(), nullptr);
}

TEST_F(LibraryPageTest, LocateTuneOpensTheSourceTunesVersionsAtItsRow) {
    std::vector<Tune> tunes = state::testing::numberedCatalogue(60);
    tunes.push_back(version(QStringLiteral("Zed Reel"), QStringLiteral("z1"),
                            QStringLiteral("reel"), QStringLiteral("D"), QStringLiteral("99")));
    tunes.push_back(version(QStringLiteral("Zed Reel"), QStringLiteral("z2"),
                            QStringLiteral("reel"), QStringLiteral("G"), QStringLiteral("99")));
    setTunes(std::move(tunes));
    makePage();
    // Set beforehand so that locate() has a filter to remove; a filtered list might not contain
    // the row it has to reach.
    state().library().list().setQuery(QStringLiteral("1"));
    settle();
    const Tune wanted = state().library().versionsForSourceTuneId(QStringLiteral("99")).back();
    (void)page->locate(wanted, {});
    settle();
    EXPECT_EQ(state().library().list().query(), QString());
    auto* sheet = window.findChild<TuneVersionsSheet*>();
    ASSERT_NE(sheet, nullptr);
    // The group is identified by its source tune, not by its title: source id "99" gives the key
    // "thesession:99".
    EXPECT_EQ(sheet->group().identityKey(), std::optional<QString>(QStringLiteral("thesession:99")));
    EXPECT_EQ(sheet->selectedVersionId(), std::optional<QString>(wanted.id()));
    // The list has left its top, so the page scrolled to the row as well as opening the sheet.
    EXPECT_GT(page->list()->verticalScrollBar()->value(), 0);

    // A source tune without library versions changes nothing.
    stack->closeAll();
    settle();
    state().library().list().setQuery(QStringLiteral("1"));
    (void)page->locate(version(QStringLiteral("Other"), QStringLiteral("o"),
                               QStringLiteral("reel"), QStringLiteral("D"), QStringLiteral("7")),
                       {});
    settle();
    EXPECT_EQ(state().library().list().query(), QStringLiteral("1"));
}

// Leaving the sheet runs the callback once. It is skipped when another library tune was requested
// meanwhile, since returning would then take the user away from that tune.
TEST_F(LibraryPageTest, TheVersionsSheetCallsOnReturnUnlessAnotherTuneWasAskedFor) {
    setTunes({version(QStringLiteral("Zed Reel"), QStringLiteral("z1"), QStringLiteral("reel"),
                      QStringLiteral("D"), QStringLiteral("99"))});
    makePage();
    int returned = 0;
    const Tune tune = state().library().versionsForSourceTuneId(QStringLiteral("99")).front();
    auto shown = page->locate(tune, [&returned] { ++returned; });
    settle();
    auto* back = window.findChild<QWidget*>(QStringLiteral("version-source-back"));
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    await(shown);
    EXPECT_EQ(returned, 1);

    auto again = page->locate(tune, [&returned] { ++returned; });
    settle();
    // Has to precede finish(), because the request must already be there when the sheet closes.
    // The counter then stays at 1 from the first half.
    state().library().list().requestLibraryTune(tune);
    stack->top()->finish();
    await(again);
    EXPECT_EQ(returned, 1);
}

TEST_F(LibraryPageTest, AddingToASavedSetRespectsTheNineTuneLimit) {
    l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QLocale::English)));
    setTunes({version(QStringLiteral("The Kesh"), QStringLiteral("1"), QStringLiteral("reel"),
                      QStringLiteral("D"))});
    makePage();
    const Tune tune = state().library().tunes->front();
    // Saves a set holding the same tune count times and returns what saving yields, which then
    // serves as the picked set. Each entry is created separately, so the repeats are distinct
    // entries.
    auto savedSetOf = [this, &tune](int count) {
        std::vector<set_builder::SetEntry> entries;
        for (int i = 0; i < count; ++i) entries.push_back(state::SavedCollections::newSetEntry(tune));
        return state().collections().saveSetValue(
            state().settings().newSessionDefaultsForRhythm(tune.rhythm()).copyWith(
                {.entries = entries}));
    };
    // Nine is full and gets the refusal; eight has room for one more and gets the success notice.
    pickedSet = savedSetOf(9);
    await(page->actions()->handleTuneAction(tune, QStringLiteral("add")));
    EXPECT_EQ(notice(), std::optional<QString>(l10n::tr(u"一个组曲最多9首曲子")));
    // Removes the refusal so that the next check cannot read an old notice.
    notices->hideCurrent();
    pickedSet = savedSetOf(8);
    await(page->actions()->handleTuneAction(tune, QStringLiteral("add")));
    EXPECT_EQ(notice(), std::optional<QString>(QStringLiteral("Added 1 tune version")));
    notices->hideCurrent();

    // A new set whose editor is dismissed saves nothing.
    const auto before = state().collections().savedSets.size();
    // The marker takes the place of a set id and sends the action to the editor, whose fake
    // reports a dismissal.
    pickedSet = QString(CollectionSheets::kNewSet.toString());
    await(page->actions()->handleTuneAction(tune, QStringLiteral("add")));
    EXPECT_EQ(editorOpened, 1);
    EXPECT_EQ(state().collections().savedSets.size(), before);
}

TEST_F(LibraryPageTest, ADeclinedSceneSwitchEndsPlayerAndPracticeActionsWithoutChange) {
    setTunes({version(QStringLiteral("The Kesh"), QStringLiteral("1"), QStringLiteral("reel"),
                      QStringLiteral("D"))});
    makePage();
    const Tune tune = state().library().tunes->front();
    // The confirmer is asked only when a switch would interrupt playback.
    harness.playback->playbackStatus = playback::PlaybackStatus::playing;
    grantScene = false;
    for (const QString& value : {QStringLiteral("player-now"), QStringLiteral("player-add")}) {
        await(page->actions()->handleTuneAction(tune, value));
    }
    // The practice action has to leave the player for a switch to be needed, so the mode is set to
    // player first and put back afterwards.
    state().practice().mainMode = MainMode::player;
    await(page->actions()->handleTuneAction(tune, QStringLiteral("practice")));
    state().practice().mainMode = MainMode::practice;
    harness.playback->playbackStatus = playback::PlaybackStatus::idle;
    EXPECT_EQ(practiceOpened, 0);
    EXPECT_TRUE(state().player().playerQueue->empty());
    EXPECT_FALSE(notice().has_value());

    grantScene = true;
    // Playback is idle again and the answer is yes, so the same action now fills the queue. This
    // shows that the refusal, and not a broken action, kept it empty above.
    await(page->actions()->handleTuneAction(tune, QStringLiteral("player-add")));
    EXPECT_FALSE(state().player().playerQueue->empty());
    EXPECT_EQ(notice(), std::optional<QString>(l10n::tr(u"已加入播放器")));
}

TEST_F(LibraryPageTest, TheRatingDialogStoresAKeyedRatingOnEscapeAndNothingUnchanged) {
    setTunes({version(QStringLiteral("The Kesh"), QStringLiteral("1"), QStringLiteral("reel"),
                      QStringLiteral("D"))});
    makePage();
    const Tune tune = state().library().tunes->front();
    const int previous = state().library().ratingFor(tune);
    auto unchanged = page->actions()->editRating(tune);
    settle();
    ASSERT_NE(window.findChild<RatingDialog*>(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    await(unchanged);
    EXPECT_EQ(state().library().ratingFor(tune), previous);
    // Stricter than comparing ratings: storing the same value again would leave ratingFor()
    // unchanged but would add an override.
    EXPECT_TRUE(state().library().ratingOverrides().isEmpty());

    auto keyed = page->actions()->editRating(tune);
    settle();
    auto* dialog = window.findChild<RatingDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog->stars(), Qt::Key_4);
    // Escape keeps the rating chosen by key and does not discard it, so 4 is stored as the dialog
    // closes.
    QTest::keyClick(dialog->stars(), Qt::Key_Escape);
    await(keyed);
    EXPECT_EQ(state().library().ratingFor(tune), 4);
}

}  // namespace
}  // namespace reelvane::library::library_page_tests
