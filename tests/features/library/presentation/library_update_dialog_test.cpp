// The library update dialog: its rows in English, leaving and acknowledging the notice, a
// refused store, an empty change list and no notice at all.
#include "features/library/presentation/library_update_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "core/config/preference_keys.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

namespace reelvane::library {
namespace {

// Repeats because opening or closing a route can post further events. Deferred deletes are not
// forced here, so a closed dialog may still exist for a while; the tests ask the route stack
// whether one is open.
void settle() {
    for (int i = 0; i < 30; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// One change that covers the different ways a row is worded: fields with and without old and new
// values, a field name with no wording of its own, and uses with and without a name.
LibraryChangedTune changedTune() {
    LibraryChangedTune::Fields fields;
    fields.title = QStringLiteral("New");
    fields.settingId = QStringLiteral("123");
    fields.fields = {QStringLiteral("title"), QStringLiteral("abc"), QStringLiteral("composer")};
    // Only the title carries values, so it reads "Tune name: Old → New", while "abc" appears as
    // "ABC notation" alone and "composer" is shown as it stands.
    fields.details = {{QStringLiteral("title"), {QStringLiteral("Old"), QStringLiteral("New")}}};
    fields.usedIn = {{QStringLiteral("favorite"), {}},
                     {QStringLiteral("set"), QStringLiteral("Friday")},
                     {QStringLiteral("list"), QStringLiteral("Session")}};
    return LibraryChangedTune(fields);
}

class LibraryUpdateDialogTest : public ::testing::Test {
protected:
    // The route stack must be on the window before a dialog is shown, and English is installed
    // because the tests compare literal texts. The recording store is put in last, ready before a
    // test opens a dialog.
    void SetUp() override {
        testing::registerShellAssets();
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("en"))));
        stack = widgets::RouteStack::install(&window);
        window.resize(1280, 800);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Makes the window the active one, so widgets inside it can take keyboard focus.
        QApplication::setActiveWindow(&window);
        store = h.useStore(std::make_shared<state::testing::RecordingPreferenceStore>());
    }
    void TearDown() override {
        stack->closeAll();
        settle();
        widgets::Route::setAnimationsEnabled(true);
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    }
    // Assigns the notice straight to the state and not through the dialog, so a test can start
    // from a pending notice.
    void setNotice(std::vector<LibraryChangedTune> changes) {
        h.state->favorites().libraryUpdateNotice =
            LibraryUpdateNotice(QStringLiteral("2025.1"), QStringLiteral("2026.1"), std::move(changes));
    }
    // Null when nothing is open or when the top route is of another kind, which lets the tests use
    // it to check that the dialog has closed.
    widgets::DialogRoute* dialog() const {
        return qobject_cast<widgets::DialogRoute*>(stack->top());
    }
    template <class W>
    W* find(const QString& name) const {
        // Null when no dialog is open or no child has that name and type. Callers that use the
        // result directly rely on the dialog being up.
        return dialog() == nullptr ? nullptr : dialog()->findChild<W*>(name);
    }

    state::testing::StateHarness h;
    std::shared_ptr<state::testing::RecordingPreferenceStore> store;
    QWidget window;
    widgets::RouteStack* stack = nullptr;
};

TEST_F(LibraryUpdateDialogTest, RowsNameTheChangedFieldsAndTheUses) {
    setNotice({changedTune()});
    showLibraryUpdateDialog(&window, *h.state);
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->objectName(), QStringLiteral("library-update-dialog"));
    EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("The Session library update"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("library-update-versions"))->text(),
              QStringLiteral("2025.1 → 2026.1"));
    auto* list = find<QListView>(QStringLiteral("library-update-list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 1);
    const QModelIndex row = list->model()->index(0, 0);
    EXPECT_EQ(row.data().toString(), QStringLiteral("New"));
    // The source and setting id come first, then the changed fields in their given order, then the
    // uses. The favourite has no name, so it is just "My Tunes", while the set and the list add
    // theirs after a colon.
    EXPECT_EQ(row.data(LibraryChangesModel::detailsRole).toString(),
              QStringLiteral("The Session #123\nTune name: Old → New\nABC notation\ncomposer\n"
                             "My Tunes\nSet: Friday\nPlay List: Session"));
    EXPECT_EQ(find<QWidget>(QStringLiteral("library-update-content"))->width(), 560);
    EXPECT_EQ(find<QWidget>(QStringLiteral("library-update-content"))->height(), 440);
}

TEST_F(LibraryUpdateDialogTest, ExitAndEscapeLeaveTheNoticeAndAPressOutsideKeepsTheDialog) {
    setNotice({changedTune()});
    QFuture<void> closed = showLibraryUpdateDialog(&window, *h.state);
    settle();
    ASSERT_NE(dialog(), nullptr);
    // Sends the signal of a press outside the dialog by hand. The dialog has to stay, so that a
    // stray click does not count as leaving it.
    emit dialog()->barrierPressed();
    settle();
    ASSERT_NE(dialog(), nullptr);
    QTest::keyClick(dialog(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(closed.isFinished());
    EXPECT_TRUE(h.state->favorites().libraryUpdateNotice.has_value());
    // Pending writes are flushed before the store is inspected; otherwise a write still on its way
    // would be missed and the empty list would prove nothing.
    ASSERT_TRUE(state::testing::waitFor(h.state->flushPersistence()));
    EXPECT_TRUE(store->writes.empty());

    // The notice was left in place, so the dialog opens again, and the exit button must behave as
    // Escape did.
    showLibraryUpdateDialog(&window, *h.state);
    settle();
    find<QPushButton>(QStringLiteral("library-update-exit"))->click();
    settle();
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_TRUE(state::testing::waitFor(h.state->flushPersistence()));
    EXPECT_TRUE(store->writes.empty());
}

TEST_F(LibraryUpdateDialogTest, AcknowledgingClosesOnlyOnceTheNoticeIsStored) {
    setNotice({changedTune()});
    const QString seen = QString::fromLatin1(config::keys::updateNoticeSeen);
    // Makes the store turn down this one key. The failed write must keep the dialog, the notice
    // and a usable button, so the user can try again.
    store->refusedKeys.insert(seen);
    QFuture<void> closed = showLibraryUpdateDialog(&window, *h.state);
    settle();
    find<QPushButton>(QStringLiteral("library-update-ack"))->click();
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(h.state->favorites().libraryUpdateNotice.has_value());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("library-update-ack"))->isEnabled());

    store->refusedKeys.clear();
    // The second attempt uses Return, which acknowledges just as the button does. With the key
    // accepted, the dialog closes, its future finishes and the notice is gone.
    QTest::keyClick(dialog(), Qt::Key_Return);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(closed.isFinished());
    EXPECT_FALSE(h.state->favorites().libraryUpdateNotice.has_value());
    ASSERT_TRUE(state::testing::waitFor(h.state->flushPersistence()));
    EXPECT_TRUE(store->writtenKeys().contains(seen));
}

// A notice without changes is still a notice: the dialog opens with its heading and explanation
// over a list of no rows.
TEST_F(LibraryUpdateDialogTest, AnEmptyListShowsTheHeadingAndExplanation) {
    setNotice({});
    showLibraryUpdateDialog(&window, *h.state);
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("The Session library update"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("library-update-explain"))->text(),
              QStringLiteral("Latest scores are already in use. Your ratings, repeats and BPM are "
                             "unchanged."));
    EXPECT_EQ(find<QListView>(QStringLiteral("library-update-list"))->model()->rowCount(), 0);
}

TEST_F(LibraryUpdateDialogTest, WithoutANoticeItCompletesAtOnce) {
    QFuture<void> closed = showLibraryUpdateDialog(&window, *h.state);
    // Checked without running events, so the future has to be finished on return and no route may
    // have been pushed. A caller can wait on it without first asking whether there is a notice.
    EXPECT_TRUE(closed.isFinished());
    EXPECT_TRUE(stack->isEmpty());
}

}  // namespace
}  // namespace reelvane::library
