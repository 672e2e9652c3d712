/*
 * Wraps a content widget in a scroll area that moves along one axis and reports sizes that suit
 * that axis. A vertical area passes on the content's height for a width. A sideways area asks for
 * the content's height plus room for the bar, remembered in sidewaysBar_, which resizeEvent() and
 * eventFilter() keep up to date through widerThan().
 */
#include "core/widgets/controls/content_scroll_area.h"

#include "core/widgets/controls/wheel_focus_guard.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace reelvane::widgets {

ContentScrollArea::ContentScrollArea(QWidget* content, Direction direction, QWidget* parent)
    : QScrollArea(parent), direction_(direction) {
    WheelFocusGuard::install();
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    const bool down = direction_ == Direction::vertical;
    setVerticalScrollBarPolicy(down ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(down ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (!down) setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setWidget(content);
    // Has to follow setWidget(), which switches the content's background filling on.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // A sideways row grows by the bar's height when its content stops fitting, and back.
    content->installEventFilter(this);
}

QScrollBar* ContentScrollArea::bar() const {
    return direction_ == Direction::vertical ? verticalScrollBar() : horizontalScrollBar();
}

bool ContentScrollArea::overflows() const { return bar()->maximum() > bar()->minimum(); }

int ContentScrollArea::heightForWidth(int width) const {
    const QWidget* content = widget();
    if (content == nullptr) return 0;
    if (direction_ == Direction::sideways) return sizeHint().height();
    return content->hasHeightForWidth() ? content->heightForWidth(width)
                                        : content->sizeHint().height();
}

// Compares the minimum width, not the preferred one: a resizable content is first squeezed down to
// its minimum, and only then does it need the bar.
bool ContentScrollArea::widerThan(int width) const {
    const QWidget* content = widget();
    if (content == nullptr) return false;
    return std::max(content->minimumSizeHint().width(), content->minimumWidth()) > width;
}

QSize ContentScrollArea::sizeHint() const {
    const QWidget* content = widget();
    if (content == nullptr) return {0, 0};
    const QSize inner = content->sizeHint();
    if (direction_ == Direction::vertical) {
        // The height is worked out for at least 280: content that prefers 200 gets a hint 200 wide
        // but as tall as it needs at 280.
        return {inner.width(), heightForWidth(std::max(inner.width(), 280))};
    }
    const int bar = sidewaysBar_ ? horizontalScrollBar()->sizeHint().height() : 0;
    return {inner.width(), std::max(inner.height(), content->minimumSizeHint().height()) + bar};
}

QSize ContentScrollArea::minimumSizeHint() const {
    // No minimum width, so a row can become narrower than its content and scroll.
    if (direction_ == Direction::sideways) return {0, sizeHint().height()};
    return {120, 48};
}

void ContentScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (direction_ != Direction::sideways) return;
    const bool wanted = widerThan(width());
    // Asks for a new layout only when the answer flips. The height this changes has no part in
    // widerThan(), so the two don't chase each other.
    if (wanted == sidewaysBar_) return;
    sidewaysBar_ = wanted;
    updateGeometry();
}

bool ContentScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // Content that grows or shrinks by itself needn't resize the area, so the check is repeated
    // here. The event still goes on to QScrollArea.
    if (direction_ == Direction::sideways && watched == widget() &&
        event->type() == QEvent::LayoutRequest) {
        const bool wanted = widerThan(width());
        if (wanted != sidewaysBar_) {
            sidewaysBar_ = wanted;
            updateGeometry();
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace reelvane::widgets
