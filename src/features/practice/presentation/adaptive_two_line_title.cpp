// One line at the full size, else two at the compact size.
#include "features/practice/presentation/adaptive_two_line_title.h"

#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace reelvane::practice {
namespace {

// Used both for the height asked for and for drawing; the two must agree, or the two lines would
// not fill the height that was reserved.
constexpr double kCompactLineHeight = 1.08;

}  // namespace

AdaptiveTwoLineTitle::AdaptiveTwoLineTitle(double size, double compactSize, QWidget* parent)
    : QWidget(parent), size_(size), compactSize_(compactSize) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void AdaptiveTwoLineTitle::setText(const QString& text) {
    // Owners may set the text on every refresh; an unchanged one costs no new layout pass.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QFont AdaptiveTwoLineTitle::fontAt(double size) const {
    theme::TextStyle style = theme::AppTheme::of(this).text().titleMedium;
    style.size = size;
    style.weight = 600;
    QFont font = style.font();
    return font;
}

// Measures at the full size even while the compact one is shown, so the answer depends on text,
// font and width alone and cannot flip back and forth. It is worked out at each call, so a resize
// needs no handler. A text exactly as wide as the widget still fits.
bool AdaptiveTwoLineTitle::compact() const {
    const QFontMetricsF metrics(fontAt(size_));
    return metrics.horizontalAdvance(text_) > width();
}

QStringList AdaptiveTwoLineTitle::shownLines() const {
    if (!compact()) return {text_};
    const QFont font = fontAt(compactSize_);
    const QFontMetricsF metrics(font);
    QTextLayout layout(text_, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        // The line is invalid once the text is used up, so a text that fits one compact line gives
        // a single line.
        if (!line.isValid()) break;
        line.setLineWidth(width());
        lines.append(text_.mid(line.textStart(), line.textLength()));
        // When text is left after the second line, that line is built again from its start to the
        // end of the whole text and then elided, so the ellipsis stands for what is missing.
        if (lines.size() == 2 && line.textStart() + line.textLength() < text_.size()) {
            lines.last() = metrics.elidedText(text_.mid(line.textStart()), Qt::ElideRight, width());
        }
    }
    layout.endLayout();
    // Wrapping leaves the space of the break at the end of the line before it.
    for (QString& line : lines) line = line.trimmed();
    return lines;
}

// Reserves the height of two compact lines even for a short text, so the row does not jump when
// the title wraps. With heights of 19 and 18 it is max(19, 2 * 18 * 1.08 = 38.88), rounded up to
// 39.
QSize AdaptiveTwoLineTitle::sizeHint() const {
    const QFontMetricsF metrics(fontAt(size_));
    const QFontMetricsF compactMetrics(fontAt(compactSize_));
    const double twoLines = 2.0 * compactMetrics.height() * kCompactLineHeight;
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))),
                 static_cast<int>(std::ceil(std::max(metrics.height(), twoLines))));
}

QSize AdaptiveTwoLineTitle::minimumSizeHint() const {
    // A small minimum width lets a layout squeeze the title below its text width, which is what
    // brings on the compact form.
    return QSize(40, sizeHint().height());
}

void AdaptiveTwoLineTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    painter.setPen(QColor::fromRgba(theme.scheme().onSurface));
    if (!compact()) {
        const QFont font = fontAt(size_);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
        return;
    }
    const QFont font = fontAt(compactSize_);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height() * kCompactLineHeight;
    const QStringList lines = shownLines();
    // Centres the block of lines: two lines of 18 in a height of 44 start at 4.
    double y = (height() - lineHeight * lines.size()) / 2.0;
    for (const QString& line : lines) {
        painter.drawText(QRectF(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

void AdaptiveTwoLineTitle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The size hint is measured with the theme's font, so the layout has to ask again; a repaint
    // alone would keep the old size.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}

}  // namespace reelvane::practice
