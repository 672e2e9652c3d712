/*
 * Draws a compact tempo control from three child widgets and turns clicks, held buttons and keys
 * into tempo requests. Clicks and Space go through tap(), a held button through startRepeat(), and
 * arrow and page keys end in the stepper's own keyPressEvent; all of them meet in step(), which
 * clamps the result and calls onChanged. The stepper never stores the new tempo itself: the owner
 * has to answer with setInputs(), which keeps it and calls refresh(). Until that happens, further
 * steps start from the old value. The buttons and the centre hold no copy of the inputs but read
 * them through the stepper.
 */
#include "core/theme/app_style.h"
#include "core/theme/app_icons.h"
#include "core/widgets/controls/bpm_stepper.h"

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/theme/text_scale.h"
#include "core/widgets/controls/tempo_sheet.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace reelvane::widgets {

namespace {

// One opener for all steppers of the process. The reference lets setTempoSheetOpener() assign to
// it and openSheet() test whether it is empty.
std::function<void(BpmStepper*)>& tempoSheetOpener() {
    static std::function<void(BpmStepper*)> opener;
    return opener;
}

// At scale 1.0 the 160 pixels of sizeFor() split into 34 for each button and 92 for the centre.
constexpr double kButtonWidth = 34.0;

theme::TextStyle styleOf(double size, int weight) {
    theme::TextStyle style;
    style.size = size;
    style.weight = weight;
    style.height = 1.0;
    return style;
}

}  // namespace

/// Minus or plus: a click steps by one, a press held for the platform's long-press time
/// repeats by five until released.
class BpmStepperButton : public QWidget {
public:
    BpmStepperButton(BpmStepper* stepper, int delta)
        : QWidget(stepper), stepper_(stepper), delta_(delta) {
        setObjectName(delta < 0 ? QStringLiteral("bpm-stepper-decrease")
                                : QStringLiteral("bpm-stepper-increase"));
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(l10n::tr(delta < 0 ? u"降低 1 BPM" : u"提高 1 BPM"));
        setToolTip(accessibleName());
    }

    void retranslate() {
        setAccessibleName(l10n::tr(delta_ < 0 ? u"降低 1 BPM" : u"提高 1 BPM"));
        setToolTip(accessibleName());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double scale = stepper_->inputs().scale;
        if (theme::AppIcons::registered()) {
            // The sign is centred: in a button 34 wide at scale 1.0 it starts at 17 - 9 = 8.
            const double side = 18.0 * scale;
            theme::AppIcons::paint(painter,
                                   QRectF(width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0,
                                          side, side),
                                   delta_ < 0 ? theme::AppIcon::remove : theme::AppIcon::add,
                                   stepper_->signColor(delta_));
        }
        if (hasFocus()) {
            theme::AppStyle::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1),
                                            9 * scale, this);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        longPressed_ = false;
        // A disabled button starts no timer but still takes the press, so its release reaches
        // tap() and, through it, onDisabledTap.
        if (enabled()) {
            QPointer<BpmStepperButton> self(this);
            pressTimer_ = stepper_->timers_.startSingleShot(
                std::chrono::milliseconds(QGuiApplication::styleHints()->mousePressAndHoldInterval()),
                [self] {
                    if (self.isNull()) return;
                    self->longPressed_ = true;
                    self->stepper_->startRepeat(5 * self->delta_);
                });
        }
    }

    // Dropping the press timer first keeps a short click from turning into a repeat later. After a
    // long press the release only ends the repeat, wherever the pointer is, and adds no extra step
    // of 1. Otherwise a release outside the button cancels the click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
        pressTimer_.reset();
        if (longPressed_) {
            longPressed_ = false;
            stepper_->stopRepeat();
            return;
        }
        if (rect().contains(event->position().toPoint())) stepper_->tap(delta_);
    }

    void keyPressEvent(QKeyEvent* event) override {
        // Auto-repeat is left out, so holding Space steps once.
        if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
            stepper_->tap(delta_);
            return;
        }
        // The base class leaves the event ignored, and Qt then offers it to the parent. This is
        // how Up, Down and the page keys reach BpmStepper::keyPressEvent while a button has the
        // focus.
        QWidget::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override {
        update();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        update();
        QWidget::focusOutEvent(event);
    }

private:
    bool enabled() const {
        return delta_ < 0 ? stepper_->canDecrease() : stepper_->canIncrease();
    }

    BpmStepper* stepper_;
    int delta_;
    // Set once a hold has become a repeat; the release reads it to tell a hold from a click.
    bool longPressed_ = false;
    std::unique_ptr<concurrency::Timer> pressTimer_;
};

/// The tempo over "BPM"; reads as "速度 BPM <value>" and, when it opens the sheet, is named
/// "bpm-open-tempo-sheet".
class BpmStepperCentre : public QWidget {
public:
    explicit BpmStepperCentre(BpmStepper* stepper) : QWidget(stepper), stepper_(stepper) {}

    // Unlike the painted text, the name, focus policy, cursor and accessible name are stored in
    // the widget, so they have to be set again whenever the inputs or the language change.
    void refresh() {
        const BpmStepperInputs& in = stepper_->inputs();
        setObjectName(in.opensTempoSheet ? QStringLiteral("bpm-open-tempo-sheet") : QString());
        // The same two conditions as in openSheet(): the centre takes focus and shows the hand
        // only when a click would open something.
        setFocusPolicy(in.opensTempoSheet && in.onChanged ? Qt::StrongFocus : Qt::NoFocus);
        setCursor(in.opensTempoSheet && in.onChanged ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setAccessibleName(l10n::tr(u"速度 BPM") + u' ' + QString::number(in.value));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const BpmStepperInputs& in = stepper_->inputs();
        const theme::AppTheme& appTheme = theme::AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const theme::TextStyle number = styleOf(13.0 * in.scale, 700);
        const theme::TextStyle unit = styleOf(9.0 * in.scale, 400);
        const double numberHeight = number.lineHeight(theme::TextScale::factor());
        const double unitHeight = unit.lineHeight(theme::TextScale::factor());
        // Centres the two lines as one block: line heights of 13 and 9 in a height of 40 leave 18,
        // so the number starts at 9.
        const double top = (height() - numberHeight - unitHeight) / 2.0;
        painter.setPen(QColor::fromRgba(appTheme.scheme().onSurface));
        painter.setFont(number.font());
        painter.drawText(QRectF(0, top, width(), numberHeight), Qt::AlignCenter,
                         in.label.value_or(QString::number(in.value)));
        painter.setPen(QColor::fromRgba(appTheme.scheme().onSurfaceVariant));
        painter.setFont(unit.font());
        painter.drawText(QRectF(0, top + numberHeight, width(), unitHeight), Qt::AlignCenter,
                         QStringLiteral("BPM"));
        if (hasFocus()) {
            theme::AppStyle::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 8,
                                            this);
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            stepper_->openSheet();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            stepper_->openSheet();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override {
        update();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        update();
        QWidget::focusOutEvent(event);
    }

private:
    BpmStepper* stepper_;
};

// timers_ may refer to *ownTimers_, so ownTimers_ must stay declared before it. The three children
// have to exist before refresh(), which uses them all.
BpmStepper::BpmStepper(BpmStepperInputs inputs, concurrency::TimerSource* timers, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      givenTimers_(timers),
      ownTimers_(timers == nullptr ? std::make_unique<concurrency::QtTimerSource>() : nullptr),
      timers_(timers != nullptr ? *timers : *ownTimers_) {
    setObjectName(QStringLiteral("bpm-stepper"));
    minus_ = new BpmStepperButton(this, -1);
    centre_ = new BpmStepperCentre(this);
    plus_ = new BpmStepperButton(this, +1);
    // Focus given to the stepper lands on minus; keys that button doesn't handle come back up to
    // the stepper.
    setFocusProxy(minus_);
    refresh();
}

BpmStepper::~BpmStepper() { repeatTimer_.reset(); }

// A running repeat survives new inputs, because the owner normally calls this in answer to each of
// its steps. It ends here only when the owner withdraws onChanged.
void BpmStepper::setInputs(BpmStepperInputs inputs) {
    inputs_ = std::move(inputs);
    if (!inputs_.onChanged) stopRepeat();
    refresh();
}

// The height follows the text once that needs more than 40 * scale: scaled text sizes of 26 and 18
// at scale 1.0 give 26 + 18 + 4 = 48. The width ignores the text scale.
QSize BpmStepper::sizeFor(double scale) {
    const double height = std::max(40.0 * scale, theme::TextScale::scaled(13.0 * scale) +
                                                     theme::TextScale::scaled(9.0 * scale) + 4.0);
    return {int(std::lround(160.0 * scale)), int(std::ceil(height))};
}

QSize BpmStepper::sizeHint() const { return sizeFor(inputs_.scale); }

bool BpmStepper::canDecrease() const {
    return inputs_.onChanged && inputs_.value > inputs_.min;
}

bool BpmStepper::canIncrease() const {
    return inputs_.onChanged && inputs_.value < inputs_.max;
}

QColor BpmStepper::signColor(int delta) const {
    const theme::AppTheme& appTheme = theme::AppTheme::of(this);
    if (delta < 0 ? canDecrease() : canIncrease()) {
        return QColor::fromRgba(appTheme.scheme().primary);
    }
    if (inputs_.disabledColor) return *inputs_.disabledColor;
    return appTheme.palette().color(QPalette::Disabled, QPalette::ButtonText);
}

void BpmStepper::setTempoSheetOpener(std::function<void(BpmStepper*)> opener) {
    tempoSheetOpener() = std::move(opener);
}

// onDisabledTap is for a stepper without onChanged. A button that is merely at its limit, such as
// plus at 400 of 400, does nothing.
void BpmStepper::tap(int delta) {
    const bool enabled = delta < 0 ? canDecrease() : canIncrease();
    if (!enabled) {
        if (!inputs_.onChanged && inputs_.onDisabledTap) inputs_.onDisabledTap();
        return;
    }
    step(delta);
}

// Steps once at once and then every kRepeatInterval. From 120 with a delta of 5 the owner is asked
// for 125 immediately and for 130 at the next tick, provided it has sent 125 back by then.
void BpmStepper::startRepeat(int delta) {
    stopRepeat();
    if (!step(delta)) return;
    // The owner may have withdrawn onChanged while it handled the first step; no timer is started
    // then.
    if (!inputs_.onChanged) return;
    QPointer<BpmStepper> self(this);
    repeatTimer_ = timers_.startRepeating(kRepeatInterval, [self, delta] {
        if (self.isNull()) return;
        if (!self->step(delta)) self->stopRepeat();
    });
}

void BpmStepper::stopRepeat() { repeatTimer_.reset(); }

// With a maximum of 400, a step of 5 from 398 sends 400, and the next one finds nothing to change,
// ends the repeat and answers false. std::clamp needs min to be no greater than max.
bool BpmStepper::step(int delta) {
    const int next = std::clamp(inputs_.value + delta, inputs_.min, inputs_.max);
    if (next == inputs_.value || !inputs_.onChanged) {
        stopRepeat();
        return false;
    }
    const auto onChanged = inputs_.onChanged;  // the owner may rebuild us inside the call
    onChanged(next);
    return true;
}

void BpmStepper::openSheet() {
    if (!inputs_.opensTempoSheet || !inputs_.onChanged) return;
    if (tempoSheetOpener()) {
        tempoSheetOpener()(this);
        return;
    }
    // Hands on givenTimers_ rather than timers_, which may refer to the source this stepper owns
    // and takes with it when it is destroyed.
    openTempoSheet(this, givenTimers_);
}

// The buttons need only a repaint, since they look up scale and colour while painting. A change of
// scale alters the fixed size, and resizeEvent() then places the children again.
void BpmStepper::refresh() {
    setFixedSize(sizeFor(inputs_.scale));
    static_cast<BpmStepperCentre*>(centre_)->refresh();
    minus_->update();
    plus_->update();
    update();
}

void BpmStepper::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The centre takes what the rounded buttons leave, so no gap opens. At scale 1.25 a button is
    // 42.5, rounded to 43, and the centre gets 200 - 86 = 114.
    const int button = int(std::lround(kButtonWidth * inputs_.scale));
    minus_->setGeometry(0, 0, button, height());
    plus_->setGeometry(width() - button, 0, button, height());
    centre_->setGeometry(button, 0, width() - 2 * button, height());
}

void BpmStepper::paintEvent(QPaintEvent*) {
    const theme::AppTheme& appTheme = theme::AppTheme::of(this);
    const theme::ColorScheme& scheme = appTheme.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(scheme.outline), 1.0));
    painter.setBrush(QColor::fromRgba(scheme.surfaceContainerLowest));
    const double radius = 10.0 * inputs_.scale;
    // The half-pixel inset puts the 1-pixel outline fully inside the widget instead of half across
    // its edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Keys call step() directly and not tap(), so a disabled stepper ignores them without calling
// onDisabledTap.
void BpmStepper::keyPressEvent(QKeyEvent* event) {
    int delta = 0;
    switch (event->key()) {
        case Qt::Key_Up: delta = 1; break;
        case Qt::Key_Down: delta = -1; break;
        case Qt::Key_PageUp: delta = 5; break;
        case Qt::Key_PageDown: delta = -5; break;
        default: QWidget::keyPressEvent(event); return;
    }
    step(delta);
}

// The buttons' texts are translated when set, not when shown, so a language change has to set them
// again; refresh() does the same for the centre's name.
void BpmStepper::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) {
        static_cast<BpmStepperButton*>(minus_)->retranslate();
        static_cast<BpmStepperButton*>(plus_)->retranslate();
        refresh();
    }
    QWidget::changeEvent(event);
}

}  // namespace reelvane::widgets
