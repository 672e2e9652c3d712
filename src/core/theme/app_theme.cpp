/*
 * Builds the light and the dark theme from pairs of colours and hands a theme to Qt as palette,
 * font and style. `build` fills the colour scheme first, derives the text styles from it and the
 * settings of the controls from both; `forLocale` then returns an adjusted copy. The installed
 * theme and the themes of subtrees sit in function-local statics without a lock, so they belong to
 * the UI thread. Drawing code asks `AppTheme::of`, which walks up the widget's parents to a scope
 * and falls back to the installed theme.
 */
#include "core/theme/app_theme.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_style.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace reelvane::theme {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

/// A colour per brightness.
struct Pair {
    QRgb light;
    QRgb dark;
    QRgb pick(Brightness b) const { return b == Brightness::dark ? dark : light; }
};

ColorScheme schemeFor(Brightness b) {
    ColorScheme s;
    s.brightness = b;
    s.primary = Pair{0xFF194D3D, 0xFFF1A85C}.pick(b);
    s.onPrimary = Pair{kWhite, 0xFF211E18}.pick(b);
    s.primaryContainer = Pair{0xFFDEE7D8, 0xFF36443F}.pick(b);
    s.onPrimaryContainer = Pair{0xFF194D3D, 0xFFE1F2EA}.pick(b);
    s.secondary = Pair{0xFF365D4E, 0xFFA6DACB}.pick(b);
    s.onSecondary = kBlack;
    s.secondaryContainer = Pair{0xFFD6E4C9, 0xFF384C49}.pick(b);
    s.onSecondaryContainer = Pair{0xFF1F342D, 0xFFF0F3EE}.pick(b);
    s.error = Pair{0xFFB3261E, 0xFFFFB4AB}.pick(b);
    s.onError = Pair{kWhite, kBlack}.pick(b);
    s.surface = Pair{0xFFFBF6E9, 0xFF232E34}.pick(b);
    s.onSurface = Pair{0xFF1F342D, 0xFFF0F3EE}.pick(b);
    s.surfaceContainerLowest = Pair{0xFFFFFDF5, 0xFF29343A}.pick(b);
    s.surfaceContainerLow = Pair{0xFFFBF6E9, 0xFF232E34}.pick(b);
    s.surfaceContainer = Pair{0xFFF0ECD9, 0xFF29343A}.pick(b);
    s.surfaceContainerHigh = Pair{0xFFECE8D6, 0xFF313E44}.pick(b);
    s.surfaceContainerHighest = Pair{0xFFE4E4D3, 0xFF35434A}.pick(b);
    s.onSurfaceVariant = Pair{0xFF52675A, 0xFFAFBDBE}.pick(b);
    s.outline = Pair{0xFFD6CFB8, 0xFF46595F}.pick(b);
    s.outlineVariant = Pair{0xFFCFC8AE, 0xFF526267}.pick(b);
    s.background = Pair{kWhite, 0xFF121212}.pick(b);
    s.onBackground = Pair{kBlack, kWhite}.pick(b);
    // These copies read roles assigned above, so they stay last: in the dark scheme
    // `inverseSurface` becomes 0xFFF0F3EE and `onInverseSurface` 0xFF232E34.
    s.tertiary = s.secondary;
    s.inverseSurface = s.onSurface;
    s.onInverseSurface = s.surface;
    s.inversePrimary = s.onPrimary;
    s.shadow = kBlack;
    return s;
}

TextStyle baseStyle(double size, int weight, double lineHeight, QRgb color) {
    TextStyle style;
    style.size = size;
    style.weight = weight;
    // The height is kept as a factor of the size, not in pixels: a 64 high line at size 57 is
    // stored as about 1.12.
    style.height = lineHeight / size;
    style.color = color;
    // Left empty: the packed text family, whenever the fonts get registered.
    style.fallbacks = {QStringLiteral("PingFang SC"), QStringLiteral("Apple SD Gothic Neo"),
                       QStringLiteral("Helvetica Neue")};
    return style;
}

/// The design system's defaults in on-surface, with the sizes, weights and colours this program
/// sets (line heights keep the defaults' proportions).
TextTheme textThemeFor(Brightness b, QRgb onSurface) {
    const QRgb strong = Pair{0xFF194D3D, 0xFFF0F3EE}.pick(b);
    const QRgb plain = Pair{0xFF1F342D, 0xFFF0F3EE}.pick(b);
    const QRgb quiet = Pair{0xFF52675A, 0xFFAFBDBE}.pick(b);
    TextTheme t;
    t.displayLarge = baseStyle(57, 400, 64, onSurface);
    t.displayMedium = baseStyle(45, 400, 52, onSurface);
    t.displaySmall = baseStyle(36, 400, 44, onSurface);
    t.headlineLarge = baseStyle(32, 400, 40, onSurface);
    t.headlineMedium = baseStyle(28, 400, 36, onSurface);
    t.headlineSmall = baseStyle(24, 400, 32, onSurface);
    t.titleLarge = baseStyle(22, 400, 28, onSurface);
    t.titleMedium = baseStyle(16, 500, 24, onSurface);
    t.titleSmall = baseStyle(14, 500, 20, onSurface);
    t.bodyLarge = baseStyle(16, 400, 24, onSurface);
    t.bodyMedium = baseStyle(14, 400, 20, onSurface);
    t.bodySmall = baseStyle(12, 400, 16, onSurface);
    t.labelLarge = baseStyle(14, 500, 20, onSurface);
    t.labelMedium = baseStyle(12, 500, 16, onSurface);
    t.labelSmall = baseStyle(11, 500, 16, onSurface);

    // Changes the size but keeps the line's height in pixels: a 24 high line at size 16 has the
    // factor 1.5, and at size 13 it becomes 1.5 × 16 / 13, about 1.85, still 24. The factor has to
    // be computed before `size` is overwritten. The style must have a height, which `baseStyle`
    // gives it.
    auto set = [](TextStyle& style, double size, int weight, QRgb color) {
        style.height = *style.height * style.size / size;
        style.size = size;
        style.weight = weight;
        style.color = color;
    };
    set(t.headlineSmall, 22, 700, strong);
    set(t.titleLarge, 22, 700, strong);
    set(t.titleMedium, 15, 600, plain);
    set(t.bodyLarge, 13, 400, plain);
    set(t.bodyMedium, 13, 400, plain);
    set(t.bodySmall, 11, 400, quiet);
    // Light keeps the design system's label colour, which is on-surface.
    set(t.labelLarge, 13, 500, Pair{onSurface, 0xFFF0F3EE}.pick(b));
    return t;
}

// Replaces the faces and features but leaves size, weight, line height and colour, so converting a
// style twice gives the same result as once.
TextStyle japanese(TextStyle style) {
    style.family = QStringLiteral("Noto Sans CJK JP");
    style.fallbacks = {QStringLiteral("Hiragino Kaku Gothic ProN"), QStringLiteral("Noto Sans JP"),
                       QStringLiteral("sans-serif")};
    style.features = {QStringLiteral("palt")};
    return style;
}

// `install` assigns into this one object instead of replacing it, so a reference from `current` or
// `of` shows the new theme without being fetched again.
AppTheme& installedTheme() {
    static AppTheme theme = AppTheme::light();
    return theme;
}

/// Themes of subtrees, by their root widget; each lives as long as its entry, so references
/// handed out stay valid while the widget lives.
QHash<const QWidget*, std::shared_ptr<AppTheme>>& scopes() {
    // The hash holds pointers, so growing it moves those and not the themes they point to; with
    // themes stored by value, an insertion could break references given out by `AppTheme::of`.
    static QHash<const QWidget*, std::shared_ptr<AppTheme>> value;
    return value;
}

}  // namespace

// Passes the members themselves, so `visit` can change them in place. A style added to the struct
// has to be added here too, or `forLocale` would leave it without the Japanese face.
void TextTheme::forEach(const std::function<void(TextStyle&)>& visit) {
    for (TextStyle* style :
         {&displayLarge, &displayMedium, &displaySmall, &headlineLarge, &headlineMedium,
          &headlineSmall, &titleLarge, &titleMedium, &titleSmall, &bodyLarge, &bodyMedium,
          &bodySmall, &labelLarge, &labelMedium, &labelSmall}) {
        visit(*style);
    }
}

AppTheme AppTheme::light() { return build(Brightness::light); }
AppTheme AppTheme::dark() { return build(Brightness::dark); }

// The order matters: the text styles need the scheme's on-surface colour, the buttons need the
// finished `labelLarge`, and the top bar and divider read page and divider colours set before
// them.
AppTheme AppTheme::build(Brightness b) {
    AppTheme t;
    t.scheme_ = schemeFor(b);
    const ColorScheme& s = t.scheme_;
    const QRgb lowest = Pair{0xFFFFFDF5, 0xFF29343A}.pick(b);
    const QRgb plain = Pair{0xFF1F342D, 0xFFF0F3EE}.pick(b);
    const QRgb line = Pair{0xFFD6CFB8, 0xFF46595F}.pick(b);
    const QRgb accent = Pair{0xFF194D3D, 0xFFF1A85C}.pick(b);
    const QRgb onAccent = Pair{kWhite, 0xFF211E18}.pick(b);

    t.pageBackground_ = Pair{0xFFFBF6E9, 0xFF20292E}.pick(b);
    t.canvas_ = Pair{0xFFFBF6E9, 0xFF232E34}.pick(b);
    t.dividerColor_ = Pair{0xFFCFC8AE, 0xFF526267}.pick(b);
    t.text_ = textThemeFor(b, s.onSurface);

    const TextStyle label = t.text_.labelLarge;
    // A faded accent reads as a muddy tone of itself: disabled, the filled button turns neutral
    // with a label that stays legible.
    t.filledButton_ = {accent, onAccent, {}, {}, QSize(72, 44), 12, 6.0, {}, 1.0,
                       label.withSize(13), s.surfaceContainerHighest, s.onSurfaceVariant};
    // The values follow the field order of `ButtonTheme`, so reordering that struct changes what
    // they mean. An empty `{}` leaves an optional colour unset: this button has no selected
    // colours, and when disabled it fades its own.
    t.outlinedButton_ = {lowest, plain, {}, {}, QSize(72, 44), 12, 6.0, line, 1.0,
                         label.withSize(13), {}, {}};
    // The design system's text button: a stadium shape, padding 12.
    t.textButton_ = {{}, accent, {}, {}, QSize(72, 40), 12, 20.0, {}, 1.0, label, {}, {}};
    // The one variant with selected colours: a checked segment takes the same accent pair as the
    // filled button.
    t.segmentedButton_ = {lowest, plain, accent, onAccent, QSize(44, 44), 12, 6.0, line, 1.0,
                          label, {}, {}};

    t.topBar_.background = t.pageBackground_;
    t.topBar_.foreground = plain;
    t.topBar_.titleStyle = t.text_.titleLarge.withColor(Pair{0xFF194D3D, 0xFFF0F3EE}.pick(b));
    t.topBar_.titleStyle.size = 22;
    t.topBar_.titleStyle.weight = 700;

    t.card_ = {lowest, 7.0, Pair{0xFFCFC8AE, 0xFF46595F}.pick(b), 1.0};

    t.input_.fill = lowest;
    t.input_.hintStyle = t.text_.bodyLarge.withColor(Pair{0xFF62726A, 0xFFAFBDBE}.pick(b));
    t.input_.hintStyle.size = 13;
    // A field's border is what shows where it is: darker than the decorative lines.
    t.input_.border = Pair{0xFF8F8A72, 0xFF7D9398}.pick(b);
    t.input_.focusedBorder = accent;

    // In light the filled part of the track is a softer green than the thumb; in dark both are
    // 0xFFF1A85C.
    t.slider_ = {6.0, Pair{0xFF365D4E, 0xFFF1A85C}.pick(b), Pair{0xFFDAD6BE, 0xFF46575D}.pick(b),
                 accent};
    t.menu_ = {Pair{0xFFFFFDF5, 0xFF304047}.pick(b), 12.0, Pair{0xFFCFC8AE, 0xFF526267}.pick(b),
               1.2, 8, 12.0};
    t.dialog_.background = lowest;
    t.dialog_.titleStyle = t.text_.headlineSmall.withColor(plain);
    // Setting the size directly keeps the height factor, so here the line shrinks with the text:
    // `headlineSmall` has 32 / 22, which at size 17 makes a line about 24.7 high.
    t.dialog_.titleStyle.size = 17;
    t.dialog_.titleStyle.weight = 700;
    t.bottomSheet_ = {lowest, lowest};
    t.divider_ = {t.dividerColor_, 1, 1};
    return t;
}

// Only the language is compared, so the region makes no difference. Start from a theme that has
// not been adapted yet: the copy keeps what an earlier call set, so an English theme turned
// Japanese would still put Latin first.
AppTheme AppTheme::forLocale(const AppTheme& theme, const QLocale& locale) {
    if (locale.language() == QLocale::English) {
        AppTheme t = theme;
        t.latinTextFirst_ = true;
        return t;
    }
    if (locale.language() != QLocale::Japanese) return theme;
    AppTheme t = theme;
    t.text_.forEach([](TextStyle& style) { style = japanese(style); });
    // The button labels and the titles below are copies taken in `build`, so converting `text_`
    // does not reach them.
    for (ButtonTheme* button :
         {&t.filledButton_, &t.outlinedButton_, &t.textButton_, &t.segmentedButton_}) {
        button->textStyle = japanese(button->textStyle);
    }
    t.topBar_.titleStyle = japanese(t.topBar_.titleStyle);
    t.dialog_.titleStyle = japanese(t.dialog_.titleStyle);
    return t;
}

// The switch names each variant and has no default, so a compiler can warn when one is added.
// `text` leaves the switch for the final return, which also gives any other value a valid
// reference.
const ButtonTheme& AppTheme::button(ButtonVariant variant) const {
    switch (variant) {
        case ButtonVariant::filled: return filledButton_;
        case ButtonVariant::outlined: return outlinedButton_;
        case ButtonVariant::segmented: return segmentedButton_;
        case ButtonVariant::text: break;
    }
    return textButton_;
}

QPalette AppTheme::palette() const {
    const ColorScheme& s = scheme_;
    QPalette p;
    auto both = [&p](QPalette::ColorRole role, QRgb color) {
        // `fromRgba` keeps the alpha byte, which the plain `QColor(QRgb)` constructor ignores.
        p.setColor(QPalette::All, role, QColor::fromRgba(color));
    };
    both(QPalette::Window, pageBackground_);
    both(QPalette::WindowText, s.onSurface);
    both(QPalette::Base, s.surfaceContainerLowest);
    both(QPalette::AlternateBase, s.surfaceContainer);
    both(QPalette::Text, s.onSurface);
    both(QPalette::Button, s.surfaceContainerLowest);
    both(QPalette::ButtonText, s.onSurface);
    both(QPalette::BrightText, s.error);
    both(QPalette::Highlight, s.primary);
    both(QPalette::HighlightedText, s.onPrimary);
    both(QPalette::Link, s.primary);
    both(QPalette::LinkVisited, s.secondary);
    both(QPalette::ToolTipBase, s.inverseSurface);
    both(QPalette::ToolTipText, s.onInverseSurface);
    both(QPalette::PlaceholderText, input_.hintStyle.color);
    both(QPalette::Light, s.surfaceContainerLowest);
    both(QPalette::Midlight, s.surfaceContainer);
    both(QPalette::Mid, s.outline);
    both(QPalette::Dark, s.outlineVariant);
    both(QPalette::Shadow, s.shadow);
    // Disabled content at the design system's 38 %.
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        // Starts from the active colour and overwrites the disabled one that `both` has set, so
        // this loop has to come after those calls. An alpha of 0.38 is about 97 of 255.
        QColor faded = p.color(QPalette::Active, role);
        faded.setAlphaF(0.38f);
        p.setColor(QPalette::Disabled, role, faded);
    }
    return p;
}

void AppTheme::install(const AppTheme& theme) {
    // The theme is stored before Qt is told anything: the new style and palette make widgets
    // polish and repaint, and they read their settings through `of`.
    installedTheme() = theme;
    AppFonts::setLatinTextFirst(theme.latinTextFirst_);
    // Later installs keep the style that is in place, since it reads the theme while drawing.
    // QApplication takes ownership of the new one.
    if (qobject_cast<AppStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new AppStyle);
    }
    QApplication::setPalette(theme.palette());
    const QFont font = theme.text().bodyMedium.font();
    // Setting the application font notifies the widgets and can cause new layouts. Light and dark
    // use the same sizes and weights, so a change between them can skip it.
    if (QApplication::font() != font) QApplication::setFont(font);
    // Subtrees with a theme of their own keep it.
    for (auto it = scopes().cbegin(); it != scopes().cend(); ++it) {
        // The key is const only for lookups. Code that reacts to the palette change must not add
        // or remove a scope, because the hash is being iterated.
        const_cast<QWidget*>(it.key())->setPalette(it.value()->palette());
    }
}

const AppTheme& AppTheme::current() { return installedTheme(); }

const AppTheme& AppTheme::of(const QWidget* widget) {
    const QHash<const QWidget*, std::shared_ptr<AppTheme>>& map = scopes();
    if (!map.isEmpty()) {
        // The walk does not stop at windows, so a dialog whose parent lies in a scope gets that
        // scope's theme. A null widget gets the installed theme.
        for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
            const auto found = map.constFind(w);
            if (found != map.cend()) return *found.value();
        }
    }
    return installedTheme();
}

void ThemeScope::set(QWidget* widget, const AppTheme& theme) {
    // A known widget has its theme overwritten in place, so references to it stay valid and
    // `destroyed` is not connected again.
    if (const auto found = scopes().constFind(widget); found != scopes().cend()) {
        *found.value() = theme;
    } else {
        scopes().insert(widget, std::make_shared<AppTheme>(theme));
        // By the time `destroyed` is emitted the widget part is already gone, so the pointer
        // serves as a key only. The connection outlasts `clear`; removing a missing key does
        // nothing.
        QObject::connect(widget, &QObject::destroyed, [widget] { scopes().remove(widget); });
    }
    // Comes after the entry is stored, so that handlers of the palette change already find the new
    // theme through `of`.
    widget->setPalette(theme.palette());
    const QFont font = theme.text().bodyMedium.font();
    if (widget->font() != font) widget->setFont(font);
    widget->update();
}

void ThemeScope::clear(QWidget* widget) {
    // Without a scope the widget keeps any palette and font it was given elsewhere. Removing the
    // entry destroys its theme, so references obtained from `of` must not be used after this.
    if (!scopes().remove(widget)) return;
    // A default palette and font have nothing set explicitly, so the widget inherits from its
    // parent or the application again.
    widget->setPalette(QPalette());
    widget->setFont(QFont());
    widget->update();
}

}  // namespace reelvane::theme
