// The program's two visual themes: colour scheme, text styles and the settings of each kind of
// control; the installed theme and the themes of subtrees.
#pragma once

#include "core/theme/brightness.h"
#include "core/theme/text_style.h"

#include <QLocale>
#include <QPalette>
#include <QRgb>
#include <QSize>

#include <functional>

class QWidget;

namespace reelvane::theme {

/// The colour roles. Roles the palette table leaves out take their fallbacks: tertiary is the
/// secondary colour, the inverse surface the on-surface colour and back, shadow black, inverse
/// primary the on-primary colour.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    QRgb primary = 0;
    QRgb onPrimary = 0;
    QRgb primaryContainer = 0;
    QRgb onPrimaryContainer = 0;
    QRgb secondary = 0;
    QRgb onSecondary = 0;
    QRgb secondaryContainer = 0;
    QRgb onSecondaryContainer = 0;
    QRgb tertiary = 0;
    QRgb error = 0;
    QRgb onError = 0;
    QRgb surface = 0;
    QRgb onSurface = 0;
    QRgb surfaceContainerLowest = 0;
    QRgb surfaceContainerLow = 0;
    QRgb surfaceContainer = 0;
    QRgb surfaceContainerHigh = 0;
    QRgb surfaceContainerHighest = 0;
    QRgb onSurfaceVariant = 0;
    QRgb outline = 0;
    QRgb outlineVariant = 0;
    QRgb background = 0;
    QRgb onBackground = 0;
    QRgb inverseSurface = 0;
    QRgb onInverseSurface = 0;
    QRgb inversePrimary = 0;
    QRgb shadow = 0xFF000000;

    bool operator==(const ColorScheme&) const = default;
};

/// The fifteen text styles: display, headline, title, body and label, each large, medium, small.
struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;

    /// Calls `visit` with each of the fifteen, in the order above.
    void forEach(const std::function<void(TextStyle&)>& visit);

    bool operator==(const TextTheme&) const = default;
};

enum class ButtonVariant { filled, outlined, text, segmented };

/// One kind of button. Unset colours are transparent; the selected colours apply to a checked
/// segmented button.
struct ButtonTheme {
    std::optional<QRgb> background;
    QRgb foreground = 0;
    std::optional<QRgb> selectedBackground;
    std::optional<QRgb> selectedForeground;
    QSize minimumSize;
    int horizontalPadding = 12;
    double radius = 6.0;
    std::optional<QRgb> side;
    double sideWidth = 1.0;
    TextStyle textStyle;
    /// A disabled button's colours; unset, its own colours fade.
    std::optional<QRgb> disabledBackground;
    std::optional<QRgb> disabledForeground;

    bool operator==(const ButtonTheme&) const = default;
};

struct TopBarTheme {
    QRgb background = 0;
    QRgb foreground = 0;
    double elevation = 0.0;
    bool centerTitle = false;
    TextStyle titleStyle;
    bool operator==(const TopBarTheme&) const = default;
};

struct CardTheme {
    QRgb color = 0;
    double radius = 7.0;
    QRgb side = 0;
    double sideWidth = 1.0;
    bool operator==(const CardTheme&) const = default;
};

struct InputTheme {
    QRgb fill = 0;
    int padding = 10;
    TextStyle hintStyle;
    double radius = 10.0;
    QRgb border = 0;
    double borderWidth = 1.0;
    QRgb focusedBorder = 0;
    double focusedBorderWidth = 1.4;
    bool operator==(const InputTheme&) const = default;
};

struct SliderTheme {
    double trackHeight = 6.0;
    QRgb activeTrack = 0;
    QRgb inactiveTrack = 0;
    QRgb thumb = 0;
    bool operator==(const SliderTheme&) const = default;
};

struct MenuTheme {
    QRgb color = 0;
    double radius = 12.0;
    QRgb side = 0;
    double sideWidth = 1.2;
    int verticalPadding = 8;
    double elevation = 12.0;
    bool operator==(const MenuTheme&) const = default;
};

struct DialogTheme {
    QRgb background = 0;
    TextStyle titleStyle;
    bool operator==(const DialogTheme&) const = default;
};

struct SheetTheme {
    QRgb background = 0;
    QRgb modalBackground = 0;
    bool operator==(const SheetTheme&) const = default;
};

struct DividerTheme {
    QRgb color = 0;
    int space = 1;
    int thickness = 1;
    bool operator==(const DividerTheme&) const = default;
};

struct TooltipTheme {
    /// Shown above the target.
    bool preferBelow = false;
    bool operator==(const TooltipTheme&) const = default;
};

/// An immutable theme. `light()` and `dark()` build the program's two; `forLocale` adjusts one
/// for Japanese text.
class AppTheme {
public:
    static AppTheme light();
    static AppTheme dark();
    /// The same theme for every language but Japanese and English; for Japanese every text style
    /// (the fifteen, the button labels, the top bar and dialog titles) takes "Noto Sans CJK JP"
    /// with its fallbacks and exactly the feature "palt"; for English the text face is the
    /// packed Latin sans serif before the CJK text face (`latinTextFirst`), so English text and
    /// its punctuation (“ ” ’) never take the CJK face's full-width forms. Colours and settings
    /// stay.
    static AppTheme forLocale(const AppTheme& theme, const QLocale& locale);

    /// Makes `theme` the application's: its palette, text face, font and style on every widget.
    /// The first call puts `AppStyle` in place. Needs a QApplication.
    static void install(const AppTheme& theme);
    /// The installed theme; light until one is installed.
    static const AppTheme& current();
    /// The theme in force at `widget`: that of the nearest enclosing `ThemeScope`, else the
    /// installed one. The reference stays valid while that scope's widget lives (for the
    /// installed theme, for the whole run); its value changes with the next install or scope.
    static const AppTheme& of(const QWidget* widget);

    Brightness brightness() const { return scheme_.brightness; }
    const ColorScheme& scheme() const { return scheme_; }
    QRgb pageBackground() const { return pageBackground_; }
    QRgb canvas() const { return canvas_; }
    QRgb dividerColor() const { return dividerColor_; }
    const TextTheme& text() const { return text_; }
    const ButtonTheme& button(ButtonVariant variant) const;
    const TopBarTheme& topBar() const { return topBar_; }
    const CardTheme& card() const { return card_; }
    const InputTheme& input() const { return input_; }
    const SliderTheme& slider() const { return slider_; }
    const MenuTheme& menu() const { return menu_; }
    const DialogTheme& dialog() const { return dialog_; }
    const SheetTheme& bottomSheet() const { return bottomSheet_; }
    const DividerTheme& divider() const { return divider_; }
    const TooltipTheme& tooltip() const { return tooltip_; }
    /// Whether the text face (every style without a family of its own) draws Latin letters from
    /// the Latin sans serif first: the English theme's.
    bool latinTextFirst() const { return latinTextFirst_; }

    /// Qt's palette for the standard widgets.
    QPalette palette() const;

    bool operator==(const AppTheme&) const = default;

private:
    AppTheme() = default;
    static AppTheme build(Brightness brightness);

    ColorScheme scheme_;
    bool latinTextFirst_ = false;
    QRgb pageBackground_ = 0;
    QRgb canvas_ = 0;
    QRgb dividerColor_ = 0;
    TextTheme text_;
    ButtonTheme filledButton_;
    ButtonTheme outlinedButton_;
    ButtonTheme textButton_;
    ButtonTheme segmentedButton_;
    TopBarTheme topBar_;
    CardTheme card_;
    InputTheme input_;
    SliderTheme slider_;
    MenuTheme menu_;
    DialogTheme dialog_;
    SheetTheme bottomSheet_;
    DividerTheme divider_;
    TooltipTheme tooltip_;
};

/// Themes a subtree: the widget and everything inside it read `theme` (the settings' live
/// preview, a sheet opened from a themed page).
class ThemeScope {
public:
    ThemeScope() = delete;
    static void set(QWidget* widget, const AppTheme& theme);
    /// Lets the subtree follow the installed theme again.
    static void clear(QWidget* widget);
};

}  // namespace reelvane::theme
