// A menu's row button and the keys of a column of them.
#include "core/widgets/menus/menu_row_button.h"

#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"

#include <QFrame>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace reelvane::widgets {

MenuRowButton::MenuRowButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // The vertical policy is fixed, so the height follows `sizeHint()`; setters that change what
    // it measures must call `updateGeometry()`.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(rowHeight_);
}

void MenuRowButton::setRowHeight(int height) {
    rowHeight_ = height;
    setMinimumHeight(height);
    updateGeometry();
}

// Both the size hint and the painting use the label's font, so a change needs a new layout as well
// as a repaint. Values of 0 or below keep the theme's.
void MenuRowButton::setLabelSize(double size, int weight) {
    labelSize_ = size;
    labelWeight_ = weight;
    updateGeometry();
    update();
}

// Even `marked` false makes this a choice row, and nothing turns that off again. Marked and
// unmarked rows thus reserve the same room and their labels end alike.
void MenuRowButton::setChoiceMark(bool marked) {
    choice_ = true;
    marked_ = marked;
    updateGeometry();
    update();
}

// Built from the current theme on each call, so measuring and painting agree on the font.
QFont MenuRowButton::labelFont() const {
    theme::TextStyle style = theme::AppTheme::of(this).text().bodyLarge;
    if (labelSize_ > 0) style.size = labelSize_;
    if (labelWeight_ > 0) style.weight = labelWeight_;
    return style.font();
}

// A label 100 wide and 20 high asks for 132 by 56, or 172 by 56 as a choice row. Text 40 high
// outgrows the default row and asks for 64.
QSize MenuRowButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    return {metrics.horizontalAdvance(text()) + kSide + (choice_ ? kChoiceMarkWidth : kSide),
            std::max(rowHeight_, metrics.height() + 24)};
}

// Lets the row become narrower than its label, which `paintEvent` then elides.
QSize MenuRowButton::minimumSizeHint() const { return {2 * kSide, sizeHint().height()}; }

void MenuRowButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (isEnabled()) click();
        return;
    }
    // The column moves between the rows.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // `QAbstractButton` would move the focus by itself on these keys; ignoring them hands them
        // to the parent instead.
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MenuRowButton::paintEvent(QPaintEvent*) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    QPainter painter(this);
    QColor ink = QColor::fromRgba(theme.scheme().onSurface);
    if (isEnabled() && (underMouse() || isDown())) {
        QColor overlay = ink;
        overlay.setAlphaF(isDown() ? 0.12f : 0.06f);
        painter.fillRect(rect(), overlay);
    }
    if (hasFocus()) theme::AppStyle::paintFocusRing(painter, QRectF(rect()), 6, this);
    // Set after the overlay, which stays in the on-surface colour, and before the fading below, so
    // a disabled marked row shows a faded primary.
    if (marked_) ink = QColor::fromRgba(theme.scheme().primary);
    if (!isEnabled()) ink.setAlphaF(0.38f);
    painter.setPen(ink);
    painter.setFont(labelFont());
    const QRect area = rect().adjusted(kSide, 0, choice_ ? -kChoiceMarkWidth : -kSide, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    if (marked_) {
        QPen pen(ink);
        pen.setWidthF(2.2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(pen);
        // The middle of the 56 reserved at the right; the check reaches from 35 to 20 before the
        // edge.
        const QPointF c(width() - 28.0, height() / 2.0);
        painter.drawPolyline(
            QList<QPointF>{c + QPointF(-7, 0), c + QPointF(-2, 5), c + QPointF(8, -6)});
    }
}

QFrame* menuRowDivider(QWidget* parent, const QString& objectName) {
    auto* divider = new QFrame(parent);
    divider->setObjectName(objectName);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    // The colour is read once, at creation; a later theme change does not reach this line by
    // itself.
    palette.setColor(QPalette::Window,
                     QColor::fromRgba(theme::AppTheme::of(parent).scheme().outlineVariant));
    divider->setPalette(palette);
    return divider;
}

bool moveMenuRowFocus(QWidget* column, QKeyEvent* event) {
    if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) return false;
    // Accepted before the rows are looked up, so a column without enabled rows still uses up the
    // key.
    event->accept();
    std::vector<QAbstractButton*> rows;
    // Rows are visited in the order of the column's child list, not by their position on screen,
    // and any direct child button counts as one.
    for (QAbstractButton* row : column->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
        if (row->isEnabled()) rows.push_back(row);
    }
    if (rows.empty()) return true;
    const auto current = std::find(rows.begin(), rows.end(), column->focusWidget());
    const int step = event->key() == Qt::Key_Down ? 1 : -1;
    const int count = static_cast<int>(rows.size());
    // With 3 rows, Down from the last gives (2 + 1 + 3) % 3 = 0, the first.
    const int index =
        current == rows.end()
            ? (step > 0 ? 0 : count - 1)
            : (static_cast<int>(current - rows.begin()) + step + count) % count;
    rows[static_cast<std::size_t>(index)]->setFocus(Qt::OtherFocusReason);
    return true;
}

}  // namespace reelvane::widgets
