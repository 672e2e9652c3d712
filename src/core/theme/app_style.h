// Qt's widgets drawn in the theme: buttons by variant, inputs, sliders, thin scroll bars, cards,
// dividers, a visible focus ring, and tooltips above their target.
#pragma once

#include "core/theme/app_theme.h"

#include <QProxyStyle>

class QAbstractButton;
class QFrame;

namespace reelvane::theme {

/// Fusion with the theme's component settings, read at the widget being drawn
/// (`AppTheme::of`). Colours come from the theme, not from style sheets, so a theme change is a
/// palette change and nothing is polished again.
class AppStyle : public QProxyStyle {
    Q_OBJECT

public:
    /// The side of a check box's square.
    static constexpr int kCheckBoxSide = 18;

    AppStyle();

    /// Paints a check box's square in `box` (`kCheckBoxSide` across): an outlined square when
    /// clear, the primary colour with its tick or dash when set; faded when disabled, with a
    /// ring when focused from the keyboard. Every check box of the program is drawn by it.
    static void paintCheckBox(QPainter* painter, const QRectF& box, Qt::CheckState state,
                              bool enabled, bool focused, const ColorScheme& scheme);
    /// The outline of a clear check box.
    static QColor checkBoxBorder(const ColorScheme& scheme);
    /// Focus as the program's own controls, rows and list items draw it: a ring 2 wide in the
    /// primary colour along the inside of `rect`, with corners of `radius` (half the height
    /// for a round control). It fills nothing, so a focused row never reads as the chosen
    /// one: hover and press wash a control, selection fills it, focus only rings it.
    static void paintFocusRing(QPainter& painter, const QRectF& rect, double radius,
                               const QWidget* widget);

    /// How a button is drawn; a push button without one is outlined.
    static void setButtonVariant(QAbstractButton* button, ButtonVariant variant);
    static ButtonVariant buttonVariant(const QWidget* button);
    /// Draws the button's label in `color` instead of its variant's (a button on a surface of
    /// another colour, such as a notice's action).
    static void setButtonForeground(QAbstractButton* button, const QColor& color);
    /// Fills the button with `color` instead of its variant's background (a filled button in
    /// the error colours of a destructive choice).
    static void setButtonBackground(QAbstractButton* button, const QColor& color);
    /// Draws the frame as a card: rounded, filled, with a thin side.
    static void setCard(QFrame* frame);

    void polish(QWidget* widget) override;
    void polish(QApplication* application) override;
    void unpolish(QApplication* application) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;

private:
    void drawButtonBevel(const QStyleOption* option, QPainter* painter,
                         const QWidget* widget) const;
    void drawButtonLabel(const QStyleOption* option, QPainter* painter,
                         const QWidget* widget) const;
    void drawSlider(const QStyleOptionComplex* option, QPainter* painter,
                    const QWidget* widget) const;
    void drawFocusRing(QPainter* painter, const QRectF& rect, double radius,
                       const QWidget* widget) const;
    void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter,
                       const QWidget* widget) const;

    QObject* tooltipPlacement_ = nullptr;
};

}  // namespace reelvane::theme
