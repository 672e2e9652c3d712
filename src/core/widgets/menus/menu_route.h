// An open menu: a panel inside the window at its control's rectangle, on the route stack.
#pragma once

#include "core/theme/app_icons.h"
#include "core/theme/text_style.h"
#include "core/widgets/routes/route.h"

#include <QColor>
#include <QMargins>
#include <QPointF>
#include <QRect>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;

namespace reelvane::widgets {

/// One row of an open menu, as the dropdown or popup button laid it out.
struct MenuRow {
    QString text;
    std::optional<theme::AppIcon> icon;
    bool enabled = true;
    int height = 48;
    QMargins padding{12, 0, 12, 0};
    QString objectName;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    theme::TextStyle style;
    std::function<QWidget*()> widget;
    bool divider = false;
};

/// Without a scrim; a click outside the panel (press and release within 18 px) dismisses it.
/// The panel has a fixed width, 8 above and below its rows, radius 12, a 1.2 side and the
/// shadow of elevation 12, and stays inside the window. Up, Down, Home and End move between the
/// enabled rows, Return or Space choose, Escape dismisses. Closes with the chosen row's index.
class MenuRoute : public Route {
    Q_OBJECT

public:
    static constexpr int verticalPadding = 8;
    static constexpr double clickSlop = 18.0;

    /// `anchor`: the control's rectangle in the window's coordinates. `initialIndex`: the row
    /// laid over the control and focused first.
    MenuRoute(std::vector<MenuRow> rows, QRect anchor, int width, std::optional<int> initialIndex,
              QColor color, QWidget* parent = nullptr);

    QWidget* panel() const { return panel_; }
    /// The row widgets, dividers included, in order.
    const std::vector<QWidget*>& rowWidgets() const { return rowWidgets_; }

protected:
    void entered() override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void placePanel();
    void moveFocus(int step, bool toEnd);

    std::vector<MenuRow> rows_;
    QRect anchor_;
    int width_;
    std::optional<int> initialIndex_;
    QWidget* panel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::vector<QWidget*> rowWidgets_;
    std::optional<QPointF> pressedOutside_;
};

}  // namespace reelvane::widgets
