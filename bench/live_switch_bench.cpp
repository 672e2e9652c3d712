// One switching tick of a live change while a take plays, against a synth channel that answers
// at once: the instrument splice (the piano joins whistle, guitar, fiddle, accordion and
// bodhrán; the snapshot and its audio timeline were prepared when it was staged) and the tempo
// switch at a pulse (the playing take retimed on the worker when the pulse was fixed), each
// with the publishing of its prepared take and its one replacing batch. The take is three tunebook reels ("The Maid Behind the Bar", "The Flowers of
// Edinburgh", "Staten Island") for six instruments, about five minutes long, and the same
// twice as long for comparison. A switching tick runs while the plug-in plays on from its
// queue: the splice works 35 ms ahead and the tempo switch 45 ms, so each should take 15 ms or
// less on one core (the median, counter "tick_ms"). A third take is the dense one: quicker, with
// the flute as a seventh instrument at the full ensemble density and ornamentation, about
// 60,000 actions in ten minutes.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/playback/audio_playback_controller.h"
#include "core/playback/live_playback_settings.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_stage.h"
#include "support/tunebook_sets.h"

namespace reelvane::playback::detail {

/// The controller's private live steps this benchmark times.
struct ControllerAccess {
    /// Installs a playing take at `position` with native scheduling open.
    static void install(AudioPlaybackController& c, std::shared_ptr<const set_builder::TradSet> set,
                        std::shared_ptr<const arrangement::PcArrangement> arrangement,
                        const accompaniment::BodhranAudioTimeline& audio,
                        const std::vector<arrangement::PcArrangementHarmonySource>& sources,
                        std::int64_t position) {
        c.cancelLiveSettings();
        c.sfId_ = 1;
        c.status_ = PlaybackStatus::playing;
        PlaybackTake& take = c.take_;
        take.currentSet = set;
        take.currentArrangement = arrangement;
        take.harmonySources = sources;
        take.harmonyRequest = c.environment_.scoreAssets.requestFor(*set);
        take.playableEntryIndexes = {0, 1, 2};
        take.takeSeed = arrangement->seed();
        take.actions = audio.sharedActions();
        take.performanceEvents = audio.sharedPerformanceEvents();
        take.channelPrograms = arrangement->programs();
        take.tempoMap = arrangement->tempoMap();
        take.timingMap = arrangement->timingMap();
        take.texturePlan = arrangement->texturePlan();
        take.segments =
            playbackSegmentsFor(*arrangement, audio.leadInMilliseconds(), {0, 1, 2});
        c.leadInMilliseconds_ = audio.leadInMilliseconds();
        c.durationMilliseconds_ = audio.durationMilliseconds();
        c.stopAtMilliseconds_ = audio.durationMilliseconds();
        PlaybackTransport& transport = c.transport_;
        transport.nativeActive = true;
        transport.nativeToken = 1;
        transport.runStart = position;
        transport.pendingFadeInPrograms.clear();
        transport.nativeScheduleIndex = c.lowerBound(position);
        transport.nativePerformanceIndex = c.performanceLowerBound(position);
    }
    /// The snapshot made ready to publish, as staging makes it.
    static std::shared_ptr<const PreparedLiveTake> prepare(
        AudioPlaybackController& c, std::shared_ptr<const LiveSnapshot> snapshot) {
        QFuture<std::shared_ptr<const PreparedLiveTake>> preparing =
            c.prepareLiveTakeInBackground(std::move(snapshot), std::nullopt);
        preparing.waitForFinished();
        return preparing.result();
    }
    static bool splice(AudioPlaybackController& c, std::shared_ptr<const LiveSnapshot> snapshot,
                       std::shared_ptr<const PreparedLiveTake> prepared, std::int64_t position) {
        c.stagedLiveChange_ =
            StagedLiveChange{.toggle = true, .snapshot = snapshot, .prepared = std::move(prepared)};
        return c.spliceInstrumentToggle(snapshot, position);
    }
    /// Queues a tempo-only change; the tick position at which it switches.
    static std::optional<std::int64_t> stageTempo(AudioPlaybackController& c,
                                                  std::shared_ptr<const LiveSettingsRequest> r,
                                                  std::int64_t position) {
        c.pendingLiveSettings_ = std::move(r);
        c.liveTempoOnly_ = true;
        c.setLiveTempoBoundary(position);
        if (!c.transport_.liveBoundary) return std::nullopt;
        return *c.transport_.liveBoundary - 45;
    }
    static bool switchTempo(AudioPlaybackController& c, std::int64_t position) {
        return c.switchTempoOnTick(position);
    }
};

}  // namespace reelvane::playback::detail

namespace {

using namespace reelvane;
using Access = playback::detail::ControllerAccess;
namespace programs = set_builder::programs;

struct LiveTake {
    std::shared_ptr<const set_builder::TradSet> set;
    std::vector<arrangement::PcArrangementHarmonySource> sources;
    std::shared_ptr<const arrangement::PcArrangement> arrangement;
    accompaniment::BodhranAudioTimeline audio{{}, 0, 0, {}};
};

/// The three reels, each played `repeats` times, arranged with a fixed seed; `dense` plays
/// them quicker, at the full ensemble density and ornamentation.
std::optional<LiveTake> reelTake(int repeats, std::vector<int> accompaniment, bool dense = false) {
    set_builder::TradSet::Fields fields;
    fields.leadInstrumentProgram = programs::tinWhistle;
    fields.accompanimentPrograms = std::move(accompaniment);
    if (dense) {
        fields.legacyQuarterBpm = 220.0;
        fields.ensembleDensity = QStringLiteral("full");
        fields.ornamentLevel = QStringLiteral("full");
    }
    bench::TunebookSet reels = bench::tunebookSet({"0601_the-maid-behind-the-bar.abc",
                                                   "0602_the-flowers-of-edinburgh.abc",
                                                   "0603_staten-island.abc"},
                                                  repeats, fields);
    if (reels.sources.size() != 3) return std::nullopt;
    LiveTake take;
    take.set = std::make_shared<const set_builder::TradSet>(reels.set);
    take.sources = reels.sources;
    take.arrangement = std::make_shared<const arrangement::PcArrangement>(
        arrangement::PcArrangement::fromSetSources(take.sources, reels.set, 11));
    take.audio = take.arrangement->forAudio();
    return take;
}

std::vector<int> fiveAccompanying() {
    return {programs::guitar, programs::fiddle, programs::buttonAccordion, programs::piano,
            programs::bodhran};
}

/// The five and the flute.
std::vector<int> sixAccompanying() {
    std::vector<int> six = fiveAccompanying();
    six.push_back(programs::flute);
    return six;
}

/// Times `tick` once per iteration after `arrange` (untimed), which answers whether the stage
/// is ready; the events the tick sent are delivered untimed. False with the benchmark skipped
/// when a step fails.
template <class Arrange, class Tick>
bool timeTicks(benchmark::State& state, std::vector<double>& ticks, Arrange arrange, Tick tick) {
    for (auto _ : state) {
        state.PauseTiming();
        if (!arrange()) {
            state.SkipWithError("the take could not be staged");
            return false;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool done = tick();
        ticks.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError("the tick did not switch");
            return false;
        }
    }
    return true;
}

void report(benchmark::State& state, const LiveTake& take, std::vector<double>& ticks) {
    std::sort(ticks.begin(), ticks.end());
    state.counters["tick_ms"] = ticks[ticks.size() / 2];
    state.counters["max_ms"] = ticks.back();
    state.counters["take_minutes"] =
        static_cast<double>(take.audio.durationMilliseconds()) / 60000.0;
    state.counters["actions"] = static_cast<double>(take.audio.actions().size());
}

/// `repeats` 2 is about five minutes, 4 about ten; a second argument of 1 takes the dense
/// take of `BM_TempoSwitchTick`.
void BM_SpliceTick(benchmark::State& state) {
    bench::ensureApplication("live_switch_bench");
    const int repeats = static_cast<int>(state.range(0));
    const bool dense = state.range(1) != 0;
    const std::vector<int> all = dense ? sixAccompanying() : fiveAccompanying();
    std::vector<int> without = all;
    std::erase(without, programs::piano);
    const std::optional<LiveTake> old = reelTake(repeats, without, dense);
    const std::optional<LiveTake> joined = reelTake(repeats, all, dense);
    if (!old || !joined)
        return state.SkipWithError("the tunebook's three reels are not beside the checkout");
    bench::ControllerStage stage({.builtArchive = false});
    const auto snapshot = std::make_shared<const playback::LiveSnapshot>(playback::LiveSnapshot{
        .base = joined->arrangement,
        .sources = joined->sources,
        .target = std::make_shared<const playback::LiveSettingsRequest>(
            playback::LiveSettingsRequest{.request = stage.scoreAssets.requestFor(*joined->set),
                                          .set = joined->set})});
    const std::int64_t position = old->audio.durationMilliseconds() / 2;
    std::vector<double> ticks;
    std::shared_ptr<const playback::PreparedLiveTake> prepared;
    const bool timed = timeTicks(
        state, ticks,
        [&] {
            Access::install(stage.controller, old->set, old->arrangement, old->audio, old->sources,
                            position);
            if (!prepared) prepared = Access::prepare(stage.controller, snapshot);
            return true;
        },
        [&] { return Access::splice(stage.controller, snapshot, prepared, position); });
    if (!timed) return;
    report(state, *old, ticks);
}
BENCHMARK(BM_SpliceTick)
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({6, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

/// Arguments: the repeats, and 1 for the dense take (quicker, seven instruments, full density
/// and ornaments: about 60,000 actions in ten minutes).
void BM_TempoSwitchTick(benchmark::State& state) {
    bench::ensureApplication("live_switch_bench");
    const int repeats = static_cast<int>(state.range(0));
    const bool dense = state.range(1) != 0;
    const std::optional<LiveTake> take =
        reelTake(repeats, dense ? sixAccompanying() : fiveAccompanying(), dense);
    if (!take) return state.SkipWithError("the tunebook's three reels are not beside the checkout");
    bench::ControllerStage stage({.builtArchive = false});
    auto slower = std::make_shared<const set_builder::TradSet>(take->set->copyWith(
        {.baseQuarterBpm = take->set->baseQuarterBpm() * 0.9}));
    const auto request = std::make_shared<const playback::LiveSettingsRequest>(
        playback::LiveSettingsRequest{.request = stage.scoreAssets.requestFor(*slower),
                                      .set = slower});
    const std::int64_t position = take->audio.durationMilliseconds() / 2;
    std::vector<double> ticks;
    std::int64_t tick = position;
    const bool timed = timeTicks(
        state, ticks,
        [&] {
            Access::install(stage.controller, take->set, take->arrangement, take->audio,
                            take->sources, position);
            const std::optional<std::int64_t> switchAt =
                Access::stageTempo(stage.controller, request, position);
            tick = std::max(switchAt.value_or(position), position);
            return switchAt.has_value();
        },
        [&] { return Access::switchTempo(stage.controller, tick); });
    if (!timed) return;
    report(state, *take, ticks);
}
BENCHMARK(BM_TempoSwitchTick)
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({6, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
