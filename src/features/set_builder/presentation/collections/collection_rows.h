// The rows of the collections tab: the set and play-list rows and the favourite rows painted by
// one delegate, the list view of one kind (tap, keys, the row menu, the scroll strip), and the
// set summary the rows and the play-list contents sheet show.
#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

#include "core/widgets/menus/menu_entry.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::widgets {
template <class T>
class AppPopupMenuButton;
}

namespace reelvane::set_builder {

class CollectionListModel;

/// The three kinds of the tab, as the state names them.
enum class CollectionKind { stars, set, list };
QString collectionKindName(CollectionKind kind);
std::optional<CollectionKind> collectionKindFrom(const QString& name);

/// The one-line summary of a set: the tune count, the distinct rhythms, the distinct compact
/// keys and the tempo, joined with "·" (empty parts left out).
QString setListSummary(const TradSet& set);
/// The distinct compact keys of the entries that are set-local transposed copies.
QStringList transposedSetKeys(const TradSet& set);

/// Paints a row of one kind from the model's values: the selection colour, the texts, the
/// menu's "more" icon 20 px left of its slot and a divider below every row but the last.
class CollectionRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kInset = 16;
    /// Where a press opens the row's menu: the row's trailing 56 px.
    static constexpr int kMenuHitWidth = 56;
    static constexpr int kMenuShift = 20;
    static constexpr int kMenuSlot = 48;
    static constexpr int kListRowHeight = 62;
    static constexpr int kSetRowMinHeight = 62;

    CollectionRowDelegate(CollectionKind kind, std::function<int()> rowWidth,
                          QObject* parent = nullptr);

    CollectionKind kind() const { return kind_; }
    /// The menu's press area within a row of `rect`.
    static QRect menuRect(const QRect& rect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintStar(QPainter& painter, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const;
    void paintCollection(QPainter& painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const;

    CollectionKind kind_;
    std::function<int()> rowWidth_;
};

/// The list of one kind. A click or Return activates a row, a press on its trailing 56 px, a
/// right click or the menu key opens its menu; Up and Down move the selection. While the list
/// overflows, a press within 20 px of its right edge drags the list along its height (the
/// scroll strip) instead of touching a row.
class CollectionListView : public QListView {
    Q_OBJECT

public:
    static constexpr int kStripWidth = 20;
    static constexpr int kScrollBarWidth = 5;

    struct Hooks {
        std::function<void(int row)> onSelect;
        std::function<void(int row)> onActivate;
        std::function<std::vector<widgets::MenuEntry<QString>>(int row)> menuItems;
        std::function<void(int row, const QString& value)> onMenuChosen;
    };

    CollectionListView(CollectionKind kind, QWidget* parent = nullptr);
    ~CollectionListView() override;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    void setCollectionModel(CollectionListModel* model);
    CollectionListModel* collectionModel() const { return model_; }
    CollectionRowDelegate* rowDelegate() const { return delegate_; }
    CollectionKind kind() const { return kind_; }

    /// Whether the list is longer than its viewport.
    bool overflows() const;
    /// The menu's press area of a row in viewport coordinates.
    QRect menuRectOf(int row) const;
    /// Selects the row and opens its menu; answers whether it opened.
    bool openRowMenu(int row);
    widgets::AppPopupMenuButton<QString>* menuButton() const { return menuButton_; }

    /// Jumps, without animation, to min + (max − min) × clamp(y / height, 0, 1); nothing when
    /// the height is not above 0.
    void dragScrollbarTo(double y, double height);
    /// Forgets the strip drag.
    void endScrollbarDrag() { stripDrag_ = false; }
    bool stripDragging() const { return stripDrag_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Part { none, menu, row };
    /// True while a key moves the current row.
    bool navigating_ = false;
    Part partAt(const QPoint& point, int* row) const;
    /// The pointer's distance from the list area's right edge.
    bool inStrip(const QPoint& viewportPoint) const;

    CollectionKind kind_;
    Hooks hooks_;
    CollectionListModel* model_ = nullptr;
    CollectionRowDelegate* delegate_ = nullptr;
    widgets::AppPopupMenuButton<QString>* menuButton_ = nullptr;
    int menuRow_ = -1;
    int pressedRow_ = -1;
    Part pressedPart_ = Part::none;
    bool stripDrag_ = false;
    int lastWidth_ = -1;
};

}  // namespace reelvane::set_builder
