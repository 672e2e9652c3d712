/*
 * Lets a drag along the list's right edge move its scroll bar while a large index label stands in
 * the middle of the window. The strip filters the events of the viewport and the bar: a press in
 * range starts the drag, moves set the scroll value, and updateIndicator then asks the source for
 * the label of the row at the top. The overlay is created with the first label of a drag and
 * removed at its end; scrolling outside a drag shows nothing.
 */
#include "features/library/presentation/library_page/library_scroll_index.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"

namespace reelvane::library {
namespace {

constexpr int kBoxHeight = 88;
constexpr int kAlphabeticalWidth = 104;
constexpr int kRatingWidth = 190;
constexpr double kBoxRadius = 18.0;

}  // namespace

QString titleInitial(const QString& title) {
    qsizetype at = 0;
    while (at < title.size() && title.at(at).isSpace()) ++at;
    if (at == title.size()) return QStringLiteral("#");
    const QChar first = title.at(at);
    // Only ASCII letters and digits get labels of their own: "  banshee" gives "B", "10 reels"
    // gives "0-9", and a title starting with é gives "#".
    const char16_t code = first.unicode();
    if ((code >= u'A' && code <= u'Z') || (code >= u'a' && code <= u'z')) {
        return QString(first.toUpper());
    }
    if (code >= u'0' && code <= u'9') return QStringLiteral("0-9");
    return QStringLiteral("#");
}

QString fixedRatingStars(int rating) {
    const int full = std::clamp(rating, 0, 5);
    QString stars;
    // A full star is two UTF-16 units, the star and a variation selector, so rating 3 gives 3 × 2
    // + 2 = 8 units. paintEvent replaces exactly this pair.
    for (int i = 0; i < full; ++i) stars += QStringLiteral("\u2B50\uFE0F");
    for (int i = full; i < 5; ++i) stars += QStringLiteral("\u2606");
    return stars;
}

LibraryScrollIndexOverlay::LibraryScrollIndexOverlay(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("library-scroll-index-overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // No layout places the overlay, so it takes the window's rect here and again on each resize
    // seen by eventFilter.
    setGeometry(window->rect());
    window->installEventFilter(this);
    raise();
}

void LibraryScrollIndexOverlay::setLabel(const QString& label, bool ratingOrder) {
    if (label == label_ && ratingOrder == ratingOrder_) return;
    label_ = label;
    ratingOrder_ = ratingOrder;
    setAccessibleName(label);
    update();
}

QRect LibraryScrollIndexOverlay::boxRect() const {
    const int width = ratingOrder_ ? kRatingWidth : kAlphabeticalWidth;
    return QRect((this->width() - width) / 2, (height() - kBoxHeight) / 2, width, kBoxHeight);
}

bool LibraryScrollIndexOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return false;
}

void LibraryScrollIndexOverlay::paintEvent(QPaintEvent* /*event*/) {
    if (label_.isEmpty()) return;
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect box = boxRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kBoxColor));
    painter.drawRoundedRect(box, kBoxRadius, kBoxRadius);
    theme::TextStyle style = theme.text().displaySmall;
    style.size = ratingOrder_ ? 24.0 : 38.0;
    style.weight = 700;
    QFont font = style.font(1.0);
    if (ratingOrder_) font = theme::AppFonts::withSymbolsFirst(font);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(kLabelColor));
    // A text font draws U+2B50 as an outlined star, like the hollow ones; the full stars take
    // the filled star of the same font, as an emoji font would show them.
    QString shown = label_;
    if (ratingOrder_) shown.replace(QStringLiteral("\u2B50\uFE0F"), QStringLiteral("\u2605"));
    painter.drawText(box, Qt::AlignCenter, shown);
}

LibraryScrollStrip::LibraryScrollStrip(QAbstractScrollArea* list, Source source)
    : QObject(list), list_(list), source_(std::move(source)) {
    // The strip reaches over the right edge of the whole list, so a press in it can land on the
    // viewport or on the scroll bar, and both are watched.
    list->viewport()->installEventFilter(this);
    list->verticalScrollBar()->installEventFilter(this);
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &LibraryScrollStrip::updateIndicator);
}

// The overlay is the window's child, not the strip's, so without this it would outlive the strip.
LibraryScrollStrip::~LibraryScrollStrip() { removeOverlay(); }

bool LibraryScrollStrip::press(int x, int /*y*/) {
    if (list_ == nullptr || x < list_->width() - kStripWidth) return false;
    dragging_ = true;
    return true;
}

void LibraryScrollStrip::dragTo(double y, double height) {
    if (list_ == nullptr || height <= 0) return;
    QScrollBar* bar = list_->verticalScrollBar();
    const double fraction = std::clamp(y / height, 0.0, 1.0);
    // With a range of 0 to 3000 and a height of 600, y = 150 gives the fraction 0.25 and the value
    // 750; a y outside the list stops at either end.
    const double target = bar->minimum() + (bar->maximum() - bar->minimum()) * fraction;
    bar->setValue(std::clamp(static_cast<int>(std::lround(target)), bar->minimum(),
                             bar->maximum()));
    // setValue signals only a changed value, so this call labels a press that leaves the list
    // where it was.
    updateIndicator();
}

void LibraryScrollStrip::endDrag() {
    dragging_ = false;
    // Without the reset, a next drag starting at the same label would count as unchanged in
    // updateIndicator and show no overlay.
    label_.reset();
    removeOverlay();
}

void LibraryScrollStrip::updateIndicator() {
    if (!dragging_ || list_ == nullptr) return;
    const int count = source_.count();
    if (count <= 0) return;
    const QScrollBar* bar = list_->verticalScrollBar();
    const int offset = std::clamp(bar->value(), bar->minimum(), bar->maximum());
    const int extent = std::max(1, source_.rowExtent());
    // Finds the row whose top is nearest the viewport's top: offset 750 with rows of 56 gives
    // 13.39, so row 13. The limit to count - 1 keeps the row valid when the offset reaches past
    // the rows.
    const int row = std::clamp(static_cast<int>(std::lround(static_cast<double>(offset) / extent)),
                               0, count - 1);
    const QString label = source_.labelFor(row);
    if (label_ == label) return;
    label_ = label;
    showOverlay();
}

void LibraryScrollStrip::showOverlay() {
    if (list_ == nullptr) return;
    if (overlay_ == nullptr) overlay_ = new LibraryScrollIndexOverlay(list_->window());
    overlay_->setLabel(label_.value_or(QString()), source_.ratingOrder());
    overlay_->raise();
    overlay_->show();
}

void LibraryScrollStrip::removeOverlay() {
    if (overlay_ != nullptr) {
        // Hidden at once, since deleteLater waits for the event loop.
        overlay_->hide();
        overlay_->deleteLater();
        overlay_ = nullptr;
    }
}

bool LibraryScrollStrip::eventFilter(QObject* watched, QEvent* event) {
    // isNull(), not a comparison: the list's viewport still sends events while the list is
    // being destroyed, and reading the guarded pointer then would cast a half-gone object.
    if (list_.isNull()) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at =
                static_cast<QWidget*>(watched)->mapTo(list_, mouse->position().toPoint());
            if (press(at.x(), at.y())) dragTo(at.y(), list_->height());
            break;
        }
        case QEvent::MouseMove:
            if (dragging_) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                const QPoint at =
                    static_cast<QWidget*>(watched)->mapTo(list_, mouse->position().toPoint());
                dragTo(at.y(), list_->height());
            }
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::TouchCancel:
        case QEvent::Leave:
            // Leaving the widget does not end the drag: the pointer may wander off the strip while
            // the button is held.
            if (dragging_ && event->type() != QEvent::Leave) endDrag();
            break;
        default:
            break;
    }
    return false;
}

}  // namespace reelvane::library
