/*
 * Drives a bottom sheet from one number, openFraction_: drags and animations change it through
 * setOpenFraction(), and relayout() turns it into the body's position, the scroll bar's range and
 * the content's place. SheetBody paints the surface and feeds presses its children leave to
 * dragStart(), dragBy() and dragEnd(), which finishes the route or settles it open again. The
 * route also filters the body's events to follow the content's wanted height and the wheel. The
 * scroll bar's value holds the scroll offset, and its visibility tells whether the content
 * scrolls.
 */
#include "core/widgets/routes/modal_sheet_route.h"

#include "core/theme/app_theme.h"
#include "core/widgets/controls/thin_scroll_bar.h"
#include "core/widgets/controls/wheel_focus_guard.h"
#include "core/widgets/layout/large_screen_layout.h"

#include <QApplication>
#include <QEvent>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace reelvane::widgets {
namespace {

constexpr double kCornerRadius = 28.0;
constexpr double kScrimOpacity = 0.54;
constexpr int kEnterMs = 250;
constexpr int kExitMs = 200;
constexpr int kScrollBarWidth = 6;

/// The sheet's surface: paints the background and hands presses no child took to the drag.
class SheetBody : public QWidget {
public:
    SheetBody(ModalSheetRoute* route, const SheetOptions& options)
        : QWidget(route), route_(route), options_(options) {
        setObjectName(QStringLiteral("modal-sheet"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color =
            options_.backgroundColor.value_or(QColor::fromRgba(
                theme::AppTheme::of(this).bottomSheet().modalBackground));
        QPainterPath path;
        const QRectF r = rect();
        // Half the height limits the corners of a low sheet: 40 high gives a radius of 20.
        const double radius = std::min(kCornerRadius, r.height() / 2);
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + radius);
        // Qt's angles run counter-clockwise from three o'clock, so 180 with a sweep of -90 goes
        // from the left side up to the top.
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
        path.lineTo(r.right() + 1 - radius, r.top());
        path.arcTo(QRectF(r.right() + 1 - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
        path.lineTo(r.right() + 1, r.bottom() + 1);
        path.closeSubpath();
        painter.fillPath(path, color);
    }

    void mousePressEvent(QMouseEvent* event) override {
        // Accepted even when no drag starts, because Qt would otherwise pass the press on to the
        // route behind the sheet.
        event->accept();
        if (!options_.enableDrag || event->button() != Qt::LeftButton) return;
        dragging_ = true;
        // Global positions are needed because the sheet moves under the pointer during the drag,
        // which would shift local ones.
        lastY_ = event->globalPosition().y();
        tracker_.reset();
        tracker_.add(event->timestamp(), event->globalPosition());
        route_->dragStart();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        event->accept();
        if (!dragging_) return;
        const double y = event->globalPosition().y();
        tracker_.add(event->timestamp(), event->globalPosition());
        route_->dragBy(y - lastY_);
        lastY_ = y;
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (!dragging_ || event->button() != Qt::LeftButton) return;
        dragging_ = false;
        tracker_.add(event->timestamp(), event->globalPosition());
        route_->dragEnd(tracker_.velocity().y(), false);
    }

private:
    ModalSheetRoute* route_;
    SheetOptions options_;
    bool dragging_ = false;
    double lastY_ = 0.0;
    VelocityTracker tracker_;
};

}  // namespace

ModalSheetRoute::ModalSheetRoute(SheetOptions options, QWidget* parent)
    : Route(parent), options_(std::move(options)) {
    body_ = new SheetBody(this, options_);
    body_->installEventFilter(this);
    // The sheet scrolls its content under the wheel; a control in it takes the wheel only once
    // focused.
    WheelFocusGuard::install();
    WheelFocusGuard::markScrollingPage(body_);
    scrollBar_ = new QScrollBar(Qt::Vertical, body_);
    scrollBar_->setObjectName(QStringLiteral("modal-sheet-scroll-bar"));
    useThinScrollBar(scrollBar_, kScrollBarWidth);
    scrollBar_->hide();
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] { placeContent(); });
    // Focus moving within the sheet (Tab, a field's own keys) brings its widget into view; the
    // focus the sheet takes when it opens leaves it at its top.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (content_ == nullptr || now == nullptr || old == nullptr) return;
        if (content_->isAncestorOf(now) && content_->isAncestorOf(old)) reveal(now);
    });
    connect(this, &Route::barrierPressed, this, [this] {
        if (options_.isDismissible && isActive()) finish();
    });
}

void ModalSheetRoute::setContent(QWidget* content) {
    if (content_ != nullptr) {
        content_->hide();
        // Deleted from the event loop rather than here, so a handler of the old content may still
        // be running when it is replaced.
        content_->deleteLater();
    }
    content_ = content;
    if (content_ != nullptr) {
        content_->setParent(body_);
        content_->stackUnder(scrollBar_);
        content_->show();
    }
    scrollBar_->setValue(0);
    relayout();
}

void ModalSheetRoute::setFillsHeight(bool fills) {
    fillsHeight_ = fills;
    relayout();
}

int ModalSheetRoute::contentHeight(int width) const {
    if (content_ == nullptr) return 0;
    // A QWidgetItem applies the widget's minimum and maximum sizes as a layout would, and counts
    // an explicitly hidden widget as empty.
    const QWidgetItem item(content_);
    if (item.isEmpty()) return 0;
    return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

int ModalSheetRoute::bodyHeight() const {
    const int available = height();
    if (fillsHeight_) return available;
    const int width = LargeScreenLayout::sheetConstraints(size());
    return std::clamp(contentHeight(width), 0, available);
}

void ModalSheetRoute::relayout() {
    const int width = LargeScreenLayout::sheetConstraints(size());
    const int full = bodyHeight();
    // The body keeps its full height and slides past the window's bottom edge, so its content is
    // not squeezed on the way. With a window 800 high, a body of 400 and a fraction of 0.75, 300
    // pixels show and the top stands at 500.
    const int shown = static_cast<int>(std::lround(full * openFraction_));
    body_->setGeometry((this->width() - width) / 2, height() - shown, width, full);
    // Content taller than the sheet keeps its height and scrolls inside it.
    const int wanted = contentHeight(width);
    const bool scrolls = content_ != nullptr && wanted > full;
    // Content of 1000 in a sheet of 800 gives offsets from 0 to 200. When the range shrinks, the
    // bar pulls an offset beyond it back to the new end.
    scrollBar_->setRange(0, scrolls ? wanted - full : 0);
    scrollBar_->setPageStep(std::max(1, full));
    scrollBar_->setSingleStep(24);
    scrollBar_->setGeometry(width - kScrollBarWidth - 2, 0, kScrollBarWidth, full);
    scrollBar_->setVisible(scrolls);
    if (scrolls) scrollBar_->raise();
    placeContent();
    update();
}

void ModalSheetRoute::placeContent() {
    if (content_ == nullptr) return;
    const int width = body_->width();
    // Content shorter than the body is stretched to it, as when the sheet fills the window's
    // height.
    const int height = std::max(body_->height(), contentHeight(width));
    content_->setGeometry(0, -scrollBar_->value(), width, height);
}

void ModalSheetRoute::reveal(QWidget* widget) {
    if (!scrollBar_->isVisible()) return;
    const QRect area(widget->mapTo(content_, QPoint(0, 0)), widget->size());
    const int top = scrollBar_->value();
    const int bottom = top + body_->height();
    if (area.top() < top) {
        scrollBar_->setValue(area.top());
    } else if (area.bottom() >= bottom) {
        // Scrolls just far enough to show the bottom: in a body 400 high, a widget from 500 to 559
        // gives 160. One taller than the body is aligned by its top instead, so its beginning
        // stays in view.
        scrollBar_->setValue(std::min(area.top(), area.bottom() + 1 - body_->height()));
    }
}

bool ModalSheetRoute::scrolls() const { return scrollBar_->isVisible(); }

void ModalSheetRoute::setOpenFraction(double fraction) {
    openFraction_ = std::clamp(fraction, 0.0, 1.0);
    relayout();
}

void ModalSheetRoute::dragStart() {
    if (!isActive()) return;
    // A running animation would go on writing the fraction against the pointer; the drag picks up
    // from wherever it had got to.
    stopAnimation();
    dragging_ = true;
}

void ModalSheetRoute::dragBy(double dy) {
    if (!isActive()) return;
    const int full = bodyHeight();
    if (full <= 0) return;
    setOpenFraction(openFraction_ - dy / full);
}

void ModalSheetRoute::dragEnd(double velocity, bool cancelled) {
    dragging_ = false;
    if (!isActive()) return;
    const double v = cancelled ? 0.0 : velocity;
    // Position counts whatever the direction: at 0.4 open, even a fast upward release closes. A
    // cancelled drag settles back open from any height.
    const bool closing = !cancelled && (v > flingVelocity || openFraction_ < closeThreshold);
    if (closing) {
        finish();
        return;
    }
    if (Route::animationsEnabled()) {
        // From half open this takes 250 * 0.5 + 1 = 126 ms. The extra millisecond keeps the
        // duration above zero when the sheet is already fully open.
        animateTo(1.0, static_cast<int>(kEnterMs * (1.0 - openFraction_)) + 1);
    } else {
        setOpenFraction(1.0);
    }
}

void ModalSheetRoute::entered() {
    if (!Route::animationsEnabled()) {
        setOpenFraction(1.0);
        return;
    }
    // The scrim starts clear and darkens as the sheet rises; once the animation ends it keeps its
    // full strength.
    scrimFollows_ = true;
    setOpenFraction(0.0);
    animateTo(1.0, kEnterMs, [this] { scrimFollows_ = false; });
}

void ModalSheetRoute::exiting(std::function<void()> done) {
    scrimFollows_ = true;
    const int duration = static_cast<int>(kExitMs * openFraction_) + 1;
    animateTo(0.0, duration, std::move(done));
}

void ModalSheetRoute::animateTo(double target, int durationMs, std::function<void()> then) {
    stopAnimation();
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(openFraction_);
    animation_->setEndValue(target);
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(target > openFraction_ ? QEasingCurve::OutCubic
                                                      : QEasingCurve::InCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOpenFraction(value.toDouble()); });
    connect(animation_, &QVariantAnimation::finished, this, [this, then = std::move(then)] {
        // Cleared before the callback, which may start another animation; the finished one deletes
        // itself.
        animation_ = nullptr;
        if (then) then();
    });
    animation_->start(QAbstractAnimation::DeleteWhenStopped);
}

void ModalSheetRoute::stopAnimation() {
    if (animation_ == nullptr) return;
    QVariantAnimation* running = animation_;
    animation_ = nullptr;
    // Disconnected before stopping, so the cut-off animation neither moves the sheet again nor
    // runs its `then`. Stopping also has it delete itself, so the pointer is given up first.
    running->disconnect(this);
    running->stop();
}

void ModalSheetRoute::resizeEvent(QResizeEvent* event) {
    Route::resizeEvent(event);
    relayout();
}

void ModalSheetRoute::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double opacity = kScrimOpacity * (scrimFollows_ ? openFraction_ : 1.0);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity)));
}

bool ModalSheetRoute::eventFilter(QObject* watched, QEvent* event) {
    // The body has no layout, so Qt posts this event to it when its content's size wishes change,
    // and the sheet's height has to be worked out again here.
    if (watched == body_ && event->type() == QEvent::LayoutRequest) relayout();
    // A wheel turned over the sheet that no child took scrolls the sheet.
    if (watched == body_ && event->type() == QEvent::Wheel && scrollBar_->isVisible()) {
        QCoreApplication::sendEvent(scrollBar_, event);
        return true;
    }
    return Route::eventFilter(watched, event);
}

}  // namespace reelvane::widgets
