/*
 * Paints buttons, cards, dividers, line edits, check boxes, sliders and scroll bars from the
 * colours and sizes of the current theme, and passes other elements on to Qt's Fusion style. The
 * static setters store a widget's choices as dynamic properties on the widget itself; the drawing
 * and measuring methods read them back at each call and combine them with what `AppTheme::of`
 * returns. Button colours are resolved in one helper and filled boxes and rings go through
 * another, so bevel, label, card, input and focus ring stay consistent. Sizes and painting share
 * the same constants and theme values and have to change together. A tooltip filter is installed
 * when the application is polished and removed when it is unpolished.
 */
#include "core/theme/app_style.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>

#include <algorithm>

namespace reelvane::theme {
namespace {

// Keys of the dynamic properties that carry per-widget choices. The setters write them and the
// drawing code looks them up by the same string, so a mismatch would silently bring back the
// theme's defaults.
const char* const kVariantProperty = "reelvaneButtonVariant";
const char* const kCardProperty = "reelvaneCard";
const char* const kForegroundProperty = "reelvaneButtonForeground";
const char* const kBackgroundProperty = "reelvaneButtonBackground";
constexpr int kThumbDiameter = 20;
constexpr int kSliderThickness = 28;
constexpr int kFocusRingWidth = 2;
constexpr int kScrollBarExtent = 10;
constexpr int kScrollThumbMinimum = 28;

// `fromRgba` keeps the alpha byte; the plain QColor constructor for a QRgb would make every colour
// opaque.
QColor color(QRgb rgba) { return QColor::fromRgba(rgba); }

// Multiplies the alpha the colour already has instead of replacing it, so fades add up: a colour
// at 0.5 faded by 0.38 ends at 0.19.
QColor faded(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

/// The design system's state layers: the content colour over the container at 8 % on hover
/// and 10 % when pressed.
QColor withStateLayer(const QColor& base, const QColor& content, QStyle::State state) {
    double amount = 0.0;
    // Pressed is tested first because a button held down under the pointer carries both flags, and
    // the stronger layer has to win.
    if (state & QStyle::State_Sunken) {
        amount = 0.10;
    } else if (state & QStyle::State_MouseOver) {
        amount = 0.08;
    }
    if (amount == 0.0) return base;
    // A transparent container has nothing to blend with, and the mix below would keep its alpha of
    // 0 and stay invisible. The content colour itself at 8 or 10 % alpha serves as the layer
    // instead.
    if (base.alpha() == 0) return faded(content, amount);
    // A linear mix per channel that keeps the base's alpha: on hover, a base red of 1.0 under a
    // content red of 0.0 gives 0.92.
    return QColor::fromRgbF(
        static_cast<float>(base.redF() * (1 - amount) + content.redF() * amount),
        static_cast<float>(base.greenF() * (1 - amount) + content.greenF() * amount),
        static_cast<float>(base.blueF() * (1 - amount) + content.blueF() * amount), base.alphaF());
}

// The colours and measures of one button after variant, state and per-widget overrides are
// settled. An empty `side` means no border, whatever `sideWidth` says.
struct ButtonLook {
    QColor background;
    QColor foreground;
    std::optional<QColor> side;
    double sideWidth = 1.0;
    double radius = 6.0;
};

// Resolves in layers, each overriding the one before: the variant's normal colours, its selected
// colours, the colours set on the widget, then the disabled treatment. The order matters, since a
// widget's own colour also replaces the selected one, and the disabled step works on whatever came
// out of the earlier ones.
ButtonLook buttonLook(const ButtonTheme& button, QStyle::State state, const QWidget* widget) {
    const bool selected = state & QStyle::State_On;
    ButtonLook look;
    QRgb background = button.background.value_or(0);
    QRgb foreground = button.foreground;
    // A variant without selected colours looks the same checked and unchecked.
    if (selected && button.selectedBackground) background = *button.selectedBackground;
    if (selected && button.selectedForeground) foreground = *button.selectedForeground;
    look.background = color(background);
    look.foreground = color(foreground);
    const QVariant own = widget != nullptr ? widget->property(kForegroundProperty) : QVariant();
    if (own.isValid()) look.foreground = own.value<QColor>();
    const QVariant fill = widget != nullptr ? widget->property(kBackgroundProperty) : QVariant();
    if (fill.isValid()) look.background = fill.value<QColor>();
    if (button.side) look.side = color(*button.side);
    look.sideWidth = button.sideWidth;
    look.radius = button.radius;
    if (!(state & QStyle::State_Enabled)) {
        // A disabled colour given by the theme wins even over a colour set on the button; only
        // without one is the resolved colour faded, the background to half and the content to 38
        // %.
        look.background = button.disabledBackground
                              ? color(*button.disabledBackground)
                              : faded(look.background, look.background.alpha() == 0 ? 1.0 : 0.5);
        look.foreground = button.disabledForeground ? color(*button.disabledForeground)
                                                    : faded(look.foreground, 0.38);
        if (look.side) look.side = faded(*look.side, 0.5);
    }
    return look;
}

/// A rounded box with a border of `sideWidth` inside `rect`. Both are filled rather than
/// stroked: stroking the curves cost several times more, and a theme change repaints every
/// control at once.
void paintBox(QPainter* painter, const QRectF& rect, double radius, const QColor& fill,
              const QColor& side, double sideWidth) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The inner corners shrink with the border so that both curves share a centre: radius 6 with a
    // border of 1 gives an inner radius of 5. A border thicker than the radius gives square inner
    // corners.
    const QRectF inner = rect.adjusted(sideWidth, sideWidth, -sideWidth, -sideWidth);
    const double innerRadius = std::max(0.0, radius - sideWidth);
    if (fill.alpha() > 0) {
        QPainterPath body;
        // With a border, the body fills only the inner box, so a translucent border is not tinted
        // by the fill beneath it. Without one, `inner` equals `rect` and the body covers all of
        // it.
        body.addRoundedRect(sideWidth > 0 ? inner : rect, innerRadius, innerRadius);
        painter->fillPath(body, fill);
    }
    if (sideWidth > 0 && side.alpha() > 0) {
        QPainterPath ring;
        // Under the odd-even rule the area inside both rounded boxes counts as outside, which
        // leaves just the band between them to be filled.
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(rect, radius, radius);
        ring.addRoundedRect(inner, innerRadius, innerRadius);
        painter->fillPath(ring, side);
    }
    painter->restore();
}

/// Shows a widget's tooltip centred above it rather than below the pointer.
class TooltipPlacement : public QObject {
public:
    using QObject::QObject;

protected:
    // Takes over tooltip events of widgets that have a tooltip text and returns true, so that the
    // widget's own handling does not show a second one below the pointer. Other events, and
    // widgets with an empty tooltip, pass through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        const QString tip = widget->toolTip();
        if (tip.isEmpty()) return false;
        const QPoint anchor = widget->mapToGlobal(QPoint(widget->width() / 2, 0));
        QToolTip::showText(anchor, tip, widget, widget->rect());
        // `showText` chooses its own offset from the point it gets, so the label is moved after it
        // is shown and has its size. Qt keeps the label's class private, hence the search by class
        // name. With the anchor at (200, 100), a label of 80 by 20 goes to (160, 74), 6 pixels
        // above the widget.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible()) {
                top->move(anchor.x() - top->width() / 2, anchor.y() - top->height() - 6);
            }
        }
        return true;
    }
};

}  // namespace

// The proxy takes ownership of the Fusion style passed to it.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// Stores the variant on the button and asks for a new layout as well as a repaint, because
// padding, font and minimum size in `sizeFromContents` depend on the variant.
void AppStyle::setButtonVariant(QAbstractButton* button, ButtonVariant variant) {
    button->setProperty(kVariantProperty, static_cast<int>(variant));
    button->setAttribute(Qt::WA_Hover);
    // The selected colours appear only with `State_On`, which a button can reach only when it is
    // checkable. Changing to another variant later does not undo this.
    if (variant == ButtonVariant::segmented) button->setCheckable(true);
    button->updateGeometry();
    button->update();
}

// A null widget, or one that never had a variant set, counts as outlined, so plain buttons need no
// setup.
ButtonVariant AppStyle::buttonVariant(const QWidget* button) {
    const QVariant value = button != nullptr ? button->property(kVariantProperty) : QVariant();
    return value.isValid() ? static_cast<ButtonVariant>(value.toInt()) : ButtonVariant::outlined;
}

// The colour replaces the theme's normal and selected foreground in `buttonLook`. It does not
// affect the size, so a repaint is enough.
void AppStyle::setButtonForeground(QAbstractButton* button, const QColor& color) {
    button->setProperty(kForegroundProperty, color);
    button->update();
}

void AppStyle::setButtonBackground(QAbstractButton* button, const QColor& color) {
    button->setProperty(kBackgroundProperty, color);
    button->update();
}

// Only marks the frame; `drawControl` sees the mark when the frame paints itself and takes the
// card's colours from the theme at that moment.
void AppStyle::setCard(QFrame* frame) {
    frame->setProperty(kCardProperty, true);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->update();
}

void AppStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Without the hover attribute Qt would not repaint the widget when the pointer enters or
    // leaves, and the hover layer would appear late or stick.
    if (qobject_cast<QAbstractButton*>(widget) != nullptr || qobject_cast<QLineEdit*>(widget)) {
        widget->setAttribute(Qt::WA_Hover);
    }
    auto* edit = qobject_cast<QLineEdit*>(widget);
    // A line edit inside a spin box or combo box is laid out by that control, so extra margins
    // would squeeze its text.
    const bool embedded = widget->parentWidget() != nullptr &&
                          (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr ||
                           qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr);
    if (edit != nullptr && !embedded) {
        // The frame is 2 wide: together the content sits 10 from the border.
        const int inner = AppTheme::of(widget).input().padding - 2;
        // Margins are stored in the widget at this point, so a different theme padding reaches it
        // from here only when it is polished again. A padding of 12 gives margins of 10.
        edit->setTextMargins(inner, inner, inner, inner);
    }
}

void AppStyle::polish(QApplication* application) {
    QProxyStyle::polish(application);
    // The check keeps one filter installed even if the application is polished more than once.
    if (tooltipPlacement_ == nullptr) {
        tooltipPlacement_ = new TooltipPlacement(this);
        application->installEventFilter(tooltipPlacement_);
    }
}

// Undoes the polish step; resetting the pointer lets a later polish install a new filter.
void AppStyle::unpolish(QApplication* application) {
    if (tooltipPlacement_ != nullptr) {
        application->removeEventFilter(tooltipPlacement_);
        delete tooltipPlacement_;
        tooltipPlacement_ = nullptr;
    }
    QProxyStyle::unpolish(application);
}

// Measures push buttons from the theme's font rather than from the incoming `size`, since
// `drawButtonLabel` draws with that font. Text 60 wide, an 18 pixel icon, the gap of 8 and a
// padding of 16 on each side give 60 + 18 + 8 + 32 = 118, raised to the variant's minimum if that
// is larger.
QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                 const QSize& size, const QWidget* widget) const {
    if (type == CT_PushButton) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        const AppTheme& theme = AppTheme::of(widget);
        const ButtonTheme& look = theme.button(buttonVariant(widget));
        const QFontMetrics metrics(look.textStyle.font());
        // The mnemonic flag leaves the "&" marker out of the width. A button without text still
        // gets the height of a text line, so it lines up with its neighbours.
        QSize content = button != nullptr && !button->text.isEmpty()
                            ? metrics.size(Qt::TextShowMnemonic, button->text)
                            : QSize(0, metrics.height());
        if (button != nullptr && !button->icon.isNull()) {
            // The gap of 8 has to match the one in `drawButtonLabel`, or labels would be cut off
            // or sit in too much room.
            content.rwidth() += button->iconSize.width() + (button->text.isEmpty() ? 0 : 8);
            content.setHeight(std::max(content.height(), button->iconSize.height()));
        }
        const int width = content.width() + 2 * look.horizontalPadding;
        const int height = content.height() + 8;
        return {std::max(width, look.minimumSize.width()),
                std::max(height, look.minimumSize.height())};
    }
    if (type == CT_LineEdit) {
        const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
        // Single-line inputs are at least 44 high; a taller result from the base style is kept.
        return {base.width(), std::max(base.height(), 44)};
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

// Cases that paint return at once; those that `break` reach the base style at the end.
void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    switch (element) {
        case CE_PushButton:
            // The bevel comes first because the label is painted over it.
            drawButtonBevel(option, painter, widget);
            drawButtonLabel(option, painter, widget);
            return;
        case CE_PushButtonBevel: drawButtonBevel(option, painter, widget); return;
        case CE_PushButtonLabel: drawButtonLabel(option, painter, widget); return;
        case CE_ShapedFrame: {
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            const AppTheme& theme = AppTheme::of(widget);
            // The card mark is tested before the line shapes, so a marked frame is painted as a
            // card whatever its shape.
            if (widget != nullptr && widget->property(kCardProperty).toBool()) {
                const CardTheme& card = theme.card();
                paintBox(painter, QRectF(option->rect), card.radius, color(card.color),
                         color(card.side), card.sideWidth);
                return;
            }
            if (frame != nullptr &&
                (frame->frameShape == QFrame::HLine || frame->frameShape == QFrame::VLine)) {
                const DividerTheme& divider = theme.divider();
                const QRect r = option->rect;
                // The line starts at the middle row or column and grows down or right with its
                // thickness: in a frame 5 high starting at 0, a horizontal line begins at row 2.
                QRect line = frame->frameShape == QFrame::HLine
                                 ? QRect(r.left(), r.center().y(), r.width(), divider.thickness)
                                 : QRect(r.center().x(), r.top(), divider.thickness, r.height());
                painter->fillRect(line, color(divider.color));
                return;
            }
            break;
        }
        default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AppStyle::drawButtonBevel(const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    const AppTheme& theme = AppTheme::of(widget);
    const ButtonLook look = buttonLook(theme.button(buttonVariant(widget)), option->state, widget);
    // The box is inset by one pixel so that the focus ring, drawn on the full rectangle, has room
    // around it; its radius is one larger to follow the same curve.
    const QRectF rect = QRectF(option->rect).adjusted(1, 1, -1, -1);
    // A radius above half the height is cut to a pill shape: 100 on a box 38 high becomes 19.
    const double radius = std::min(look.radius, rect.height() / 2);
    // A disabled button gets no hover or pressed layer, even with the pointer over it.
    const QColor fill = (option->state & State_Enabled)
                            ? withStateLayer(look.background, look.foreground, option->state)
                            : look.background;
    paintBox(painter, rect, radius, fill, look.side.value_or(QColor(Qt::transparent)),
             look.side ? look.sideWidth : 0.0);
    // Both flags are needed, so a button that got focus from a mouse click shows no ring.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
        drawFocusRing(painter, QRectF(option->rect), radius + 1, widget);
    }
}

void AppStyle::drawButtonLabel(const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (button == nullptr) return;
    const AppTheme& appTheme = AppTheme::of(widget);
    const ButtonTheme& theme = appTheme.button(buttonVariant(widget));
    const ButtonLook look = buttonLook(theme, option->state, widget);
    const QFont font = theme.textStyle.font();
    const QFontMetrics metrics(font);
    const QSize iconSize = button->icon.isNull() ? QSize() : button->iconSize;
    const int gap = iconSize.isValid() && !button->text.isEmpty() ? 8 : 0;
    const int textWidth = metrics.horizontalAdvance(button->text);
    const QRect area = option->rect.adjusted(theme.horizontalPadding, 0, -theme.horizontalPadding, 0);
    // Icon, gap and text are centred as one group. In an area 200 wide starting at 16, a group of
    // 18 + 8 + 60 = 86 starts at 16 + 57 = 73. A group wider than the area is capped to it and so
    // starts at the left edge, where the text is shortened.
    const int total = std::min(area.width(), (iconSize.isValid() ? iconSize.width() : 0) + gap + textWidth);
    int x = area.left() + (area.width() - total) / 2;
    painter->save();
    if (iconSize.isValid()) {
        const QIcon::Mode mode = (option->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled;
        // The picture is requested at the device's pixel ratio but drawn into a rectangle of
        // logical size, which keeps it sharp on scaled screens.
        const QPixmap pixmap = button->icon.pixmap(iconSize, painter->device()->devicePixelRatio(), mode);
        painter->drawPixmap(QRect(QPoint(x, area.center().y() - iconSize.height() / 2 + 1), iconSize),
                            pixmap);
        x += iconSize.width() + gap;
    }
    if (!button->text.isEmpty()) {
        painter->setFont(font);
        painter->setPen(look.foreground);
        // `right()` of a QRect is the last pixel inside it, hence the + 1 to get the full
        // remaining width.
        const QRect textRect(x, area.top(), area.right() - x + 1, area.height());
        const QString shown = metrics.elidedText(button->text, Qt::ElideRight, textRect.width(),
                                                 Qt::TextShowMnemonic);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, shown);
    }
    painter->restore();
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
    switch (element) {
        case PE_PanelLineEdit: {
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            // A line edit without a frame, such as one embedded in another control, is left to the
            // base style and gets no box of its own.
            if (frame != nullptr && frame->lineWidth <= 0) break;
            const AppTheme& theme = AppTheme::of(widget);
            const InputTheme& input = theme.input();
            const bool focused = option->state & State_HasFocus;
            // Focus changes both the colour and the width of the border. It grows inwards, so the
            // field keeps its outer size.
            paintBox(painter, QRectF(option->rect), input.radius, color(input.fill),
                     color(focused ? input.focusedBorder : input.border),
                     focused ? input.focusedBorderWidth : input.borderWidth);
            return;
        }
        // The panel above already includes the border; letting the base style draw its frame too
        // would put a second one on top.
        case PE_FrameLineEdit: return;
        case PE_IndicatorCheckBox: {
            // The partial state is tested first, so it wins if the option also carries `State_On`.
            const Qt::CheckState state = (option->state & State_NoChange) ? Qt::PartiallyChecked
                                         : (option->state & State_On)     ? Qt::Checked
                                                                          : Qt::Unchecked;
            const QRectF r(option->rect);
            // The box keeps its fixed side and is centred in whatever rectangle the option
            // provides.
            const QRectF box(r.center().x() - kCheckBoxSide / 2.0,
                             r.center().y() - kCheckBoxSide / 2.0, kCheckBoxSide, kCheckBoxSide);
            paintCheckBox(painter, box, state, option->state & State_Enabled,
                          (option->state & State_HasFocus) &&
                              (option->state & State_KeyboardFocusChange),
                          AppTheme::of(widget).scheme());
            return;
        }
        case PE_FrameFocusRect:
            drawFocusRing(painter, QRectF(option->rect), 4, widget);
            return;
        default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// Needs nothing but a painter, a box and a scheme, so a check box can be painted without a widget
// or style option. Each way out restores the painter, which also resets the opacity.
void AppStyle::paintCheckBox(QPainter* painter, const QRectF& box, Qt::CheckState state,
                             bool enabled, bool focused, const ColorScheme& scheme) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!enabled) painter->setOpacity(0.38);
    if (focused) {
        QColor ring = color(scheme.primary);
        ring.setAlphaF(0.35f);
        painter->setPen(QPen(ring, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box.adjusted(-3, -3, 3, 3), 5, 5);
    }
    if (state == Qt::Unchecked) {
        painter->setPen(QPen(checkBoxBorder(scheme), 2));
        painter->setBrush(Qt::NoBrush);
        // The stroke is 2 wide and centred on its path, so an inset of 1 puts its outer edge on
        // the box's edge, the same outline as the filled box of the checked state.
        painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
        painter->restore();
        return;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(color(scheme.primary));
    painter->drawRoundedRect(box, 2, 2);
    QPen tick(color(scheme.onPrimary), 2);
    tick.setCapStyle(Qt::RoundCap);
    tick.setJoinStyle(Qt::RoundJoin);
    painter->setPen(tick);
    painter->setBrush(Qt::NoBrush);
    // The marks are laid out on a grid of 18 units and scaled to the box: the tick's corner at
    // (7.5, 13) lands at (15, 26) in a box of 36. Pen width and corner radius are not scaled.
    const double unit = box.width() / 18.0;
    const QPointF o = box.topLeft();
    if (state == Qt::PartiallyChecked) {
        painter->drawLine(o + QPointF(4.5, 9) * unit, o + QPointF(13.5, 9) * unit);
    } else {
        QPainterPath path(o + QPointF(4, 9.5) * unit);
        path.lineTo(o + QPointF(7.5, 13) * unit);
        path.lineTo(o + QPointF(14, 5.5) * unit);
        painter->drawPath(path);
    }
    painter->restore();
}

QColor AppStyle::checkBoxBorder(const ColorScheme& scheme) { return color(scheme.onSurfaceVariant); }

void AppStyle::drawFocusRing(QPainter* painter, const QRectF& rect, double radius,
                             const QWidget* widget) const {
    paintFocusRing(*painter, rect, radius, widget);
}

void AppStyle::paintFocusRing(QPainter& painter, const QRectF& rect, double radius,
                              const QWidget* widget) {
    // Callers may pass a generous radius: 20 on a 26 by 26 rectangle becomes 13, a full circle.
    // The rectangle must not have a negative size, since the clamp needs its upper bound to be at
    // least 0.
    const double corner = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    // The transparent fill makes `paintBox` skip the body and paint only the band, which lies
    // entirely inside `rect`.
    paintBox(&painter, rect, corner, Qt::transparent,
             color(AppTheme::of(widget).scheme().primary), kFocusRingWidth);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
    if (control == CC_Slider) {
        drawSlider(option, painter, widget);
        return;
    }
    if (control == CC_ScrollBar) {
        drawScrollBar(option, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// Sets the geometry of scroll bars, which `drawScrollBar` paints from; other controls keep the
// base style's rectangles.
QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                               SubControl subControl, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || bar == nullptr) {
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    // Every scroll bar is the thin one of the lists: no arrows, the whole length is its track.
    const QRect groove = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? groove.width() : groove.height();
    const int range = bar->maximum - bar->minimum;
    int thumb = length;
    // The thumb takes the share of the bar that one page takes of the whole content: length 200,
    // range 300 and page 100 give 200 * 100 / 400 = 50. With no range it fills the bar. The 64-bit
    // product keeps long documents from overflowing.
    if (range > 0) {
        const qint64 page = std::max(1, bar->pageStep);
        thumb = static_cast<int>(static_cast<qint64>(length) * page / (range + page));
        // The lower limit keeps the thumb large enough to grab. It is itself capped by the length,
        // because on a bar shorter than 28 the clamp's bounds would otherwise be reversed.
        thumb = std::clamp(thumb, std::min(length, kScrollThumbMinimum), length);
    }
    // The thumb can travel only over the length it does not cover. For that bar of 200 with a
    // thumb of 50, position 150 of 0 to 300 starts it at 75; the parts before and after then cover
    // 0 to 75 and 125 to 200, without gap or overlap.
    const int start =
        sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb,
                                bar->upsideDown);
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(groove.left() + from, groove.top(), size, groove.height())
                          : QRect(groove.left(), groove.top() + from, groove.width(), size);
    };
    switch (subControl) {
        case SC_ScrollBarGroove: return groove;
        case SC_ScrollBarSlider: return along(start, thumb);
        case SC_ScrollBarSubPage: return along(0, start);
        case SC_ScrollBarAddPage: return along(start + thumb, length - start - thumb);
        // Empty rectangles leave the arrow and end buttons no area to be drawn or clicked in.
        case SC_ScrollBarAddLine:
        case SC_ScrollBarSubLine:
        case SC_ScrollBarFirst:
        case SC_ScrollBarLast: return {};
        default: return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
}

void AppStyle::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter,
                             const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // With nothing to scroll the bar paints nothing, although it may still take up its space.
    if (bar == nullptr || bar->maximum <= bar->minimum) return;
    const QRect thumb = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const bool active = (bar->state & State_MouseOver) || (bar->activeSubControls & SC_ScrollBarSlider);
    // The thumb alone, round-ended, thinner than the bar so it reads as the lists' own; a bar
    // narrowed below that (the sheets' 4 px bars) is all thumb.
    const double thickness = horizontal ? thumb.height() : thumb.width();
    // On a bar 10 thick the thumb is 4 wide, or 6 when active, and sits 1 from the edge. On a bar
    // 4 thick it stays at 4 in both states with no inset, as there is no room to spare.
    const double side = std::min(active ? 6.0 : 4.0, thickness);
    const double inset = thickness >= side + 2.0 ? 1.0 : 0.0;
    const QRectF whole(thumb.left(), thumb.top(), thumb.width(), thumb.height());
    QRectF drawn;
    if (horizontal) {
        // The thumb is placed from the bottom edge, or the right one for a vertical bar, so when
        // active it thickens inwards and its outer edge does not move. One pixel is left free at
        // each end.
        drawn = QRectF(whole.left() + 1, whole.bottom() - side - inset, whole.width() - 2, side);
    } else {
        drawn = QRectF(whole.right() - side - inset, whole.top() + 1, side, whole.height() - 2);
    }
    QColor ink = color(AppTheme::of(widget).scheme().onSurfaceVariant);
    ink.setAlphaF(active ? 0.75f : 0.55f);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ink);
    painter->drawRoundedRect(drawn, side / 2, side / 2);
    painter->restore();
}

void AppStyle::drawSlider(const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (slider == nullptr) return;
    const AppTheme& appTheme = AppTheme::of(widget);
    const SliderTheme& theme = appTheme.slider();
    const bool horizontal = slider->orientation == Qt::Horizontal;
    // Groove and handle come from the base style, which works with the sizes given in
    // `pixelMetric`; only the painting is done here.
    const QRect groove = subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    const QRect handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    const double track = theme.trackHeight;
    const double opacity = (option->state & State_Enabled) ? 1.0 : 0.38;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QPointF centre = QRectF(handle).center();
    QRectF whole;
    QRectF active;
    if (horizontal) {
        whole = QRectF(groove.left(), centre.y() - track / 2, groove.width(), track);
        // The active part ends at the thumb's centre, so the thumb hides the joint. With a groove
        // from 0 to 200 and the thumb at 50, it covers 0 to 50, or 50 to 200 when the slider is
        // reversed.
        active = slider->upsideDown ? QRectF(centre.x(), whole.top(), whole.right() - centre.x(), track)
                                    : QRectF(whole.left(), whole.top(), centre.x() - whole.left(), track);
    } else {
        whole = QRectF(centre.x() - track / 2, groove.top(), track, groove.height());
        active = slider->upsideDown ? QRectF(whole.left(), whole.top(), track, centre.y() - whole.top())
                                    : QRectF(whole.left(), centre.y(), track, whole.bottom() - centre.y());
    }
    // A slider that paints marks on its track asks for the track and the thumb apart.
    if (slider->subControls & SC_SliderGroove) {
        painter->setBrush(faded(color(theme.inactiveTrack), opacity));
        painter->drawRoundedRect(whole, track / 2, track / 2);
        painter->setBrush(faded(color(theme.activeTrack), opacity));
        painter->drawRoundedRect(active, track / 2, track / 2);
    }
    if (!(slider->subControls & SC_SliderHandle)) {
        painter->restore();
        return;
    }
    const QColor thumb = faded(color(theme.thumb), opacity);
    // The halo is a circle of radius 18 around the thumb of radius 10. Its 12 % multiplies the
    // opacity already in the thumb colour, so it is fainter still on a disabled slider.
    if (option->state & (State_MouseOver | State_HasFocus)) {
        painter->setBrush(faded(thumb, 0.12));
        painter->drawEllipse(centre, kThumbDiameter * 0.9, kThumbDiameter * 0.9);
    }
    painter->setBrush(thumb);
    painter->drawEllipse(centre, kThumbDiameter / 2.0, kThumbDiameter / 2.0);
    painter->restore();
    // The ring follows the restore because it saves and sets up the painter itself. The large
    // radius passed here is cut down to fit in `paintFocusRing`.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
        drawFocusRing(painter, QRectF(handle).adjusted(-3, -3, 3, 3), kThumbDiameter, widget);
    }
}

// These sizes steer the base style's layout and have to match what the drawing methods paint; a
// different slider length, for example, would make the handle's rectangle disagree with the
// visible thumb.
int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                          const QWidget* widget) const {
    switch (metric) {
        case PM_SliderThickness: return kSliderThickness;
        case PM_SliderLength:
        case PM_SliderControlThickness: return kThumbDiameter;
        case PM_IndicatorWidth:
        case PM_IndicatorHeight: return kCheckBoxSide;
        case PM_ScrollBarExtent: return kScrollBarExtent;
        case PM_ScrollBarSliderMin: return kScrollThumbMinimum;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    switch (hint) {
        // A left click puts the slider where it lands instead of paging towards it.
        case SH_Slider_AbsoluteSetButtons: return Qt::LeftButton;
        // No mouse button pages the slider, as the left one already jumps to the click.
        case SH_Slider_PageSetButtons: return Qt::NoButton;
        default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

}  // namespace reelvane::theme
