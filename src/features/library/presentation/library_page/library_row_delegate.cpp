/*
 * Draws a whole library row in one paint call from values fetched through the content callback, so
 * rows need no widgets of their own. The static rectangles that place the badge and the menu icon
 * also serve the view's hit tests, so what is drawn and what takes presses stay together. The text
 * gets the width left between the two.
 */
#include "features/library/presentation/library_page/library_row_delegate.h"

#include <QPainter>
#include <QWidget>

#include <cmath>

#include "core/theme/app_style.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/tune_rows/tune_row_extents.h"

namespace reelvane::library {
namespace {

constexpr int kIconSize = 24;
constexpr int kTextGap = 6;

}  // namespace

LibraryRowDelegate::LibraryRowDelegate(std::function<LibraryRowPaint(const QModelIndex&)> content,
                                       QObject* parent)
    : QStyledItemDelegate(parent), content_(std::move(content)) {}

int LibraryRowDelegate::rowExtent() {
    return static_cast<int>(std::ceil(widgets::libraryRowExtentFor()));
}

QRect LibraryRowDelegate::badgeRect(const QRect& rect) {
    const int width = static_cast<int>(std::ceil(widgets::TuneLeadingBadgePainter::kWidth));
    return QRect(rect.left() + kLeftInset, rect.top(), width, rect.height());
}

// QRect::right() is the last pixel inside, hence the + 1: a row from x 0, 400 wide, gives 400 - 20
// - 48 = 332, so the target covers 332 to 379. The gap of 20 keeps it clear of the scroll strip at
// the list's right edge.
QRect LibraryRowDelegate::menuRect(const QRect& rect) {
    return QRect(rect.right() + 1 - kMenuShift - kMenuWidth, rect.top(), kMenuWidth,
                 rect.height());
}

void LibraryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const theme::AppTheme& theme = theme::AppTheme::of(option.widget);
    const LibraryRowPaint row = content_(index);
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row.highlighted) {
        painter->fillRect(rect, QColor::fromRgba(theme.scheme().primaryContainer));
    } else if (option.state & QStyle::State_MouseOver) {
        QColor hover = QColor::fromRgba(theme.scheme().onSurface);
        hover.setAlphaF(0.04);
        painter->fillRect(rect, hover);
    }
    if (option.state & QStyle::State_HasFocus) {
        theme::AppStyle::paintFocusRing(*painter, QRectF(rect), 6, option.widget);
    }
    const QRect badge = badgeRect(rect);
    row.badge.paint(*painter, badge, theme);
    const QRect menu = menuRect(rect);
    // Ends at the menu target; in a very narrow row the width stops at 0 instead of turning
    // negative.
    const QRectF text(badge.right() + 1 + kTextGap, rect.top(),
                      std::max(0, menu.left() - badge.right() - 1 - kTextGap), rect.height());
    row.text.paint(*painter, text, theme);
    const QRectF icon(menu.center().x() - kIconSize / 2.0 + 0.5,
                      menu.center().y() - kIconSize / 2.0 + 0.5, kIconSize, kIconSize);
    theme::AppIcons::paint(*painter, icon, theme::AppIcon::more,
                           QColor::fromRgba(theme.scheme().onSurfaceVariant));
    // bottom() + 0.5 is the middle of the last pixel row, so the antialiased 1 px line fills that
    // row without blurring into its neighbours.
    painter->setPen(QPen(QColor::fromRgba(theme.scheme().outlineVariant), 1));
    painter->drawLine(QPointF(rect.left(), rect.bottom() + 0.5),
                      QPointF(rect.right() + 1, rect.bottom() + 0.5));
    painter->restore();
}

QSize LibraryRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& /*index*/) const {
    return QSize(option.rect.width(), rowExtent());
}

}  // namespace reelvane::library
