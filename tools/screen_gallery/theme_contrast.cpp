/*
 * Measures how far apart two colours are and lists the pairs a theme puts on screen.
 * themeColourPairs reads the colours from the theme and gives each pair the ratio it must reach,
 * without measuring it or dropping pairs that fall short. contrastRatio does the measuring from
 * the luminance of both colours, so a caller compares its result with the pair's floor. Colours
 * that can appear on several backgrounds are paired with each of them, and those with a fixed
 * background are paired once.
 */
#include "theme_contrast.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_style.h"
#include "features/score/presentation/following_score_view/score_palette.h"

namespace reelvane::gallery {
namespace {

// The WCAG AA minimums for body text and for the parts of a control. Large text may go down to 3
// under that standard, but here all text is held to 4.5.
constexpr double kText = 4.5;
constexpr double kControl = 3.0;

// Turns an 8-bit sRGB channel into linear light from 0 to 1. Very dark values take the straight
// part of the curve: 10 gives 0.0392 and then about 0.003, while 11 gives 0.0431 and already takes
// the power branch.
double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1. Alpha is not read, so a translucent
// colour must be blended with its background beforehand.
double luminance(QRgb colour) {
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

}  // namespace

// The order of the arguments does not matter, since the lighter colour always goes on top. Adding
// 0.05 keeps the divisor above zero: white and black give 1.05 / 0.05 = 21, and equal colours give
// 1.
double contrastRatio(QRgb first, QRgb second) {
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::vector<ColourPair> themeColourPairs(const theme::AppTheme& theme) {
    using theme::ButtonTheme;
    using theme::ButtonVariant;
    const theme::ColorScheme& s = theme.scheme();
    const std::vector<std::pair<QString, QRgb>> grounds = {
        {QStringLiteral("page"), theme.pageBackground()},
        {QStringLiteral("canvas"), theme.canvas()},
        {QStringLiteral("sheet"), theme.bottomSheet().modalBackground},
        {QStringLiteral("card"), theme.card().color},
        {QStringLiteral("dialog"), theme.dialog().background},
        {QStringLiteral("menu"), theme.menu().color},
    };
    std::vector<ColourPair> pairs;
    // Adds one pair for each ground, so a single call contributes six, named like "body small on
    // card". A new ground added to the list above is checked for all these colours at once.
    auto onEveryGround = [&](const QString& name, QRgb colour, double floor) {
        for (const auto& [ground, background] : grounds)
            pairs.push_back({name + QStringLiteral(" on ") + ground, colour, background, floor});
    };

    const std::vector<std::pair<QString, theme::TextStyle>> styles = {
        {QStringLiteral("display large"), theme.text().displayLarge},
        {QStringLiteral("headline small"), theme.text().headlineSmall},
        {QStringLiteral("title large"), theme.text().titleLarge},
        {QStringLiteral("title medium"), theme.text().titleMedium},
        {QStringLiteral("title small"), theme.text().titleSmall},
        {QStringLiteral("body large"), theme.text().bodyLarge},
        {QStringLiteral("body medium"), theme.text().bodyMedium},
        {QStringLiteral("body small"), theme.text().bodySmall},
        {QStringLiteral("label large"), theme.text().labelLarge},
        {QStringLiteral("label medium"), theme.text().labelMedium},
        {QStringLiteral("label small"), theme.text().labelSmall},
        {QStringLiteral("dialog title"), theme.dialog().titleStyle},
    };
    // Twelve styles on six grounds make 72 pairs.
    for (const auto& [name, style] : styles) onEveryGround(name, style.color, kText);
    onEveryGround(QStringLiteral("secondary text"), s.onSurfaceVariant, kText);
    onEveryGround(QStringLiteral("error text"), s.error, kText);
    pairs.push_back({QStringLiteral("top bar title"), theme.topBar().titleStyle.color,
                     theme.topBar().background, kText});
    pairs.push_back({QStringLiteral("top bar text"), theme.topBar().foreground,
                     theme.topBar().background, kText});

    // Buttons: the label on the button's own fill, or on the ground for one without a fill.
    const std::vector<std::pair<QString, ButtonVariant>> buttons = {
        {QStringLiteral("filled button"), ButtonVariant::filled},
        {QStringLiteral("outlined button"), ButtonVariant::outlined},
        {QStringLiteral("text button"), ButtonVariant::text},
        {QStringLiteral("segmented button"), ButtonVariant::segmented},
    };
    for (const auto& [name, variant] : buttons) {
        const ButtonTheme& button = theme.button(variant);
        // A button with a fill hides the ground, so its label needs a single pair. One without a
        // fill lets the ground show through and has to be readable on all six.
        if (button.background) {
            pairs.push_back({name + QStringLiteral(" label"), button.foreground,
                             *button.background, kText});
        } else {
            onEveryGround(name + QStringLiteral(" label"), button.foreground, kText);
        }
        // Both colours are optional, and a pair is made only when a variant sets both, which also
        // makes the dereferences below valid.
        if (button.selectedBackground && button.selectedForeground) {
            pairs.push_back({name + QStringLiteral(" selected label"), *button.selectedForeground,
                             *button.selectedBackground, kText});
        }
        // Disabled labels are held to the same floor as ordinary text.
        if (button.disabledBackground && button.disabledForeground) {
            pairs.push_back({name + QStringLiteral(" disabled label"), *button.disabledForeground,
                             *button.disabledBackground, kText});
        }
    }
    // A filled button is found by its fill.
    onEveryGround(QStringLiteral("filled button"),
                  *theme.button(ButtonVariant::filled).background, kControl);

    // Fields: their text and hint on the fill, the border against the fill and the grounds.
    const theme::InputTheme& input = theme.input();
    pairs.push_back({QStringLiteral("field text"), s.onSurface, input.fill, kText});
    pairs.push_back({QStringLiteral("field hint"), input.hintStyle.color, input.fill, kText});
    // A border has a colour on either side: the fill within and the ground outside. It is
    // therefore paired with the fill here and with the grounds below.
    pairs.push_back({QStringLiteral("field border on its fill"), input.border, input.fill, kControl});
    onEveryGround(QStringLiteral("field border"), input.border, kControl);
    onEveryGround(QStringLiteral("focused field border"), input.focusedBorder, kControl);

    // Check boxes, clear and set, and the slider's thumb.
    onEveryGround(QStringLiteral("clear check box"), theme::AppStyle::checkBoxBorder(s).rgba(),
                  kControl);
    onEveryGround(QStringLiteral("set check box"), s.primary, kControl);
    // The tick is a shape and not text, so the control floor applies; it sits on the primary
    // colour that fills a set box.
    pairs.push_back({QStringLiteral("check box tick"), s.onPrimary, s.primary, kControl});
    onEveryGround(QStringLiteral("slider thumb"), theme.slider().thumb, kControl);
    onEveryGround(QStringLiteral("slider's active track"), theme.slider().activeTrack, kControl);

    // A tune's metadata colours a repaired meter and a transposed key; the score draws what
    // repair changed (a corrected time signature, notes) in the same colour on its paper.
    const theme::Brightness brightness = theme.brightness();
    onEveryGround(QStringLiteral("repaired meter"),
                  theme::TransposedTuneStyle::meterColor(brightness), kText);
    onEveryGround(QStringLiteral("transposed key"),
                  theme::TransposedTuneStyle::keyColor(brightness), kText);
    // The score has its own paper colour, which is not among the grounds, so this mark gets a pair
    // of its own.
    pairs.push_back({QStringLiteral("repaired mark on the score"),
                     score::scoreInk(brightness).repaired,
                     score::scorePalette(brightness).background, kText});
    return pairs;
}

}  // namespace reelvane::gallery
