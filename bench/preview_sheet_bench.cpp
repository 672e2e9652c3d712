// The tune preview sheet over the application state with fake playback, offscreen at
// 1280 × 800: opening it with its score document ready until its first frame is painted, and
// one notification of the controller while the preview plays (the transport and the score's
// position updated and the sheet painted).
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/preview/preview_sheet.h"
#include "core/widgets/preview/preview_transport.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/library/presentation/score_preview/tune_score_preview.h"
#include "features/score/services/load_score_document.h"
#include "support/score_tune_documents.h"
#include "support/shell_specimens.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

namespace {

using namespace reelvane;

// The static local builds the QApplication once per process, so each benchmark can call this
// first. The statements after it run again on each call.
void ensureApplication() {
    static QApplication* application = [] {
        // Qt picks its platform plugin while QApplication is constructed, so the variable has to
        // be set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps referring to argc and argv after its constructor returns, hence the
        // statics that outlive the lambda.
        static int argc = 1;
        static char name[] = "preview_sheet_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    testing::registerShellAssets();
    widgets::Route::setAnimationsEnabled(false);
    theme::AppTheme::install(theme::AppTheme::light());
}

// No event loop is running here, so deferred deletions are sent explicitly; processEvents alone
// would leave them pending. Handling one event can post another, hence several rounds, and the
// fixed count ends even if something keeps posting.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

library::Tune reel() {
    library::Tune::Fields fields =
        state::testing::catalogueVersion(QStringLiteral("The Silver Spear"), "t1", "s1").fields();
    fields.abc = QStringLiteral("X:1\nT:The Silver Spear\nR:reel\nM:4/4\nL:1/8\nK:D\n"
                                "|:A2FA DAFA|dfed BddB|A2FA DAFA|dfed e2de:|\n"
                                "|:fa~a2 bfaf|dfed Bd~d2|fa~a2 bfaf|dfed e2de:|\n");
    return library::Tune(std::move(fields));
}

/// The state, the window and a document loader that answers at once.
struct Stage {
    // Members are destroyed in reverse order: the window and its child widgets go first, then the
    // loader, then the document its lambda reads through `this`, and the harness state last.
    state::testing::StateHarness harness;
    library::Tune tune = reel();
    score::SharedScoreDocument document;
    std::optional<score::ScopedScoreDocumentLoad> load;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* stack = nullptr;

    Stage() {
        harness.state->library().setTunes({tune});
        document = testing::scoreDocumentOfSet(harness.state->previews().previewSetFor(tune));
        // Both arguments are ignored and the future is already finished, so no loading work enters
        // the timing.
        load.emplace([this](const set_builder::TradSet&, bool) {
            return QtFuture::makeReadyFuture(document);
        });
        window.resize(1280, 800);
        page = new QWidget(&window);
        stack = widgets::RouteStack::install(&window);
        // repaint() does nothing on a hidden widget, so the window must be shown before a
        // benchmark paints it.
        window.show();
        settle();
    }
    // Null while no sheet is in the window's widget tree.
    widgets::PreviewSheet* sheet() const { return window.findChild<widgets::PreviewSheet*>(); }
};

void BM_TunePreviewOpenToFirstFrame(benchmark::State& bench) {
    ensureApplication();
    Stage stage;
    for (auto _ : bench) {
        (void)library::showTuneScorePreview(stage.page, *stage.harness.state, stage.tune);
        QCoreApplication::sendPostedEvents();
        // Paints before returning, whereas update() would only queue the paint outside the timed
        // step.
        stage.window.repaint();
        benchmark::DoNotOptimize(stage.sheet());
        bench.PauseTiming();
        // Closing and the deletions it defers run with the timer paused, and finish before the
        // next opening.
        stage.stack->closeAll();
        settle();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_TunePreviewOpenToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_PlayingNotificationUpdatesAndPaints(benchmark::State& bench) {
    ensureApplication();
    Stage stage;
    (void)library::showTuneScorePreview(stage.page, *stage.harness.state, stage.tune);
    settle();
    stage.sheet()->transport()->pressToggle();
    settle();
    state::testing::FakePlayback& port = *stage.harness.playback;
    port.duration = 60000;
    double position = 0;
    for (auto _ : bench) {
        // Steps from 0 to 59000 by 20, then starts again at 0. Progress therefore peaks at 59000 /
        // 60000, about 0.98, and never reaches the end of the take.
        position = position >= 59000 ? 0 : position + 20;
        port.position = position;
        port.takeProgress = position / 60000;
        port.notifyListeners();
        stage.window.repaint();
    }
    stage.stack->closeAll();
    settle();
}
BENCHMARK(BM_PlayingNotificationUpdatesAndPaints)->Unit(benchmark::kMillisecond);

}  // namespace
