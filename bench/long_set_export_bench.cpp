// A set at the share file's limits, nine reels of four bars each played 99 times (the
// program's default band on the built-in SoundFont, the controller on the real host with a
// silent output, background work on the thread pool as in the program): how long the UI
// thread is kept from its events at most while
// - `long_set_export`: the set is exported as MP3 (`exportSetToMp3`, from the request to the
//   file) — the budget is 250 ms;
// - `long_set_practice`: the set is practised as Start Practice does it — the practice page asks
//   for the score's preparation (`prepareScoreSet`) and the practice plays the set
//   (`playPracticeSet`), which takes that preparation over — then plays for three seconds. The
//   budget is 250 ms at the opening (until the prepared take is there) and at the sound's start
//   (from then until it has played three seconds).
// The UI thread's longest stall is the longest single turn of its event loop (one
// `processEvents` call: every piece of work the thread does runs inside one), measured in the
// loop that waits for the result. Counters: `longest_ui_stall_ms` (for the practice also
// `opening_ui_stall_ms` and `sound_start_ui_stall_ms`), the time to the result, the request's
// rows for the export, and `peak_rss_mb`, the process's peak memory so far (run a single
// benchmark for its own figure).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include "core/playback/audio_export_cancellation.h"
#include "features/library/domain/tune.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/controller_stage.h"

namespace {

using namespace reelvane;
using Clock = std::chrono::steady_clock;

class SilentOutput : public host::AudioOutput {};

constexpr int kTunes = 9;
constexpr int kRepeats = 99;

/// The set of the share file at its limits: nine copies of one four-bar reel, 99 times each.
set_builder::TradSet longSet() {
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("RVX Max export set");
    fields.legacyQuarterBpm = 120.0;
    fields.storedTempoScale = 1.0;
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    for (int i = 0; i < kTunes; ++i) {
        library::Tune::Fields tune;
        tune.title = QStringLiteral("RVX Max Reel %1").arg(i);
        tune.abc = QStringLiteral("X:1\nT:%1\nR:reel\nM:4/4\nL:1/8\nK:D\n"
                                  "|:ABcd efga|bagf edcB|ABcd efga|bagf e2e2:|\n")
                       .arg(tune.title);
        tune.rhythm = QStringLiteral("reel");
        tune.meter = QStringLiteral("4/4");
        tune.key = QStringLiteral("D");
        tune.assetPath = QStringLiteral("bench/long_set_%1.abc").arg(i);
        tune.playbackPath = tune.assetPath + QStringLiteral(".playback");
        tune.sourceVersionId = QStringLiteral("bench");
        fields.entries.emplace_back(
            set_builder::SetEntry::Fields{.tune = library::Tune(tune), .repeats = kRepeats});
    }
    return set_builder::TradSet(fields);
}

/// The program's band on the built-in SoundFont and the thread pool, with a silent output.
bench::ControllerStageOptions stageOptions() {
    return {.threadPool = true,
            .builtArchive = true,
            .output = [](fluid_settings_t*, host::AudioCallback, void*) {
                return std::make_unique<SilentOutput>();
            }};
}

/// The process's peak resident memory so far, in MB (VmHWM); 0 where it cannot be read.
double peakResidentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0.0;
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("VmHWM:\\s*(\\d+) kB"))
            .match(QString::fromLatin1(status.readAll()));
    return found.hasMatch() ? found.captured(1).toDouble() / 1024.0 : 0.0;
}

/// Runs the event loop until `done`, one turn at a time; the longest turn in milliseconds.
template <class Done>
double longestTurnUntil(Done done) {
    double longest = 0.0;
    while (!done()) {
        const auto start = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longest = std::max(
            longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return longest;
}

void long_set_export(benchmark::State& state) {
    if (!bench::builtInSoundfontReady(state, "long_set_export_bench")) return;
    const set_builder::TradSet set = longSet();
    double stall = 0.0;
    double seconds = 0.0;
    for (auto _ : state) {
        bench::ControllerStage stage(stageOptions());
        const auto start = Clock::now();
        QFuture<QString> exporting = stage.controller.exportSetToMp3(
            set, std::make_shared<playback::AudioExportCancellation>(), [](double) {});
        stall = std::max(stall, longestTurnUntil([&] { return exporting.isFinished(); }));
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // A take longer than a WAV file can hold is refused by the host once it has the request:
        // the hand-over, what this measures, has happened by then.
        try {
            const QString mp3 = exporting.result();
            state.counters["mp3_mb"] = static_cast<double>(QFile(mp3).size()) / 1e6;
            QFile::remove(mp3);
        } catch (const std::exception& error) {
            state.SetLabel(error.what());
        }
    }
    state.counters["longest_ui_stall_ms"] = stall;
    state.counters["export_s"] = seconds;
}

void long_set_practice(benchmark::State& state) {
    if (!bench::builtInSoundfontReady(state, "long_set_export_bench")) return;
    const set_builder::TradSet set = longSet();
    double opening = 0.0;
    double soundStart = 0.0;
    double seconds = 0.0;
    for (auto _ : state) {
        bench::ControllerStage stage(stageOptions());
        const auto start = Clock::now();
        // As Start Practice: the practice page asks for the score, then the take is started.
        QFuture<void> scoring = stage.controller.prepareScoreSet(set);
        QFuture<void> starting =
            stage.controller.playPracticeSet(set, std::nullopt, 0, false, 0.0).future();
        opening = std::max(opening, longestTurnUntil([&] { return scoring.isFinished(); }));
        soundStart =
            std::max(soundStart, longestTurnUntil([&] { return starting.isFinished(); }));
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto playing = Clock::now();
        soundStart = std::max(soundStart, longestTurnUntil([&] {
                                  return Clock::now() - playing > std::chrono::seconds(3);
                              }));
        stage.controller.stop();
    }
    state.counters["opening_ui_stall_ms"] = opening;
    state.counters["sound_start_ui_stall_ms"] = soundStart;
    state.counters["longest_ui_stall_ms"] = std::max(opening, soundStart);
    state.counters["start_s"] = seconds;
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
}

}  // namespace

BENCHMARK(long_set_export)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(long_set_practice)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
