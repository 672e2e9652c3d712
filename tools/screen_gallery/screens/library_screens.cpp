// The library's screens: the score previews of a tune and of a set.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "core/foundation/errors.h"
#include "core/state/app_state.h"
#include "features/library/presentation/score_preview/tune_score_preview.h"
#include "features/score/presentation/following_score_view/following_score_view.h"
#include "features/score/services/load_score_document.h"
#include "gallery_context.h"
#include "screens.h"
#include "support/score_tune_documents.h"

namespace reelvane::gallery {
namespace {

/// Scores come from the tunes' own ABC (compiled on the thread pool) while the screen shows;
/// the program's loader is put back afterwards.
void useCompiledScores(GalleryContext& context, std::optional<QString> repairedMeter) {
    score::setScoreDocumentLoad(testing::compiledScoreDocumentLoad(std::move(repairedMeter)));
    context.afterRender([] { score::setScoreDocumentLoad(nullptr); });
}

/// Runs the event loop until the sheet shows its score (at most 20 s).
void awaitScore(QWidget* window) {
    QDeadlineTimer deadline(20000);
    while (window->findChild<score::FollowingScoreView*>() == nullptr && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (window->findChild<score::FollowingScoreView*>() == nullptr)
        throw StateError("The preview's score did not load");
}

/// A reel of the catalogue in 4/4, transposed up a tone as a set-local copy would be.
library::Tune transposedReel(state::AppState& state) {
    for (const library::Tune& tune : *state.library().tunes) {
        if (tune.meter() != u"4/4" || tune.rhythm().compare(u"reel", Qt::CaseInsensitive) != 0 ||
            !tune.sourceTuneId())
            continue;
        library::Tune::Fields fields = tune.fields();
        fields.sourceVersionId = tune.id();
        fields.semitones = 2;
        return library::Tune(std::move(fields));
    }
    throw StateError("The gallery's catalogue has no reel in 4/4");
}

void tunePreview(GalleryContext& context, QWidget* window) {
    placeLibraryPage(context, window);
    useCompiledScores(context, QStringLiteral("2/2"));
    state::AppState& state = context.state();
    const library::Tune tune = transposedReel(state);
    (void)library::showTuneScorePreview(
        window, state, tune,
        {.onPractice = [](const library::Tune&) { return QtFuture::makeReadyFuture(); }});
    awaitScore(window);
}

void setPreview(GalleryContext& context, QWidget* window) {
    placeLibraryPage(context, window);
    useCompiledScores(context, std::nullopt);
    state::AppState& state = context.state();
    const auto& saved = state.collections().savedSets;
    if (saved.empty()) throw StateError("The gallery has no saved set");
    (void)library::showSetScorePreview(window, state, saved.back().set(), QStringLiteral("1432"),
                                       [] { return QtFuture::makeReadyFuture(); });
    awaitScore(window);
}

}  // namespace

void addLibraryScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("tune_preview"), tunePreview},
        {{}, QStringLiteral("set_preview"), setPreview},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("library");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
