// The score of an open preview: a progress indicator while the document loads, the reason when
// it cannot be shown, else one following score view kept in step with the preview.
#pragma once

#include "core/concurrency/shared_completion.h"
#include "features/library/domain/tune.h"
#include "features/score/services/score_document_loader.h"
#include "features/set_builder/domain/trad_set.h"

#include <QFuture>
#include <QObject>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace reelvane::state {
class AppState;
}

namespace reelvane::score {
class FollowingScoreView;
}

namespace reelvane::widgets {
class PreviewFractions;
}

namespace reelvane::library {

/// The positions an open preview chooses on its own: a double-tapped measure while its request
/// is in flight, and the start chosen on the transport while no preview plays.
class PreviewPositions : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    std::optional<double> pendingQuarter() const { return pendingQuarter_; }
    std::optional<double> dragProgress() const { return dragProgress_; }
    void setPendingQuarter(std::optional<double> quarter);
    void setDragProgress(std::optional<double> progress);

signals:
    void changed();

private:
    std::optional<double> pendingQuarter_;
    std::optional<double> dragProgress_;
};

/// What one open preview (of a tune or of a set) holds from opening until it has cleaned up.
struct ScorePreviewSession : std::enable_shared_from_this<ScorePreviewSession> {
    ScorePreviewSession(state::AppState& appState, set_builder::TradSet previewed)
        : state(appState), set(std::move(previewed)) {}

    state::AppState& state;
    /// The previewed version; none for a set.
    std::optional<Tune> tune;
    /// The set played and drawn: the tune's preview set, or the catalogue set.
    set_builder::TradSet set;
    bool restorePracticeAfterPreview = false;
    bool autoRepair = false;
    /// Created on first need and never replaced; each reader waits on a future of its own.
    std::optional<concurrency::SharedCompletion<score::SharedScoreDocument>> scoreDocument;
    /// The loaded document as the score area last saw it.
    score::SharedScoreDocument document;
    /// Released at clean-up.
    std::unique_ptr<PreviewPositions> positions = std::make_unique<PreviewPositions>();
    /// A set's tune boundaries; null for a tune.
    std::shared_ptr<widgets::PreviewFractions> tuneBoundaries;
    /// Completes once the sheet's content has left the screen; captured by the score area.
    std::optional<QFuture<void>> sheetExit;
    bool closed = false;
    bool disposed = false;

    bool isSet() const { return !tune.has_value(); }
    /// A new future of the document load, which the first call starts.
    QFuture<score::SharedScoreDocument> documentFuture();
    /// Starts the preview (from `startQuarter`, else from `startProgress`) unless closed.
    QFuture<void> play(double startProgress = 0.0,
                       std::optional<double> startQuarter = std::nullopt);
    /// The transport's snap to the nearest measure start.
    double snapProgress(double progress) const;
    /// A double tap on the measure starting at `quarter`: seek (and resume) a running
    /// preview, else start one there. Never waited for; failures are logged.
    void doubleTap(double quarter);
};

/// The score area handed to the preview sheet ("preview-score").
class PreviewScoreArea : public QWidget {
    Q_OBJECT

public:
    PreviewScoreArea(std::shared_ptr<ScorePreviewSession> session, QString scoreMode,
                     QWidget* parent = nullptr);
    ~PreviewScoreArea() override;

    /// The score view once the document has loaded; null before and after a failure.
    score::FollowingScoreView* view() const { return view_; }
    /// The failure text; null unless the load failed.
    QLabel* failure() const { return failure_; }
    /// Hands the view its inputs again (a notification of the controller or a position).
    void refresh();

private:
    void showDocument(const QFuture<score::SharedScoreDocument>& finished);

    std::shared_ptr<ScorePreviewSession> session_;
    QString scoreMode_;
    std::uint64_t listener_ = 0;
    QWidget* progress_ = nullptr;
    QLabel* failure_ = nullptr;
    score::FollowingScoreView* view_ = nullptr;
};

}  // namespace reelvane::library
