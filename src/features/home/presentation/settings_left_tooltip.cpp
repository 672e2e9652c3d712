/*
 * Shows a label to the left of a button on a long press or on hover, working as an event filter on
 * that button. Mouse and pointer events start or drop two single-shot timers, one that shows the
 * label and one that removes it after a release. The label is a child of the button's window, so
 * it can extend past the button; a guarded pointer holds it and is null while nothing is shown. As
 * a child of the button, the tooltip goes when the button goes.
 */
#include "features/home/presentation/settings_left_tooltip.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>

#include "core/concurrency/timer_source.h"
#include "core/theme/app_theme.h"

namespace reelvane::home {
namespace {

constexpr int tooltipPadX = 12;
constexpr int tooltipPadY = 8;
constexpr double tooltipRadius = 6.0;

/// The label's box: the message on one line in the inverse colours.
class TooltipBox : public QWidget {
public:
    // Sized once from the message, so another text needs another box. An advance of 80.3 pixels
    // gives 81 + 24 = 105 wide.
    TooltipBox(const QString& message, QWidget* parent) : QWidget(parent), message_(message) {
        setObjectName(QStringLiteral("settings-left-tooltip"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(message);
        const QFontMetricsF metrics(font());
        resize(static_cast<int>(std::ceil(metrics.horizontalAdvance(message_))) + 2 * tooltipPadX,
               static_cast<int>(std::ceil(metrics.height())) + 2 * tooltipPadY);
    }
    QString message() const { return message_; }

    // Hides QWidget::font() so that measuring and painting use the same theme font.
    QFont font() const { return theme::AppTheme::of(parentWidget()).text().bodyMedium.font(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const theme::ColorScheme& scheme = theme::AppTheme::of(this).scheme();
        // A scheme colour of zero counts as not set; the ordinary surface pair then serves,
        // swapped.
        const QRgb box = scheme.inverseSurface != 0 ? scheme.inverseSurface : scheme.onSurface;
        const QRgb ink = scheme.onInverseSurface != 0 ? scheme.onInverseSurface : scheme.surface;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), tooltipRadius, tooltipRadius);
        painter.fillPath(shape, QColor::fromRgba(box));
        painter.setFont(font());
        painter.setPen(QColor::fromRgba(ink));
        painter.drawText(rect(), Qt::AlignCenter, message_);
    }

private:
    QString message_;
};

concurrency::TimerSource& timersOr(std::unique_ptr<concurrency::TimerSource>& own,
                                   concurrency::TimerSource* given) {
    // The caller binds the result to a reference member, so `own` must be constructed before that
    // member; the order of the class's fields sees to it.
    if (given != nullptr) return *given;
    own = std::make_unique<concurrency::QtTimerSource>();
    return *own;
}

}  // namespace

SettingsLeftTooltip::SettingsLeftTooltip(QAbstractButton* button, concurrency::TimerSource* timers)
    : QObject(button), button_(button), timers_(timersOr(ownTimers_, timers)) {
    button->installEventFilter(this);
}

SettingsLeftTooltip::~SettingsLeftTooltip() {
    pressTimer_.reset();
    hideTimer_.reset();
    // The label belongs to the window, not to this object, so it has to be deleted here; if the
    // window already took it, the pointer is null and nothing happens.
    delete label_.data();
}

void SettingsLeftTooltip::setMessage(const QString& message) {
    message_ = message;
    if (button_) button_->setAccessibleDescription(message);
    if (label_) {
        hide();
        show();
    }
}

void SettingsLeftTooltip::show() {
    hide();
    if (!button_ || !button_->isVisible()) return;
    QWidget* window = button_->window();
    label_ = new TooltipBox(message_, window);
    place();
    label_->show();
    label_->raise();
}

void SettingsLeftTooltip::hide() {
    hideTimer_.reset();
    delete label_.data();
}

void SettingsLeftTooltip::place() {
    if (!label_ || !button_) return;
    const QPoint leftCentre =
        button_->mapTo(button_->window(), QPoint(0, button_->height() / 2));
    // With the button's left centre at (300, 30) and a label of 80 by 30, the label goes to (212,
    // 15).
    label_->move(leftCentre.x() - gap - label_->width(), leftCentre.y() - label_->height() / 2);
}

void SettingsLeftTooltip::cancelPress() {
    pressTimer_.reset();
    held_ = false;
}

bool SettingsLeftTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != button_) return false;
    using std::chrono::milliseconds;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            held_ = false;
            // Neither timer is destroyed from its own callback.
            pressTimer_ = timers_.startSingleShot(milliseconds(longPressMs), [this] {
                held_ = true;
                show();
            });
        }
        break;
    case QEvent::MouseMove:
        if ((pressTimer_ || held_) &&
            !button_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            cancelPress();
            hide();
        }
        break;
    case QEvent::MouseButtonRelease:
        pressTimer_.reset();
        // Tests the label, not the long press: a label shown by hovering also goes after a click.
        if (label_) {
            held_ = false;
            hideTimer_ = timers_.startSingleShot(milliseconds(hideDelayMs),
                                                 [this] { delete label_.data(); });
        }
        break;
    case QEvent::Enter:
        if (!label_) show();
        break;
    case QEvent::Leave:
        cancelPress();
        hide();
        break;
    case QEvent::Hide:
        // The window may be hiding its children one by one, the label among them: it goes
        // once that is over.
        cancelPress();
        hideTimer_.reset();
        if (label_) {
            label_->hide();
            label_->deleteLater();
            // Cleared at once, since the guarded pointer would stay set until the deferred
            // deletion and keep the next Enter from showing a new label.
            label_ = nullptr;
        }
        break;
    case QEvent::Move:
    case QEvent::Resize: place(); break;
    default: break;
    }
    // The tooltip only watches; the button still handles each event.
    return false;
}

}  // namespace reelvane::home
