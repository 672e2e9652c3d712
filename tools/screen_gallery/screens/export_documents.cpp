// The gallery's documents beside its pictures: the ensemble score PDF of its first saved set
// and of that set's first tune, written as the export sheet would build them.
#include "screens.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include "app/desktop_resource_bundle.h"
#include "core/arrangement/pc_arrangement.h"
#include "core/concurrency/background.h"
#include "core/foundation/errors.h"
#include "core/state/app_state.h"
#include "features/export/presentation/ensemble_score_pdf/ensemble_score_pdf.h"
#include "features/score/data/score_source.h"
#include "features/score/services/notation_semantics.h"
#include "features/score/services/pc_score_assets.h"
#include "features/score/services/score_source_worker.h"
#include "features/set_builder/domain/set_entry.h"
#include "gallery_context.h"

namespace reelvane::gallery {

namespace {

QByteArray awaitBytes(const QFuture<QByteArray>& future) {
    QDeadlineTimer deadline(120000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!future.isFinished()) throw StateError("The ensemble score did not finish in time");
    return future.result();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw StateError("Cannot write " + path.toStdString());
}

}  // namespace

QStringList writeExportDocuments(GalleryContext& context, const QString& folder) {
    const std::vector<set_builder::SavedTradSet>& saved = context.state().collections().savedSets;
    if (saved.empty()) throw StateError("The gallery has no saved set");
    const QString exportFolder = QDir(folder).filePath(QStringLiteral("export"));
    if (!QDir().mkpath(exportFolder)) throw StateError("Cannot make " + exportFolder.toStdString());

    // The score sources as the program reads them: the archive's precompiled maps.
    concurrency::InlineExecutor here;
    score::ScoreSourceWorker worker(here);
    score::NotationSemantics notation(context.assets(), here, context.folder());
    score::PcScoreAssets assets(context.assets(), here, worker, notation);
    exports::EnsembleScorePdf pdf(assets, context.assets(), concurrency::threadPoolExecutor());

    const set_builder::TradSet set =
        context.state().settings().withGlobalPlaybackSettings(saved.front().set());
    set_builder::TradSet::Fields tuneFields = set.fields();
    tuneFields.entries = {set.entries().front()};
    tuneFields.storedName = set.entries().front().tune().title();
    const set_builder::TradSet tune(tuneFields);

    const QString setPath = QDir(exportFolder).filePath(QStringLiteral("ensemble_score_set.pdf"));
    const QString tunePath = QDir(exportFolder).filePath(QStringLiteral("ensemble_score_tune.pdf"));
    // The export arranges with a fresh seed each time; the gallery's score is arranged with a
    // seed of its own, so the same document comes out every run and a change shows.
    score::PcScoreAssets::Options options;
    options.autoRepair = true;
    options.includeNotation = false;
    options.request = assets.requestFor(set);
    std::vector<arrangement::PcArrangement::HarmonySource> sources;
    for (const set_builder::SetEntry& entry : set.entries()) {
        const QFuture<score::ScoreSource> loading = assets.forTune(entry.tune(), options);
        QDeadlineTimer deadline(120000);
        while (!loading.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!loading.isFinished() || !loading.result())
            throw StateError("The score of " + entry.tune().title().toStdString() + " did not load");
        sources.push_back(loading.result());
    }
    constexpr std::int64_t kGallerySeed = 20261218;
    const arrangement::PcArrangement take =
        arrangement::PcArrangement::fromSetSources(sources, set, kGallerySeed);
    write(setPath, awaitBytes(pdf.build(set, true, false, take)));
    write(tunePath, awaitBytes(pdf.build(tune, true, true, std::nullopt)));
    return {setPath, tunePath};
}

}  // namespace reelvane::gallery
