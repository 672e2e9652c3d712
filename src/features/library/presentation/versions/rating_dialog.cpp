/*
 * Draws a row of a zero and five stars, turns presses, drags and keys into a rating from 0 to 5,
 * and hands the last one back as a future. Every change of rating goes through select, which
 * clamps it, repaints and tells the callback. showRatingDialog keeps the result in a shared
 * integer that the callback writes and the future's continuation reads once the route has ended,
 * so there is no separate confirm step: closing the dialog answers whatever is selected.
 */
#include "features/library/presentation/versions/rating_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/foundation/errors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route_stack.h"

namespace reelvane::library {
namespace {

constexpr int kCellHeight = 50;
constexpr double kStarSize = 36.0;

// Ten points, 36° apart, alternate between the outer and the inner radius, starting at −90°, which
// is straight up because y grows downwards. A 32 wide box gives radii of 16 and 7.2.
QPainterPath starPath(const QRectF& box) {
    QPainterPath path;
    const QPointF centre = box.center();
    const double outer = box.width() / 2.0;
    const double inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double radius = (i % 2 == 0) ? outer : inner;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(centre.x() + radius * std::cos(angle),
                            centre.y() + radius * std::sin(angle));
        if (i == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    path.closeSubpath();
    return path;
}

}  // namespace

// previous_ is declared before selected_, so it is already clamped when selected_ copies it. The
// fixed width must equal kZeroWidth + 5 × kStarWidth (32 + 220 = 252), or ratingAt and the painted
// cells no longer fill the widget.
RatingStars::RatingStars(int previous, std::function<void(int)> onSelected, QWidget* parent)
    : QWidget(parent),
      previous_(std::clamp(previous, 0, 5)),
      selected_(previous_),
      onSelected_(std::move(onSelected)) {
    setObjectName(QStringLiteral("rating-stars"));
    setFixedSize(252, 52);
    setFocusPolicy(Qt::StrongFocus);
}

// The right edge of a star belongs to that star: x = 76 gives ceil(44 ÷ 44) = 1 and x = 77 gives
// 2. A drag can leave the widget, so a negative x answers 0 and anything past 252 answers 5.
int RatingStars::ratingAt(double x) {
    if (x <= kZeroWidth) return 0;
    return std::clamp(static_cast<int>(std::ceil((x - kZeroWidth) / kStarWidth)), 1, 5);
}

// Returning early on an unchanged value keeps a drag within one star from repeating the callback,
// and makes a step below 0 or above 5 do nothing. The callback comes last, when selected_ already
// holds the new value.
void RatingStars::select(int rating) {
    const int clamped = std::clamp(rating, 0, 5);
    if (clamped == selected_) return;
    selected_ = clamped;
    setAccessibleDescription(QString::number(selected_));
    update();
    if (onSelected_) onSelected_(selected_);
}

void RatingStars::paintEvent(QPaintEvent* /*event*/) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const QColor variant = QColor::fromRgba(theme.scheme().onSurfaceVariant);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double top = (height() - kCellHeight) / 2.0;
    // The "0" cell.
    QFont zero = theme.text().bodyLarge.font();
    zero.setPointSizeF(18.0);
    QColor zeroColor = variant;
    // A selected zero is red when the previous rating was also 0, matching the red that marks
    // previous stars, and amber when it is a new choice.
    if (selected_ == 0) {
        zero.setBold(true);
        zeroColor = QColor::fromRgba(previous_ > 0 ? kAmber : kRed);
    }
    painter.setFont(zero);
    painter.setPen(zeroColor);
    painter.drawText(QRectF(0, top, kZeroWidth, kCellHeight), Qt::AlignCenter,
                     QStringLiteral("0"));
    for (int k = 1; k <= 5; ++k) {
        const QRectF cell(kZeroWidth + (k - 1) * kStarWidth, top, kStarWidth, kCellHeight);
        const QRectF box(cell.center().x() - kStarSize / 2, cell.center().y() - kStarSize / 2,
                         kStarSize, kStarSize);
        const QPainterPath star = starPath(box.adjusted(2, 2, -2, -2));
        if (k <= selected_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(kAmber));
        } else {
            painter.setPen(QPen(variant, 2.0));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawPath(star);
        // The red outline goes over the fill, so both ratings stay readable. With previous 4 and
        // selected 2, stars 1 and 2 are amber with a red edge, 3 and 4 are only red outlines, and
        // 5 keeps the plain outline.
        if (k <= previous_) {
            painter.setPen(QPen(QColor::fromRgba(kRed), 2.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(star);
        }
    }
    if (hasFocus()) {
        QColor focus = QColor::fromRgba(theme.scheme().primary);
        painter.setPen(QPen(focus, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

void RatingStars::mousePressEvent(QMouseEvent* event) {
    select(ratingAt(event->position().x()));
    event->accept();
}

void RatingStars::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) select(ratingAt(event->position().x()));
    event->accept();
}

void RatingStars::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_5) {
        select(key - Qt::Key_0);
    } else if (key == Qt::Key_Left || key == Qt::Key_Down) {
        select(selected_ - 1);
    } else if (key == Qt::Key_Right || key == Qt::Key_Up) {
        select(selected_ + 1);
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        emit closeRequested();
    } else {
        // The base class ignores the event, which lets keys not handled here, such as Escape,
        // travel on to the parent widgets.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

RatingDialog::RatingDialog(const QString& title, int previous,
                           std::function<void(int)> onSelected, QWidget* parent)
    : widgets::DialogRoute(title, nullptr, parent) {
    setObjectName(QStringLiteral("rating-dialog"));
    titleLabel()->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    titleLabel()->setWordWrap(true);
    auto* holder = new QWidget(card());
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 18, 0, 0);
    stars_ = new RatingStars(previous, std::move(onSelected), holder);
    column->addWidget(stars_, 0, Qt::AlignHCenter);
    // Index 1 places the stars directly after the first item of the card's layout.
    if (auto* layout = qobject_cast<QVBoxLayout*>(card()->layout())) {
        layout->insertWidget(1, holder);
    }
    setInitialFocus(stars_);
    connect(stars_, &RatingStars::closeRequested, this, [this] { finish(); });
}

QFuture<int> showRatingDialog(QWidget* context, const QString& title, int previous) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("The rating dialog needs a route stack");
    // Both lambdas share this integer, so it outlives the dialog. It starts at the clamped
    // previous rating because select stays silent until the value changes; closing without a
    // choice therefore answers the previous rating.
    auto selected = std::make_shared<int>(std::clamp(previous, 0, 5));
    auto* dialog = new RatingDialog(title, previous, [selected](int rating) { *selected = rating; });
    return stack->push(dialog).then([selected](const QVariant&) { return *selected; });
}

}  // namespace reelvane::library
