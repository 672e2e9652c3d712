/*
 * Measures and paints a title line above a metadata line, as a plain value or wrapped in a widget.
 * Measuring and painting share the same title, style and extent helpers, so a change to one of
 * these moves both together. The widget holds one painter value: replacing it asks for a new
 * layout and a repaint, and each paint records whether the title was cut.
 */
#include "core/widgets/tune_rows/tune_two_line_text.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/theme/transposed_tune_style.h"
#include "core/widgets/tune_rows/tune_row_extents.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace reelvane::widgets {

// Rounded to whole pixels: an ascent of 11.6 gives a mark of 12.
double currentPlayMarkSize(const QFont& font) { return std::round(QFontMetricsF(font).ascent()); }

void paintCurrentPlayMark(QPainter& painter, const QRectF& line, const QFont& font,
                          const theme::AppTheme& theme) {
    // Without registered icons nothing is drawn, yet `currentMarkWidth` still reserves the room,
    // so the title keeps its place.
    if (!theme::AppIcons::registered()) return;
    const double size = currentPlayMarkSize(font);
    theme::AppIcons::paint(painter,
                           QRectF(line.left(), line.center().y() - size / 2.0, size, size),
                           theme::AppIcon::play, QColor::fromRgba(theme.scheme().primary));
}

LearningMarkedTuneTitlePainter TuneTwoLineTextPainter::titleLine(
    const theme::AppTheme& theme) const {
    LearningMarkedTuneTitlePainter line;
    line.text = title;
    line.learningLevel = learningLevel;
    line.style.size = 13.0;
    line.style.height = 1.25;
    line.style.weight = isCurrent ? 700 : 400;
    line.style.color = theme.scheme().onSurface;
    line.maxLines = 1;
    return line;
}

double TuneTwoLineTextPainter::currentMarkWidth(const theme::AppTheme& theme) const {
    if (!isCurrent) return 0.0;
    // A mark of 12 reserves 15 with its gap. The title's own font sets the size, so the bold
    // weight of a current title counts here.
    return currentPlayMarkSize(titleLine(theme).font()) + kCurrentMarkGap;
}

theme::TextStyle TuneTwoLineTextPainter::metadataStyle(const theme::AppTheme& theme) const {
    theme::TextStyle style = theme.text().bodySmall;
    style.height = 1.25;
    return style;
}

double TuneTwoLineTextPainter::titleLineExtent(const theme::AppTheme& theme) const {
    const double box = tuneLineExtentFor(22.0);
    if (!learningLevel) return box;
    // With a level the title may need more than the scaled 22; taking the larger keeps it inside
    // its box.
    return std::max(box, titleLine(theme).sizeHint().height());
}

double TuneTwoLineTextPainter::metadataLineExtent() { return tuneLineExtentFor(19.0); }

QSizeF TuneTwoLineTextPainter::sizeHint(const theme::AppTheme& theme) const {
    const double titleWidth = titleLine(theme).sizeHint().width();
    const QFontMetricsF metrics(metadataStyle(theme).font());
    const double metadataWidth = std::ceil(metrics.horizontalAdvance(metadata));
    // `kShift` is not part of this width; it only moves the drawing left and widens it by the same
    // amount.
    return {std::max(currentMarkWidth(theme) + titleWidth, metadataWidth),
            titleLineExtent(theme) + metadataLineExtent()};
}

bool TuneTwoLineTextPainter::paint(QPainter& painter, const QRectF& rect,
                                   const theme::AppTheme& theme) const {
    const double titleBox = titleLineExtent(theme);
    const double metadataBox = metadataLineExtent();
    // With boxes of 22 and 19 in a rect 56 high, the column starts 7.5 below the top. A rect lower
    // than both boxes makes this negative, and the column overflows equally above and below.
    const double top = rect.top() + (rect.height() - titleBox - metadataBox) / 2.0;
    const double left = rect.left() - kShift;
    const double width = rect.width() + kShift;

    const double mark = currentMarkWidth(theme);
    if (mark > 0.0) {
        paintCurrentPlayMark(painter, QRectF(left, top, mark, titleBox), titleLine(theme).font(),
                             theme);
    }
    // The title gets what the mark leaves; the clamp avoids a negative width in a very narrow
    // slot.
    const bool cut = titleLine(theme).paint(
        painter, QRectF(left + mark, top, std::max(0.0, width - mark), titleBox), theme);

    const theme::TextStyle style = metadataStyle(theme);
    const QFont font = style.font();
    const double glyphs = QFontMetricsF(font).height();
    // The text line is as high as the font and centred in its box: a height of 15 in a box of 19
    // starts 2 below the title's box.
    const QRectF line(left, top + titleBox + (metadataBox - glyphs) / 2.0, width, glyphs);
    theme::drawStyledText(
        painter, line,
        theme::TransposedTuneStyle::metadataText(!transposedKeys.isEmpty(), transposedKeys,
                                                 metadata, theme.brightness()),
        font, QColor::fromRgba(style.color), 1);
    return cut;
}

TuneTwoLineText::TuneTwoLineText(TuneTwoLineTextPainter text, QWidget* parent)
    : QWidget(parent), painter_(std::move(text)) {
    setObjectName(QStringLiteral("tune-two-line-text"));
    setAccessibleName(painter_.title);
    setAccessibleDescription(painter_.metadata);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TuneTwoLineText::setText(TuneTwoLineTextPainter text) {
    painter_ = std::move(text);
    setAccessibleName(painter_.title);
    setAccessibleDescription(painter_.metadata);
    // The new text can change the size hint, so the layout must ask again; `titleCut_` keeps its
    // old answer until the next paint.
    updateGeometry();
    update();
}

QSize TuneTwoLineText::sizeHint() const {
    const QSizeF size = painter_.sizeHint(theme::AppTheme::of(this));
    // Rounded up, so that a fractional text width is not cut by a pixel.
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

// Zero width lets a layout squeeze the column below its text's width; the height stays fixed.
QSize TuneTwoLineText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void TuneTwoLineText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A widget cannot draw left of itself: its column starts at its own left edge.
    titleCut_ = painter_.paint(painter, QRectF(rect()).adjusted(TuneTwoLineTextPainter::kShift, 0, 0, 0),
                               theme::AppTheme::of(this));
}

void TuneTwoLineText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // The hint is computed from the current theme, so a palette change asks for a new layout
        // as well as a repaint.
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace reelvane::widgets
