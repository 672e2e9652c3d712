/*
 * Drives the library search dialog with real key presses and clicks and checks the answer it
 * closes with. Opening stores a future: text means a query to apply, an empty string means the
 * query is to be cleared, and no value means the dialog was cancelled. The sets tab works
 * differently, since it lists catalogue sets inside the dialog and leaves the future pending while
 * they are added. Its data comes from a small compressed asset that SetUp puts into the harness
 * before a dialog opens.
 */
#include "features/library/presentation/search/library_search_dialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/library/gzip_json.h"
#include "features/library/presentation/catalog_sets/catalog_set_list.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::library::library_search_dialog_tests {
namespace {

using state::testing::catalogueVersion;

// Repeats the rounds because handled events post new ones. Deferred deletes are sent by type, as
// processEvents() doesn't deliver them here, so that a closed dialog is really gone before the
// next lookup.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Gives each test its own window and state. Input goes to the widget that has the focus, so a test
// must place the focus before it types.
class LibrarySearchDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        widgets::Route::setAnimationsEnabled(false);
        reelvane::testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
        // The first map leads from a tune id to the sets that hold it, the second from a set
        // number to its entries of tune id, setting id and title. Set 42 names the same two tunes
        // that are put in the library below.
        harness.assets->assets[TheSessionCatalogSet::assetKey] = testing::gzip(R"({
            "tunes": {"100": ["42"]},
            "sets": {"42": [["100", "1000", "The Kesh"], ["200", "2000", "Banish Misfortune"]]}
        })");
        state().library().setTunes({catalogueVersion("The Kesh", "100", "1000"),
                                    catalogueVersion("Banish Misfortune", "200", "2000")});
        // Comes after the asset and the tunes are in place, so that nothing worked out from
        // earlier data is used.
        state().library().invalidateTuneCatalogCaches();
        // The size matters to the tests: the expected card width and list height are derived from
        // it.
        window.resize(1280, 800);
        stack = widgets::RouteStack::install(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        stack->closeAll();
        settle();
        widgets::Route::setAnimationsEnabled(true);
    }

    state::AppState& state() { return *harness.state; }

    // Replaces the stored future, so result() speaks of the dialog opened last. Gives null if no
    // dialog came up.
    LibrarySearchDialog* open(const QString& query) {
        answer = showLibrarySearchDialog(&window, state(), query);
        settle();
        return window.findChild<LibrarySearchDialog*>();
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    template <class W = QWidget>
    W* find(const QString& name) const {
        // A hidden widget counts as missing. The checks for null on the clear and submit buttons
        // therefore hold whether the dialog hides or removes them.
        auto* found = window.findChild<W*>(name);
        return found != nullptr && found->isVisible() ? found : nullptr;
    }
    void type(const QString& text) {
        QTest::keyClicks(focused(), text);
        settle();
    }
    void key(Qt::Key k) {
        QTest::keyClick(focused(), k);
        settle();
    }
    /// Runs the event loop until the set list shows rows or a text (the lookup decodes on a
    /// worker).
    void awaitSetList(LibrarySearchDialog* dialog) {
        // Gives up silently after five seconds, so callers have to check the list themselves
        // afterwards.
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            CatalogSetList* list = dialog->setList();
            if (list != nullptr && (list->view() != nullptr || list->message() != nullptr)) return;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    std::optional<QString> result() {
        // No value is also the proper answer of a cancelled dialog, so a future that is still
        // pending is reported here and can't pass for a cancel.
        EXPECT_TRUE(answer.isFinished());
        return answer.isFinished() ? answer.result() : std::nullopt;
    }

    // Declared before the window, so it is destroyed after the window and the widgets that use the
    // state.
    state::testing::StateHarness harness;
    QWidget window;
    widgets::RouteStack* stack = nullptr;
    QFuture<std::optional<QString>> answer;
};

TEST_F(LibrarySearchDialogTest, OpensOnTheQueryWithTheFocusInTheField) {
    LibrarySearchDialog* dialog = open("kesh");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "library-search-dialog");
    ASSERT_NE(find(QStringLiteral("library-search-content")), nullptr);
    auto* field = find<QLineEdit>("library-search-field");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "kesh");
    EXPECT_EQ(focused(), field);
    EXPECT_EQ(field->placeholderText(), QString::fromUtf8("搜索曲名或者 IDxxxx"));
    EXPECT_EQ(dialog->card()->width(), 800) << "the sheets' width in a landscape window";
    EXPECT_EQ(dialog->tabBar()->tabData(0).toString(), "search-tunes-tab");
    EXPECT_EQ(dialog->tabBar()->tabData(1).toString(), "search-sets-tab");
}

// Blanks are trimmed to nothing, yet the answer is an empty string and not a missing value: the
// user submitted, which clears the query.
TEST_F(LibrarySearchDialogTest, BlanksThenReturnCloseWithAnEmptyQuery) {
    open("kesh");
    find<QLineEdit>("library-search-field")->clear();
    type("   ");
    key(Qt::Key_Return);
    EXPECT_EQ(result(), QString(""));
}

TEST_F(LibrarySearchDialogTest, SubmitClosesWithTheTrimmedText) {
    open("");
    type("  drowsy ");
    QTest::mouseClick(find<QPushButton>("library-search-submit"), Qt::LeftButton);
    settle();
    EXPECT_EQ(result(), QString("drowsy"));
}

TEST_F(LibrarySearchDialogTest, EscapeAndCancelCloseWithoutAResult) {
    open("kesh");
    key(Qt::Key_Escape);
    EXPECT_EQ(result(), std::nullopt);
    // Opens a second dialog in the same window, so the cancel button is tried apart from the
    // Escape key.
    open("kesh");
    QTest::mouseClick(find<QPushButton>("library-search-cancel"), Qt::LeftButton);
    settle();
    EXPECT_EQ(result(), std::nullopt);
}

TEST_F(LibrarySearchDialogTest, ClearSearchShowsOnlyForAnAppliedQuery) {
    open("");
    type("kesh");
    EXPECT_EQ(find("library-search-clear"), nullptr) << "typed text is not applied";
    stack->closeAll();
    settle();

    // Applies the query to the library's list itself; the text passed to open() merely fills the
    // field.
    state().library().list().setQuery("kesh");
    LibrarySearchDialog* dialog = open("kesh");
    ASSERT_NE(find("library-search-clear"), nullptr);
    // Back and forth between the tabs, to show that the button returns with the tunes tab and can
    // still be clicked.
    dialog->selectSetsTab(true);
    EXPECT_EQ(find("library-search-clear"), nullptr) << "not on the sets tab";
    dialog->selectSetsTab(false);
    QTest::mouseClick(find<QPushButton>("library-search-clear"), Qt::LeftButton);
    settle();
    EXPECT_EQ(result(), QString(""));
}

TEST_F(LibrarySearchDialogTest, TheSetsTabFindsASetByNumberAndKeepsItAcrossTabs) {
    LibrarySearchDialog* dialog = open("kesh");
    // The arrow key goes to the focused widget, which would otherwise be the text field.
    dialog->tabBar()->setFocus();
    key(Qt::Key_Right);
    ASSERT_TRUE(dialog->setsTab()) << "arrows switch the focused tab bar";
    auto* field = find<QLineEdit>("library-search-field");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->placeholderText(), "Set ID");
    // A validator that took digits alone would refuse "set id: 42", which the lookup is expected
    // to understand.
    EXPECT_EQ(field->validator(), nullptr);
    field->setFocus();
    type("set id: 42");
    key(Qt::Key_Return);
    awaitSetList(dialog);
    settle();

    ASSERT_FALSE(answer.isFinished()) << "the dialog stays open";
    CatalogSetList* list = dialog->setList();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->model(), nullptr);
    EXPECT_EQ(list->model()->index(0).data(CatalogSetModel::IdentifierRole).toString(),
              "catalog-set-42");
    // 0.48 times 800 is 384, so this value changes with the window size chosen in SetUp.
    EXPECT_EQ(list->height(), 384) << "48 % of an 800-high window";
    EXPECT_EQ(find("library-search-submit"), nullptr);
    EXPECT_NE(focused(), field);

    // Each tab keeps its own text, and the list is hidden and not rebuilt: the same pointer has to
    // come back with the sets tab.
    dialog->selectSetsTab(false);
    EXPECT_EQ(field->text(), "kesh");
    EXPECT_FALSE(list->isVisible());
    dialog->selectSetsTab(true);
    EXPECT_EQ(field->text(), "set id: 42");
    EXPECT_EQ(dialog->setList(), list);
    EXPECT_TRUE(list->isVisible());

    QTest::mouseClick(list->findChild<QToolButton*>("add-catalog-set-42"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(answer.isFinished()) << "adding keeps the dialog open";
    EXPECT_EQ(state().collections().savedSets.size(), 1u);
    EXPECT_TRUE(list->addedNotice()->isShowing());

    field->setFocus();
    // Any edit makes the shown results stale, so the list goes and the submit button takes its
    // place again.
    type("1");
    EXPECT_EQ(dialog->setList(), nullptr) << "typing drops the results";
    EXPECT_NE(find("library-search-submit"), nullptr);
}

TEST_F(LibrarySearchDialogTest, FromTheKeyboardTabReachesTheAddButtonReturnAddsEscapeCloses) {
    LibrarySearchDialog* dialog = open("");
    dialog->selectSetsTab(true);
    type("42");
    key(Qt::Key_Return);
    awaitSetList(dialog);
    settle();
    ASSERT_NE(dialog->setList(), nullptr);
    ASSERT_NE(dialog->setList()->view(), nullptr);
    find<QLineEdit>("library-search-field")->setFocus();
    QStringList visited;
    // Bounded to eight steps so that a broken tab order ends in a failure instead of an endless
    // loop. The widgets passed on the way are recorded for the failure message.
    for (int i = 0; i < 8 && focused()->objectName() != "add-catalog-set-42"; ++i) {
        key(Qt::Key_Tab);
        visited.append(focused()->objectName() + "/" + focused()->metaObject()->className());
    }
    ASSERT_EQ(focused()->objectName(), "add-catalog-set-42") << visited.join(", ").toStdString();
    key(Qt::Key_Return);
    EXPECT_EQ(state().collections().savedSets.size(), 1u);
    EXPECT_FALSE(answer.isFinished());
    // Escape after adding still answers with no value; the saved set stays in the collections and
    // is not part of the dialog's result.
    key(Qt::Key_Escape);
    EXPECT_EQ(result(), std::nullopt);
}

TEST_F(LibrarySearchDialogTest, ANumberThatNamesNothingShowsTheListsEmptyText) {
    LibrarySearchDialog* dialog = open("");
    dialog->selectSetsTab(true);
    // This text holds no set number at all, and the lookup must end in the list's empty message,
    // with the dialog still open.
    type("abc");
    key(Qt::Key_Return);
    awaitSetList(dialog);
    settle();
    ASSERT_NE(dialog->setList(), nullptr);
    ASSERT_NE(dialog->setList()->message(), nullptr);
    EXPECT_EQ(dialog->setList()->message()->text(), QString::fromUtf8("暂无组曲收录"));
    key(Qt::Key_Escape);
    EXPECT_EQ(result(), std::nullopt);
}

}  // namespace
}  // namespace reelvane::library::library_search_dialog_tests
