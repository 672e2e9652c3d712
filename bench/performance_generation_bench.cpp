// What asking for a take costs the UI thread, which must stay responsive: a miss up to the
// hand-off to the worker (cache key and dispatch) for a nine-entry set should stay under 0.5 ms,
// and a chord-mode A repeat answered from the cache, including the reduction of a dense take of
// ten minutes or more to the audition program, under 3 ms. Both count the calling thread's CPU
// time, the event-loop turn in which the call resumes included.
//
// For information, the worker's time for one take of three tunebook reels played three times
// by guitar, fiddle, accordion and bodhrán.
#include "core/concurrency/background.h"
#include "core/playback/performance_generation.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/tunebook_sets.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace reelvane;
using arrangement::PcArrangement;
using playback::PerformanceGenerator;
using playback::PerformanceRequest;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "performance_generation_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

template <class T>
void waitUntil(const QFuture<T>& future) {
    while (!future.isFinished()) QCoreApplication::processEvents();
}

/// Keeps the work handed to it; the benchmark drops it, which fails the call.
class HoldingExecutor : public concurrency::Executor {
public:
    void execute(std::function<void()> work) override { held.push_back(std::move(work)); }
    std::vector<std::function<void()>> held;
};

constexpr std::array kNineTunes = {"0101_speed-the-plough.abc",
                                   "0601_the-maid-behind-the-bar.abc",
                                   "0602_the-flowers-of-edinburgh.abc",
                                   "0603_staten-island.abc",
                                   "0701_over-the-moor-to-maggie.abc",
                                   "0702_miss-mcleods.abc",
                                   "1001_the-scholar.abc",
                                   "1002_the-teetotallers.abc",
                                   "1201_cooleys.abc"};

/// Nine reels played twice by the whistle with guitar, fiddle, accordion, piano and bodhrán,
/// auditioning the fiddle; none without the collection.
std::optional<PerformanceRequest> nineReels() {
    namespace p = set_builder::programs;
    set_builder::TradSet::Fields fields;
    fields.leadInstrumentProgram = p::tinWhistle;
    fields.accompanimentPrograms = {p::guitar, p::fiddle, p::buttonAccordion, p::piano, p::bodhran};
    fields.auditionProgram = p::fiddle;
    bench::TunebookSet set = bench::tunebookSet({kNineTunes.begin(), kNineTunes.end()}, 2, fields);
    if (set.sources.size() != kNineTunes.size()) return std::nullopt;
    return PerformanceRequest{.ending = true,
                              .seed = 1,
                              .set = std::make_shared<const set_builder::TradSet>(set.set),
                              .sources = std::move(set.sources)};
}

void BM_GenerateMissUpToHandOff(benchmark::State& state) {
    ensureApplication();
    std::optional<PerformanceRequest> request = nineReels();
    if (!request) {
        state.SkipWithError("the tunebook is not beside the checkout");
        return;
    }
    HoldingExecutor executor;
    PerformanceGenerator generator(executor);
    for (auto _ : state) {
        ++request->seed;  // a new key: a miss
        QFuture<std::optional<PcArrangement>> call = generator.generate(*request);
        while (executor.held.empty()) QCoreApplication::processEvents();

        state.PauseTiming();
        executor.held.clear();  // the dropped work fails the call, which releases the chain
        waitUntil(call);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GenerateMissUpToHandOff)->Unit(benchmark::kMicrosecond);

void BM_GenerateCacheHitForAudition(benchmark::State& state) {
    ensureApplication();
    const std::optional<PerformanceRequest> request = nineReels();
    if (!request) {
        state.SkipWithError("the tunebook is not beside the checkout");
        return;
    }
    concurrency::InlineExecutor executor;
    PerformanceGenerator generator(executor);
    // The whole take, kept by the cache; one arrangement outside the timing.
    const QFuture<std::optional<PcArrangement>> first = generator.generate(*request);
    waitUntil(first);
    std::size_t auditionActions = 0;
    for (auto _ : state) {
        const QFuture<std::optional<PcArrangement>> hit = generator.generate(*request);
        waitUntil(hit);
        auditionActions = hit.result()->actions().size();
    }
    const PcArrangement whole =
        PerformanceGenerator::render(*request, std::nullopt, false).baseline;
    state.counters["actions"] = static_cast<double>(whole.actions().size());
    state.counters["minutes"] = static_cast<double>(whole.durationMilliseconds()) / 60000.0;
    state.counters["audition_actions"] = static_cast<double>(auditionActions);
}
BENCHMARK(BM_GenerateCacheHitForAudition)->Unit(benchmark::kMillisecond);

void BM_WorkerThreeReels(benchmark::State& state) {
    namespace p = set_builder::programs;
    bench::TunebookSet reels =
        bench::threeReels(p::noLead, {p::guitar, p::fiddle, p::buttonAccordion, p::bodhran});
    if (reels.sources.size() != 3) {
        state.SkipWithError("the tunebook's three reels are not beside the checkout");
        return;
    }
    const PerformanceRequest request{.ending = true,
                                     .seed = 11,
                                     .set = std::make_shared<const set_builder::TradSet>(reels.set),
                                     .sources = std::move(reels.sources)};
    for (auto _ : state)
        benchmark::DoNotOptimize(PerformanceGenerator::render(request, std::nullopt, false));
}
BENCHMARK(BM_WorkerThreeReels)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
