// The set editor, offscreen at 1280×800. Budgets: opening it on a 9-entry set with a stored
// draft and painting it, 50 ms; opening the transposition sheet for tunebook tune 0601 with
// its twelve transpositions, 50 ms; one keystroke in the name field (name logic, hint, timer
// restart), 16 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "core/state/app_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route_stack.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/editors/entry_transposition_dialog.h"
#include "features/set_builder/presentation/editors/set_editor.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace {

using namespace reelvane;
using namespace std::chrono_literals;

// Times three actions in the set editor, all through an EditorStage that holds the state, the
// store and a shown window. A benchmark calls application() before it builds a stage, because
// widgets need a QApplication. In the two opening benchmarks the stopwatch runs from the opening
// call to the end of a forced repaint; closing and settle() come after it and go uncounted. The
// draft benchmark also needs storeDraft() to succeed first.
QApplication& application() {
    // QApplication keeps a reference to argc and uses the argv array for as long as it lives, so
    // all of these are static.
    static int argc = 1;
    static char name[] = "set_editor_bench";
    static char* argv[] = {name, nullptr};
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

/// Runs what is posted, closed sheets' deletions included: no event loop runs here, so a
/// closed editor would otherwise stay (its pending draft unwritten) and be found again.
void settle() {
    // Handling one event may post another, or a deletion, so a single round may not be enough.
    // Five is a fixed number of rounds, not a test that the queue is empty.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        // processEvents() does not deliver deferred deletions, so they are sent by hand; the null
        // receiver means those of every object.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

/// A window with routes over a state with a preference store and a nine-tune saved set.
struct EditorStage {
    // The order matters: the application-wide settings come before any widget, the tunes reach the
    // library before the set is read back, and the window is shown last, when its contents exist.
    EditorStage() {
        reelvane::testing::registerShellAssets();
        // One repaint is timed, so the editor must stand in its final place at once rather than
        // slide in over several frames.
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        store = harness.useStore(std::make_shared<state::testing::RecordingPreferenceStore>());
        tunes = state::testing::numberedCatalogue(12);
        // Must come before fromJson() below, whose callback looks the tunes up in this library.
        harness.state->library().setTunes(tunes);
        set_builder::TradSet::Fields fields;
        fields.storedName = QStringLiteral("Nine");
        for (int i = 0; i < 9; ++i) {
            fields.entries.push_back(
                state::SavedCollections::newSetEntry(tunes[static_cast<std::size_t>(i)]));
        }
        // As a saved set is: read back from its stored form.
        state::LibraryState* library = &harness.state->library();
        // The callback turns the stored path, index and reference of an entry back into a tune of
        // the library.
        nine = set_builder::TradSet::fromJson(
            set_builder::TradSet(fields).toJson(),
            [library](const QString& path, int index, const QString& reference) {
                return library->resolveTune(path, index, reference);
            });
        // The benchmarks pass this same "nine" to editSet() along with the set.
        harness.state->collections().savedSets.emplace_back(QStringLiteral("nine"), nine);
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        routes = widgets::RouteStack::install(&window);
        widgets::NoticeHost::install(&window);
        // An empty widget that serves as the starting point for opening editors and sheets; the
        // window owns it as its parent.
        page = new QWidget(&window);
        layout->addWidget(page);
        window.show();
        settle();
    }

    /// Leaves a draft of the nine-tune set with its first entry moved to the end; false when
    /// none was stored.
    bool storeDraft() {
        (void)set_builder::editSet(page, *harness.state, nine, QStringLiteral("nine"));
        // Lets the opening finish before the editor is looked up among the window's children.
        settle();
        auto* editor = window.findChild<set_builder::SetEditor*>();
        if (editor == nullptr) return false;
        // Index 8 is the last of nine entries, so the order now differs from the saved set and
        // there is something to keep as a draft.
        editor->reorder(0, 8);
        // Moves the harness's clock on without sleeping, so that the pending draft write can fall
        // due; settle() then runs what that has posted.
        harness.time.advanceBy(1s);
        settle();
        routes->closeAll();
        settle();
        // Both halves are needed. Without the stored key there is nothing to restore, and an
        // editor still in the window could be the one that the first timed findChild() returns.
        return store->get(QStringLiteral("editor.set.draft.v1")).has_value() &&
               window.findChild<set_builder::SetEditor*>() == nullptr;
    }

    // Members are destroyed in reverse order, so the window and the widgets in it go before the
    // state and store they work on.
    state::testing::StateHarness harness;
    std::shared_ptr<state::testing::RecordingPreferenceStore> store;
    std::vector<library::Tune> tunes;
    set_builder::TradSet nine;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* routes = nullptr;
};

void BM_OpenAndPaintSetEditorWithDraft(benchmark::State& bench) {
    application();
    EditorStage stage;
    // Runs once per repetition, before the loop, so the cost of making the draft is not timed.
    if (!stage.storeDraft()) {
        bench.SkipWithError("the set-up stored no draft");
        return;
    }
    for (auto _ : bench) {
        QElapsedTimer timer;
        timer.start();
        (void)set_builder::editSet(stage.page, *stage.harness.state, stage.nine,
                                   QStringLiteral("nine"));
        auto* editor = stage.window.findChild<set_builder::SetEditor*>();
        // Checked in every pass: an editor that opened on the plain saved set would do different
        // work, so the run ends with an error instead of reporting its time.
        if (editor == nullptr || !editor->restored()) {
            bench.SkipWithError("the editor did not open on the draft");
            return;
        }
        // repaint() paints before it returns, whereas update() would only queue the paint and
        // leave it outside the timing.
        stage.window.repaint();
        // The library expects seconds: 50,000,000 ns, the whole budget, is passed as 0.05.
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        // The old editor must be gone before the next pass, or findChild() could return it instead
        // of the new one.
        stage.routes->closeAll();
        settle();
    }
}
// With manual time, only the values given to SetIterationTime() count. A repetition calls the
// function anew and so builds its own stage, and only the aggregates over the five are printed.
BENCHMARK(BM_OpenAndPaintSetEditorWithDraft)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

// Takes a catalogue tune's fields and replaces the ABC text and key, so the sheet works on the
// real tune's music. Returns nullopt if the file cannot be opened, which the caller reports as an
// error.
std::optional<library::Tune> tunebookTune() {
    QFile file(QStringLiteral(REELVANE_TUNE_SOURCES_DIR) +
               QStringLiteral("/tunebook/abc/0601_the-maid-behind-the-bar.abc"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    library::Tune::Fields fields =
        state::testing::catalogueVersion(QStringLiteral("Maid Behind the Bar, The"),
                                         QStringLiteral("0601"), QStringLiteral("0601"))
            .fields();
    fields.abc = QString::fromUtf8(file.readAll());
    fields.key = QStringLiteral("D");
    return library::Tune(std::move(fields));
}

void BM_OpenTranspositionSheet(benchmark::State& bench) {
    application();
    EditorStage stage;
    // Read once ahead of the loop, so file access is not part of the measured time.
    const std::optional<library::Tune> tune = tunebookTune();
    if (!tune) {
        bench.SkipWithError("tunebook tune 0601 is not readable");
        return;
    }
    for (auto _ : bench) {
        QElapsedTimer timer;
        timer.start();
        (void)set_builder::showEntryTranspositionDialog(stage.page, *stage.harness.state, *tune);
        auto* dialog = stage.window.findChild<set_builder::EntryTranspositionDialog*>();
        if (dialog == nullptr) {
            bench.SkipWithError("the sheet did not open");
            return;
        }
        stage.window.repaint();
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        stage.routes->closeAll();
        // Deletes the closed sheet, so that the next lookup finds the newly opened one.
        settle();
    }
}
BENCHMARK(BM_OpenTranspositionSheet)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

void BM_NameKeystroke(benchmark::State& bench) {
    application();
    EditorStage stage;
    (void)set_builder::editSet(stage.page, *stage.harness.state, stage.nine,
                               QStringLiteral("nine"));
    auto* editor = stage.window.findChild<set_builder::SetEditor*>();
    if (editor == nullptr) {
        bench.SkipWithError("the editor did not open");
        return;
    }
    // One editor stays open for the whole run; only the keystrokes are timed, not its opening.
    QLineEdit* field = editor->nameField();
    field->setFocus();
    int typed = 0;
    for (auto _ : bench) {
        // Stroke 0 types a letter, stroke 1 deletes it, and so on, so the name never grows by more
        // than one letter however many iterations run.
        const Qt::Key key = (typed++ % 2 == 0) ? Qt::Key_A : Qt::Key_Backspace;
        QElapsedTimer timer;
        timer.start();
        // Sends press and release straight to the field and returns once they are handled, so the
        // handlers' work is inside the timing. No repaint is forced here.
        QTest::keyClick(field, key);
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    stage.routes->closeAll();
    settle();
}
BENCHMARK(BM_NameKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
