// The sheet in which a tune (or a catalogue set) is heard before the user commits to it: its
// header, its score, a small transport, and the one way onward. Generic: what concerns the
// library, the score and the application state comes in as values and callbacks.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QToolButton;

namespace reelvane::concurrency {
class TimerSource;
}

namespace reelvane::state {
class PlaybackPort;
}

namespace reelvane::widgets {

class PlaybackFailureBanner;
class PreviewText;
class PreviewTransport;
template <class T>
class RouteHandle;

/// A list of fractions that tells when it changes: the tune boundaries of a set, known once
/// its score has loaded.
class PreviewFractions : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    const std::vector<double>& values() const { return values_; }
    void setValues(std::vector<double> values);

signals:
    void changed();

private:
    std::vector<double> values_;
};

/// Everything the sheet shows and does, fixed for its lifetime.
struct PreviewSheetInputs {
    QString title;
    /// The details line; the caller joins its items with two blanks.
    QString details;
    /// The notation mode handed to `scoreBuilder`.
    QString scoreMode;
    /// Builds the score view under `parent`.
    std::function<QWidget*(QWidget* parent, const QString& scoreMode)> scoreBuilder;
    /// The shared player, observed by the transport; must outlive the sheet.
    state::PlaybackPort* controller = nullptr;
    /// The preview owns the controller now.
    std::function<bool()> isPreviewActive;
    /// Starts the preview once the sheet has been painted.
    bool autoplay = false;
    std::function<QFuture<void>()> onPlay;
    std::function<QFuture<void>(double progress)> onPlayFrom;
    /// The start chosen while the preview does not play; none once it is cleared.
    std::function<void(std::optional<double> progress)> onPositionChanged;
    std::function<double(double progress)> snapProgress;
    std::function<QFuture<void>()> pause;
    /// Stops a running preview and gives playback back.
    std::function<QFuture<void>()> stopPreview;
    /// Once, just after the sheet's first paint.
    std::function<void()> onFirstFrame;
    /// When the sheet has closed, by any means.
    std::function<void()> onClosed;
    /// The main action: practise, add to a set, replace a version or add a set.
    std::function<QFuture<void>()> onPrimaryAction;
    /// The main action's label when it stands alone (already translated); none: "开始练习".
    std::optional<QString> primaryLabel;
    /// The lone main action shows a music note.
    bool primaryIsPractice = false;
    std::function<QFuture<void>()> onAddToPlayer;
    /// Asked before leaving for practice (false) or the player (true); true lets it leave.
    std::function<QFuture<bool>(bool toPlayer)> confirmLeave;
    /// The catalogue meter as `details` writes it.
    std::optional<QString> catalogMeter;
    /// The meter after the playback repair, when it differs.
    std::optional<QFuture<std::optional<QString>>> repairedMeter;
    /// Key names to highlight in `details`.
    QStringList transposedKeys;
    std::optional<QString> tuneId;
    bool importedTune = false;
    std::function<bool()> isFavorite;
    std::function<void()> onToggleFavorite;
    /// Opens the tune information over the sheet; true closes the sheet.
    std::function<QFuture<bool>(QWidget* context)> onTuneInfo;
    /// The tune information button reads as version information.
    bool versionInfo = false;
    bool catalogSetHeader = false;
    std::optional<QString> catalogSetId;
    /// Tune boundaries of a set on the progress track; null for a tune.
    std::shared_ptr<PreviewFractions> progressBoundaries;
    /// The fraction of the available height; none: all of it in landscape, 97 % in portrait.
    std::optional<double> heightFraction;
    /// What keeps the slider's time; null: the event loop's.
    concurrency::TimerSource* timers = nullptr;
    /// The playback failure to tell over the transport (a source text), and its dismissal;
    /// without them the sheet shows none.
    std::function<std::optional<QString>()> playbackFailure;
    std::function<void()> dismissPlaybackFailure;
};

/// Opens the sheet over `context`'s window. The future completes once the sheet has closed and
/// the stop or the chosen action that follows has finished; it fails only with the error of
/// that action or of the stop (a failed preview start is logged and left to the status line).
/// Throws StateError when no route stack encloses `context`.
QFuture<void> showPreviewSheet(QWidget* context, PreviewSheetInputs inputs);

namespace detail {

/// What one open sheet and its closing share.
struct PreviewSheetSession {
    PreviewSheetInputs inputs;
    bool leaving = false;
    bool autoplayScheduled = false;
    bool firstFrameScheduled = false;
    bool closed = false;
    std::optional<QFuture<void>> pendingStart;
    std::optional<QFuture<void>> pendingLeave;
};

}  // namespace detail

/// The sheet's content ("preview-sheet"): header, score and transport.
class PreviewSheet : public QWidget {
    Q_OBJECT

public:
    PreviewSheet(std::shared_ptr<detail::PreviewSheetSession> session,
                 std::function<void()> close, QWidget* parent = nullptr);
    ~PreviewSheet() override;

    PreviewTransport* transport() const { return transport_; }
    PlaybackFailureBanner* failureBanner() const { return failureBanner_; }
    QWidget* score() const { return score_; }
    /// The main action's button; null without one.
    QPushButton* primaryButton() const { return primary_; }
    QPushButton* addToPlayerButton() const { return addToPlayer_; }
    QPushButton* tuneInfoButton() const { return tuneInfo_; }
    QToolButton* favoriteToggle() const { return favorite_; }
    PreviewText* detailsLine() const { return details_; }

    /// The main action as its button does it (two buttons: asks for practice).
    void pressPrimary();
    /// Asks `confirmLeave` (when given) and leaves for the player or practice.
    void requestDestination(bool toPlayer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildTuneHeader();
    QWidget* buildSetHeader();
    QWidget* buildMetadata();
    void refreshTransport();
    void refreshFavorite();
    void applyShape();
    void leave(std::function<QFuture<void>()> action);
    void firstPaint();

    std::shared_ptr<detail::PreviewSheetSession> session_;
    std::function<void()> close_;
    bool landscape_ = false;
    bool painted_ = false;
    std::uint64_t listener_ = 0;
    QWidget* header_ = nullptr;
    QWidget* titleBox_ = nullptr;
    PreviewText* title_ = nullptr;
    PreviewText* details_ = nullptr;
    QToolButton* favorite_ = nullptr;
    QPushButton* tuneInfo_ = nullptr;
    QPushButton* primary_ = nullptr;
    QPushButton* addToPlayer_ = nullptr;
    QWidget* headerGap_ = nullptr;
    QWidget* score_ = nullptr;
    PreviewTransport* transport_ = nullptr;
    PlaybackFailureBanner* failureBanner_ = nullptr;
};

}  // namespace reelvane::widgets
