/*
 * Holds the picker rows as plain values, paints them and reports what the user does with them. A
 * picker builds a full vector of rows and gives it to the model, which decides between a reset and
 * a repaint. The delegate reads the row structs straight from the model instead of going through
 * data roles. The view maps keys and clicks to row numbers and hands them to its two callbacks,
 * leaving their meaning to the picker.
 */
#include "features/set_builder/presentation/pickers/picker_rows.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"

namespace reelvane::set_builder {

// Compares identifiers position by position. Going from a, b to a, b with a new subtitle only
// repaints, which keeps the current row and the scroll position. Going from a, b to b, a or to a,
// c resets the model, and a reset clears the view's current index and selection.
void PickerRowsModel::setRows(std::vector<PickerRow> rows) {
    bool same = rows.size() == rows_.size();
    for (std::size_t i = 0; same && i < rows.size(); ++i) same = rows[i].id == rows_[i].id;
    if (!same) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    rows_ = std::move(rows);
    // With no rows there is no valid index range to announce, so empty replaced by empty sends no
    // signal.
    if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

int PickerRowsModel::rowOf(const QString& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

int PickerRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: an item has no children, so a valid parent answers 0, as Qt expects of
    // list models.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PickerRowsModel::data(const QModelIndex& index, int role) const {
    // row() indexes the vector without a bounds check, so the range is tested before it is called.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const PickerRow& r = row(index.row());
    switch (role) {
        case Qt::DisplayRole: return r.title;
        case Qt::AccessibleTextRole: return r.title + QStringLiteral(", ") + r.subtitle;
        case SubtitleRole: return r.subtitle;
        case TrailingRole: return r.trailing;
        case KeyRole: return r.key;
        case CheckKeyRole: return r.checkKey;
        case IdRole: return r.id;
        case Qt::CheckStateRole:
            // An empty value, unlike Qt::Unchecked, tells readers of this role that the row has no
            // check box at all.
            if (!r.checkable) return {};
            return r.checked ? Qt::Checked : Qt::Unchecked;
        case Qt::BackgroundRole: return r.highlighted;
        default: return {};
    }
}

Qt::ItemFlags PickerRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // A disabled row loses ItemIsEnabled but keeps ItemIsSelectable. The view's callbacks do not
    // consult these flags, so a picker with disabled rows must test enabled itself.
    return row(index.row()).enabled ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable)
                                    : Qt::ItemIsSelectable;
}

// Works from the right edge inwards: the check box or trailing text takes its space first, and the
// title and subtitle are cut to what remains. The model must be a PickerRowsModel itself; behind a
// proxy model the cast fails and nothing is painted.
void PickerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto* model = qobject_cast<const PickerRowsModel*>(index.model());
    if (model == nullptr) return;
    const PickerRow& row = model->row(index.row());
    const theme::AppTheme& theme = theme::AppTheme::of(option.widget);
    const theme::ColorScheme& scheme = theme.scheme();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    // The highlight of a chosen or ticked row wins over the faint tint of the current selection;
    // the two are not blended.
    if (row.highlighted) {
        painter->fillRect(rect, QColor::fromRgba(scheme.primaryContainer));
    } else if (option.state.testFlag(QStyle::State_Selected)) {
        QColor selected = QColor::fromRgba(scheme.onSurface);
        selected.setAlphaF(0.06);
        painter->fillRect(rect, selected);
    }
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        theme::AppStyle::paintFocusRing(*painter, QRectF(rect), 6, option.widget);
    }
    // Disabled rows are dimmed by scaling the alpha a colour already has: 1.0 becomes 0.38 and 0.5
    // becomes 0.19.
    const double fade = row.enabled ? 1.0 : 0.38;
    auto inked = [fade](QRgb rgba) {
        QColor color = QColor::fromRgba(rgba);
        color.setAlphaF(color.alphaF() * fade);
        return color;
    };

    // right is the last usable pixel, as QRect::right() is inclusive. For a row from 0 to 399 it
    // starts at 383, the check box covers 364 to 383, and right then drops to 351.
    int right = rect.right() - kInset;
    if (row.checkable) {
        const QRect box(right - kCheckSize + 1, rect.center().y() - kCheckSize / 2, kCheckSize,
                        kCheckSize);
        // The program's one check box.
        const double side = theme::AppStyle::kCheckBoxSide;
        theme::AppStyle::paintCheckBox(
            painter,
            QRectF(QRectF(box).center().x() - side / 2.0, QRectF(box).center().y() - side / 2.0,
                   side, side),
            row.checked ? Qt::Checked : Qt::Unchecked, row.enabled, false, scheme);
        right -= kCheckSize + 12;
    } else if (!row.trailing.isEmpty()) {
        const QFont font = theme.text().labelMedium.font();
        painter->setFont(font);
        painter->setPen(inked(scheme.primary));
        const int width = QFontMetrics(font).horizontalAdvance(row.trailing);
        // The extra pixel of width makes the rectangle end exactly on right: with right 383 and
        // width 60 it covers 323 to 383.
        painter->drawText(QRect(right - width, rect.top(), width + 1, rect.height()),
                          Qt::AlignRight | Qt::AlignVCenter, row.trailing);
        right -= width + 12;
    }

    const QFont titleFont = theme.text().bodyLarge.font();
    const QFont subtitleFont = theme.text().bodySmall.font();
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // Never negative, even in a very narrow row. With the check box example above, 351 - 0 - 16
    // leaves 335 pixels for text.
    const int textWidth = std::max(0, right - rect.left() - kInset);
    const int block = titleMetrics.height() + 2 + subtitleMetrics.height();
    // Centres the title and subtitle as one block. Heights of 20 and 16 with the gap of 2 make 38,
    // so in a 60 high row the title starts at 11 and the subtitle at 33.
    int y = rect.top() + (rect.height() - block) / 2;
    const QColor titleInk = inked(row.highlighted ? scheme.onPrimaryContainer : scheme.onSurface);
    // Room for the add icon, a square as tall as the title's ascent, plus a gap of 4. Only the
    // title moves aside; the subtitle stays at the inset. The room is kept even when the icons are
    // not registered.
    const int mark = row.adds ? titleMetrics.ascent() + 4 : 0;
    if (row.adds && theme::AppIcons::registered()) {
        const double side = titleMetrics.ascent();
        theme::AppIcons::paint(*painter,
                               QRectF(rect.left() + kInset, y + (titleMetrics.height() - side) / 2.0,
                                      side, side),
                               theme::AppIcon::add, titleInk);
    }
    painter->setFont(titleFont);
    painter->setPen(titleInk);
    painter->drawText(QRect(rect.left() + kInset + mark, y, std::max(0, textWidth - mark),
                            titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(row.title, Qt::ElideRight, std::max(0, textWidth - mark)));
    y += titleMetrics.height() + 2;
    painter->setFont(subtitleFont);
    painter->setPen(inked(scheme.onSurfaceVariant));
    painter->drawText(QRect(rect.left() + kInset, y, textWidth, subtitleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      subtitleMetrics.elidedText(row.subtitle, Qt::ElideRight, textWidth));

    // The last row has no divider. The line lies on the row's own bottom pixel row, inside the
    // area this call may paint.
    if (index.row() + 1 < model->rowCount()) {
        painter->setPen(QPen(QColor::fromRgba(row.separated ? scheme.outline : theme.dividerColor()),
                             1));
        painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    }
    painter->restore();
}

QSize PickerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

PickerListView::PickerListView(QWidget* parent) : QListView(parent) {
    // Lets the view assume one size for all items, which holds because sizeHint gives every row
    // the same height.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setItemDelegate(new PickerRowDelegate(this));
}

// Return and Space end here even with no current row or no callback, so QListView does not act on
// them itself. Other keys, such as the arrows, go on to the base class.
void PickerListView::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (row >= 0 && onActivate) onActivate(row);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space) {
        if (row >= 0 && onToggle) onToggle(row);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// The base class finishes its own handling before the callback runs, since the callback may
// replace the rows. The row under the pointer at release is the one activated; a release below the
// last row gives an invalid index and does nothing.
void PickerListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && onActivate) onActivate(index.row());
}

// The key becomes the object name by which the label can be found. The parent owns the label.
QLabel* pickerTitle(const QString& text, const QString& key, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(key);
    QFont font = title->font();
    font.setPixelSize(17);
    font.setBold(true);
    title->setFont(font);
    return title;
}

}  // namespace reelvane::set_builder
