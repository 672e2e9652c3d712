// The ensemble score PDF.
#include "features/export/presentation/ensemble_score_pdf/ensemble_score_pdf.h"

#include "core/concurrency/background.h"
#include "core/concurrency/ui_task.h"
#include "core/foundation/errors.h"
#include "core/platform/asset_bundle.h"
#include "core/theme/app_fonts.h"
#include "features/export/domain/ensemble_score_notes.h"
#include "features/score/data/score_source.h"
#include "features/score/domain/score_document.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_document_loader.h"
#include "features/set_builder/domain/trad_set.h"

#include <QBuffer>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <memory>
#include <utility>
#include <vector>

namespace reelvane::exports {

// Produces the PDF of a set's score in a coroutine that waits for the loading and leaves the heavy
// work to an executor. It gathers the harmony sources, checks and registers the fonts, and
// arranges the performance unless a single tune is wanted. Copies of all this go to a background
// job, which builds the document and notes, lays them out with metrics taken from a PDF writer,
// and paints the pages through a second writer set up the same way. The layout input holds
// pointers into the inputs object, which must outlive it.
const QString EnsembleScorePdf::textFontKey = QStringLiteral("assets/fonts/wqy-microhei.ttc");
const QString EnsembleScorePdf::musicFontKey = QStringLiteral("assets/NotoMusic-Regular.ttf");

namespace {

using Sources = std::vector<arrangement::PcArrangement::HarmonySource>;

/// A writer on `buffer` set up as every page of the score: A4 portrait at 72 units to the
/// inch, painted from the page's corner, the 36-point margins recorded.
void setUpWriter(QPdfWriter& writer) {
    // At 72 units to the inch one unit is one point, the unit of the display lists, so their
    // coordinates are painted without scaling.
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("ReelVane"));
    QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(page::kMargin, page::kMargin, page::kMargin, page::kMargin),
                       QPageLayout::Point);
    layout.setMode(QPageLayout::FullPageMode);
    writer.setPageLayout(layout);
}

/// What the worker writes the score from; every field a copy.
struct ScoreJob {
    set_builder::TradSet set;
    Sources sources;
    // Empty for a single tune, in which case the score shows the melody notes alone.
    std::optional<arrangement::PcArrangement> take;
    PdfFonts fonts;
};

QByteArray writeScore(const ScoreJob& job) {
    // Kept in a named local because `input()` hands out pointers into it, and the rendering reads
    // through them.
    const EnsembleScoreInputs inputs = ensembleScoreInputs(job.set, job.sources, job.take);
    return renderEnsembleScorePdf(inputs.input(), job.fonts);
}

score::PcScoreAssets::Options sourceOptions(bool autoRepair, const harmony::HarmonyRequest& request) {
    score::PcScoreAssets::Options options;
    options.autoRepair = autoRepair;
    options.includeNotation = false;
    options.request = request;
    return options;
}

// The set and the take are parameters by value, so the coroutine owns them across its waits. The
// three services are plain pointers and must stay alive until the build ends.
concurrency::UiTask<QByteArray> buildScore(score::PcScoreAssets* assets,
                                           platform::AssetBundle* bundle,
                                           concurrency::Executor* executor,
                                           set_builder::TradSet set, bool autoRepair,
                                           bool singleTune,
                                           std::optional<arrangement::PcArrangement> take) {
    if (set.entries().empty()) throw StateError("The Set has no tunes.");
    const std::int64_t seed = detail::freshSeed();
    const harmony::HarmonyRequest request = assets->requestFor(set);
    // A take that does not fit the set is ignored: the sources are loaded afresh and, for more
    // than a single tune, a new arrangement is made.
    const bool reuse = detail::takeMatches(take, set);

    // The sources: the take's own, or every entry's loaded at once.
    Sources sources;
    if (reuse) {
        sources = take->harmonySources();
    } else {
        const score::PcScoreAssets::Options options = sourceOptions(autoRepair, request);
        std::vector<QFuture<score::ScoreSource>> loads;
        // All loads are started before the first is awaited. They are then awaited in the order of
        // the entries, so `sources[i]` belongs to entry i whichever load finishes first.
        for (const set_builder::SetEntry& entry : set.entries())
            loads.push_back(assets->forTune(entry.tune(), options));
        for (std::size_t i = 0; i < loads.size(); ++i) {
            const QFuture<score::ScoreSource> loading = loads[i];
            score::ScoreSource source = co_await loading;
            if (!source)
                throw StateError("Missing score: " + set.entries()[i].tune().title().toStdString());
            sources.push_back(std::move(source));
        }
    }

    // The fonts, read for every export; a failed read ends the build with the bundle's error.
    const QFuture<QByteArray> textFont = bundle->load(EnsembleScorePdf::textFontKey);
    const QByteArray textBytes = co_await textFont;
    const QFuture<QByteArray> musicFont = bundle->load(EnsembleScorePdf::musicFontKey);
    const QByteArray musicBytes = co_await musicFont;
    // The bytes serve only this check. Registration below reads from the bundle itself, and the
    // painter gets family names.
    if (textBytes.isEmpty() || musicBytes.isEmpty())
        throw StateError("The score fonts are empty.");
    if (!theme::AppFonts::registered()) theme::AppFonts::registerFrom(*bundle);
    PdfFonts fonts;
    fonts.text = theme::AppFonts::textFamily();
    fonts.music = theme::AppFonts::musicFamily();

    std::optional<arrangement::PcArrangement> arranged;
    // For a single tune `arranged` stays empty, even when a matching take supplied the sources.
    if (!singleTune) {
        if (reuse) {
            // The take can be given away here because its sources were read further up.
            arranged = std::move(take);
        } else {
            const auto arrange = [](const Sources& inputs, const set_builder::TradSet& played,
                                    std::int64_t withSeed) {
                return arrangement::PcArrangement::fromSetSources(inputs, played, withSeed);
            };
            // `sources` is passed on without a move, since the job below still needs it once the
            // arrangement is done.
            const QFuture<arrangement::PcArrangement> arranging =
                concurrency::runInBackground(*executor, arrange, sources, set, seed);
            arranged = co_await arranging;
        }
    }

    ScoreJob job;
    job.set = set;
    job.sources = std::move(sources);
    job.take = std::move(arranged);
    job.fonts = fonts;
    const auto write = [](const ScoreJob& inputs) { return writeScore(inputs); };
    const QFuture<QByteArray> writing = concurrency::runInBackground(*executor, write, std::move(job));
    const QByteArray bytes = co_await writing;
    co_return bytes;
}

}  // namespace

// The result borrows the set and the document, so it is valid only while this object stays alive
// and in place.
EnsembleScoreInput EnsembleScoreInputs::input() const {
    EnsembleScoreInput in;
    in.set = &set;
    in.document = document.get();
    in.notes = notes;
    in.ending = ending;
    return in;
}

// With a take, the notes come from the performance and the ending is filled in. Without one, the
// notes are the document's melody, the ending stays unset, and the document is built from `loaded`
// alone.
EnsembleScoreInputs ensembleScoreInputs(const set_builder::TradSet& set, const Sources& loaded,
                                        const std::optional<arrangement::PcArrangement>& take) {
    EnsembleScoreInputs inputs;
    inputs.set = set;
    const Sources noSources;
    // Every tune opens with its own pickup, as its own score shows it, also where the
    // performance joins it to a full last bar and leaves it out.
    inputs.document = score::ScoreDocumentLoader::fromPcSources(
        detail::documentSet(set),
        detail::sourceMap(set, take ? take->harmonySources() : noSources, loaded),
        score::ScoreDocumentLoader::Pickups::kept);
    if (take) {
        inputs.notes = detail::ensembleNotes(set, *take, *inputs.document);
        EnsembleScoreEnding ending;
        // Both ends are in score quarters, so the performance's length in milliseconds is
        // converted. Without a cadence the body runs to the end of the document.
        ending.performanceEnd =
            detail::scoreQuarterAt(*take, static_cast<double>(take->durationMilliseconds()));
        ending.bodyEnd = take->scoreEndBeforeCadence().value_or(inputs.document->totalQuarters());
        inputs.ending = ending;
    } else {
        inputs.notes = detail::melodyNotes(*inputs.document);
    }
    return inputs;
}

QByteArray writeEnsembleScorePdf(const EnsembleScoreDocument& document, const PdfFonts& fonts) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in an inner scope so that it is gone before the buffer is closed and
        // the bytes are read. The painter is declared after it and so is destroyed first, also
        // when an exception leaves the scope.
        QPdfWriter writer(&buffer);
        setUpWriter(writer);
        writer.setTitle(document.title);
        QPainter painter;
        if (!painter.begin(&writer)) throw StateError("The PDF could not be started.");
        painter.setRenderHint(QPainter::Antialiasing);
        const PdfDisplayListPainter pages(fonts, &writer);
        for (std::size_t p = 0; p < document.pages.size(); ++p) {
            // Beginning to paint opens the first page, so a new one is asked for only from the
            // second on. Asking before the first would leave a blank page in front.
            if (p > 0 && !writer.newPage()) throw StateError("The PDF could not add a page.");
            pages.paint(painter, document.pages[p]);
        }
        if (!painter.end()) throw StateError("The PDF could not be finished.");
    }
    buffer.close();
    if (bytes.isEmpty()) throw StateError("The PDF could not be written.");
    return bytes;
}

QByteArray renderEnsembleScorePdf(const EnsembleScoreInput& input, const PdfFonts& fonts) {
    // Measured at the writer's own resolution, so the text fits where it is drawn.
    QByteArray scratch;
    QBuffer buffer(&scratch);
    buffer.open(QIODevice::WriteOnly);
    // Nothing is painted on this writer. It only gives the metrics a device to measure on, and
    // stays alive until the layout is done.
    QPdfWriter measure(&buffer);
    setUpWriter(measure);
    const PdfDisplayListPainter metrics(fonts, &measure);
    const EnsembleScoreDocument document = layoutEnsembleScore(input, metrics.metrics());
    return writeEnsembleScorePdf(document, fonts);
}

EnsembleScorePdf::EnsembleScorePdf(score::PcScoreAssets& assets, platform::AssetBundle& bundle,
                                   concurrency::Executor& executor)
    : assets_(&assets), bundle_(&bundle), executor_(&executor) {}

QFuture<QByteArray> EnsembleScorePdf::build(const set_builder::TradSet& set, bool autoRepair,
                                            bool singleTune,
                                            std::optional<arrangement::PcArrangement> preparedTake) {
    return buildScore(assets_, bundle_, executor_, set, autoRepair, singleTune,
                      std::move(preparedTake))
        .future();
}

EnsembleScorePdfBuilder EnsembleScorePdf::builder() {
    // The function holds its own copy of this object, so it may outlive the original, but the copy
    // points to the same assets, bundle and executor, which must outlive the function and its
    // builds.
    EnsembleScorePdf pdf = *this;
    return [pdf](const set_builder::TradSet& set, bool autoRepair, bool singleTune,
                 std::optional<arrangement::PcArrangement> take) mutable {
        return pdf.build(set, autoRepair, singleTune, std::move(take));
    };
}

}  // namespace reelvane::exports
