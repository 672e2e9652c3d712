// The list view of library rows, shared by the library page and the versions sheet: uniform
// rows scrolled by the pixel, where a press on the badge toggles the favourite, a press on the
// trailing button opens the row's menu, and a press elsewhere taps the row. Keyboard: Return
// taps, the menu key or Shift+F10 opens the menu, Space toggles the favourite. The scroll bar
// is always shown: a thin thumb that can be dragged.
#pragma once

#include <QListView>
#include <QString>

#include <functional>
#include <vector>

#include "core/widgets/menus/menu_entry.h"

namespace reelvane::widgets {
template <class T>
class AppPopupMenuButton;
}

namespace reelvane::library {

class LibraryRowsView : public QListView {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(int row)> onTap;
        /// Answers whether the row's badge takes presses (and Space).
        std::function<bool(int row)> badgeToggles;
        std::function<void(int row)> onToggleFavorite;
        /// The row's menu items, built when it opens.
        std::function<std::vector<widgets::MenuEntry<QString>>(int row)> menuItems;
        std::function<void(int row, const QString& value)> onMenuChosen;
        /// Before the menu opens (the versions sheet selects the row).
        std::function<void(int row)> onMenuOpened;
        /// The menu button's tooltip.
        std::function<QString(int row)> menuTooltip;
    };

    explicit LibraryRowsView(QWidget* parent = nullptr);
    ~LibraryRowsView() override;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    /// Opens row `row`'s menu at its trailing button; answers whether it opened.
    bool openRowMenu(int row);
    /// The menu button, moved to the row whose menu is open.
    widgets::AppPopupMenuButton<QString>* menuButton() const { return menuButton_; }
    /// The rectangles of row `row` in the viewport, for hit tests.
    QRect badgeRectOf(int row) const;
    QRect menuRectOf(int row) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    enum class Part { none, badge, menu, row };
    Part partAt(const QPoint& point, int* row) const;

    Hooks hooks_;
    widgets::AppPopupMenuButton<QString>* menuButton_ = nullptr;
    int menuRow_ = -1;
    int pressedRow_ = -1;
    Part pressedPart_ = Part::none;
};

}  // namespace reelvane::library
