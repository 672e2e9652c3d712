// A window over a loaded state with the imported scores page in it, shared by the tests of the
// page and its two ABC sheets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "core/concurrency/fake_time.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/imports/imported_tunes.h"
#include "core/state/library/library_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/imports/presentation/abc_import_editor.h"
#include "features/imports/presentation/imported_abc_editor.h"
#include "features/imports/presentation/imported_scores_model.h"
#include "features/imports/presentation/imported_scores_page.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::imports::scores_stage {

// Builds a valid two-bar-repeat jig in G, differing only by title and optional headers. The extra
// header needs its own line break, because M: follows it directly: jig("A", "C:Trad\n") gives the
// lines T:A, C:Trad, M:6/8. Both values go in with one arg() call, so a title containing %2 is not
// filled in again.
inline QString jig(const QString& title, const QString& extraHeader = {}) {
    return QStringLiteral("X:3\nT:%1\n%2M:6/8\nL:1/8\nR:jig\nK:G\n|:GAB cBA|BGE EDE|GAB cBA|BGE E3:|\n")
        .arg(title, extraHeader);
}

// Holds a loaded state, a shown window and the page for one test. Nothing is shared between tests
// except the process-wide theme, texts, animation switch and assets, which SetUp puts in place.
class ImportedScoresStage : public ::testing::Test {
protected:
    void SetUp() override {
        widgets::Route::setAnimationsEnabled(false);
        reelvane::testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
        // Store and catalogue have to be in place before loadLibrary(), which reads them.
        harness.storeOpener->store = store;
        harness.catalogue->tunes = {kesh};
        ASSERT_TRUE(state::testing::waitFor(state.loadLibrary()));
        window.resize(1000, 760);
        auto* layout = new QVBoxLayout(&window);
        stack = widgets::RouteStack::install(&window);
        // Notices run on the fake clock, so they do not vanish while a slow test is still looking.
        notices = widgets::NoticeHost::install(&window, &noticeTime);
        page = new ImportedScoresPage(state, &window);
        layout->addWidget(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Key events depend on focus, and focus needs an active window.
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override {
        stack->closeAll();
        // The condition never holds, so this simply runs the event loop for 50 ms and lets closed
        // routes finish while window and state still exist.
        settle([] { return false; }, 50);
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
        widgets::Route::setAnimationsEnabled(true);
    }

    /// Runs the event loop until `done` holds (at most `ms`).
    template <class Predicate>
    bool settle(Predicate done, int ms = 10000) {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Asks once more after the loop, so a condition that came true in the last round still
        // counts.
        return done();
    }

    /// Imports through the state, as an earlier session would have.
    library::Tune stored(const QString& title) {
        auto future = state.importedTunes().importUserAbc({.title = title,
                                                           .source = jig(title),
                                                           .rhythm = QStringLiteral("jig"),
                                                           .meter = QStringLiteral("6/8"),
                                                           .key = QStringLiteral("G")});
        EXPECT_TRUE(state::testing::waitFor(QFuture<void>(future)));
        // Gives the page 20 ms of event loop to take up the changed library before a test reads
        // its rows.
        settle([] { return false; }, 20);
        return future.result().tune;
    }
    std::vector<library::Tune> imported() { return state.library().importedTunes(); }

    template <class T>
    T* top() const {
        // Searches the topmost route alone and answers null for an empty stack. A sheet covered by
        // a dialog is therefore not found until the dialog closes.
        return stack->top() == nullptr ? nullptr : stack->top()->findChild<T*>();
    }
    widgets::DialogRoute* dialog() const {
        return qobject_cast<widgets::DialogRoute*>(stack->top());
    }
    void press(QWidget* scope, const char* name) {
        ASSERT_NE(scope, nullptr) << name;
        auto* button = scope->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        // A click on a disabled button would do nothing and leave a confusing failure later. These
        // assertions leave only this helper; the calling test goes on.
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QString labelText(QWidget* scope, const char* name) const {
        auto* label = scope->findChild<QLabel*>(QString::fromLatin1(name));
        // Missing, hidden and empty labels all answer an empty string, so a test can write
        // "nothing is shown" as one comparison.
        return label != nullptr && label->isVisible() ? label->text() : QString();
    }

    /// Opens the import sheet from the page.
    AbcImportEditor* openImport() {
        page->startImport();
        settle([this] { return top<AbcImportEditor>() != nullptr; });
        return top<AbcImportEditor>();
    }
    /// Pastes `text` and runs the check, until its result is in.
    void check(AbcImportEditor* editor, const QString& text) {
        editor->source()->setPlainText(text);
        press(editor, "abc-import-check");
        // The check runs asynchronously, so its result is read only after checking() has ended.
        settle([editor] { return !editor->checking(); });
    }

    const library::Tune kesh = state::testing::catalogueVersion("The Kesh", "t1", "101");
    state::testing::StateHarness harness;
    // Bound to the harness's state, so the harness must stay declared before it.
    state::AppState& state = *harness.state;
    std::shared_ptr<state::testing::RecordingPreferenceStore> store =
        std::make_shared<state::testing::RecordingPreferenceStore>();
    concurrency::FakeTime noticeTime;
    // Declared after state, store and clock, so it is destroyed before them and takes the page
    // along while what the page refers to is still alive.
    QWidget window;
    widgets::RouteStack* stack = nullptr;
    widgets::NoticeHost* notices = nullptr;
    ImportedScoresPage* page = nullptr;
};

}  // namespace reelvane::imports::scores_stage
