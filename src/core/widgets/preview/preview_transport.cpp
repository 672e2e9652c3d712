/*
 * Joins the shared playback controller and the owner's callbacks to a slider and a play/stop
 * button. Controller notifications, new inputs and local changes all end in refresh(), which
 * rebuilds the slider's inputs and redraws the button when its state flips. A slider move becomes
 * a seek while an active preview plays or is paused; otherwise it is kept in pendingStart_, which
 * the next start uses and then clears. Starting and stopping are coroutines that may outlive the
 * widget, so they hold it through a QPointer.
 */
#include "core/widgets/preview/preview_transport.h"

#include "core/concurrency/ui_task.h"
#include "core/l10n/app_localizations.h"
#include "core/playback/playback_segment.h"
#include "core/state/collaborators/playback_port.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/preview/preview_boundary_track_shape.h"
#include "core/widgets/preview/preview_failure.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include <algorithm>

namespace reelvane::widgets {
namespace {

using playback::PlaybackStatus;

constexpr int kRowHeight = 44;
constexpr int kToggleWidth = 82;
constexpr int kToggleIcon = 28;
/// The first look ahead of a measure step, and how much further each next look goes.
constexpr double kMeasureProbe = 0.01;
constexpr double kMeasureProbeStep = 0.005;

/// The stop of a playing preview: pause, then forget the chosen start.
concurrency::UiTask<void> stopPlaying(QPointer<PreviewTransport> self,
                                      std::function<QFuture<void>()> pause,
                                      std::function<void()> cleared) {
    // The functions are taken by value and so live in the coroutine's frame while it waits. The
    // widget may be destroyed meanwhile, hence the check before `cleared`.
    if (pause) co_await pause();
    if (!self) co_return;
    cleared();
}

/// Resume a paused preview, else start one (from the chosen start when there is one), then
/// forget the chosen start. A start that fails is told by the sheet, over the transport.
concurrency::UiTask<void> startPlaying(QPointer<PreviewTransport> self,
                                       std::function<QFuture<void>()> resume,
                                       std::function<QFuture<void>()> start,
                                       std::function<void()> cleared) {
    // Resuming returns before `cleared` and leaves the chosen start as it is; moves made while an
    // active preview is paused go to the controller as seeks instead.
    if (resume) {
        co_await resume();
        co_return;
    }
    // If the awaited start throws, `cleared` is not reached, so the chosen start is kept for
    // another try.
    if (start) co_await start();
    if (!self) co_return;
    cleared();
}

}  // namespace

PreviewTransport::PreviewTransport(state::PlaybackPort& controller, PreviewTransportInputs inputs,
                                   concurrency::TimerSource* timers, QWidget* parent)
    : QWidget(parent), controller_(controller), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("preview-transport"));
    setFixedHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // sliderInputs() runs here before slider_ is assigned, so it must not use slider_ or toggle_.
    slider_ = new StableSlider(sliderInputs(), timers, this);
    // The filter sees the arrow keys before the slider does, which lets them step by measures
    // instead of the slider's own step.
    slider_->slider()->installEventFilter(this);
    row->addWidget(slider_, 1);
    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("preview-toggle"));
    toggle_->setFixedSize(kToggleWidth, kRowHeight - 4);
    toggle_->setIconSize(QSize(kToggleIcon, kToggleIcon));
    toggle_->installEventFilter(this);
    theme::AppStyle::setButtonVariant(toggle_, theme::ButtonVariant::filled);
    connect(toggle_, &QPushButton::clicked, this, [this] { pressToggle(); });
    row->addWidget(toggle_);
    setTabOrder(slider_->slider(), toggle_);

    QPointer<PreviewTransport> self(this);
    // Registered only once both controls exist, because refresh() uses them without a null check.
    listener_ = controller_.addListener([self] {
        if (self) self->refresh();
    });
    shownPlaying_ = !playing();  // forces the first icon
    refresh();
}

// The controller is held by reference and must still be alive here.
PreviewTransport::~PreviewTransport() { controller_.removeListener(listener_); }

void PreviewTransport::setInputs(PreviewTransportInputs inputs) {
    inputs_ = std::move(inputs);
    refresh();
}

bool PreviewTransport::loading() const {
    // Independent of `active`: a load started for something else on the shared controller also
    // disables the button and blocks slider moves.
    return controller_.status() == PlaybackStatus::loading;
}

bool PreviewTransport::playing() const {
    const PlaybackStatus status = controller_.status();
    // Loading counts as playing, so the button already shows stop while it is disabled for the
    // load.
    return inputs_.active && (status == PlaybackStatus::playing || status == PlaybackStatus::loading);
}

// Derives the marks from the live plan: a mark stands where the entry changes between neighbouring
// segments. With starts 0, 30000 and 60000 ms, entries 0, 0 and 1, and a length of 120000 ms, the
// second segment is skipped and the third gives 0.5.
std::vector<double> PreviewTransport::shownBoundaries() const {
    if (inputs_.sectionBoundaries.empty()) return {};
    if (!inputs_.active) return inputs_.sectionBoundaries;
    const double stopAt = controller_.stopTimeMilliseconds();
    // A stop time of at least 1 ms shortens the take, so fractions are measured against it rather
    // than the full duration.
    const double length = stopAt >= 1.0 ? stopAt : controller_.durationMilliseconds();
    std::vector<playback::PlaybackSegment> segments = controller_.planSegments();
    if (length <= 0.0 || segments.empty()) return inputs_.sectionBoundaries;
    // Only neighbours are compared below, so the segments must be in time order; the stable sort
    // keeps the plan's order for equal starts.
    std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
        return a.startMilliseconds < b.startMilliseconds;
    });
    std::vector<double> boundaries;
    for (std::size_t i = 1; i < segments.size(); ++i) {
        if (segments[i].entryIndex == segments[i - 1].entryIndex) continue;
        const double fraction = static_cast<double>(segments[i].startMilliseconds) / length;
        // Drops marks on the track's ends and those of tunes that start at or after the stop time.
        if (fraction > 0.0 && fraction < 1.0) boundaries.push_back(fraction);
    }
    return boundaries;
}

StableSliderInputs PreviewTransport::sliderInputs() {
    StableSliderInputs slider;
    slider.sliderKey = QStringLiteral("preview-progress");
    slider.value = inputs_.active ? std::clamp(controller_.progress(), 0.0, 1.0)
                                  : pendingStart_.value_or(0.0);
    slider.min = 0.0;
    slider.max = 1.0;
    slider.valueTransform = inputs_.snapProgress;
    // Left unset while loading, so a slider move then has no effect on the position.
    if (!loading()) slider.onChanged = [this](double progress) { moveTo(progress); };
    const std::vector<double> boundaries = shownBoundaries();
    if (!boundaries.empty()) {
        const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
        const PreviewBoundaryTrackShape shape(boundaries, QColor::fromRgba(scheme.tertiary),
                                              QColor::fromRgba(scheme.surface));
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        // The shape is captured by value with the colours of the present theme; a later theme
        // shows only after these inputs are built again.
        slider.trackPainter = [shape, rightToLeft](QPainter& painter, const QRectF& track, bool) {
            shape.paint(painter, track, rightToLeft);
        };
    }
    return slider;
}

void PreviewTransport::refresh() {
    slider_->setInputs(sliderInputs());
    const bool nowPlaying = playing();
    // Must come before the early return: going from playing to loading leaves playing() unchanged,
    // yet the button has to be disabled.
    toggle_->setEnabled(!loading());
    if (nowPlaying == shownPlaying_) return;
    shownPlaying_ = nowPlaying;
    const QColor ink = QColor::fromRgba(theme::AppTheme::of(this).scheme().onPrimary);
    toggle_->setIcon(theme::AppIcons::registered()
                         ? theme::AppIcons::icon(nowPlaying ? theme::AppIcon::stop
                                                            : theme::AppIcon::play,
                                                 ink)
                         : QIcon());
    toggle_->setAccessibleName(nowPlaying ? l10n::tr(u"停止") : l10n::tr(u"播放"));
    toggle_->setToolTip(toggle_->accessibleName());
}

// Chooses one of three steps: stop a playing preview, resume a paused one that is active, or start
// anew. A paused controller that the preview does not own leads to a new start.
void PreviewTransport::pressToggle() {
    if (loading()) return;
    QPointer<PreviewTransport> self(this);
    auto cleared = [self] {
        if (!self) return;
        self->pendingStart_.reset();
        if (self->inputs_.onPositionChanged) self->inputs_.onPositionChanged(std::nullopt);
        // The owner's callback above may have destroyed the transport, so `self` is checked again.
        if (self) self->refresh();
    };
    QFuture<void> step;
    if (playing()) {
        step = stopPlaying(self, inputs_.pause, cleared).future();
    } else if (inputs_.active && controller_.status() == PlaybackStatus::paused) {
        // The lambda holds the controller rather than `this`, since the controller outlives the
        // transport.
        state::PlaybackPort* controller = &controller_;
        step = startPlaying(self, [controller] { return controller->resume(); }, {}, cleared)
                   .future();
    } else {
        std::function<QFuture<void>()> start = inputs_.onPlay;
        // With a chosen start of 0.25 the call is onPlayFrom(0.25); the value is copied, so later
        // slider moves do not alter it. Without onPlayFrom the start falls back to onPlay.
        if (pendingStart_ && inputs_.onPlayFrom) {
            start = [from = inputs_.onPlayFrom, at = *pendingStart_] { return from(at); };
        }
        step = startPlaying(self, {}, start, cleared).future();
    }
    logPreviewFailure(step, this);
}

void PreviewTransport::moveTo(double progress) {
    const PlaybackStatus status = controller_.status();
    if (inputs_.active && (status == PlaybackStatus::playing || status == PlaybackStatus::paused)) {
        logPreviewFailure(controller_.seek(progress), this);
        return;
    }
    pendingStart_ = progress;
    if (inputs_.onPositionChanged) inputs_.onPositionChanged(progress);
    refresh();
}

// Knows no measure positions; it probes ever further from the shown value until the snap lands
// somewhere new. With measures 0.025 apart and 0.4 shown, the probe 0.41 snaps back to 0.4 and the
// next, 0.415, to 0.425, the target. Without a snap function the first probe counts, a step of
// 0.01.
void PreviewTransport::stepMeasure(int direction) {
    if (loading()) return;
    const double shown = slider_->shownValue();
    const auto snap = [this](double p) {
        return inputs_.snapProgress ? inputs_.snapProgress(p) : p;
    };
    std::optional<double> target;
    for (double delta = kMeasureProbe; delta <= 1.0 + kMeasureProbeStep;
         delta += kMeasureProbeStep) {
        const double probe = std::clamp(shown + direction * delta, 0.0, 1.0);
        const double snapped = std::clamp(snap(probe), 0.0, 1.0);
        // The tolerance keeps a rounding difference from passing for a new measure, and a snap in
        // the wrong direction is refused.
        if (direction > 0 ? snapped > shown + 1e-9 : snapped < shown - 1e-9) {
            target = snapped;
            break;
        }
        // An end of the track has been probed and nothing lies beyond it, so the position stays.
        if (probe == 0.0 || probe == 1.0) break;
    }
    if (!target) return;
    // Plays out a whole drag, so a key step takes the slider's own path instead of calling
    // moveTo() directly.
    slider_->dragStart(*target);
    slider_->change(*target);
    slider_->dragEnd(*target);
}

bool PreviewTransport::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Combinations with Alt or Ctrl are passed on, leaving them to shortcuts.
        if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) {
            return QWidget::eventFilter(watched, event);
        }
        if (watched == slider_->slider() &&
            (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
            stepMeasure(key->key() == Qt::Key_Right ? 1 : -1);
            // Consuming the key keeps the slider from adding its own step.
            return true;
        }
        if (watched == toggle_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Return and Enter are consumed even when the button is disabled, so they do not
            // travel on to a parent widget.
            if (toggle_->isEnabled()) toggle_->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewTransport::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // Pretends the button state has flipped, so refresh() gets past its early return and
        // redraws the icon in the new palette's ink.
        shownPlaying_ = !playing();
        refresh();
    }
    QWidget::changeEvent(event);
}

}  // namespace reelvane::widgets
