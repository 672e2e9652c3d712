/*
 * Measures and paints the rows of the play queue: blocks, which are single tunes or sets, and the
 * tunes inside a set. sizeHint and paint both store the view's widget in widget_ first, because
 * the helpers look up the theme through it, and then branch on IsTuneRole. Heights are computed
 * from the same fonts, text widths and line limits that painting uses, so a change to one side
 * must be made on the other. The editing_ flag swaps the menu for the drag handle on block rows,
 * which also changes the width left for text. Optional callbacks supply the row width, the dragged
 * block and a vertical offset for each block.
 */
#include "features/player/presentation/player_queue_delegate.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_style.h"
#include "core/widgets/reorder/reorder_touch_handle.h"
#include "features/player/presentation/player_queue_model.h"

namespace reelvane::player {

namespace {

using Model = PlayerQueueModel;

QColor withOpacity(QRgb rgb, double opacity) {
    QColor color = QColor::fromRgba(rgb);
    // Scales the alpha the colour already has: 0.5 at an opacity of 0.8 becomes 0.4.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// Theme colours of 0 count as not set.
QRgb orFallback(QRgb value, QRgb fallback) { return value != 0 ? value : fallback; }

/// A row's current-item fill (secondary container at 55 %) and its focus outline (primary,
/// 1.5 px, rounded 6).
void paintRowHighlight(QPainter& painter, const QRect& body, bool current, bool focused,
                       const theme::ColorScheme& scheme) {
    if (current) {
        painter.fillRect(body, withOpacity(orFallback(scheme.secondaryContainer, scheme.secondary),
                                           0.55));
    }
    if (focused) {
        QPen pen(QColor::fromRgba(scheme.primary));
        pen.setWidthF(1.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Pulled in by 1 px because half of the 1.5 px stroke, 0.75 px, falls outside the path and
        // would otherwise leave the row body.
        painter.drawRoundedRect(QRectF(body).adjusted(1, 1, -1, -1), 6, 6);
    }
}

theme::TextStyle titleStyle(const theme::AppTheme& theme, bool bold) {
    theme::TextStyle style = theme.text().bodyMedium;
    style.weight = bold ? 700 : 400;
    return style;
}

theme::TextStyle subtitleStyle(const theme::AppTheme& theme) { return theme.text().bodySmall; }

/// The lines `text` takes at `width`, at most `maxLines`.
int lineCount(const QString& text, const QFont& font, double width, int maxLines) {
    // Empty text still takes one line, so a row keeps its height without a title or subtitle, and
    // a width of zero or less never reaches the layout.
    if (text.isEmpty() || width <= 0) return 1;
    QTextLayout layout(text, font);
    QTextOption option;
    // Must be the wrap mode of drawLines, or the counted lines would differ from the painted ones.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides how much text this line takes, so it has to be set before the next
        // createLine().
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

/// Draws `text` wrapped into at most `maxLines` lines, the last one cut with "…".
void drawLines(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
               const QColor& color, int maxLines) {
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = rect.top();
    for (int line = 0; line < maxLines; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) break;
        textLine.setLineWidth(rect.width());
        const bool last = line == maxLines - 1;
        const int end = textLine.textStart() + textLine.textLength();
        // Text remains after the last permitted line. With a limit of 2 and text for 3 lines, the
        // first is drawn whole and the second gets everything from its start onwards, cut to the
        // width with the ellipsis.
        if (last && end < text.size()) {
            const QString rest = text.mid(textLine.textStart());
            painter.drawText(QPointF(rect.left(), y + metrics.ascent()),
                             metrics.elidedText(rest, Qt::ElideRight, rect.width()));
        } else {
            // A wrapped line includes the space it broke at, which trimmed() removes.
            painter.drawText(QPointF(rect.left(), y + metrics.ascent()),
                             text.mid(textLine.textStart(), textLine.textLength()).trimmed());
        }
        // Lines advance by the font's full height, the same unit blockHeight multiplies by its
        // line count. The height of `rect` is not checked here; callers size it from lineCount.
        y += metrics.height();
    }
    layout.endLayout();
}

}  // namespace

PlayerQueueDelegate::PlayerQueueDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The menu's area in a row, for painting and for anyone who needs the same place; empty in edit
// mode, when the handle takes over. Tune rows move it left by kTuneRightInset so that it ends with
// their inset body.
QRect PlayerQueueDelegate::menuRect(const QRect& rect, bool tune) const {
    if (editing_) return {};
    const int right = tune ? rect.right() - kTuneRightInset : rect.right();
    // QRect::right() is the last column inside the rectangle, hence the + 1: in a row of 400 px it
    // is 399, and the menu starts at 400 - kMenuWidth.
    return QRect(right - kMenuWidth + 1, rect.top(), kMenuWidth, rect.height());
}

// The counterpart of menuRect: empty outside edit mode, and kHandleGap pixels stay free to its
// right.
QRect PlayerQueueDelegate::handleRect(const QRect& rect) const {
    if (!editing_) return {};
    return QRect(rect.right() - kHandleGap - kHandleWidth + 1, rect.top(), kHandleWidth,
                 rect.height());
}

int PlayerQueueDelegate::tuneHeight() const {
    const theme::AppTheme& theme = theme::AppTheme::of(widget_);
    // Measured in bold whatever the row's BoldRole says, so a tune row keeps its height when it
    // turns bold. Font heights of 18.4 and 15.2 add up to 33.6 and are rounded up to 34 before the
    // padding is added.
    const double lines = QFontMetricsF(titleStyle(theme, true).font()).height() +
                         QFontMetricsF(subtitleStyle(theme).font()).height();
    return std::max(kMinRowHeight, static_cast<int>(std::ceil(lines)) + 2 * kVerticalPadding);
}

int PlayerQueueDelegate::blockHeight(const QModelIndex& index, int width) const {
    const theme::AppTheme& theme = theme::AppTheme::of(widget_);
    const bool isSet = index.data(Model::IsSetRole).toBool();
    const int trailing = editing_ ? kHandleWidth + kHandleGap : kMenuWidth;
    // The same width that paintBlock works out from the rectangle's edges. Entering or leaving
    // edit mode changes `trailing`, so titles can wrap differently and the height can change with
    // it.
    const double textWidth = width - kLeadingLeft - kLeadingWidth - kTitleGap - trailing;
    const QFont title = titleStyle(theme, true).font();
    const QFont subtitle = subtitleStyle(theme).font();
    const int titleLines =
        lineCount(index.data(Qt::DisplayRole).toString(), title, textWidth, isSet ? 4 : 2);
    const int subtitleLines = isSet ? lineCount(index.data(Model::SubtitleRole).toString(),
                                                subtitle, textWidth, 2)
                                    : 1;
    const double height = titleLines * QFontMetricsF(title).height() +
                          subtitleLines * QFontMetricsF(subtitle).height();
    return std::max(kMinRowHeight, static_cast<int>(std::ceil(height)) + 2 * kVerticalPadding);
}

QSize PlayerQueueDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // Set before the heights are computed, since they read the theme through it.
    widget_ = option.widget;
    // The wrapping, and with it the height, depends on the width, so the callback's value takes
    // precedence over the option's rectangle.
    const int width = rowWidth_ ? rowWidth_() : option.rect.width();
    if (index.data(Model::IsTuneRole).toBool()) return {width, tuneHeight()};
    return {width, blockHeight(index, width)};
}

void PlayerQueueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const bool tune = index.data(Model::IsTuneRole).toBool();
    const int block = index.data(Model::BlockIndexRole).toInt();
    // Compares the block index, so each row that carries the dragged block's index is left out.
    if (dragged_ && dragged_() == block) return;  // the lift shows it
    widget_ = option.widget;
    QRect rect = option.rect;
    // Only the painting moves; every part below is placed from this shifted rectangle, so the
    // menu, handle and divider move along with the row.
    if (offset_) rect.translate(0, offset_(block));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    if (tune) {
        paintTune(*painter, rect, index, focused);
    } else {
        paintBlock(*painter, rect, index, focused);
    }
    // Comes after the row so that the highlight cannot cover it.
    paintDivider(*painter, rect);
    painter->restore();
}

void PlayerQueueDelegate::paintDivider(QPainter& painter, const QRect& rect) const {
    const theme::AppTheme& theme = theme::AppTheme::of(widget_);
    QPen pen(withOpacity(theme.scheme().outlineVariant, 0.8));
    pen.setWidthF(0.7);
    painter.setPen(pen);
    // The middle of the row's last pixel line: a row from 0 to 47 gets its divider at 47.5. The
    // row bodies end one pixel earlier to leave this line free.
    const double y = rect.bottom() + 0.5;
    painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right() + 1, y));
}

void PlayerQueueDelegate::paintBlock(QPainter& painter, const QRect& rect,
                                     const QModelIndex& index, bool focused) const {
    const theme::AppTheme& theme = theme::AppTheme::of(widget_);
    const auto& scheme = theme.scheme();
    const bool selected = index.data(Model::SelectedRole).toBool();
    const bool isSet = index.data(Model::IsSetRole).toBool();
    const bool bold = index.data(Model::BoldRole).toBool();
    const QRect body = rect.adjusted(0, 0, 0, -1);
    // A selected set gets no fill, just the primary colour on its title and icon; within the set,
    // the selected tune row has the fill.
    paintRowHighlight(painter, body, selected && !isSet, focused, scheme);
    const QColor textColor = QColor::fromRgba(selected ? scheme.primary : scheme.onSurface);
    const QColor quiet = QColor::fromRgba(scheme.onSurfaceVariant);

    // Leading: the icon and the block's number, 4 px to the left of the usual inset.
    const int leadingLeft = kLeadingLeft - 4;
    const QFont numberFont = [&] {
        theme::TextStyle style = theme.text().labelSmall;
        style.size = 11;
        return style.font();
    }();
    const double numberHeight = 12.0;
    const double leadingHeight = kIconSize + numberHeight;
    // The icon and the number are centred in the row as one group, however many lines the text
    // takes.
    const double leadingTop = rect.top() + (rect.height() - leadingHeight) / 2.0;
    const QString source = index.data(Model::SourceTypeRole).toString();
    // A tune, a set, or a play list's sets.
    const theme::AppIcon icon = !isSet                               ? theme::AppIcon::musicNote
                                : source == QStringLiteral("setlist") ? theme::AppIcon::playList
                                                                      : theme::AppIcon::sets;
    const QRectF iconRect(leadingLeft + (kLeadingWidth - kIconSize) / 2.0, leadingTop, kIconSize,
                          kIconSize);
    const QColor iconColor = selected ? QColor::fromRgba(scheme.primary) : quiet;
    theme::AppIcons::paint(painter, iconRect.adjusted(1, 1, -1, -1), icon, iconColor);
    painter.setFont(numberFont);
    painter.setPen(quiet);
    // Counts from 1 within the parent.
    const QString number = QString::number(index.row() + 1);
    QFontMetricsF numberMetrics(numberFont);
    QFont fitted = numberFont;
    const double numberWidth = numberMetrics.horizontalAdvance(number);
    if (numberWidth > kLeadingWidth) {
        fitted.setPixelSize(std::max(
            6, static_cast<int>(QFontInfo(numberFont).pixelSize() * kLeadingWidth / numberWidth)));
        painter.setFont(fitted);
    }
    painter.drawText(QRectF(leadingLeft, leadingTop + kIconSize, kLeadingWidth, numberHeight),
                     Qt::AlignCenter, number);

    // Title and subtitle.
    const int trailing = editing_ ? kHandleWidth + kHandleGap : kMenuWidth;
    const double textLeft = rect.left() + kLeadingLeft + kLeadingWidth + kTitleGap;
    // The + 1 turns the last column into the right edge, which makes this equal to the width in
    // blockHeight.
    const double textWidth = rect.right() + 1 - trailing - textLeft;
    const QFont title = titleStyle(theme, bold).font();
    const QFont subtitle = subtitleStyle(theme).font();
    const QString titleText = index.data(Qt::DisplayRole).toString();
    const QString subtitleText = index.data(Model::SubtitleRole).toString();
    // Counted in the weight that is painted. The row was measured in bold, so a regular title may
    // need fewer lines; the centring below shares out the space left over.
    const int titleLines = lineCount(titleText, title, textWidth, isSet ? 4 : 2);
    const int subtitleLines = isSet ? lineCount(subtitleText, subtitle, textWidth, 2) : 1;
    const double titleHeight = titleLines * QFontMetricsF(title).height();
    const double height = titleHeight + subtitleLines * QFontMetricsF(subtitle).height();
    const double top = rect.top() + (rect.height() - height) / 2.0;
    drawLines(painter, QRectF(textLeft, top, textWidth, titleHeight), titleText, title, textColor,
              isSet ? 4 : 2);
    if (isSet) {
        drawLines(painter, QRectF(textLeft, top + titleHeight, textWidth, height - titleHeight),
                  subtitleText, subtitle, quiet, 2);
    } else {
        // One line, shrunk to fit.
        QFont shrunk = subtitle;
        const double advance = QFontMetricsF(subtitle).horizontalAdvance(subtitleText);
        // An advance of 300 px in a width of 200 reduces a 12 px font to 8. The width check keeps
        // a very narrow row from producing a zero or negative size.
        if (advance > textWidth && textWidth > 0) {
            shrunk.setPixelSize(std::max(
                6, static_cast<int>(std::floor(QFontInfo(subtitle).pixelSize() * textWidth /
                                               advance))));
        }
        painter.setFont(shrunk);
        painter.setPen(quiet);
        painter.drawText(QRectF(textLeft, top + titleHeight, textWidth,
                                QFontMetricsF(subtitle).height()),
                         Qt::AlignLeft | Qt::AlignVCenter, subtitleText);
    }

    // Trailing: the menu, or the handle in edit mode.
    if (editing_) {
        widgets::ReorderTouchHandle::paintHandle(painter, handleRect(rect), quiet);
    } else {
        const QRectF menu = menuRect(rect, false);
        const QRectF iconArea(menu.center().x() - kMenuIconSize / 2.0,
                              menu.center().y() - kMenuIconSize / 2.0, kMenuIconSize,
                              kMenuIconSize);
        theme::AppIcons::paint(painter, iconArea, theme::AppIcon::more, quiet);
    }
}

void PlayerQueueDelegate::paintTune(QPainter& painter, const QRect& rect,
                                    const QModelIndex& index, bool focused) const {
    const theme::AppTheme& theme = theme::AppTheme::of(widget_);
    const auto& scheme = theme.scheme();
    const bool current = index.data(Model::SelectedRole).toBool();
    const bool available = index.data(Model::AvailableRole).toBool();
    // Indented to set the tune apart from its block, and one pixel short at the bottom for the
    // divider. Its right edge is also that of menuRect for tunes.
    const QRect body = rect.adjusted(kTuneIndent, 0, -kTuneRightInset, -1);
    paintRowHighlight(painter, body, current, focused, scheme);
    // Unavailable tunes have their number, title and metadata at 45 % opacity.
    const double disabled = available ? 1.0 : 0.45;
    const QColor textColor = withOpacity(scheme.onSurface, disabled);
    const QColor quiet = withOpacity(scheme.onSurfaceVariant, disabled);
    const QFont small = theme.text().bodySmall.font();
    painter.setFont(small);
    painter.setPen(quiet);
    const int left = body.left() + 8;
    painter.drawText(QRectF(left, body.top(), kTuneLeadingWidth, body.height()), Qt::AlignCenter,
                     QString::number(index.row() + 1));
    const double textLeft = left + kTuneLeadingWidth + 10;
    const QRect menu = menuRect(rect, true);
    // Without a menu, in edit mode, the text runs on to 8 px before the end of the body. Tune rows
    // get no handle, as blocks are what carries one.
    const double textRight = menu.isEmpty() ? body.right() - 8 : menu.left();
    const double textWidth = textRight - textLeft;
    const QFont title = titleStyle(theme, index.data(Model::BoldRole).toBool()).font();
    const double titleHeight = QFontMetricsF(title).height();
    const double metaHeight = QFontMetricsF(small).height();
    // Both lines are centred as one group; tuneHeight reserves room for exactly these two, so each
    // is cut to a single line and never wrapped.
    const double top = body.top() + (body.height() - titleHeight - metaHeight) / 2.0;
    painter.setFont(title);
    painter.setPen(textColor);
    painter.drawText(QPointF(textLeft, top + QFontMetricsF(title).ascent()),
                     QFontMetricsF(title).elidedText(index.data(Qt::DisplayRole).toString(),
                                                     Qt::ElideRight, textWidth));
    const QString meta = index.data(Model::SubtitleRole).toString();
    const QString transposed = index.data(Model::TransposedKeyRole).toString();
    const QRectF metaRect(textLeft, top + titleHeight, textWidth, metaHeight);
    // A transposed key goes in front of the styling step together with the metadata and the
    // theme's brightness; without one, the metadata is drawn as plain text.
    if (!transposed.isEmpty()) {
        theme::drawStyledText(painter, metaRect,
                              theme::TransposedTuneStyle::metadataText(
                                  true, {transposed}, meta, theme.brightness()),
                              small, quiet, 1);
    } else {
        painter.setFont(small);
        painter.setPen(quiet);
        painter.drawText(metaRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(small).elidedText(meta, Qt::ElideRight, textWidth));
    }
    if (!menu.isEmpty()) {
        // center() of a QRect is a whole pixel, such as 20 for columns 0 to 40; the half pixel
        // moves it to 20.5, the middle of those 41 columns. paintBlock uses a QRectF and needs no
        // such step.
        const QRectF iconArea(menu.center().x() - kMenuIconSize / 2.0 + 0.5,
                              menu.center().y() - kMenuIconSize / 2.0 + 0.5, kMenuIconSize,
                              kMenuIconSize);
        theme::AppIcons::paint(painter, iconArea, theme::AppIcon::more,
                               QColor::fromRgba(scheme.onSurfaceVariant));
    }
}

}  // namespace reelvane::player
