// The ensemble score PDF of three tunebook reels ("The Maid Behind the Bar", "The Flowers of
// Edinburgh", "Staten Island"), each played three times by the default ensemble (guitar,
// fiddle, accordion and bodhrán, no lead), on the offscreen platform with the packed fonts:
//
// - the notes, the parts and the display lists of every page, from an arranged take;
// - writing those pages as a PDF (kept in the file REELVANE_BENCH_PDF names, when it names one);
// - the whole build as the export sheet starts it, with the score sources cached and a fresh
//   arrangement, the arrangement and the writing on the thread pool. The longest stretch the
//   UI thread spends in one turn of its event loop meanwhile must stay under 50 ms: "ui_ms" in
//   wall time (which a loaded machine stretches), "ui_cpu_ms" in the thread's own CPU time.
#include "core/concurrency/background.h"
#include "features/export/domain/ensemble_score_layout.h"
#include "features/export/presentation/ensemble_score_pdf/ensemble_score_pdf.h"
#include "features/score/domain/score_document.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_document_loader.h"
#include "features/score/services/score_source_worker.h"
#include "support/memory_bundle.h"
#include "support/score_test_fonts.h"
#include "support/tunebook_sets.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>

namespace {

using namespace reelvane;

void ensureApplication() {
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ensemble_score_pdf_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    testing::registerScoreFonts(REELVANE_MUSIC_FONT, REELVANE_MONO_FONT, REELVANE_TEXT_FONT);
}

exports::PdfFonts fonts() {
    return {theme::AppFonts::textFamily(), theme::AppFonts::musicFamily()};
}

/// The reels, an arranged take and the score of the set played once.
struct Reels {
    bench::TunebookSet reels = bench::threeReels(-2, {24, 110, 21, -1});
    arrangement::PcArrangement take =
        arrangement::PcArrangement::fromSetSources(reels.sources, reels.set, 11);
    score::SharedScoreDocument document = score::ScoreDocumentLoader::fromPcSources(
        exports::detail::documentSet(reels.set),
        exports::detail::sourceMap(reels.set, take.harmonySources(), reels.sources),
        score::ScoreDocumentLoader::Pickups::kept);

    exports::EnsembleScoreInput input(const exports::EnsembleScoreNotes& notes) const {
        exports::EnsembleScoreInput in;
        in.set = &reels.set;
        in.document = document.get();
        in.notes = notes;
        in.ending = exports::EnsembleScoreEnding{
            exports::detail::scoreQuarterAt(take, static_cast<double>(take.durationMilliseconds())),
            take.scoreEndBeforeCadence().value_or(document->totalQuarters())};
        return in;
    }
};

const Reels& reels() {
    static const Reels shared;
    return shared;
}

/// A 72-unit writer to measure the text with, as the build does.
struct Measure {
    QByteArray bytes;
    QBuffer buffer{&bytes};
    QPdfWriter writer{&buffer};
    Measure() {
        buffer.open(QIODevice::WriteOnly);
        writer.setResolution(72);
    }
};

void BM_NotesAndDisplayLists(benchmark::State& state) {
    ensureApplication();
    const Reels& r = reels();
    Measure measure;
    const exports::PdfDisplayListPainter painter(fonts(), &measure.writer);
    std::size_t primitives = 0;
    std::size_t pages = 0;
    for (auto _ : state) {
        const exports::EnsembleScoreNotes notes =
            exports::detail::ensembleNotes(r.reels.set, r.take, *r.document);
        const exports::EnsembleScoreDocument laid =
            exports::layoutEnsembleScore(r.input(notes), painter.metrics());
        primitives = laid.primitiveCount();
        pages = laid.pages.size();
        benchmark::DoNotOptimize(laid);
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["primitives"] = static_cast<double>(primitives);
}
BENCHMARK(BM_NotesAndDisplayLists)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_WritePdf(benchmark::State& state) {
    ensureApplication();
    const Reels& r = reels();
    Measure measure;
    const exports::PdfDisplayListPainter painter(fonts(), &measure.writer);
    const exports::EnsembleScoreDocument laid = exports::layoutEnsembleScore(
        r.input(exports::detail::ensembleNotes(r.reels.set, r.take, *r.document)), painter.metrics());
    std::size_t size = 0;
    for (auto _ : state) {
        const QByteArray bytes = exports::writeEnsembleScorePdf(laid, fonts());
        size = static_cast<std::size_t>(bytes.size());
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pages"] = static_cast<double>(laid.pages.size());
    state.counters["primitives"] = static_cast<double>(laid.primitiveCount());
    state.counters["kB"] = static_cast<double>(size) / 1024.0;
    // The document measured, kept for a reader to compare with other engravings.
    const QString keep = qEnvironmentVariable("REELVANE_BENCH_PDF");
    if (!keep.isEmpty()) {
        QFile file(keep);
        if (file.open(QIODevice::WriteOnly)) file.write(exports::writeEnsembleScorePdf(laid, fonts()));
    }
}
BENCHMARK(BM_WritePdf)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

/// The score sources as the program has them: the reels under catalogue paths, compiled
/// already, harmonised by the score source service once and cached.
struct Program {
    QTemporaryDir folder;
    testing::MemoryBundle bundle;
    concurrency::InlineExecutor inline_;
    score::ScoreSourceWorker worker{inline_};
    score::NotationSemantics notation{bundle, inline_, folder.path()};
    score::PcScoreAssets assets{bundle, inline_, worker, notation};
    std::map<QString, score::ScoreSource> maps;
    set_builder::TradSet set;

    Program() {
        for (const char* path : {REELVANE_TEXT_FONT, REELVANE_MUSIC_FONT}) {
            QFile file(QString::fromUtf8(path));
            file.open(QIODevice::ReadOnly);
            bundle.assets.insert(path == std::string_view(REELVANE_TEXT_FONT)
                                     ? exports::EnsembleScorePdf::textFontKey
                                     : exports::EnsembleScorePdf::musicFontKey,
                                 file.readAll());
        }
        const bench::TunebookSet& source = reels().reels;
        set_builder::TradSet::Fields fields = source.set.fields();
        for (std::size_t i = 0; i < fields.entries.size(); ++i) {
            library::Tune::Fields tune = fields.entries[i].tune().fields();
            tune.assetPath = QStringLiteral("library-db/%1/1.abc").arg(i + 1);
            maps[tune.assetPath] = source.sources[i];
            set_builder::SetEntry::Fields entry = fields.entries[i].fields();
            entry.tune = library::Tune(tune);
            fields.entries[i] = set_builder::SetEntry(entry);
        }
        set = set_builder::TradSet(fields);
        assets.configureLibrarySourceResolver(
            [this](const QString& asset) -> std::optional<QFuture<score::ScoreSource>> {
                const auto found = maps.find(asset);
                if (found == maps.end()) return std::nullopt;
                return QtFuture::makeReadyFuture(found->second);
            },
            nullptr);
    }
};

/// The calling thread's CPU time in milliseconds.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_WholeBuild(benchmark::State& state) {
    ensureApplication();
    Program program;
    exports::EnsembleScorePdf pdf(program.assets, program.bundle, concurrency::threadPoolExecutor());
    double longest = 0.0;
    double longestCpu = 0.0;
    const auto build = [&](bool measured) {
        QElapsedTimer turn;
        turn.start();
        double cpu = threadMilliseconds();
        QFuture<QByteArray> future = pdf.build(program.set, false, false, std::nullopt);
        double stretch = static_cast<double>(turn.nsecsElapsed()) / 1e6;
        double cpuStretch = threadMilliseconds() - cpu;
        while (!future.isFinished()) {
            turn.restart();
            cpu = threadMilliseconds();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            stretch = std::max(stretch, static_cast<double>(turn.nsecsElapsed()) / 1e6);
            cpuStretch = std::max(cpuStretch, threadMilliseconds() - cpu);
        }
        if (measured) {
            longest = std::max(longest, stretch);
            longestCpu = std::max(longestCpu, cpuStretch);
        }
        return future.result();
    };
    build(false);  // loads and harmonises the sources once
    for (auto _ : state) benchmark::DoNotOptimize(build(true));
    state.counters["ui_ms"] = longest;
    state.counters["ui_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_WholeBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
