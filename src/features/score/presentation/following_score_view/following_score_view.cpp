/*
 * A scroll area that shows a score, keeps the sounding event in view during playback and turns
 * touches, clicks and keys into callbacks. setInputs leads to rebuild, which refreshes layout,
 * scroll range and active event, while followPosition is a shorter way for playback ticks;
 * paintEvent draws from a retained picture. Follow scrolls are queued: scheduleFollow stamps each
 * with generation_, and runFollow drops it if the counter has moved on. The user's own scrolling
 * during followed playback sets touchHold_, which blocks following until holdTimeout or setInputs
 * clears it.
 */
#include "features/score/presentation/following_score_view/following_score_view.h"

#include "core/concurrency/timer_source.h"
#include "features/score/domain/score_document.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QScroller>
#include <QStyleHints>
#include <QTouchEvent>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace reelvane::score {
namespace {

// Negative ids let the mouse and the scroll bar share the pointers_ set with the touch ids that Qt
// assigns.
constexpr int mousePointer = -1;
constexpr int scrollBarPointer = -2;
constexpr auto holdDuration = std::chrono::seconds(2);
constexpr int followAnimationMs = 180;

QRgb surfaceColor(theme::Brightness brightness) {
    return brightness == theme::Brightness::dark ? 0xFF29343A : 0xFFFFFDF5;
}

QStringView modeName(ScoreNotationMode mode) {
    switch (mode) {
        case ScoreNotationMode::staff:
            return l10n::trNoop(u"五线谱");
        case ScoreNotationMode::numbered:
            return l10n::trNoop(u"简谱");
        case ScoreNotationMode::abc:
            break;
    }
    return l10n::trNoop(u"ABC 谱");
}

// Qt also makes mouse events out of touches. Those fingers are already counted by trackTouches, so
// counting the mouse event too would enter a second pointer for one finger.
bool synthesized(const QMouseEvent* event) {
    return event->source() != Qt::MouseEventNotSynthesized;
}

}  // namespace

// The view borrows this timer source and does not delete it, so it has to outlive the view.
FollowingScoreView::FollowingScoreView(FollowingScoreViewInputs inputs,
                                       concurrency::TimerSource& timers, QWidget* parent)
    : FollowingScoreView(std::move(inputs), &timers, nullptr, parent) {}

FollowingScoreView::FollowingScoreView(FollowingScoreViewInputs inputs, QWidget* parent)
    : FollowingScoreView(std::move(inputs), nullptr, std::make_unique<concurrency::QtTimerSource>(),
                         parent) {}

// The public constructors pass either a borrowed source or an owned one. timers_ may refer to what
// ownTimers_ holds, so ownTimers_ must be declared before it in the class: members are initialised
// in declaration order.
FollowingScoreView::FollowingScoreView(FollowingScoreViewInputs inputs,
                                       concurrency::TimerSource* timers,
                                       std::unique_ptr<concurrency::TimerSource> ownTimers,
                                       QWidget* parent)
    : QAbstractScrollArea(parent),
      inputs_(std::move(inputs)),
      ownTimers_(std::move(ownTimers)),
      timers_(timers ? *timers : *ownTimers_) {
    setObjectName(QStringLiteral("score-surface"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    // Installed on the application, the filter sees events on their way to other objects too;
    // eventFilter picks out those of the window that holds the view at that moment.
    QCoreApplication::instance()->installEventFilter(this);
    // Qt no longer clears the viewport before a paint, so paintEvent has to fill all of it, even
    // without a layout.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    connect(QScroller::scroller(viewport()), &QScroller::stateChanged, this,
            [this](QScroller::State state) {
                // The scroller reaches this state once a touch has become a scroll, so a plain tap
                // does not begin a hold.
                if (state == QScroller::Dragging) dragScrollStart();
            });

    QScrollBar* bar = verticalScrollBar();
    // Runs whenever the bar's value changes, be it through the user, the animation or jumpTo, so
    // this one connection both reports the offset and repaints.
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        rememberViewport();
        viewport()->update();
    });
    // The pressed slider counts as a pointer, so the hold cannot run out while it is held still.
    connect(bar, &QScrollBar::sliderPressed, this, [this] {
        pointerDown(scrollBarPointer);
        dragScrollStart();
    });
    connect(bar, &QScrollBar::sliderReleased, this, [this] { pointerUp(scrollBarPointer); });
    // Wheel, keys and clicks on the bar's track scroll by actions without a finger to lift.
    connect(bar, &QScrollBar::actionTriggered, this, [this](int action) {
        // Dragging the slider triggers actions as well; they are skipped because sliderPressed has
        // begun the hold and sliderReleased starts its countdown.
        if (action != QAbstractSlider::SliderNoAction && !verticalScrollBar()->isSliderDown()) {
            instantScroll();
        }
    });

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(followAnimationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (animation_->state() == QAbstractAnimation::Running) jumpTo(value.toDouble());
    });

    if (inputs_.initialScrollOffset) {
        // The offset has to wait for rebuild, as there is no layout yet and so no scroll range to
        // hold it. The pin keeps following from moving a paused view away from that offset.
        pendingInitialOffset_ = std::max(*inputs_.initialScrollOffset, 0.0);
        if (!inputs_.playing) pinnedQuarter_ = inputs_.positionQuarter;
    }
    updateAccessibleName();
}

FollowingScoreView::~FollowingScoreView() {
    // The timers go first so that none can call into a view being destroyed. The offset is
    // reported before leaveFrames, because scrollOffset returns 0 once layout_ has been moved
    // away.
    holdTimer_.reset();
    longPressTimer_.reset();
    tapTimer_.reset();
    if (layout_ && inputs_.onViewportChanged) inputs_.onViewportChanged(scrollOffset());
    leaveFrames();
}

// Takes over the layout, painter and picture an earlier view left, if document, mode, settings and
// size all match. Success empties the shared struct, so the frames pass to one view; a mismatch
// leaves it untouched for a later attempt.
bool FollowingScoreView::adoptFrames(double width, double height) {
    if (!inputs_.frames || !inputs_.frames->layout) return false;
    FollowingScoreViewFrames& frames = *inputs_.frames;
    if (frames.document != inputs_.document || frames.mode != inputs_.mode ||
        frames.headers != inputs_.showSectionHeaders ||
        frames.measuresPerSystem != inputs_.measuresPerSystem ||
        std::abs(width - frames.width) >= 0.5 || std::abs(height - frames.height) >= 0.5) {
        return false;
    }
    layout_ = std::move(frames.layout);
    layoutDocument_ = std::move(frames.document);
    layoutMode_ = frames.mode;
    layoutHeaders_ = frames.headers;
    layoutMeasuresPerSystem_ = frames.measuresPerSystem;
    layoutWidth_ = frames.width;
    layoutHeight_ = frames.height;
    painter_ = std::move(frames.painter);
    window_ = std::move(frames.picture);
    paintedWindow_ = frames.paintedWindow;
    frames = FollowingScoreViewFrames{};
    return true;
}

// The counterpart of adoptFrames. It moves the members out and replaces whatever the struct held,
// so the view must not use its layout or picture afterwards.
void FollowingScoreView::leaveFrames() {
    if (!inputs_.frames || !layout_) return;
    FollowingScoreViewFrames& frames = *inputs_.frames;
    frames.layout = std::move(layout_);
    frames.document = std::move(layoutDocument_);
    frames.mode = layoutMode_;
    frames.headers = layoutHeaders_;
    frames.measuresPerSystem = layoutMeasuresPerSystem_;
    frames.width = layoutWidth_;
    frames.height = layoutHeight_;
    frames.painter = std::move(painter_);
    frames.picture = std::move(window_);
    frames.paintedWindow = paintedWindow_;
}

void FollowingScoreView::setInputs(FollowingScoreViewInputs next) {
    const FollowingScoreViewInputs old = std::exchange(inputs_, std::move(next));
    const bool samePosition = old.positionQuarter == inputs_.positionQuarter;
    const bool sameDocument = old.document == inputs_.document;
    const bool sameMode = old.mode == inputs_.mode;

    // The pin keeps a paused view where it stands. Pausing sets it, and so does changing the loop
    // or switching following on at an unmoved position. Playing clears it, as does a new position,
    // document or mode while paused.
    if (inputs_.playing) {
        pinnedQuarter_.reset();
    } else if (old.playing || (samePosition && sameDocument && sameMode &&
                               (old.loopStartQuarter != inputs_.loopStartQuarter ||
                                old.loopEndQuarter != inputs_.loopEndQuarter ||
                                (inputs_.follow && !old.follow)))) {
        pinnedQuarter_ = inputs_.positionQuarter;
        // Outdates any follow or anchor jump still in the queue, which would otherwise move the
        // view just pinned.
        ++generation_;
        stopAnimation();
    } else if (!samePosition || !sameDocument || !sameMode) {
        pinnedQuarter_.reset();
    }

    // holdTimeout does nothing once playback or following is off, so a hold left standing here
    // could block following in the next playback.
    if (!inputs_.playing || !inputs_.follow || !sameDocument) {
        holdTimer_.reset();
        touchHold_ = false;
        resumePending_ = false;
    }

    if ((inputs_.follow && !old.follow) || (inputs_.playing && !old.playing) ||
        inputs_.positionQuarter < old.positionQuarter) {
        // No event has the index -2, so scheduleFollow will accept the active event even if it was
        // the last one followed.
        followedIndex_ = -2;
    }
    updateAccessibleName();
    rebuild();
}

void FollowingScoreView::followPosition(double quarter) {
    if (!inputs_.playing || quarter == inputs_.positionQuarter) return;
    if (quarter < inputs_.positionQuarter) followedIndex_ = -2;  // as a seek backwards
    // Stored before the checks below, so that a later rebuild starts from the newest position even
    // if there is no layout now.
    inputs_.positionQuarter = quarter;
    if (!inputs_.document || !layout_) return;
    const std::vector<ScoreEvent>& events = inputs_.document->events();
    const int active = activeEventIndex(events, quarter);
    const int started = lastStartedEventIndex(events, quarter);
    // Ticks within the same event end here: neither scroll nor repaint is needed until the active
    // or the last started event changes.
    if (active == activeIndex_ && started == lastStartedIndex_) return;
    activeIndex_ = active;
    lastStartedIndex_ = started;
    scheduleFollow(activeIndex_, viewportHeight_);
    viewport()->update();
}

double FollowingScoreView::scrollOffset() const {
    return layout_ ? static_cast<double>(verticalScrollBar()->value()) : 0.0;
}

std::optional<double> FollowingScoreView::animationTarget() const {
    if (animation_->state() != QAbstractAnimation::Running) return std::nullopt;
    return animation_->endValue().toDouble();
}

void FollowingScoreView::rebuild() {
    if (!inputs_.document) {
        layout_.reset();
        viewport()->update();
        return;
    }
    const double width = scoreLayoutWidth(viewport()->width());
    viewportHeight_ = scoreViewportHeight(viewport()->height());
    const std::shared_ptr<const ScoreLayout> layout = layoutFor(width, viewportHeight_);
    // The range comes from the new layout's height and must be set before the initial offset is
    // applied, because the scroll bar clamps its value to the range it has.
    updateScrollRange();
    if (pendingInitialOffset_) {
        jumpTo(*pendingInitialOffset_);
        pendingInitialOffset_.reset();
    }
    const std::vector<ScoreEvent>& events = inputs_.document->events();
    activeIndex_ = activeEventIndex(events, inputs_.positionQuarter);
    lastStartedIndex_ = lastStartedEventIndex(events, inputs_.positionQuarter);
    scheduleFollow(activeIndex_, viewportHeight_);
    viewport()->update();
}

std::shared_ptr<const ScoreLayout> FollowingScoreView::layoutFor(double width, double height) {
    // Size differences under half a unit keep the present layout, so tiny changes cause no new
    // one.
    if (layout_ && layoutDocument_ == inputs_.document && layoutMode_ == inputs_.mode &&
        layoutHeaders_ == inputs_.showSectionHeaders &&
        layoutMeasuresPerSystem_ == inputs_.measuresPerSystem &&
        std::abs(width - layoutWidth_) < 0.5 && std::abs(height - layoutHeight_) < 0.5) {
        return layout_;
    }
    // A new view of a score an earlier view showed takes up its frames once it has that view's
    // size (its first sizes may be passing ones, before the host's layout placed it).
    if (adoptFrames(width, height)) {
        followedIndex_ = -2;
        return layout_;
    }
    std::optional<LayoutAnchor> anchor;
    // A pinned view stays on the same music through a relayout. The old layout and offset give an
    // event index and a distance, taken before layout_ is replaced; if that event's box now has
    // its top at 640 and the distance is 15, the new offset is 655.
    if (pinnedQuarter_ && layout_ && layoutDocument_ == inputs_.document &&
        layoutMode_ == inputs_.mode) {
        anchor = layoutAnchorAt(*layout_, scrollOffset());
    }
    const std::uint64_t generation = ++generation_;
    layoutDocument_ = inputs_.document;
    layoutMode_ = inputs_.mode;
    layoutHeaders_ = inputs_.showSectionHeaders;
    layoutMeasuresPerSystem_ = inputs_.measuresPerSystem;
    layoutWidth_ = width;
    layoutHeight_ = height;
    layout_ = std::make_shared<const ScoreLayout>(
        ScoreLayout::build(*inputs_.document, inputs_.mode, inputs_.measuresPerSystem,
                           inputs_.showSectionHeaders, width, height));
    followedIndex_ = -2;
    if (anchor && anchor->index < static_cast<int>(layout_->eventBoxes.size())) {
        const double target =
            layout_->eventBoxes[static_cast<std::size_t>(anchor->index)].top() + anchor->distance;
        // Queued because the bar still has the old layout's range here; rebuild sets the new one
        // after this method returns.
        QMetaObject::invokeMethod(
            this,
            [this, generation, target] {
                if (generation != generation_ || !layout_) return;
                jumpTo(std::clamp(target, 0.0, maxScrollExtent()));
            },
            Qt::QueuedConnection);
    }
    return layout_;
}

void FollowingScoreView::scheduleFollow(int index, double viewportHeight) {
    // These early returns leave followedIndex_ and resumePending_ as they are, so an event passed
    // over during a hold or a pin can still be followed later.
    if (!inputs_.follow || touchHold_) return;
    if (pinnedQuarter_ && *pinnedQuarter_ == inputs_.positionQuarter) return;
    if (index < 0 || index == followedIndex_) return;
    followedIndex_ = index;
    // The first follow after a hold uses up the resume request, so later ones go through
    // followTarget again.
    const bool resume = std::exchange(resumePending_, false);
    const std::uint64_t generation = ++generation_;
    // The layout travels with the request, which lets runFollow notice that it has been replaced
    // and that the index may belong to other boxes.
    QMetaObject::invokeMethod(
        this,
        [this, generation, layout = layout_, index, viewportHeight, resume] {
            runFollow(generation, layout, index, viewportHeight, resume);
        },
        Qt::QueuedConnection);
}

void FollowingScoreView::runFollow(std::uint64_t generation,
                                   std::shared_ptr<const ScoreLayout> layout, int index,
                                   double viewportHeight, bool resume) {
    if (generation != generation_ || !layout_ || layout != layout_) return;
    if (index < 0 || index >= static_cast<int>(layout->eventBoxes.size())) return;
    // At the very start of the score the first event leaves the scroll position alone; only a
    // resume after a hold goes to it.
    if (index == 0 && inputs_.positionQuarter <= 0.0001 && !resume) return;
    const QRectF& box = layout->eventBoxes[static_cast<std::size_t>(index)];
    const std::optional<double> target =
        resume ? std::optional(resumeFollowTarget(box, viewportHeight))
               : followTarget(index, *layout, inputs_.mode, scrollOffset(), viewportHeight,
                              layoutWidth_);
    // followTarget may answer that no scroll is called for, while a resume has a target in every
    // case.
    if (!target) return;
    animateTo(std::clamp(*target, 0.0, maxScrollExtent()));
}

double FollowingScoreView::maxScrollExtent() const {
    return layout_ ? std::max(0.0, layout_->height - viewportHeight_) : 0.0;
}

void FollowingScoreView::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    // Rounded up so that the last fraction can be reached: a height of 1000.4 over a viewport of
    // 600 gives a range up to 401.
    bar->setRange(0, static_cast<int>(std::ceil(maxScrollExtent())));
    bar->setPageStep(std::max(1, static_cast<int>(viewportHeight_)));
    bar->setSingleStep(20);
}

void FollowingScoreView::animateTo(double target) {
    // Stopped before the distance check, so an older animation does not carry the view off when
    // the new target is where it already stands.
    stopAnimation();
    if (std::abs(target - scrollOffset()) < 0.5) return;
    animation_->setStartValue(scrollOffset());
    animation_->setEndValue(target);
    animation_->start();
}

void FollowingScoreView::jumpTo(double offset) {
    // The bar clamps the value to its range and signals a change, which reports the offset and
    // repaints; callers need do neither.
    verticalScrollBar()->setValue(static_cast<int>(std::lround(offset)));
}

void FollowingScoreView::stopAnimation() { animation_->stop(); }

void FollowingScoreView::rememberViewport() {
    if (layout_ && inputs_.onViewportChanged) inputs_.onViewportChanged(scrollOffset());
}

void FollowingScoreView::updateAccessibleName() {
    QString name = inputs_.localizations.text(modeName(inputs_.mode));
    if (inputs_.document && !inputs_.document->sections().empty() &&
        !inputs_.document->sections().front().title.isEmpty()) {
        name += inputs_.localizations.isEnglish() ? QStringLiteral(": ") : QStringLiteral(":");
        name += inputs_.document->sections().front().title;
    }
    setAccessibleName(name);
}

ScorePainterInputs FollowingScoreView::painterInputs(double segmentTop,
                                                     double segmentBottom) const {
    ScorePainterInputs painter;
    painter.document = inputs_.document;
    painter.layout = layout_;
    painter.mode = inputs_.mode;
    painter.activeIndex = activeIndex_;
    painter.lastStartedIndex = lastStartedIndex_;
    painter.localizations = inputs_.localizations;
    painter.sectionDetail = inputs_.sectionDetail;
    painter.entryColors = inputs_.entryColors;
    painter.showSectionHeaders = inputs_.showSectionHeaders;
    painter.showChords = inputs_.showChords;
    painter.showAccents = inputs_.showAccents;
    painter.loopStartQuarter = inputs_.loopStartQuarter;
    painter.loopEndQuarter = inputs_.loopEndQuarter;
    painter.segmentTop = segmentTop;
    painter.segmentBottom = segmentBottom;
    painter.brightness = inputs_.brightness;
    painter.layoutWidth = layoutWidth_;
    return painter;
}

ScorePaintWindow FollowingScoreView::currentPaintWindow() const {
    return scorePaintWindow(layout_->height, scrollOffset(), viewportHeight_);
}

void FollowingScoreView::paintEvent(QPaintEvent* /*event*/) {
    QPainter canvas(viewport());
    canvas.fillRect(viewport()->rect(), QColor::fromRgba(surfaceColor(inputs_.brightness)));
    if (!layout_) return;
    const ScorePaintWindow window = currentPaintWindow();
    ScorePainter next(painterInputs(window.top, window.bottom));
    // painter_ describes what the retained picture shows. When shouldRepaint finds no relevant
    // difference, the picture is only drawn again at the current scroll offset.
    if (!painter_ || next.shouldRepaint(*painter_)) {
        const qreal ratio = viewport()->devicePixelRatioF();
        const QSizeF size(layoutWidth_, window.bottom - window.top);
        const QSize pixels = (size * ratio).toSize();
        // A new playing position only recolours a system or two: those rows are painted
        // again over the retained picture.
        const std::optional<QRect> damage =
            painter_ && window_.size() == pixels && window_.devicePixelRatio() == ratio
                ? next.positionDamage(*painter_, size)
                : std::nullopt;
        if (damage) {
            // An empty rectangle means the change touches nothing in the picture, whereas no
            // rectangle at all asks for a full repaint.
            if (!damage->isEmpty()) {
                QPainter picture(&window_);
                next.paint(picture, size, *damage);
            }
        } else {
            if (window_.size() != pixels) {
                window_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            }
            // Has to be set before the painter opens on the image, so that painting uses logical
            // units: at a ratio of 2, a width of 400 fills 800 pixels.
            window_.setDevicePixelRatio(ratio);
            QPainter picture(&window_);
            next.paint(picture, size);
        }
        // Stored together with the window, since the next paint compares against this painter and
        // places the picture by paintedWindow_.
        painter_.emplace(std::move(next));
        paintedWindow_ = window;
    }
    // With the picture's top at 900 in the score and a scroll offset of 1000, it is drawn at -100,
    // which puts score row 1000 at the viewport's top edge.
    canvas.drawImage(QPointF(0, paintedWindow_->top - scrollOffset()), window_);
}

void FollowingScoreView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    rebuild();
}

// Touch hold: the player's own scrolling holds following off until 2 s after the last
// finger (or the mouse on the scroll bar) lets go.

void FollowingScoreView::pointerDown(int id) {
    pointers_.insert(id);
    // A new press stops the countdown but leaves touchHold_ set, so a tap during a hold makes the
    // full wait begin again at its release.
    holdTimer_.reset();
}

void FollowingScoreView::pointerUp(int id) {
    pointers_.erase(id);
    // Only a press that led to scrolling has set touchHold_; after any other the countdown is not
    // started.
    if (pointers_.empty() && touchHold_ && inputs_.playing && inputs_.follow) {
        holdTimer_ = timers_.startSingleShot(holdDuration, [this] { holdTimeout(); });
    }
}

void FollowingScoreView::dragScrollStart() {
    if (!inputs_.playing || !inputs_.follow) return;
    holdTimer_.reset();
    touchHold_ = true;
    // Drops a follow that is already queued, which would otherwise pull the score from under the
    // finger.
    ++generation_;
    stopAnimation();
}

void FollowingScoreView::instantScroll() {
    dragScrollStart();
    // Each wheel step or key restarts the countdown. With a pointer still down none is started, as
    // its release will do so.
    if (pointers_.empty() && touchHold_ && inputs_.playing && inputs_.follow) {
        holdTimer_ = timers_.startSingleShot(holdDuration, [this] { holdTimeout(); });
    }
}

void FollowingScoreView::holdTimeout() {
    if (!inputs_.playing || !inputs_.follow || !pointers_.empty()) return;
    touchHold_ = false;
    // Together with the cleared index, this makes rebuild scroll back to the active event even if
    // it was followed before the hold. If no event is active, the request stays for the next one.
    resumePending_ = true;
    followedIndex_ = -2;
    rebuild();
}

// Touches are followed where the window receives them: a touch the viewport does not accept
// (so that Qt makes taps and holds of it into mouse events) is never delivered to it again,
// neither its moves nor its release.
bool FollowingScoreView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            // One touch passes through the window and then through widgets; comparing with the
            // window's handle counts it once.
            if (watched == viewport()->window()->windowHandle()) {
                trackTouches(*static_cast<QTouchEvent*>(event));
            }
            break;
        case QEvent::TouchCancel:
            if (watched == viewport()->window()->windowHandle()) {
                // A cancelled touch brings no release, so its ids would stay in pointers_ and the
                // hold would not end.
                for (int id : std::exchange(touches_, {})) pointerUp(id);
            }
            break;
        default:
            break;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void FollowingScoreView::trackTouches(const QTouchEvent& event) {
    for (const QEventPoint& point : event.points()) {
        // A finger counts if it goes down inside the visible viewport. Its release counts wherever
        // it happens, because touches_ remembers which ids were taken in.
        if (point.state() == QEventPoint::Pressed && viewport()->isVisible() &&
            viewport()->rect().contains(
                viewport()->mapFromGlobal(point.globalPosition()).toPoint())) {
            touches_.insert(point.id());
            pointerDown(point.id());
        } else if (point.state() == QEventPoint::Released && touches_.erase(point.id()) > 0) {
            pointerUp(point.id());
        }
    }
}

// Gestures: a click is a tap once no second click can follow, a double click reports at its
// second press, a press held still is a long press.

std::optional<double> FollowingScoreView::measureAt(QPoint viewportPoint,
                                                    bool staffBandOnly) const {
    if (!layout_) return std::nullopt;
    // Hit testing works in the score's coordinates: a point 120 down the viewport at a scroll
    // offset of 500 lies at 620.
    const QPointF content(viewportPoint.x(), viewportPoint.y() + scrollOffset());
    if (!staffBandOnly || inputs_.mode != ScoreNotationMode::staff) {
        return measureStartAt(*layout_, content);
    }
    // This painter never paints; it only supplies staffTop for each system, and its unbounded
    // segment covers the whole score.
    const ScorePainter hitPainter(painterInputs(0.0, std::numeric_limits<double>::infinity()));
    return measureStartAt(*layout_, content, [&hitPainter](const SystemLayout& system) {
        return hitPainter.staffTop(system);
    });
}

void FollowingScoreView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (!synthesized(event)) pointerDown(mousePointer);
    pressPoint_ = event->position().toPoint();
    pressMoved_ = false;
    longPressDone_ = false;
    secondPress_ = false;
    longPressTimer_ = timers_.startSingleShot(
        std::chrono::milliseconds(QGuiApplication::styleHints()->mousePressAndHoldInterval()),
        [this] { longPressFired(); });
}

void FollowingScoreView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->position().toPoint() - pressPoint_).manhattanLength() >=
        QGuiApplication::styleHints()->startDragDistance()) {
        // Stays set until the next press, so a pointer that wanders off and comes back does not
        // end in a tap.
        pressMoved_ = true;
        cancelLongPress();
    }
}

void FollowingScoreView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (!synthesized(event)) pointerUp(mousePointer);
    cancelLongPress();
    if (pressMoved_ || longPressDone_ || secondPress_ || !inputs_.onTap) return;
    tapTimer_ = timers_.startSingleShot(
        std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval()),
        [this] {
            tapTimer_.reset();
            // Looked up again when the timer fires, since setInputs may have replaced or removed
            // the callback during the wait.
            if (inputs_.onTap) inputs_.onTap();
        });
}

void FollowingScoreView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Qt delivers the second press of a double click here and not to mousePressEvent, so the
    // pointer is counted here too. secondPress_ then keeps the coming release from starting
    // another tap.
    if (!synthesized(event)) pointerDown(mousePointer);
    tapTimer_.reset();
    cancelLongPress();
    secondPress_ = true;
    const std::optional<double> start = measureAt(event->position().toPoint(), false);
    if (start && inputs_.onMeasureDoubleTap) inputs_.onMeasureDoubleTap(*start);
}

void FollowingScoreView::longPressFired() {
    longPressTimer_.reset();
    if (inputs_.playing || !inputs_.onMeasureLongPress) return;
    // Set before the hit test, so the release is not taken for a tap even when the press met no
    // measure.
    longPressDone_ = true;
    const std::optional<double> start = measureAt(pressPoint_, true);
    if (start) inputs_.onMeasureLongPress(*start);
}

void FollowingScoreView::cancelLongPress() { longPressTimer_.reset(); }

// The desktop's way to the same gestures: the context menu of the pointer or of the keyboard.

void FollowingScoreView::contextMenuEvent(QContextMenuEvent* event) {
    if (!inputs_.onMeasureContextMenu) {
        event->ignore();
        return;
    }
    // The menu replaces the gestures in progress: a long press or tap still waiting must not fire
    // while it is open.
    cancelLongPress();
    tapTimer_.reset();
    event->accept();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QPoint local = viewport()->mapFromGlobal(event->globalPos());
        // Called even when the pointer is over no measure; the callback then gets an empty value.
        inputs_.onMeasureContextMenu(measureAt(local, false), event->globalPos());
    } else {
        inputs_.onMeasureContextMenu(std::nullopt, keyboardMenuPosition());
    }
}

void FollowingScoreView::keyPressEvent(QKeyEvent* event) {
    // Not every platform turns these keys into a context-menu event; the view does it here.
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && inputs_.onMeasureContextMenu) {
        event->accept();
        inputs_.onMeasureContextMenu(std::nullopt, keyboardMenuPosition());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

QPoint FollowingScoreView::keyboardMenuPosition() const {
    const QRect area = viewport()->rect();
    // With no pointer to go by, the menu opens at mid-width and a third of the way down, 200 below
    // the top of a viewport 600 high.
    return viewport()->mapToGlobal(QPoint(area.center().x(), area.top() + area.height() / 3));
}

}  // namespace reelvane::score
