/*
 * Draws a heart above a star rating and lets the heart be toggled when a callback is given. New
 * values come in through setState(), which ends in refresh() to bring size, tooltip, accessible
 * texts, focus and cursor in line with them. A toggle only runs the callback and does not flip the
 * heart itself, so the owner has to come back with setState(). Without a callback the mouse events
 * are left to the parent.
 */
#include "core/widgets/tune_rows/tune_leading_badge.h"

#include "core/l10n/app_localizations.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/tune_rows/tune_row_extents.h"

#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace reelvane::widgets {

namespace {

QFont ratingFont() {
    theme::TextStyle style;
    style.size = 11.0;
    style.height = 1.0;
    return style.font();
}

}  // namespace

QSizeF TuneLeadingBadgePainter::sizeHint() const {
    return {kWidth, height.value_or(libraryRowExtentFor())};
}

QRectF TuneLeadingBadgePainter::heartLineRect(const QRectF& rect) const {
    // The two lines are centred as one block. If the extents come out at 22 and 19, a `rect` 61
    // high leaves 20 over: the heart line runs from 10 to 32 and the rating line from 32 to 51.
    const double heart = tuneLineExtentFor(22.0);
    const double lines = heart + tuneLineExtentFor(19.0);
    return {rect.left(), rect.top() + (rect.height() - lines) / 2.0, rect.width(), heart};
}

QRectF TuneLeadingBadgePainter::ratingLineRect(const QRectF& rect) const {
    const QRectF heart = heartLineRect(rect);
    return {rect.left(), heart.bottom(), rect.width(), tuneLineExtentFor(19.0)};
}

void TuneLeadingBadgePainter::paint(QPainter& painter, const QRectF& rect,
                                    const theme::AppTheme& theme) const {
    using theme::AppIcon;
    using theme::AppIcons;
    const theme::ColorScheme& scheme = theme.scheme();

    // The heart, 22 in a 24 frame centred on the upper line.
    const QRectF heartLine = heartLineRect(rect);
    const QRectF frame(heartLine.center().x() - 12.0, heartLine.center().y() - 12.0, 24.0, 24.0);
    const QRectF heart = frame.adjusted(1, 1, -1, -1);
    if (isFavorite) {
        AppIcons::paint(painter, heart, AppIcon::heart,
                        QColor::fromRgba(theme.brightness() == theme::Brightness::dark
                                             ? kDarkHeart
                                             : kLightHeart));
    } else {
        AppIcons::paint(painter, heart, AppIcon::heartOutlined,
                        QColor::fromRgba(scheme.onSurfaceVariant));
    }

    // The rating, a gap of 1 and the 16 by 16 star, centred on the lower line.
    const QRectF ratingLine = ratingLineRect(rect);
    const QString number = QString::number(rating);
    const QFont font = ratingFont();
    const QFontMetricsF metrics(font);
    const double numberWidth = metrics.horizontalAdvance(number);
    const double total = numberWidth + 1.0 + 16.0;
    // A number 7 wide makes a total of 24, so the text starts 12 left of the centre and the star
    // runs from 4 left to 12 right of it.
    const double left = ratingLine.center().x() - total / 2.0;
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(scheme.onSurface));
    painter.drawText(QRectF(left, ratingLine.top(), numberWidth + 1.0, ratingLine.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, number);
    const QRectF star(left + numberWidth + 1.0, ratingLine.center().y() - 8.0, 16.0, 16.0);
    AppIcons::paint(painter, star, AppIcon::starOutlined, QColor::fromRgba(kStarOutline));
    // The fill comes second and half a unit smaller on each side, so the outline beneath still
    // shows at the rim.
    AppIcons::paint(painter, star.adjusted(0.5, 0.5, -0.5, -0.5), AppIcon::star,
                    QColor::fromRgba(kStarFill));
}

TuneLeadingBadge::TuneLeadingBadge(bool isFavorite, int rating,
                                   std::function<void()> onToggleFavorite,
                                   std::optional<double> height, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tune-leading-badge"));
    // Has to precede setState(), whose refresh() fixes the widget's size from this height.
    painter_.height = height;
    setState(isFavorite, rating, std::move(onToggleFavorite));
}

void TuneLeadingBadge::setState(bool isFavorite, int rating,
                                std::function<void()> onToggleFavorite) {
    painter_.isFavorite = isFavorite;
    painter_.rating = rating;
    onToggleFavorite_ = std::move(onToggleFavorite);
    refresh();
}

void TuneLeadingBadge::refresh() {
    const QSizeF size = painter_.sizeHint();
    setFixedSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    if (onToggleFavorite_) {
        const QString text = l10n::tr(painter_.isFavorite ? u"移出我的曲子" : u"加入我的曲子");
        setToolTip(text);
        setAccessibleName(text);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    } else {
        // Undoes the other branch, since setState() may take the callback away from a badge that
        // had one.
        setToolTip(QString());
        setAccessibleName(QString());
        setFocusPolicy(Qt::NoFocus);
        unsetCursor();
    }
    setAccessibleDescription(QString::number(painter_.rating));
    update();
}

QSize TuneLeadingBadge::sizeHint() const { return painter_.sizeHint().toSize(); }

void TuneLeadingBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter_.paint(painter, QRectF(rect()), theme::AppTheme::of(this));
}

void TuneLeadingBadge::mousePressEvent(QMouseEvent* event) {
    if (!onToggleFavorite_) {
        event->ignore();
        return;
    }
    // Accepting keeps the press from going on to the parent, so a click on the badge is not also a
    // click on what lies behind it.
    event->accept();
}

void TuneLeadingBadge::mouseReleaseEvent(QMouseEvent* event) {
    if (!onToggleFavorite_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A left release outside the hit area ends here: it neither toggles nor reaches the parent.
    if (painter_.favoriteHitRect(QRectF(rect())).contains(event->position())) {
        // The callback may call setState(), which overwrites onToggleFavorite_ while it is still
        // running; the copy stays intact.
        const auto toggle = onToggleFavorite_;
        toggle();
    }
}

void TuneLeadingBadge::keyPressEvent(QKeyEvent* event) {
    // Return, or Space with a modifier, goes to the base class, which leaves it for the parent.
    if (onToggleFavorite_ && event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const auto toggle = onToggleFavorite_;
        toggle();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TuneLeadingBadge::changeEvent(QEvent* event) {
    // A new language needs new texts; a new palette needs just the repaint that refresh() ends
    // with.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) {
        refresh();
    }
    QWidget::changeEvent(event);
}

}  // namespace reelvane::widgets
