/*
 * Draws a closed dropdown control and opens its entries as a menu route over the page. Entries and
 * change handler together decide whether it is interactive: without a handler or without entries
 * it takes no focus and opens nothing. Mouse and keys lead to the same opening step, which
 * measures the entries, builds the rows and pushes the route. The route's result returns through a
 * continuation that hands the chosen index to the handler; the selected index itself changes only
 * through its setter.
 */
#include "core/widgets/menus/app_dropdown_button.h"

#include "core/theme/app_style.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/menus/app_menu_surface.h"
#include "core/widgets/menus/menu_route.h"
#include "core/widgets/menus/menu_scopes.h"
#include "core/widgets/routes/route_stack.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>

namespace reelvane::widgets {
namespace {

constexpr int kArrowWidth = 24;
constexpr int kDropdownEdgeMargin = 24;

/// Reports the open menu as the control's expanded state.
class DropdownAccessible : public QAccessibleWidget {
public:
    explicit DropdownAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::ComboBox) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // The cast holds because the factory below creates this interface only for this class and
        // those derived from it.
        const bool open = static_cast<DropdownButtonBase*>(widget())->menuOpen();
        state.expandable = true;
        state.expanded = open;
        state.collapsed = !open;
        return state;
    }
};

QAccessibleInterface* dropdownAccessible(const QString& key, QObject* object) {
    // Qt asks with the object's own class name and then with those of its base classes, so
    // subclasses of the control match as well. Null leaves the object to other factories.
    if (key == QLatin1String("reelvane::widgets::DropdownButtonBase") && object->isWidgetType()) {
        return new DropdownAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

DropdownButtonBase::DropdownButtonBase(DropdownOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    // The factory list is shared by the whole process; the static initialiser adds this one with
    // the first control built and not again.
    static const bool installed = [] {
        QAccessible::installFactory(dropdownAccessible);
        return true;
    }();
    (void)installed;
    setAttribute(Qt::WA_Hover);
    setSizePolicy(options_.isExpanded ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                  QSizePolicy::Fixed);
    refreshEnabled();
}

void DropdownButtonBase::setOptions(DropdownOptions options) {
    options_ = std::move(options);
    setSizePolicy(options_.isExpanded ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                  QSizePolicy::Fixed);
    updateGeometry();
    update();
}

bool DropdownButtonBase::interactive() const { return choose_ && !entries_.empty(); }

void DropdownButtonBase::setEntries(std::vector<DropdownEntryView> entries) {
    // The selected index is kept as it is; shownText() copes with one that lies past the new end.
    entries_ = std::move(entries);
    refreshEnabled();
    updateGeometry();
    update();
}

void DropdownButtonBase::setSelected(std::optional<int> index) {
    selected_ = index;
    // Computed from the entries, options and handler in place at this moment, so set those first
    // for the description to match them.
    setAccessibleDescription(shownText());
    update();
}

void DropdownButtonBase::setChangeHandler(std::function<void(int)> choose) {
    choose_ = std::move(choose);
    refreshEnabled();
}

void DropdownButtonBase::refreshEnabled() {
    const bool on = interactive();
    // A control that can open nothing is also left out of the Tab order.
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

theme::TextStyle DropdownButtonBase::textStyle() const {
    return options_.style.value_or(theme::AppTheme::of(this).text().titleMedium);
}

QString DropdownButtonBase::shownText() const {
    // The disabled hint wins even over a selected entry, but only while the control is not
    // interactive.
    if (!interactive() && !options_.disabledHint.isEmpty()) return options_.disabledHint;
    if (!selected_) return options_.hint;
    // A negative index becomes a huge unsigned value, fails both range checks and gives an empty
    // text. With two labels in the options and three entries, index 1 shows the second label and
    // index 2 the third entry's own text.
    const auto index = static_cast<std::size_t>(*selected_);
    if (index < static_cast<std::size_t>(options_.selectedItemLabels.size())) {
        return options_.selectedItemLabels[static_cast<qsizetype>(index)];
    }
    return index < entries_.size() ? entries_[index].text : QString();
}

QMargins DropdownButtonBase::padding() const {
    if (!options_.boxed) return options_.padding;
    // The box raises only the side paddings, to at least 12 and 8: a left padding of 4 becomes 12,
    // one of 20 stays.
    return {std::max(options_.padding.left(), 12), options_.padding.top(),
            std::max(options_.padding.right(), 8), options_.padding.bottom()};
}

QSize DropdownButtonBase::sizeHint() const {
    const theme::TextStyle style = textStyle();
    // Takes the widest of the hint and all the entries, not the text shown now, so the control
    // keeps its width when the selection changes.
    double widest = AppMenuSurface::textWidth(options_.hint, style);
    for (const DropdownEntryView& entry : entries_) {
        widest = std::max(widest,
                          AppMenuSurface::contentWidth({entry.text, entry.icon, nullptr}, style));
    }
    const int line = static_cast<int>(std::ceil(style.lineHeight(theme::TextScale::factor())));
    // With a text line of 20, a dense control is max(24, 28) = 28 high and a normal one 48, before
    // padding.
    const int height = std::max(options_.isDense ? 24 : 48, line + 8);
    return {static_cast<int>(std::ceil(widest)) + kArrowWidth + 8 + padding().left() +
                padding().right(),
            height + padding().top() + padding().bottom()};
}

QSize DropdownButtonBase::minimumSizeHint() const {
    return {kArrowWidth + 16, sizeHint().height()};
}

bool DropdownButtonBase::openMenu() {
    // Refusing while open keeps the control to one menu at a time.
    if (!interactive() || menuOpen_) return false;
    RouteStack* stack = RouteStack::of(this);
    if (stack == nullptr) return false;
    // 1. The control's rectangle over the page.
    const QRect anchor(mapTo(stack->window(), QPoint(0, 0)), size());
    // 2. Style and layout.
    const theme::TextStyle style = textStyle();
    const bool compact = AppMenuLayoutScope::compactOf(this);
    // Compact menus fit their entries, as their width starts from 0; the others start from the
    // control's own width.
    const int side = compact ? 20 : 16;
    // 3. Width from the measured entries.
    double width = compact ? 0.0 : this->width();
    // These widgets exist only to be measured and go when the function returns. The rows receive
    // the factory instead, to make their own.
    std::vector<std::unique_ptr<QWidget>> measured;
    for (const DropdownEntryView& entry : entries_) {
        QWidget* custom = nullptr;
        if (entry.widget) {
            measured.emplace_back(entry.widget());
            custom = measured.back().get();
        }
        // The 40 covers the rows' side padding, which is 2 × 20 when compact and 2 × 16 otherwise.
        width = std::max(
            width, AppMenuSurface::contentWidth({entry.text, entry.icon, custom}, style) + 40);
    }
    // A window 300 wide caps the menu at 276. The lower limit of 1 keeps the bounds in order,
    // which std::clamp requires.
    const int upper = std::max(1, stack->window()->width() - kDropdownEdgeMargin);
    const int menuWidth = std::clamp(static_cast<int>(std::ceil(width)), 1, upper);
    // 4.
    menuOpen_ = true;
    // The flag is already set, so a listener sees the menu as open and cannot open a second one.
    emit menuOpenChanged(true);
    update();
    // 5. The entries.
    std::vector<MenuRow> rows;
    rows.reserve(entries_.size());
    // An item height can only raise a normal row: 40 still gives 48, 60 gives 60. Compact rows
    // ignore it.
    const int height =
        options_.compactMenuItems ? 34 : std::max(options_.itemHeight.value_or(48), 48);
    const int vertical = options_.compactMenuItems ? 3 : 8;
    for (const DropdownEntryView& entry : entries_) {
        MenuRow row;
        row.text = entry.text;
        row.icon = entry.icon;
        row.height = height;
        row.padding = QMargins(side, vertical, side, vertical);
        row.objectName = entry.objectName;
        row.alignment = compact ? Qt::AlignLeft | Qt::AlignVCenter : entry.alignment;
        row.style = style;
        row.widget = entry.widget;
        rows.push_back(std::move(row));
    }
    // 6. The menu.
    auto* route = new MenuRoute(std::move(rows), anchor, menuWidth, selected_,
                                options_.dropdownColor.value_or(AppMenuSurface::color(this)));
    menu_ = route;
    // The control may be destroyed while its menu is open, so the continuation holds only a
    // guarded pointer.
    QPointer<DropdownButtonBase> self(this);
    stack->push(route).then([self](const QVariant& result) {
        // 7. A dismissed menu calls nothing.
        if (self == nullptr) return;
        self->menuOpen_ = false;
        self->menu_ = nullptr;
        emit self->menuOpenChanged(false);
        self->update();
        // Called last, when the control already counts as closed, so the handler may open the menu
        // again. A valid result is the index of the chosen row.
        if (result.isValid() && self->choose_) self->choose_(result.toInt());
    });
    return true;
}

void DropdownButtonBase::paintEvent(QPaintEvent*) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = interactive();
    const QColor onSurface = QColor::fromRgba(theme.scheme().onSurface);
    if (options_.boxed) {
        const bool focused = hasFocus() || menuOpen_;
        const double side = focused ? 2.0 : 1.0;
        QColor outline = QColor::fromRgba(focused ? theme.scheme().primary : theme.scheme().outline);
        if (!on) outline.setAlphaF(0.38f);
        painter.setPen(QPen(outline, side));
        painter.setBrush(QColor::fromRgba(theme.input().fill));
        // The pen is centred on its path; moving in by half its width, 1 for a focused outline of
        // 2, keeps the stroke inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(side / 2, side / 2, -side / 2, -side / 2),
                                kBoxRadius, kBoxRadius);
    }
    const double radius = options_.borderRadius.value_or(10.0);
    if (on && (underMouse() || pressed_)) {
        QColor overlay = onSurface;
        overlay.setAlphaF(pressed_ ? 0.12f : 0.06f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    // A boxed one shows focus by its outline; an open one by its menu.
    if (hasFocus() && !options_.boxed) {
        theme::AppStyle::paintFocusRing(painter, QRectF(rect()), radius, this);
    }
    const QRect inner = rect().marginsRemoved(padding());
    // Leaves the arrow's 24 and a gap of 4 free, so long text never runs under the arrow.
    const QRect textRect = inner.adjusted(0, 0, -kArrowWidth - 4, 0);
    theme::TextStyle style = textStyle();
    QColor ink = QColor::fromRgba(style.color);
    const bool isHint = !selected_ || (!on && !options_.disabledHint.isEmpty());
    // A hint on a live control is drawn at 0.6 and any text on a disabled one at 0.38; only a live
    // selection keeps the style's colour.
    if (!on || isHint) {
        ink = onSurface;
        ink.setAlphaF(on ? 0.6f : 0.38f);
    }
    QFont font = style.font();
    const QString text = shownText();
    if (options_.allowTextScaleDown) {
        const double natural = QFontMetricsF(font).horizontalAdvance(text);
        if (natural > textRect.width() && natural > 0) {
            // Shrinks in proportion: text 120 wide in a space of 90 takes a 16 pt font to 12 pt.
            // The floor of 1 keeps the size valid when there is no room, and the eliding below
            // cuts what still does not fit.
            font.setPointSizeF(std::max(1.0, font.pointSizeF() * textRect.width() / natural));
        }
    }
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(textRect, static_cast<int>(options_.alignment),
                     QFontMetricsF(font).elidedText(text, Qt::ElideRight, textRect.width()));
    // The arrow.
    QColor arrow = QColor::fromRgba(theme.scheme().onSurfaceVariant);
    if (!on) arrow.setAlphaF(0.38f);
    const QPointF centre(inner.right() - kArrowWidth / 2.0, inner.center().y() + 0.5);
    if (theme::AppIcons::registered()) {
        theme::AppIcons::paint(painter, QRectF(centre.x() - 8, centre.y() - 8, 16, 16),
                               theme::AppIcon::expandMore, arrow);
    }
    if (options_.underline) {
        painter.fillRect(QRect(0, height() - 1, width(), 1),
                         QColor::fromRgba(theme.scheme().outlineVariant));
    }
}

void DropdownButtonBase::mousePressEvent(QMouseEvent* event) {
    // Accepted before the checks, so a press on a disabled control does not reach the widget
    // behind it.
    event->accept();
    if (event->button() != Qt::LeftButton || !interactive()) return;
    pressed_ = true;
    update();
}

void DropdownButtonBase::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Only a release that follows a left press on this control counts.
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    update();
    // Dragging off the control before letting go calls the click off.
    if (rect().contains(event->position().toPoint())) openMenu();
}

void DropdownButtonBase::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Enter on the number pad arrives with the keypad modifier and still counts as a plain key.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if ((plain && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) ||
        (key == Qt::Key_Down && event->modifiers() == Qt::AltModifier)) {
        // When nothing can open, the key falls through to the base class, so a parent may still
        // use it.
        if (interactive()) {
            event->accept();
            openMenu();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

}  // namespace reelvane::widgets
