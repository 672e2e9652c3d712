// Lets the sheet under an open popup menu be dragged shut by its handle, or closed by its close
// button, although the menu takes the window's input.
#pragma once

#include "core/widgets/routes/modal_sheet_route.h"
#include "core/widgets/routes/velocity_tracker.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <optional>

class QMouseEvent;

namespace reelvane::widgets {

class Route;
class RouteStack;

/// One per popup menu opened inside a sheet. It watches every pointer event of the application
/// (the menu still receives each of them). A press on the sheet's dismiss target followed, in
/// portrait, by a mostly vertical move of more than 18 hides the menu and drags the sheet;
/// released, the menu closes and the sheet closes (faster than 700 px/s down, or less than half
/// open) or settles back. In landscape a click (under 18 of travel) on the close button closes
/// the menu and the sheet.
class SheetMenuDismissBridge : public QObject {
    Q_OBJECT

public:
    static constexpr double dragSlop = 18.0;

    /// `button`: the menu's button, inside the sheet, which owns the bridge; `stack`: the stack
    /// that holds the menu.
    SheetMenuDismissBridge(QWidget* button, RouteStack* stack);
    ~SheetMenuDismissBridge() override;

    /// The open menu's route, which the bridge hides during a drag and closes afterwards.
    void setMenuRoute(Route* route) { menuRoute_ = route; }
    /// The menu has closed: the bridge goes unless a drag is in progress.
    void menuClosed();
    /// Finishes a drag in progress as cancelled and stops listening. Runs once.
    void dispose();
    bool disposed() const { return disposed_; }
    bool dragging() const { return draggedSheet_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(const QMouseEvent& event);
    void closeMenu();
    void finishDrag(bool cancelled);

    QPointer<QWidget> button_;
    QPointer<RouteStack> stack_;
    bool tracking_ = false;
    QPointF origin_;
    QPointF lastPosition_;
    VelocityTracker velocity_;
    bool disposed_ = false;
    bool menuOpen_ = true;
    QPointer<Route> menuRoute_;
    bool menuHidden_ = false;
    QPointer<ModalSheetRoute> draggedSheet_;
    double sheetHeight_ = 1.0;
    /// The last event handled: the application passes a mouse event on to each parent in turn.
    struct Seen {
        int type = 0;
        quint64 timestamp = 0;
        QPointF position;
        bool operator==(const Seen&) const = default;
    };
    std::optional<Seen> last_;
};

}  // namespace reelvane::widgets
