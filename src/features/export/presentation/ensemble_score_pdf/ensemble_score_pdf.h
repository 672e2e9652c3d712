// The ensemble score PDF: an A4 staff-notation score of what the ensemble plays, one staff per
// instrument part, or a single tune's melody. The arrangement (when no playing take can be
// reused) and the writing run on workers; the UI thread only starts loads and awaits them.
#pragma once

#include "features/export/domain/ensemble_score_layout.h"
#include "features/export/presentation/ensemble_score_pdf/pdf_display_list_painter.h"
#include "features/export/presentation/music_export_sheet.h"

#include <QByteArray>
#include <QFuture>

#include "features/set_builder/domain/trad_set.h"

#include <memory>
#include <optional>
#include <vector>

namespace reelvane::platform {
class AssetBundle;
}
namespace reelvane::concurrency {
class Executor;
}
namespace reelvane::score {
class PcScoreAssets;
class ScoreDocument;
using SharedScoreDocument = std::shared_ptr<const ScoreDocument>;
}

namespace reelvane::exports {

/// What a score is laid out from, made as the export makes it: the set as exported, its score
/// played once with every tune opening on its own pickup, the notes and parts (of the take's
/// arrangement, or the melody without one) and the take's ending.
struct EnsembleScoreInputs {
    set_builder::TradSet set;
    score::SharedScoreDocument document;
    EnsembleScoreNotes notes;
    std::optional<EnsembleScoreEnding> ending;
    /// The layout's input, pointing into this.
    EnsembleScoreInput input() const;
};

/// The inputs of `set` from its entries' `loaded` score sources (the take's own sources when it
/// carries them) and, for an ensemble, the arranged `take`. Safe on a worker thread.
EnsembleScoreInputs ensembleScoreInputs(
    const set_builder::TradSet& set,
    const std::vector<arrangement::PcArrangement::HarmonySource>& loaded,
    const std::optional<arrangement::PcArrangement>& take);

/// Writes a laid-out score: A4 portrait, 72 units to the inch, 36-point margins, the title as
/// the document's title, the fonts embedded. Safe on a worker thread.
QByteArray writeEnsembleScorePdf(const EnsembleScoreDocument& document, const PdfFonts& fonts);

/// Lays out and writes a score from its inputs (the text measured as the writer will draw it).
QByteArray renderEnsembleScorePdf(const EnsembleScoreInput& input, const PdfFonts& fonts);

class EnsembleScorePdf {
public:
    /// Every reference must outlive the builds started here. `executor` runs the arrangement
    /// and the writing.
    EnsembleScorePdf(score::PcScoreAssets& assets, platform::AssetBundle& bundle,
                     concurrency::Executor& executor);

    /// The PDF of `set`: an ensemble score, or with `singleTune` the melody of its one entry.
    /// A `preparedTake` with one score source per entry is used as it is; otherwise the
    /// sources are loaded (all at once) and a fresh arrangement with a new seed is made. Fails
    /// with StateError "The Set has no tunes.", the bundle's error for a font it cannot read,
    /// or the error of a score source, the arrangement or the score document; no bytes then.
    QFuture<QByteArray> build(const set_builder::TradSet& set, bool autoRepair, bool singleTune,
                              std::optional<arrangement::PcArrangement> preparedTake);

    /// This builder in the form the music export sheet installs.
    EnsembleScorePdfBuilder builder();

    /// The font files read for every export.
    static const QString textFontKey;   ///< "assets/fonts/wqy-microhei.ttc"
    static const QString musicFontKey;  ///< "assets/NotoMusic-Regular.ttf"

private:
    score::PcScoreAssets* assets_;
    platform::AssetBundle* bundle_;
    concurrency::Executor* executor_;
};

}  // namespace reelvane::exports
