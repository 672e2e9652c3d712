/*
 * Sizes a page by hand inside a scroll area, so that it fills the height it is given or scrolls
 * when that is too little. relayout() does all the computing and runs again when the fill setting,
 * the keyboard's visibility, this widget's size or the window's size changes, and on each show.
 */
#include "core/widgets/routes/keyboard_safe_viewport.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QScrollBar>

#include <algorithm>

namespace reelvane::widgets {

KeyboardSafeViewport::KeyboardSafeViewport(QWidget* page, bool fillHeight, QWidget* parent)
    : QScrollArea(parent), fillHeight_(fillHeight) {
    setObjectName(QStringLiteral("keyboard-safe-viewport"));
    setFrameShape(QFrame::NoFrame);
    // relayout() fixes the page's size; a resizable scroll area would set its own.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidget(page);
    // The page shows the surface under it.
    viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    connect(QGuiApplication::inputMethod(), &QInputMethod::visibleChanged, this,
            &KeyboardSafeViewport::relayout);
}

void KeyboardSafeViewport::setFillHeight(bool fill) {
    fillHeight_ = fill;
    relayout();
}

void KeyboardSafeViewport::relayout() {
    if (widget() == nullptr) return;
    const QWidget* window = this->window();
    const bool landscape = window->width() > window->height();
    const bool keyboard = QGuiApplication::inputMethod()->isVisible() &&
                          QGuiApplication::inputMethod()->keyboardRectangle().height() > 0;
    const int available = height() - 2 * frameWidth();
    // A filling or landscape page takes exactly the available height while no keyboard is up.
    // Otherwise it is kept at minimumPageHeight or more: if that is 100 above the available
    // height, the page scrolls by 100.
    const int pageHeight = (fillHeight_ || landscape) && !keyboard
                               ? available
                               : std::max(available, minimumPageHeight);
    const bool scrolls = pageHeight > available;
    // The bar's width is taken off only when the page will scroll, so the bar does not cut off its
    // right edge.
    const int bar = scrolls ? verticalScrollBar()->sizeHint().width() : 0;
    widget()->setFixedSize(std::max(0, width() - 2 * frameWidth() - bar), std::max(0, pageHeight));
}

void KeyboardSafeViewport::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

void KeyboardSafeViewport::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    QWidget* window = this->window();
    // The enclosing window can differ from one show to the next after a change of parent, so the
    // filter moves along with it.
    if (watchedWindow_ != window) {
        if (watchedWindow_ != nullptr) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window;
        window->installEventFilter(this);
    }
    relayout();
}

bool KeyboardSafeViewport::eventFilter(QObject* watched, QEvent* event) {
    // A window resize can change the landscape test even when this widget keeps its own size.
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) relayout();
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace reelvane::widgets
