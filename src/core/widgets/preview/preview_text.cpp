/*
 * Measures and paints a short run of styled text that comes from a source function rather than a
 * stored string. Size hints, line counts and painting each ask the source afresh, so layout and
 * drawing agree as long as it keeps giving the same text. A new source, font or line limit can
 * alter the size and goes through changed(); a new colour needs only a repaint.
 */
#include "core/widgets/preview/preview_text.h"

#include "core/theme/transposed_tune_style.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <climits>
#include <cmath>

namespace reelvane::widgets {

PreviewText::PreviewText(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void PreviewText::setSource(Source source) {
    source_ = std::move(source);
    setAccessibleName(text());
    changed();
}

void PreviewText::setPlainText(const QString& text) {
    setSource([text] { return theme::StyledText{{text, std::nullopt}}; });
}

void PreviewText::setTextFont(const QFont& font) {
    font_ = font;
    changed();
}

void PreviewText::setTextColor(const QColor& color) {
    color_ = color;
    update();
}

void PreviewText::setMaxLines(int maxLines) {
    // A negative limit becomes 0, which means no limit.
    maxLines_ = std::max(0, maxLines);
    changed();
}

QString PreviewText::text() const { return theme::plainText(styledText()); }

double PreviewText::lineSpacing() const { return QFontMetricsF(font_).lineSpacing(); }

// Lays the text out without drawing it and counts the lines. A width below 1 is treated as 1, and
// empty text still counts as one line, so the widget never collapses to no height.
int PreviewText::lineCount(int width) const {
    QTextLayout layout(text(), font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

QSize PreviewText::sizeHint() const {
    const QFontMetricsF metrics(font_);
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))),
            static_cast<int>(std::ceil(lineSpacing()))};
}

// The minimum width of 0 lets a layout squeeze the widget below its one-line width; the height
// stays that of one line.
QSize PreviewText::minimumSizeHint() const { return {0, sizeHint().height()}; }

int PreviewText::heightForWidth(int width) const {
    int lines = lineCount(width);
    if (maxLines_ > 0) lines = std::min(lines, maxLines_);
    // Rounded up so that the last line is not cut: 2 lines at a spacing of 18.4 give 36.8, hence
    // 37.
    return static_cast<int>(std::ceil(lines * lineSpacing()));
}

void PreviewText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    theme::drawStyledText(painter, QRectF(rect()), styledText(), font_, color_,
                          maxLines_ > 0 ? maxLines_ : INT_MAX / 2);
}

void PreviewText::changed() {
    updateGeometry();
    update();
}

}  // namespace reelvane::widgets
