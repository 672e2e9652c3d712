// Painting whole scores: every tune of the tune book laid out and painted at width 1000 in
// numbered notation (headers and chords on), compiled and made into documents outside the
// timing; beside it the engraver abcm2ps writing SVG (-g) for one file of the same tunes.
// Both report the time per tune; the painter should be no slower.
#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/score/presentation/following_score_view/score_painter.h"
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

void BM_ScoreRenderNumbered(benchmark::State& state) {
    ensureApplication();
    const Tunes& all = tunes();
    if (all.documents.empty()) {
        state.SkipWithError("tune book collection not found");
        return;
    }
    for (auto _ : state) {
        for (const SharedScoreDocument& document : all.documents) {
            ScorePainterInputs inputs;
            inputs.layout = std::make_shared<const ScoreLayout>(ScoreLayout::build(
                *document, ScoreNotationMode::numbered, std::nullopt, true, kWidth, 640));
            inputs.document = document;
            inputs.mode = ScoreNotationMode::numbered;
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
BENCHMARK(BM_ScoreRenderNumbered)->Unit(benchmark::kMillisecond)->UseRealTime();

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
