/*
 * Builds an open menu as a rounded panel with one scrolling column of row widgets, and closes the
 * route when a row is chosen or a click falls outside. The constructor makes one widget for each
 * entry of `rows_`, dividers included, so a position means the same in `rows_`, `rowWidgets_`,
 * `initialIndex_` and the result. On entry the panel is placed over its anchor and then a row or
 * the route takes the focus. Keys a focused row does not use travel up through the scroll area to
 * the route, which moves the focus; a chosen row calls `finish` with its own index.
 */
#include "core/widgets/menus/menu_route.h"

#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/menus/app_menu_surface.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace reelvane::widgets {
namespace {

// The widest gap to the window's edges; `placePanel` shrinks it when the panel nearly fills the
// window.
constexpr int kEdgeMargin = 8;

/// The panel: rounded, filled in the menu colour, with its side.
class MenuPanel : public QWidget {
public:
    MenuPanel(QColor color, MenuShape shape, QWidget* parent)
        : QWidget(parent), color_(color), shape_(shape) {
        setObjectName(QStringLiteral("app-menu"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double half = shape_.sideWidth / 2;
        // A pen is centred on its path, so the outline is drawn half its width further in: a side
        // of 1.2 moves it in by 0.6 and the whole stroke stays inside the widget.
        const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
        painter.setBrush(color_);
        painter.setPen(QPen(shape_.side, shape_.sideWidth));
        painter.drawRoundedRect(r, shape_.radius, shape_.radius);
    }
    // Presses on the panel (its padding, a divider, a disabled row) never dismiss the menu.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    QColor color_;
    MenuShape shape_;
};

/// The rows' scroll area. The arrow and page keys move the focus between the rows (the route
/// handles them), so they pass on through the area instead of scrolling it.
class MenuScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                // An ignored key goes on to the parent widgets and so reaches the route. Up and
                // Down move the focus there; the page keys have no case of their own and fall to
                // `Route::keyPressEvent`.
                event->ignore();
                return;
            default:
                QScrollArea::keyPressEvent(event);
        }
    }
};

/// One choosable row: highlighted when focused or hovered, closes the menu with its index.
class MenuRowWidget : public QWidget {
public:
    MenuRowWidget(const MenuRow& row, int index, MenuRoute* route, QWidget* parent)
        : QWidget(parent), row_(row), index_(index), route_(route) {
        setObjectName(row.objectName);
        // The fixed height is also the minimum height, which `placePanel` adds up before any
        // layout has run.
        setFixedHeight(row.height);
        setMinimumWidth(0);
        // Repaints the row when the pointer enters or leaves, which the `underMouse()` overlay
        // depends on.
        setAttribute(Qt::WA_Hover);
        // The focus policy is also what `moveFocus` reads to skip rows that can't be chosen.
        setFocusPolicy(row.enabled ? Qt::StrongFocus : Qt::NoFocus);
        setEnabled(row.enabled);
        if (row.enabled) setCursor(Qt::PointingHandCursor);
        setAccessibleName(row.text);
        if (row.widget) {
            auto* layout = new QHBoxLayout(this);
            layout->setContentsMargins(row.padding);
            // Called once per row. The result must not be null, as it is used at once, and the
            // layout makes this row its parent and so its owner.
            QWidget* content = row.widget();
            // Clicks on the content have to land on the row itself, which alone knows the index to
            // close with.
            content->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(content, 0, row.alignment);
        }
    }
    int index() const { return index_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const theme::AppTheme& theme = theme::AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor onSurface = QColor::fromRgba(theme.scheme().onSurface);
        if (row_.enabled && underMouse()) {
            QColor overlay = onSurface;
            overlay.setAlphaF(0.08f);
            painter.fillRect(rect(), overlay);
        }
        if (hasFocus()) theme::AppStyle::paintFocusRing(painter, QRectF(rect()), 4, this);
        // The caller's content is a child that paints itself, so such a row draws just the overlay
        // and the focus ring.
        if (row_.widget) return;
        QColor ink = QColor::fromRgba(row_.style.color);
        if (!row_.enabled) {
            ink = onSurface;
            ink.setAlphaF(0.38f);
        }
        const QRect inner = rect().marginsRemoved(row_.padding);
        const QFont font = row_.style.font();
        const QFontMetricsF metrics(font);
        // The width of icon, gap and full text together, so that centred and right-aligned rows
        // move as one block.
        double contentWidth = metrics.horizontalAdvance(row_.text);
        if (row_.icon) contentWidth += AppMenuSurface::iconSize + AppMenuSurface::iconSpacing;
        double x = inner.left();
        if (row_.alignment & Qt::AlignHCenter) x += (inner.width() - contentWidth) / 2;
        // `QRect::right()` is one less than left plus width, hence the 1. A row 200 wide with 12
        // at each side has its inner right at 187, so content 60 wide starts at 188 - 60 = 128.
        if (row_.alignment & Qt::AlignRight) x = inner.right() + 1 - contentWidth;
        if (row_.icon) {
            QColor iconInk = ink;
            if (!row_.enabled) {
                iconInk = onSurface;
                iconInk.setAlphaF(theme.brightness() == theme::Brightness::dark ? 0.5f : 0.38f);
            }
            const QRectF icon(x, inner.center().y() - AppMenuSurface::iconSize / 2.0 + 0.5,
                              AppMenuSurface::iconSize, AppMenuSurface::iconSize);
            theme::AppIcons::paint(painter, icon, *row_.icon, iconInk);
            x += AppMenuSurface::iconSize + AppMenuSurface::iconSpacing;
        }
        painter.setFont(font);
        painter.setPen(ink);
        // The text gets what is left after the icon, never less than 0, and is elided to that
        // width.
        const QRectF text(x, inner.top(), std::max(0.0, inner.right() + 1 - x), inner.height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(row_.text, Qt::ElideRight, text.width()));
    }
    // Chooses only when the left button is let go inside the row, so dragging off it before the
    // release chooses nothing. The `isActive()` test keeps a row from finishing a route that is no
    // longer active.
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (row_.enabled && event->button() == Qt::LeftButton && rect().contains(event->pos()) &&
            route_->isActive()) {
            route_->finish(index_);
        }
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
             event->key() == Qt::Key_Space) &&
            row_.enabled) {
            event->accept();
            if (route_->isActive()) route_->finish(index_);
            return;
        }
        // The base class ignores keys it does not use, which lets the arrows, Home and End climb
        // to the route.
        QWidget::keyPressEvent(event);
    }

private:
    MenuRow row_;
    // The position in `rows_`, with dividers counted.
    int index_;
    MenuRoute* route_;
};

/// A thin line between groups.
class MenuDivider : public QWidget {
public:
    // The fixed 16 counts towards the panel's height like any row; the line is drawn 8 down.
    explicit MenuDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() / 2, width(), 1),
                         QColor::fromRgba(theme::AppTheme::of(this).divider().color));
    }
};

}  // namespace

MenuRoute::MenuRoute(std::vector<MenuRow> rows, QRect anchor, int width,
                     std::optional<int> initialIndex, QColor color, QWidget* parent)
    : Route(parent),
      rows_(std::move(rows)),
      anchor_(anchor),
      width_(std::max(1, width)),
      initialIndex_(initialIndex) {
    panel_ = new MenuPanel(color, AppMenuSurface::shape(this), this);
    auto* shadow = new QGraphicsDropShadowEffect(panel_);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 70));
    panel_->setGraphicsEffect(shadow);

    auto* outer = new QVBoxLayout(panel_);
    outer->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    scroll_ = new MenuScrollArea(panel_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column takes the viewport's width, so rows fill the panel and long labels are elided
    // instead of scrolled sideways.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QWidget* row = rows_[i].divider
                           ? static_cast<QWidget*>(new MenuDivider(column))
                           : new MenuRowWidget(rows_[i], static_cast<int>(i), this, column);
        layout->addWidget(row);
        // Kept in step with `rows_`: dividers are added too, or the indices would shift after the
        // first one.
        rowWidgets_.push_back(row);
    }
    scroll_->setWidget(column);
    // `QScrollArea::setWidget` turns the background fill on, so it has to be switched off again
    // here for the panel's colour to show through.
    column->setAutoFillBackground(false);
    outer->addWidget(scroll_);
}

// Runs on entry and on each resize, always starting from the anchor, so a panel pushed in by a
// small window returns when there is room. Heights come from the rows' minimum heights.
void MenuRoute::placePanel() {
    int rowsHeight = 0;
    int above = 0;
    for (std::size_t i = 0; i < rowWidgets_.size(); ++i) {
        if (initialIndex_ && static_cast<int>(i) == *initialIndex_) above = rowsHeight;
        rowsHeight += rowWidgets_[i]->minimumHeight();
    }
    const int full = rowsHeight + 2 * verticalPadding;
    // A menu taller than the window is cut to the window's height and its rows scroll.
    const int panelHeight = std::min(full, std::max(0, height()));
    const int panelWidth = std::min(width_, std::max(1, width()));
    int x = anchor_.left();
    // The chosen row lies over the control.
    int y = anchor_.top() - verticalPadding - above;
    // Centres the chosen row on the control. With three rows of 48, index 1 and an anchor at top
    // 300, 40 high, `above` is 48 and y is 300 - 8 - 48 = 244; adding (40 - 48) / 2 gives 240. The
    // row then spans 296 to 344, around the control's middle at 320. The index must be that of an
    // existing row, as it is used here without a range check.
    if (initialIndex_) {
        const int rowHeight =
            rowWidgets_[static_cast<std::size_t>(*initialIndex_)]->minimumHeight();
        y += (anchor_.height() - rowHeight) / 2;
    }
    // Inside the window, 8 from its edges where the panel leaves room.
    const int marginX = std::clamp((width() - panelWidth) / 2, 0, kEdgeMargin);
    // A window 600 high leaves a panel of 500 the full margin of 8, but one of 590 only 5 on each
    // side.
    const int marginY = std::clamp((height() - panelHeight) / 2, 0, kEdgeMargin);
    // In a window 400 wide, a panel of 200 anchored at 300 moves back to 400 - 200 - 8 = 192. The
    // `std::max` keeps the upper limit from falling below the lower one, which `std::clamp`
    // requires, for instance at window width 0.
    x = std::clamp(x, marginX, std::max(marginX, width() - panelWidth - marginX));
    y = std::clamp(y, marginY, std::max(marginY, height() - panelHeight - marginY));
    panel_->setGeometry(x, y, panelWidth, panelHeight);
}

void MenuRoute::entered() {
    placePanel();
    QWidget* first = nullptr;
    if (initialIndex_ && *initialIndex_ >= 0 &&
        *initialIndex_ < static_cast<int>(rowWidgets_.size()) &&
        rowWidgets_[static_cast<std::size_t>(*initialIndex_)]->isEnabled()) {
        first = rowWidgets_[static_cast<std::size_t>(*initialIndex_)];
    }
    if (first != nullptr) {
        first->setFocus(Qt::OtherFocusReason);
        scroll_->ensureWidgetVisible(first, 0, 0);
    } else {
        // With no initial row, or a disabled one, the route itself takes the focus so that it
        // still gets the keys; the first Down then goes to the first enabled row and the first Up
        // to the last.
        setFocus(Qt::OtherFocusReason);
    }
}

// With `toEnd` only the sign of `step` counts: positive goes to the last row, otherwise to the
// first. Without it the focus moves by `step` and wraps round.
void MenuRoute::moveFocus(int step, bool toEnd) {
    std::vector<QWidget*> enabled;
    for (QWidget* row : rowWidgets_) {
        // Leaves out disabled rows and also dividers, which keep a plain widget's default of no
        // focus.
        if (row->focusPolicy() != Qt::NoFocus) enabled.push_back(row);
    }
    if (enabled.empty()) return;
    const auto it = std::find(enabled.begin(), enabled.end(), QApplication::focusWidget());
    int index = 0;
    if (toEnd) {
        index = step > 0 ? static_cast<int>(enabled.size()) - 1 : 0;
    } else if (it == enabled.end()) {
        index = step > 0 ? 0 : static_cast<int>(enabled.size()) - 1;
    } else {
        const int n = static_cast<int>(enabled.size());
        // Adding n keeps the sum from going negative: with 4 rows, Up from the first gives (0 - 1
        // + 4) % 4 = 3, the last.
        index = (static_cast<int>(it - enabled.begin()) + step + n) % n;
    }
    QWidget* target = enabled[static_cast<std::size_t>(index)];
    target->setFocus(Qt::OtherFocusReason);
    scroll_->ensureWidgetVisible(target, 0, 0);
}

void MenuRoute::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Down:
            moveFocus(1, false);
            break;
        case Qt::Key_Up:
            moveFocus(-1, false);
            break;
        case Qt::Key_Home:
            moveFocus(-1, true);
            break;
        case Qt::Key_End:
            moveFocus(1, true);
            break;
        default:
            Route::keyPressEvent(event);
            // Returns before the `accept()` below, so the base class decides whether the key was
            // used.
            return;
    }
    event->accept();
}

// Tab and Shift+Tab walk the rows like Down and Up. Returning true tells Qt the move is done,
// which keeps the focus inside the menu.
bool MenuRoute::focusNextPrevChild(bool next) {
    moveFocus(next ? 1 : -1, false);
    return true;
}

void MenuRoute::mousePressEvent(QMouseEvent* event) {
    event->accept();
    pressedOutside_.reset();
    // The panel is a direct child of the route, so its geometry and the event's local position
    // share coordinates.
    if (!panel_->geometry().contains(event->position().toPoint())) {
        pressedOutside_ = event->globalPosition();
    }
}

void MenuRoute::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!pressedOutside_) return;
    const QPointF delta = event->globalPosition() - *pressedOutside_;
    pressedOutside_.reset();
    // A press at (100, 100) released at (112, 109) travelled 15 and dismisses the menu without an
    // index; one released at (120, 100) travelled 20 and leaves it open.
    if (std::hypot(delta.x(), delta.y()) < clickSlop && isActive()) finish();
}

void MenuRoute::resizeEvent(QResizeEvent* event) {
    Route::resizeEvent(event);
    placePanel();
}

}  // namespace reelvane::widgets
