/*
 * Wraps a QSlider with a fixed integer range and maps its positions to the owner's range of
 * doubles. Pointer signals, keys and the wheel all run through dragStart(), change() and
 * dragEnd(), which filter small movements and call the owner's callbacks. heldValue_ is what the
 * user last chose; it takes precedence over inputs_.value during a drag and for kHoldTime after
 * it, unless the owner answers sooner. sync() then brings the inner slider, its description and
 * the value bubble in line with shownValue(), so it has to run after a change of state that shows.
 */
#include "core/widgets/controls/stable_slider.h"

#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/controls/wheel_focus_guard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace reelvane::widgets {

namespace {

/// The value above the thumb while dragging: a rounded bubble in the primary colour, placed in
/// the window so the slider's own bounds do not clip it.
class ValueIndicator : public QWidget {
public:
    explicit ValueIndicator(QWidget* parent) : QWidget(parent) {
        // The bubble lies over other widgets of the window and must not take their mouse events.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("stable-slider-value-indicator"));
        hide();
    }

    // Sizes the bubble to its text, so it has to come before placeIndicator(), which reads that
    // size. A text 30.4 wide and 15.2 high gives 31 + 16 = 47 by 16 + 8 = 24.
    void setText(const QString& text) {
        text_ = text;
        const QFontMetricsF metrics(font());
        resize(int(std::ceil(metrics.horizontalAdvance(text_))) + 16,
               int(std::ceil(metrics.height())) + 8);
        update();
    }

    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const theme::AppTheme& appTheme = theme::AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(appTheme.scheme().primary));
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setPen(QColor::fromRgba(appTheme.scheme().onPrimary));
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

/// The inner slider: the style's track and thumb, with the owner's marks painted between them.
class TrackSlider : public QSlider {
public:
    TrackSlider(const StableSliderInputs& inputs, QWidget* parent)
        : QSlider(Qt::Horizontal, parent), inputs_(inputs) {}

protected:
    // Without a trackPainter the style draws everything. With one, groove and thumb are drawn in
    // two separate passes and the marks go between them, so the thumb covers the marks.
    void paintEvent(QPaintEvent* event) override {
        if (!inputs_.trackPainter) {
            QSlider::paintEvent(event);
            return;
        }
        QPainter painter(this);
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_SliderGroove;
        style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const double track = theme::AppTheme::of(this).slider().trackHeight;
        // Centred on the thumb and as high as the theme's track, since the style's groove
        // rectangle may be higher than the line it draws.
        const QRectF trackRect(groove.left(), QRectF(handle).center().y() - track / 2,
                               groove.width(), track);
        // Keeps pens, clips or transforms set by the owner's painter from reaching the thumb.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        inputs_.trackPainter(painter, trackRect, isEnabled());
        painter.restore();
        option.subControls = QStyle::SC_SliderHandle;
        style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    }

private:
    // Refers to the StableSlider's own inputs_, so new inputs count at the next paint without
    // being passed on.
    const StableSliderInputs& inputs_;
};

}  // namespace

StableSlider::StableSlider(StableSliderInputs inputs, concurrency::TimerSource* timers,
                           QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      ownTimers_(timers == nullptr ? std::make_unique<concurrency::QtTimerSource>() : nullptr),
      timers_(timers != nullptr ? *timers : *ownTimers_) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    slider_ = new TrackSlider(inputs_, this);
    slider_->setRange(0, kResolution);
    slider_->setTracking(true);
    slider_->installEventFilter(this);
    layout->addWidget(slider_);
    // The wheel over a slider that has not been focused scrolls the page it stands in.
    WheelFocusGuard::install();

    connect(slider_, &QSlider::sliderPressed, this, [this] {
        const double raw = rawAt(slider_->sliderPosition());
        dragStart(raw);
        change(raw);  // a click on the track sets the value there
    });
    connect(slider_, &QSlider::sliderMoved, this, [this](int position) {
        if (dragging_) change(rawAt(position));
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (dragging_) dragEnd(rawAt(slider_->sliderPosition()));
    });
    sync();
}

// The bubble is a child of the window, not of this widget, so it would otherwise outlive the
// slider.
StableSlider::~StableSlider() {
    holdTimer_.reset();
    delete indicator_;
}

void StableSlider::setInputs(StableSliderInputs inputs) {
    if (dragging_) {
        // The owner's rebuild during a drag keeps the drag as it is: the thumb shows the held
        // value and the range stays. The owner's value is kept, though: it is what the thumb
        // shows once the hold ends, and an owner that answered the drag while it lasted (a
        // paused take that was sought) sends nothing after it.
        inputs.min = inputs_.min;
        inputs.max = inputs_.max;
        inputs_ = std::move(inputs);
        return;
    }
    inputs_ = std::move(inputs);
    ownerAnswered();
}

void StableSlider::setValue(double value) {
    inputs_.value = value;
    // During a drag the thumb follows the pointer; the value shows once the hold ends.
    if (!dragging_) ownerAnswered();
}

// Ends the hold once the owner's value is within a thousandth of the range of the held one, or
// when the slider is disabled. Over 1 to 400 that is 0.399: with 130 held, an owner still sending
// 120 changes nothing on screen, while 130 releases the hold.
void StableSlider::ownerAnswered() {
    if (heldValue_ && (std::abs(inputs_.value - *heldValue_) <
                           (inputs_.max - inputs_.min) * 0.001 ||
                       !inputs_.onChanged)) {
        heldValue_.reset();
        holdTimer_.reset();
    }
    sync();
}

double StableSlider::shownValue() const {
    const double value = heldValue_.value_or(inputs_.value);
    // Ordering the bounds first keeps std::clamp valid even when min is greater than max.
    return std::clamp(value, std::min(inputs_.min, inputs_.max), std::max(inputs_.min, inputs_.max));
}

void StableSlider::dragStart(double) {
    if (!inputs_.onChanged) return;
    holdTimer_.reset();
    dragging_ = true;
    // Starts from the owner's value and not from the pointer, so change() measures the first
    // movement against it, and a drag that passes no filter ends where it began.
    heldValue_ = inputs_.value;
    if (inputs_.onChangeStart) inputs_.onChangeStart(inputs_.value);
    sync();
}

void StableSlider::change(double raw) {
    if (!inputs_.onChanged) return;
    const double min = inputs_.min;
    const double max = inputs_.max;
    const double current = heldValue_.value_or(inputs_.value);
    // A key's step is meant whole: the tremor filters are for pointers.
    const bool atEnd = raw == min || raw == max || keyStep_;
    double next = raw;
    if (inputs_.valueTransform) {
        next = inputs_.valueTransform(raw);
    } else if (inputs_.divisions && *inputs_.divisions > 0) {
        const double step = (max - min) / *inputs_.divisions;
        next = min + std::round((raw - min) / step) * step;
        if (std::abs(raw - current) < 0.68 * step && !atEnd) return;
    } else if (std::abs(raw - current) < (max - min) * 2.0 / std::max(trackWidth(), 1.0) &&
               !atEnd) {
        return;
    }
    next = std::clamp(next, min, max);
    // The owner hears of each value once, not at every pointer movement that leads to the same
    // one.
    if (next == current) return;
    heldValue_ = next;
    // The held value and the thumb are updated before the owner is called, as it may send new
    // inputs from inside the call.
    sync();
    inputs_.onChanged(next);
}

void StableSlider::dragEnd(double) {
    if (!dragging_) return;
    const double last = heldValue_.value_or(inputs_.value);
    // Cleared before onChangeEnd, so that inputs sent from inside it are treated as an answer and
    // not as a rebuild during the drag.
    dragging_ = false;
    if (inputs_.onChangeEnd) inputs_.onChangeEnd(last);
    holdTimer_.reset();
    QPointer<StableSlider> self(this);
    // Until the owner answers, the thumb stays on the chosen value instead of jumping back. If no
    // answer comes in time, it returns to the owner's value.
    holdTimer_ = timers_.startSingleShot(kHoldTime, [self] {
        if (self.isNull() || self->dragging_) return;
        self->heldValue_.reset();
        self->holdTimer_.reset();
        self->sync();
    });
    sync();
}

double StableSlider::rawAt(int position) const {
    return inputs_.min + (inputs_.max - inputs_.min) * double(position) / kResolution;
}

// The inverse of rawAt(), rounded to the nearest position. The owner gets heldValue_ and not a
// value read back from here, so this rounding doesn't reach it. An empty or reversed range gives 0
// and avoids dividing by zero.
int StableSlider::positionOf(double value) const {
    const double span = inputs_.max - inputs_.min;
    if (span <= 0) return 0;
    return int(std::lround((value - inputs_.min) / span * kResolution));
}

void StableSlider::sync() {
    const double shown = shownValue();
    {
        // setValue() on a pressed slider can emit sliderMoved, which would lead back into
        // change().
        const QSignalBlocker blocker(slider_);
        slider_->setValue(positionOf(shown));
    }
    slider_->setObjectName(inputs_.sliderKey);
    slider_->setEnabled(bool(inputs_.onChanged));
    slider_->update();
    if (auto* layout = this->layout()) {
        layout->setContentsMargins(inputs_.padding.value_or(QMargins()));
    }
    const QString text = inputs_.label ? inputs_.label(shown) : QString();
    slider_->setAccessibleDescription(text);
    // The bubble is made at the first drag that needs it. A slider that is itself the window gets
    // none.
    if (inputs_.label && dragging_ && window() != nullptr && window() != this) {
        if (indicator_ == nullptr) indicator_ = new ValueIndicator(window());
        auto* bubble = static_cast<ValueIndicator*>(indicator_);
        bubble->setText(text);
        placeIndicator();
        bubble->show();
        bubble->raise();
    } else if (indicator_ != nullptr) {
        indicator_->hide();
    }
}

// Puts the bubble 4 pixels above the thumb and centres it there: a thumb centred at x 200 with its
// top at y 100 puts a bubble of 40 by 24 at 180, 72. The style option is filled by hand because
// QSlider's initStyleOption() is protected.
void StableSlider::placeIndicator() {
    if (indicator_ == nullptr) return;
    QStyleOptionSlider option;
    option.initFrom(slider_);
    option.orientation = Qt::Horizontal;
    option.minimum = slider_->minimum();
    option.maximum = slider_->maximum();
    option.sliderPosition = slider_->sliderPosition();
    option.sliderValue = slider_->value();
    const QRect handle = slider_->style()->subControlRect(QStyle::CC_Slider, &option,
                                                          QStyle::SC_SliderHandle, slider_);
    const QPoint top = slider_->mapTo(indicator_->parentWidget(), handle.center());
    indicator_->move(top.x() - indicator_->width() / 2,
                     slider_->mapTo(indicator_->parentWidget(), handle.topLeft()).y() -
                         indicator_->height() - 4);
}

// At least 1, as change() divides by it.
double StableSlider::trackWidth() const {
    return std::max(1.0, double(width()) - (inputs_.padding ? 8.0 : 48.0));
}

void StableSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeIndicator();
}

QSize StableSlider::sizeHint() const {
    const QMargins margins = inputs_.padding.value_or(QMargins());
    return slider_->sizeHint().grownBy(margins);
}

bool StableSlider::eventFilter(QObject* watched, QEvent* event) {
    if (watched == slider_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Alt and Ctrl combinations are not treated as steps here.
        if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) return false;
        return handleKey(key->key());
    }
    // A wheel that reaches the slider (it has focus, or stands in no scrolling page) steps it
    // as the arrow keys do, one step a notch; the inner slider's own wheel would move the
    // thumb without telling the owner.
    if (watched == slider_ && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // Fine wheels send less than a notch at a time, so the angle is collected: 100 and then 50
        // make one step and leave 30 for the next event.
        wheelAngle_ += delta.y() != 0 ? delta.y() : delta.x();
        wheel->accept();
        while (std::abs(wheelAngle_) >= 120) {
            const bool up = wheelAngle_ > 0;
            wheelAngle_ += up ? -120 : 120;
            handleKey(up ? Qt::Key_Up : Qt::Key_Down);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool StableSlider::handleKey(int key) {
    const double min = inputs_.min;
    const double max = inputs_.max;
    const double span = max - min;
    const double division = inputs_.divisions && *inputs_.divisions > 0
                                ? span / *inputs_.divisions
                                : span * 0.01;
    // Read before dragStart() puts the held value back to the owner's. With 121 still held and the
    // owner at 120, a further step of 1 therefore aims at 122 and not at 121.
    const double current = shownValue();
    double target = current;
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Down: target = current - division; break;
        case Qt::Key_Right:
        case Qt::Key_Up: target = current + division; break;
        case Qt::Key_PageDown: target = current - span * 0.1; break;
        // A tenth of the range: over 1 to 400 that is 39.9, so 120 aims at 159.9, which change()
        // rounds to 160 with 399 divisions.
        case Qt::Key_PageUp: target = current + span * 0.1; break;
        case Qt::Key_Home: target = min; break;
        case Qt::Key_End: target = max; break;
        default: return false;
    }
    // A disabled slider still consumes the keys it knows.
    if (!inputs_.onChanged) return true;
    target = std::clamp(target, min, max);
    // A key is a drag that starts and ends at once; a step this large always passes the filters.
    dragStart(target);
    // Lets change() skip its filters for this one call; it must be cleared again before the
    // pointer is next used.
    keyStep_ = true;
    change(target);
    keyStep_ = false;
    dragEnd(target);
    return true;
}

}  // namespace reelvane::widgets
