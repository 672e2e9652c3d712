// The practice page on the offscreen platform at 1280 × 800 with a set of nine reels: one
// position notification of the playback port handled and painted while practice plays, and
// showing the tab again up to its first paint at the remembered offset (the new score view
// takes up the layout and picture the last one left).
#include "core/state/app_state.h"
#include "features/practice/presentation/current_score_page.h"
#include "features/score/domain/score_document.h"
#include "features/score/presentation/following_score_view/following_score_view.h"
#include "support/practice_score_loading.h"
#include "support/offscreen_widgets.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

using reelvane::practice::CurrentScorePage;
using reelvane::state::testing::StateHarness;

void ensureApplication() { reelvane::bench::ensureOffscreenApplication("practice_page_bench"); }

void settle() { reelvane::bench::settleEvents(); }

/// A state practising nine reels and the page showing them.
struct Stage {
    StateHarness harness;
    reelvane::testing::ScriptedScoreLoading scores;
    reelvane::score::ScopedScoreDocumentLoad installedScores{scores.loading()};
    std::unique_ptr<CurrentScorePage> page;

    Stage() {
        std::vector<reelvane::library::Tune> tunes = reelvane::state::testing::numberedCatalogue(9);
        harness.state->library().setTunes(tunes);
        std::vector<reelvane::set_builder::SetEntry> entries;
        for (const auto& tune : tunes) entries.emplace_back(tune);
        reelvane::set_builder::TradSet::Fields fields;
        fields.storedName = QStringLiteral("Nine reels");
        fields.entries = entries;
        harness.state->practice().loadPracticeQueue({reelvane::set_builder::TradSet(fields)},
                                                    reelvane::state::PracticeKind::set,
                                                    QStringLiteral("Nine reels"));
        page = std::make_unique<CurrentScorePage>(*harness.state, &harness.time);
        page->resize(1280, 800);
        page->show();
        page->setActive(true);
        settle();
    }
};

void BM_PositionNotificationHandledAndPainted(benchmark::State& state) {
    ensureApplication();
    Stage stage;
    reelvane::state::testing::FakePlayback& port = *stage.harness.playback;
    auto& practice = stage.harness.state->practice();
    port.playbackStatus = reelvane::playback::PlaybackStatus::playing;
    port.notifyListeners();
    settle();
    const double total = stage.page->document()->totalQuarters();
    double quarter = 0.0;
    for (auto _ : state) {
        quarter = quarter + 0.25 > total ? 0.0 : quarter + 0.25;
        practice.practicePositionQuarter = quarter;
        port.takeProgress = quarter / total;
        port.notifyListeners();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    state.counters["quarters"] = total;
}
BENCHMARK(BM_PositionNotificationHandledAndPainted)->Unit(benchmark::kMillisecond);

void BM_ShowTabAgainToFirstPaint(benchmark::State& state) {
    ensureApplication();
    Stage stage;
    reelvane::score::FollowingScoreView* first = stage.page->scoreView();
    first->verticalScrollBar()->setValue(first->verticalScrollBar()->maximum() / 2);
    settle();
    const double offset = first->scrollOffset();
    for (auto _ : state) {
        state.PauseTiming();
        stage.page->setActive(false);
        settle();
        state.ResumeTiming();
        stage.page->setActive(true);
        // The layout requests and the work queued for after the frame, as the event loop runs
        // them before it paints.
        QCoreApplication::sendPostedEvents();
        stage.page->repaint();
        reelvane::score::FollowingScoreView* shown = stage.page->scoreView();
        if (shown == nullptr || !shown->paintedWindow() ||
            shown->scrollOffset() != offset) {
            state.SkipWithError("the score was not painted at the remembered offset");
            break;
        }
    }
}
BENCHMARK(BM_ShowTabAgainToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
