/*
 * Loads a preview's score once, shows it and keeps the drawn position in step with playback. The
 * session is the shared state: it holds the document load, the positions and the flags `closed`
 * and `disposed`. Once the load ends, showDocument() stores the document in the session and
 * subscribes to the controller and the positions, whose notifications lead to refresh(). A double
 * tap goes the other way, from the view through the session to the controller. Clean-up releases
 * `positions`, so `disposed` must be tested before that object is used.
 */
#include "features/library/presentation/score_preview/preview_score_area.h"

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/playback/playback_status.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/preview/preview_failure.h"
#include "features/library/presentation/score_preview/preview_score_position.h"
#include "features/score/domain/score_document.h"
#include "features/score/presentation/following_score_view/following_score_view.h"
#include "features/score/services/load_score_document.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QVBoxLayout>

#include <cmath>

namespace reelvane::library {
namespace {

using playback::PlaybackStatus;

// The match is exact and case-sensitive; a mode other than these two, an empty one included, gives
// staff notation.
score::ScoreNotationMode notationMode(const QString& mode) {
    if (mode == u"numbered") return score::ScoreNotationMode::numbered;
    if (mode == u"abc") return score::ScoreNotationMode::abc;
    return score::ScoreNotationMode::staff;
}

// Sets the pending quarter first, so the score moves to the tapped measure at once, and clears it
// when the request has settled or failed, so the playing position counts again. The shared pointer
// is taken by value to keep the session alive across the suspensions.
concurrency::UiTask<void> runDoubleTap(std::shared_ptr<ScorePreviewSession> session,
                                       double quarter) {
    if (session->closed || session->disposed) co_return;
    session->positions->setPendingQuarter(quarter);
    state::AppState& state = session->state;
    state::PlaybackPort& controller = state.playback();
    try {
        const PlaybackStatus status = controller.status();
        if (!state.previews().previewing ||
            (status != PlaybackStatus::playing && status != PlaybackStatus::paused)) {
            co_await session->play(0.0, quarter);
        } else {
            // The controller takes a whole tempo, so 119.6 becomes 120.
            const int quarterBpm = static_cast<int>(std::lround(session->set.baseQuarterBpm()));
            co_await controller.seek(controller.progressForScoreQuarter(quarterBpm, quarter));
            // Read after the seek, since the sheet may have closed or the status changed during
            // the wait.
            if (!session->closed && controller.status() == PlaybackStatus::paused) {
                co_await controller.resume();
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("ReelVane preview failed: %1")
                                    .arg(widgets::previewFailureReason(std::current_exception()));
    }
    // Clean-up may have released `positions` while the request ran, hence the second test.
    if (!session->closed && !session->disposed) session->positions->setPendingQuarter(std::nullopt);
}

}  // namespace

// An unchanged value emits nothing and so causes no refresh of the view.
void PreviewPositions::setPendingQuarter(std::optional<double> quarter) {
    if (pendingQuarter_ == quarter) return;
    pendingQuarter_ = quarter;
    emit changed();
}

void PreviewPositions::setDragProgress(std::optional<double> progress) {
    if (dragProgress_ == progress) return;
    dragProgress_ = progress;
    emit changed();
}

// The result or the failure stays in `scoreDocument`, so a later call neither reloads nor retries.
// `set` and `autoRepair` must therefore be final before the first call.
QFuture<score::SharedScoreDocument> ScorePreviewSession::documentFuture() {
    using Completion = concurrency::SharedCompletion<score::SharedScoreDocument>;
    if (!scoreDocument) {
        // A loader that throws at once fails the load like any other failure.
        try {
            scoreDocument = Completion::from(score::scoreDocumentLoad()(set, autoRepair));
        } catch (...) {
            // The assignment above did not happen when the loader threw; a fresh completion
            // carries the exception to the readers.
            scoreDocument = Completion();
            scoreDocument->fail(std::current_exception());
        }
    }
    return scoreDocument->future();
}

QFuture<void> ScorePreviewSession::play(double startProgress, std::optional<double> startQuarter) {
    if (closed) return QtFuture::makeReadyFuture();
    state::PreviewState& previews = state.previews();
    if (tune) {
        return previews.previewTune(*tune, {.restorePracticeAfterPreview = restorePracticeAfterPreview,
                                            .startProgress = startProgress,
                                            .startQuarter = startQuarter});
    }
    return previews.previewSet(set, {.startProgress = startProgress, .startQuarter = startQuarter});
}

double ScorePreviewSession::snapProgress(double progress) const {
    return previewMeasureProgress(state.previews().previewing, state.playback(), document.get(),
                                  set, progress);
}

void ScorePreviewSession::doubleTap(double quarter) {
    // The task holds the session until the request has settled.
    (void)runDoubleTap(shared_from_this(), quarter);
}

PreviewScoreArea::PreviewScoreArea(std::shared_ptr<ScorePreviewSession> session,
                                   QString scoreMode, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), scoreMode_(std::move(scoreMode)) {
    setObjectName(QStringLiteral("preview-score"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (!session_->sheetExit) {
        // The content goes with its route, once the route has left the screen.
        auto exit = std::make_shared<QPromise<void>>();
        exit->start();
        session_->sheetExit = exit->future();
        // QObject emits destroyed() from its own destructor, after this class has removed its
        // listener and QWidget has deleted the children. finishPreview() waits for this future
        // before it releases the positions.
        connect(this, &QObject::destroyed, [exit] { exit->finish(); });
    }
    const QFuture<score::SharedScoreDocument> document = session_->documentFuture();
    if (document.isFinished()) {
        showDocument(document);
        return;
    }
    auto* progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("preview-score-loading"));
    // Equal bounds of 0 make the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(96, 4);
    progress_ = progress;
    column->addWidget(progress_, 0, Qt::AlignCenter);
    QPointer<PreviewScoreArea> self(this);
    // then() is not const, hence the copy. The continuation takes the future itself, so it also
    // runs after a failed load, and the context runs it on the widget's thread.
    QFuture<score::SharedScoreDocument>(document).then(
        this, [self](QFuture<score::SharedScoreDocument> finished) {
            if (self) self->showDocument(finished);
        });
}

PreviewScoreArea::~PreviewScoreArea() {
    // 0 means nothing was registered: the area went before the document came, or the load failed.
    if (listener_ != 0) session_->state.playback().removeListener(listener_);
}

void PreviewScoreArea::showDocument(const QFuture<score::SharedScoreDocument>& finished) {
    delete progress_;
    progress_ = nullptr;
    score::SharedScoreDocument document;
    QString failureText;
    try {
        QFuture<score::SharedScoreDocument> copy = finished;
        // waitForFinished() rethrows the exception of a failed load. A cancelled future can finish
        // without a result, so the count is tested before result() is called.
        copy.waitForFinished();
        if (copy.resultCount() > 0) document = copy.result();
        if (!document) failureText = l10n::AppLocalizations::current().scoreUnavailable(QString());
    } catch (const std::exception& error) {
        failureText = l10n::AppLocalizations::current().scoreUnavailable(error);
    } catch (...) {
        failureText = l10n::AppLocalizations::current().scoreUnavailable(QString());
    }
    // Must be set before refresh(), which dereferences it; after a failure it is null and only the
    // label is shown.
    session_->document = document;
    if (!document) {
        failure_ = new QLabel(failureText, this);
        failure_->setObjectName(QStringLiteral("preview-score-unavailable"));
        failure_->setAlignment(Qt::AlignCenter);
        failure_->setWordWrap(true);
        layout()->addWidget(failure_);
        return;
    }
    score::FollowingScoreViewInputs inputs;
    inputs.document = document;
    view_ = new score::FollowingScoreView(std::move(inputs), this);
    view_->setObjectName(QStringLiteral("preview-score-view"));
    layout()->addWidget(view_);
    QPointer<PreviewScoreArea> self(this);
    listener_ = session_->state.playback().addListener([self] {
        if (self) self->refresh();
    });
    connect(session_->positions.get(), &PreviewPositions::changed, this, [this] { refresh(); });
    refresh();
}

// Builds the full inputs from the current state, so it does not matter which notification came or
// in what order.
void PreviewScoreArea::refresh() {
    if (view_ == nullptr || session_->disposed) return;
    const ScorePreviewSession& session = *session_;
    state::AppState& state = session.state;
    const bool active = state.previews().previewing;
    score::FollowingScoreViewInputs inputs;
    inputs.document = session.document;
    inputs.mode = notationMode(scoreMode_);
    inputs.positionQuarter = previewShownQuarter(
        session.positions->pendingQuarter(), session.positions->dragProgress(), active,
        state.playback(), *session.document, session.set);
    inputs.follow = true;
    // The controller's status counts only while a preview is active.
    inputs.playing = active && state.playback().status() == PlaybackStatus::playing;
    inputs.measuresPerSystem = 4;
    inputs.showSectionHeaders = session.isSet();
    inputs.showChords = session.isSet();
    inputs.showAccents = false;
    inputs.localizations = l10n::AppLocalizations::current();
    inputs.brightness = theme::AppTheme::of(this).brightness();
    std::weak_ptr<ScorePreviewSession> weak = session_;
    // The weak pointer keeps the view's callback from prolonging the session; a tap after its
    // release does nothing.
    inputs.onMeasureDoubleTap = [weak](double quarter) {
        if (auto alive = weak.lock()) alive->doubleTap(quarter);
    };
    view_->setInputs(std::move(inputs));
}

}  // namespace reelvane::library
