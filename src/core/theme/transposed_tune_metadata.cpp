/*
 * Measures and paints one text in its effective style, wrapped up to a line limit. Each setter
 * stores its value and, when it differs from the old one, calls changed(), which asks for a new
 * layout as well as a repaint. Sizes come from the plain text, as the key colouring sets nothing
 * but the foreground. The coloured runs are built anew at each paint from the brightness then in
 * force.
 */
#include "core/theme/transposed_tune_metadata.h"

#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_style.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace reelvane::theme {

TransposedTuneMetadata::TransposedTuneMetadata(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TransposedTuneMetadata::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    setAccessibleName(text);
    changed();
}

void TransposedTuneMetadata::setLabels(const QStringList& labels) {
    if (labels_ == labels) return;
    labels_ = labels;
    changed();
}

void TransposedTuneMetadata::setHighlight(bool highlight) {
    if (highlight_ == highlight) return;
    highlight_ = highlight;
    changed();
}

void TransposedTuneMetadata::setTextStyle(std::optional<TextStyle> style) {
    if (style_ == style) return;
    style_ = std::move(style);
    changed();
}

void TransposedTuneMetadata::setMaxLines(int maxLines) {
    // Clamped before the comparison, so a 0 or negative count is taken as 1 and causes no relayout
    // when 1 is already set.
    maxLines = std::max(1, maxLines);
    if (maxLines_ == maxLines) return;
    maxLines_ = maxLines;
    changed();
}

TextStyle TransposedTuneMetadata::effectiveStyle() const {
    return style_ ? *style_ : AppTheme::of(this).text().bodySmall;
}

QSize TransposedTuneMetadata::sizeHint() const {
    const QFontMetricsF metrics(effectiveStyle().font());
    // Rounded up: a text 80.3 wide given 80 pixels would no longer fit and would lose its end.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))),
            static_cast<int>(std::ceil(metrics.lineSpacing()))};
}

// The width may shrink to nothing because painting elides the text; the height of one line is
// kept.
QSize TransposedTuneMetadata::minimumSizeHint() const { return {0, sizeHint().height()}; }

int TransposedTuneMetadata::heightForWidth(int width) const {
    const QFont font = effectiveStyle().font();
    QTextLayout layout(text_, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where this line ends, so it must be set before the next line is
        // created.
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    // At least one line is counted, and none past the limit: 5 wrapped lines with a limit of 2
    // give the height of 2.
    lines = std::clamp(lines, 1, maxLines_);
    return static_cast<int>(std::ceil(lines * QFontMetricsF(font).lineSpacing()));
}

void TransposedTuneMetadata::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    const TextStyle style = effectiveStyle();
    QPainter painter(this);
    drawStyledText(painter, QRectF(rect()),
                   TransposedTuneStyle::metadataText(highlight_, labels_, text_,
                                                     theme.brightness()),
                   style.font(), QColor::fromRgba(style.color), maxLines_);
}

void TransposedTuneMetadata::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) changed();
    QWidget::changeEvent(event);
}

void TransposedTuneMetadata::changed() {
    updateGeometry();
    update();
}

}  // namespace reelvane::theme
