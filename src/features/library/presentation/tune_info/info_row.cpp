/*
 * Draws a button-based row by hand from a description fixed at construction. Whether the row is
 * linked decides its behaviour throughout: focus, cursor, hover fill, chevron, and whether pointer
 * and Return events reach the button logic that emits clicked. Size hint and painting measure with
 * the same fonts and margins, so a change to one has to be made in the other. A one-pixel divider
 * to put between rows is defined here too.
 */
#include "features/library/presentation/tune_info/info_row.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace reelvane::library {
namespace {

constexpr int kVertical = 8;
constexpr int kHorizontal = 4;
constexpr int kChevron = 20;
constexpr int kLineGap = 2;

}  // namespace

// The accessible name joins both lines, as in "title, subtitle", because the text is painted and
// not held in child labels.
InfoRow::InfoRow(Look look, QWidget* parent) : QAbstractButton(parent), look_(std::move(look)) {
    setAccessibleName(look_.subtitle.isEmpty() ? look_.title
                                               : look_.title + QStringLiteral(", ") + look_.subtitle);
    setFocusPolicy(look_.linked ? Qt::StrongFocus : Qt::NoFocus);
    if (look_.linked) {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves; the hover fill in paintEvent
        // depends on it.
        setAttribute(Qt::WA_Hover);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(titleFont());
}

// Looked up in the theme at each call rather than stored, so measuring and painting follow the
// theme in force.
QFont InfoRow::titleFont() const {
    theme::TextStyle style = theme::AppTheme::of(this).text().bodyLarge;
    if (look_.boldTitle) style.weight = 600;
    return style.font();
}

QFont InfoRow::subtitleFont() const { return theme::AppTheme::of(this).text().bodySmall.font(); }

// Width is that of the longer line plus the margins, and a linked row adds 28 for the chevron and
// its gap. With a title 24 high and a subtitle 16 high, the height is 24 + 2 + 16 + 16 = 58.
QSize InfoRow::sizeHint() const {
    const QFontMetrics title(titleFont());
    int height = title.height();
    int width = title.horizontalAdvance(look_.title);
    if (!look_.subtitle.isEmpty()) {
        const QFontMetrics subtitle(subtitleFont());
        height += kLineGap + subtitle.height();
        width = std::max(width, subtitle.horizontalAdvance(look_.subtitle));
    }
    return {width + 2 * kHorizontal + (look_.linked ? kChevron + 8 : 0), height + 2 * kVertical};
}

// A minimum width of 0 lets a layout make the row narrower than its text, which is then elided;
// the height is not given up.
QSize InfoRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

void InfoRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const theme::ColorScheme& scheme = theme.scheme();
    if (look_.linked && (underMouse() || isDown())) {
        QColor hover = QColor::fromRgba(scheme.onSurface);
        hover.setAlphaF(isDown() ? 0.10f : 0.05f);
        painter.fillRect(rect(), hover);
    }
    // The right edge of the text. In a linked row 300 wide it is 300 - 4 - 28 = 268, leaving 264
    // for text; without a chevron it is 296, leaving 292.
    const int right = width() - kHorizontal - (look_.linked ? kChevron + 8 : 0);
    const QFont titleFace = titleFont();
    const QFontMetrics title(titleFace);
    const QFont subtitleFace = subtitleFont();
    const QFontMetrics subtitle(subtitleFace);
    int textHeight = title.height();
    if (!look_.subtitle.isEmpty()) textHeight += kLineGap + subtitle.height();
    int y = (height() - textHeight) / 2;
    // In a very narrow row the difference can fall below 0, so it is clamped before it is used as
    // a width.
    const int textWidth = std::max(0, right - kHorizontal);
    const QRgb titleColor = look_.linked && look_.primaryWhenLinked ? scheme.primary
                                                                    : scheme.onSurface;
    painter.setFont(titleFace);
    painter.setPen(QColor::fromRgba(titleColor));
    painter.drawText(QRect(kHorizontal, y, textWidth, title.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     title.elidedText(look_.title, Qt::ElideRight, textWidth));
    y += title.height() + kLineGap;
    if (!look_.subtitle.isEmpty()) {
        painter.setFont(subtitleFace);
        painter.setPen(QColor::fromRgba(scheme.onSurfaceVariant));
        painter.drawText(QRect(kHorizontal, y, textWidth, subtitle.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         subtitle.elidedText(look_.subtitle, Qt::ElideRight, textWidth));
    }
    if (look_.linked) {
        // In the same 300-wide row the chevron spans 276 to 296, which leaves the gap of 8 after
        // the text's edge at 268.
        const QRectF chevron(width() - kHorizontal - kChevron, (height() - kChevron) / 2.0,
                             kChevron, kChevron);
        theme::AppIcons::paint(painter, chevron, theme::AppIcon::chevronRight,
                               QColor::fromRgba(scheme.onSurfaceVariant));
    }
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(scheme.primary), 2.0));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the line, so moving the line in by 1 keeps the whole
        // frame inside the row.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

// Return and Enter are turned into a click here for linked rows; other keys, Space among them, are
// left to the base button.
void InfoRow::keyPressEvent(QKeyEvent* event) {
    if (look_.linked && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void InfoRow::mousePressEvent(QMouseEvent* event) {
    if (!look_.linked) {
        // An ignored press passes to the parent widget, and the button never goes down, so an
        // unlinked row emits no clicked signal from the mouse.
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

// Mirrors the press handler, so an unlinked row leaves both halves of a click to its parent.
void InfoRow::mouseReleaseEvent(QMouseEvent* event) {
    if (!look_.linked) {
        event->ignore();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void InfoRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) update();
}

namespace {

class InfoDivider : public QWidget {
public:
    explicit InfoDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is read at paint time, so a repaint after a theme change shows the new one.
        painter.fillRect(rect(), QColor::fromRgba(theme::AppTheme::of(this).dividerColor()));
    }
};

}  // namespace

QWidget* infoDivider(QWidget* parent) { return new InfoDivider(parent); }

}  // namespace reelvane::library
