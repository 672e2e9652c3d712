// Paints the library's rows (and the versions sheet's) from painter values, without a widget
// per row: the leading badge, the two lines, the trailing "more" button and a bottom divider.
#pragma once

#include <QStyledItemDelegate>

#include <functional>

#include "core/widgets/tune_rows/tune_leading_badge.h"
#include "core/widgets/tune_rows/tune_two_line_text.h"

namespace reelvane::library {

/// What one painted row shows.
struct LibraryRowPaint {
    widgets::TuneLeadingBadgePainter badge;
    widgets::TuneTwoLineTextPainter text;
    /// Drawn in the primary-container colour (the versions sheet's selected version).
    bool highlighted = false;
};

/// A delegate of uniform rows `libraryRowExtentFor` high. `content` answers the row's paint
/// values; the delegate reports where the badge and the menu button are, for the view's hit
/// tests.
class LibraryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kLeftInset = 3;
    /// The trailing menu's touch target: as wide as this, the row's height, 20 from the right.
    static constexpr int kMenuWidth = 48;
    static constexpr int kMenuShift = 20;

    explicit LibraryRowDelegate(std::function<LibraryRowPaint(const QModelIndex&)> content,
                                QObject* parent = nullptr);

    /// The badge within a row of `rect`.
    static QRect badgeRect(const QRect& rect);
    /// The menu button's touch target within a row of `rect`.
    static QRect menuRect(const QRect& rect);
    static int rowExtent();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<LibraryRowPaint(const QModelIndex&)> content_;
};

}  // namespace reelvane::library
