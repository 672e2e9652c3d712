/*
 * Measures and paints a tune title, either as plain text of up to maxLines lines or, with a
 * learning level, as one white line on a coloured chip. The painter struct holds the data and does
 * the geometry, so it also works without the widget, which adds size hints, an accessible name and
 * the memory of whether the last paint cut the text. Measuring and painting share font() and
 * lineHeight(), which keeps the chip fitted to its text.
 */
#include "core/widgets/tune_rows/learning_marked_tune_title.h"

#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/theme/transposed_tune_style.h"
#include "core/widgets/tune_rows/tune_row_extents.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace reelvane::widgets {

QFont LearningMarkedTuneTitlePainter::font() const { return style.font(); }

double LearningMarkedTuneTitlePainter::lineHeight() const {
    theme::TextStyle lined = style;
    if (learningLevel && !lined.height) lined.height = 1.25;
    return lined.lineHeight(theme::TextScale::factor());
}

QSizeF LearningMarkedTuneTitlePainter::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double width = std::ceil(metrics.horizontalAdvance(text));
    if (!learningLevel) return {width, lineHeight()};
    const QMarginsF m = chipMargins();
    return {width + m.left() + m.right(), lineHeight() + m.top() + m.bottom()};
}

QRectF LearningMarkedTuneTitlePainter::chipRect(const QRectF& rect) const {
    if (!learningLevel) return {};
    const QSizeF size = sizeHint();
    // The width gives way in a narrow `rect`, the height does not: a chip taller than `rect`
    // starts at its top and runs past the bottom.
    const double width = std::min(size.width(), rect.width());
    const double top = rect.top() + std::max(0.0, (rect.height() - size.height()) / 2.0);
    return {rect.left(), top, width, size.height()};
}

bool LearningMarkedTuneTitlePainter::paint(QPainter& painter, const QRectF& rect,
                                           const theme::AppTheme& theme) const {
    const QFont textFont = font();
    const theme::StyledText runs{{text, std::nullopt}};
    if (!learningLevel) {
        const double lines = lineHeight() * std::max(1, maxLines);
        // With a line height of 20 and maxLines of 2, a `rect` 60 high shows 40, starting 10 down;
        // one of 30 shows 30 from the top; one of 15 still gets a full line of 20.
        const double shown = std::min(lines, std::max(lineHeight(), rect.height()));
        const double top = rect.top() + std::max(0.0, (rect.height() - shown) / 2.0);
        Q_UNUSED(theme);
        return theme::drawStyledText(painter, QRectF(rect.left(), top, rect.width(), shown),
                                     runs, textFont, QColor::fromRgba(style.color), maxLines);
    }
    const QRectF chip = chipRect(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(learningLevelColor(*learningLevel)));
    painter.drawRoundedRect(chip, kChipRadius, kChipRadius);
    painter.restore();
    const QRectF inner = chip.marginsRemoved(chipMargins());
    // The line box is the style's line height; the glyphs sit at its middle.
    const double glyphs = QFontMetricsF(textFont).height();
    // When the glyphs are taller than the inner box the offset turns negative, and the line spills
    // evenly above and below it.
    const QRectF line(inner.left(), inner.top() + (inner.height() - glyphs) / 2.0, inner.width(),
                      glyphs);
    return theme::drawStyledText(painter, line, runs, textFont, Qt::white, 1);
}

LearningMarkedTuneTitle::LearningMarkedTuneTitle(LearningMarkedTuneTitlePainter title,
                                                 const QString& identifier, QWidget* parent)
    : QWidget(parent), painter_(std::move(title)) {
    setObjectName(identifier);
    setAccessibleName(painter_.text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LearningMarkedTuneTitle::setTitle(LearningMarkedTuneTitlePainter title) {
    painter_ = std::move(title);
    setAccessibleName(painter_.text);
    updateGeometry();
    update();
}

QSize LearningMarkedTuneTitle::sizeHint() const {
    const QSizeF size = painter_.sizeHint();
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

// A width of 0 lets a layout make the title narrower than its text, while the height is kept.
QSize LearningMarkedTuneTitle::minimumSizeHint() const { return {0, sizeHint().height()}; }

void LearningMarkedTuneTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    cut_ = painter_.paint(painter, QRectF(rect()), theme::AppTheme::of(this));
}

void LearningMarkedTuneTitle::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

}  // namespace reelvane::widgets
