// Painting whole scores: every tune of the tune book laid out and painted at width 1000 in
// numbered and in staff notation (headers and chords on), compiled and made into documents
// outside the timing; beside it the engraver abcm2ps writing SVG (-g) for one file of the same
// tunes. Both report the time per tune; the painter should be no slower. And, for a nine-reel
// set in staff notation, painting one whole paint window (a new window) and repainting the
// systems a new note recolours (following within a window).
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_follow_policy.h"
#include "features/score/domain/score_layout.h"
#include "features/score/presentation/following_score_view/score_painter.h"
#include "features/score/services/score_document_loader.h"
#include "features/set_builder/domain/trad_set.h"
#include "support/score_test_fonts.h"
#include "support/score_tune_documents.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

using reelvane::score::ScoreLayout;
using reelvane::score::ScoreNotationMode;
using reelvane::score::ScorePainter;
using reelvane::score::ScorePainterInputs;
using reelvane::score::SharedScoreDocument;

constexpr double kWidth = 1000;

void ensureApplication() {
    static QGuiApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "score_render_bench";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)application;
    reelvane::testing::registerScoreFonts(REELVANE_MUSIC_FONT, REELVANE_MONO_FONT,
                                          REELVANE_TEXT_FONT);
}

struct Tunes {
    std::vector<SharedScoreDocument> documents;
    /// The same tunes' ABC texts, one after another.
    QByteArray abc;
};

const Tunes& tunes() {
    static const Tunes value = [] {
        Tunes loaded;
        for (const QString& path :
             reelvane::testing::tunebookFiles(QStringLiteral(REELVANE_TUNE_SOURCES_DIR))) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = file.readAll();
            try {
                loaded.documents.push_back(reelvane::testing::scoreDocumentOfAbc(
                    QString::fromUtf8(text), QFileInfo(path).fileName()));
            } catch (const std::exception&) {
                continue;  // a tune the importer refuses is left out of both sides
            }
            loaded.abc += text + "\n\n";
        }
        return loaded;
    }();
    return value;
}

/// Lays out and paints every tune whole in `mode` (headers and chords on).
void paintWholeScores(benchmark::State& state, ScoreNotationMode mode) {
    ensureApplication();
    const Tunes& all = tunes();
    if (all.documents.empty()) {
        state.SkipWithError("tune book collection not found");
        return;
    }
    for (auto _ : state) {
        for (const SharedScoreDocument& document : all.documents) {
            ScorePainterInputs inputs;
            inputs.layout = std::make_shared<const ScoreLayout>(
                ScoreLayout::build(*document, mode, std::nullopt, true, kWidth, 640));
            inputs.document = document;
            inputs.mode = mode;
            inputs.layoutWidth = kWidth;
            inputs.showSectionHeaders = true;
            inputs.showChords = true;
            QImage image(static_cast<int>(kWidth),
                         static_cast<int>(std::ceil(inputs.layout->height)),
                         QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            ScorePainter(inputs).paint(painter, QSizeF(image.width(), image.height()));
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    state.counters["tunes"] = static_cast<double>(all.documents.size());
    state.counters["per_tune"] = benchmark::Counter(
        static_cast<double>(all.documents.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScoreRenderNumbered(benchmark::State& state) {
    paintWholeScores(state, ScoreNotationMode::numbered);
}
BENCHMARK(BM_ScoreRenderNumbered)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScoreRenderStaff(benchmark::State& state) {
    paintWholeScores(state, ScoreNotationMode::staff);
}
BENCHMARK(BM_ScoreRenderStaff)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A set of the first nine reels of the tune book, one entry each, played once.
SharedScoreDocument nineReels() {
    std::vector<reelvane::set_builder::SetEntry> entries;
    reelvane::score::ScoreSourcesByPath maps;
    for (const QString& path :
         reelvane::testing::tunebookFiles(QStringLiteral(REELVANE_TUNE_SOURCES_DIR))) {
        if (entries.size() == 9) break;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString abc = QString::fromUtf8(file.readAll());
        try {
            const reelvane::library::Tune record =
                reelvane::library::AbcParser::parseRecords(abc).at(0);
            if (record.rhythm().compare(QStringLiteral("reel"), Qt::CaseInsensitive) != 0) continue;
            reelvane::library::CompiledUserAbc compiled = reelvane::library::UserAbcImport::compile(
                {.assetPath = "user-abc/" + QFileInfo(path).fileName(),
                 .source = abc,
                 .title = record.title(),
                 .rhythm = record.rhythm(),
                 .meter = record.meter(),
                 .key = record.key()});
            const reelvane::library::Tune tune = compiled.tune();
            maps.set(tune.assetPath(), std::make_shared<const nlohmann::ordered_json>(
                                           std::move(compiled).takePlayback()));
            entries.emplace_back(reelvane::set_builder::SetEntry::Fields{
                .tune = tune, .repeats = 1, .numberedBasis = QStringLiteral("auto")});
        } catch (const std::exception&) {
            continue;
        }
    }
    if (entries.size() < 9) return nullptr;
    return reelvane::score::ScoreDocumentLoader::fromPcSources(
        reelvane::set_builder::TradSet(
            reelvane::set_builder::TradSet::Fields{.entries = std::move(entries)}),
        maps);
}

/// Painter inputs of the paint window around the middle of a nine-reel set in staff notation,
/// with every header and chord shown; null without the tune book.
std::optional<ScorePainterInputs> nineReelWindow() {
    static const SharedScoreDocument document = nineReels();
    if (!document) return std::nullopt;
    ScorePainterInputs inputs;
    inputs.layout = std::make_shared<const ScoreLayout>(
        ScoreLayout::build(*document, ScoreNotationMode::staff, std::nullopt, true, kWidth, 640));
    inputs.document = document;
    inputs.mode = ScoreNotationMode::staff;
    inputs.layoutWidth = kWidth;
    inputs.showSectionHeaders = true;
    inputs.showChords = true;
    const reelvane::score::ScorePaintWindow window =
        reelvane::score::scorePaintWindow(inputs.layout->height, inputs.layout->height / 2, 640);
    inputs.segmentTop = window.top;
    inputs.segmentBottom = window.bottom;
    return inputs;
}

/// The nine-reel window with its event count, size and an image of that size.
struct PaintWindowStage {
    std::optional<ScorePainterInputs> inputs;
    int events = 0;
    QSizeF size;
    QImage image;
};

std::optional<PaintWindowStage> paintWindowStage() {
    ensureApplication();
    std::optional<ScorePainterInputs> inputs = nineReelWindow();
    if (!inputs) return std::nullopt;
    PaintWindowStage stage;
    stage.events = static_cast<int>(inputs->document->events().size());
    stage.size = QSizeF(kWidth, inputs->segmentBottom - inputs->segmentTop);
    stage.image = QImage(stage.size.toSize(), QImage::Format_ARGB32_Premultiplied);
    stage.inputs = std::move(inputs);
    return stage;
}

// A new active event in another window repaints a whole paint window: six viewport heights of
// 640 around the middle of a nine-reel set in staff notation.
void BM_StaffPaintWindow(benchmark::State& state) {
    std::optional<PaintWindowStage> stage = paintWindowStage();
    if (!stage) {
        state.SkipWithError("tune book collection not found");
        return;
    }
    std::optional<ScorePainterInputs>& inputs = stage->inputs;
    const int events = stage->events;
    const QSizeF size = stage->size;
    QImage& image = stage->image;
    int active = events / 2;
    for (auto _ : state) {
        inputs->activeIndex = active;
        inputs->lastStartedIndex = active - 1;
        active = active + 1 < events ? active + 1 : events / 2;
        QPainter painter(&image);
        ScorePainter(*inputs).paint(painter, size);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["window_height"] = size.height();
    state.counters["events"] = events;
}
BENCHMARK(BM_StaffPaintWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// While following inside one window, each new active event repaints the rows of the systems
// whose colours changed over the retained picture, as the view does.
void BM_StaffFollowRepaint(benchmark::State& state) {
    std::optional<PaintWindowStage> stage = paintWindowStage();
    if (!stage) {
        state.SkipWithError("tune book collection not found");
        return;
    }
    std::optional<ScorePainterInputs>& inputs = stage->inputs;
    const int events = stage->events;
    const QSizeF size = stage->size;
    QImage& image = stage->image;
    int active = events / 2;
    inputs->activeIndex = active;
    inputs->lastStartedIndex = active - 1;
    std::optional<ScorePainter> previous(std::in_place, *inputs);
    {
        QPainter painter(&image);
        previous->paint(painter, size);
    }
    double rows = 0;
    for (auto _ : state) {
        active = active + 1 < events ? active + 1 : events / 2;
        inputs->activeIndex = active;
        inputs->lastStartedIndex = active - 1;
        ScorePainter next(*inputs);
        const std::optional<QRect> damage = next.positionDamage(*previous, size);
        QPainter painter(&image);
        if (damage) {
            next.paint(painter, size, *damage);
            rows += damage->height();
        } else {
            next.paint(painter, size);
            rows += size.height();
        }
        painter.end();
        previous.emplace(std::move(next));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["rows"] = benchmark::Counter(rows, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StaffFollowRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Abcm2psSvg(benchmark::State& state) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("abcm2ps"));
    const Tunes& all = tunes();
    if (program.isEmpty() || all.documents.empty()) {
        state.SkipWithError("abcm2ps or the tune book collection not found");
        return;
    }
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("tunebook.abc"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(all.abc) != all.abc.size()) {
        state.SkipWithError("cannot write the tune file");
        return;
    }
    file.close();
    for (auto _ : state) {
        QProcess process;
        process.setWorkingDirectory(folder.path());
        process.start(program, {QStringLiteral("-g"), QStringLiteral("-q"), input});
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            state.SkipWithError("abcm2ps failed");
            return;
        }
    }
    state.counters["tunes"] = static_cast<double>(all.documents.size());
    state.counters["per_tune"] = benchmark::Counter(
        static_cast<double>(all.documents.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Abcm2psSvg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
