// Paints the player queue's rows: block rows (icon and number, title, subtitle, the menu or, in
// edit mode, the drag handle) and the tune rows of an expanded set, each closed by a divider.
#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace reelvane::player {

class PlayerQueueDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kMinRowHeight = 44;
    static constexpr int kVerticalPadding = 8;
    static constexpr int kLeadingLeft = 12;
    static constexpr int kLeadingWidth = 22;
    static constexpr int kIconSize = 18;
    static constexpr int kTitleGap = 12;
    static constexpr int kMenuWidth = 48;
    static constexpr int kMenuIconSize = 20;
    static constexpr int kHandleWidth = 48;
    static constexpr int kHandleGap = 10;
    static constexpr int kTuneIndent = 30;
    static constexpr int kTuneRightInset = 6;
    static constexpr int kTuneLeadingWidth = 14;

    explicit PlayerQueueDelegate(QObject* parent = nullptr);

    /// Edit mode: the handle in place of the menus.
    void setEditing(bool editing) { editing_ = editing; }
    bool editing() const { return editing_; }
    /// The width rows are laid out at (the view's viewport).
    void setRowWidth(std::function<int()> width) { rowWidth_ = std::move(width); }
    /// How far a block row (and its tunes) is drawn lower while a block is dragged, and which
    /// block is lifted (drawn by the lift, not here; -1 for none).
    void setDragState(std::function<int(int block)> offset, std::function<int()> dragged) {
        offset_ = std::move(offset);
        dragged_ = std::move(dragged);
    }

    /// The menu button's area of a row at `rect` (empty in edit mode for every row).
    QRect menuRect(const QRect& rect, bool tune) const;
    /// The drag handle's area of a block row at `rect` (empty outside edit mode).
    QRect handleRect(const QRect& rect) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintBlock(QPainter& painter, const QRect& rect, const QModelIndex& index,
                    bool focused) const;
    void paintTune(QPainter& painter, const QRect& rect, const QModelIndex& index,
                   bool focused) const;
    void paintDivider(QPainter& painter, const QRect& rect) const;
    int blockHeight(const QModelIndex& index, int width) const;
    int tuneHeight() const;

    bool editing_ = false;
    std::function<int()> rowWidth_;
    std::function<int(int)> offset_;
    std::function<int()> dragged_;
    /// The widget painted on last; the theme in force there.
    mutable const QWidget* widget_ = nullptr;
};

}  // namespace reelvane::player
