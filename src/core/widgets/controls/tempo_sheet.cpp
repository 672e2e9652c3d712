/*
 * Shows a stepper and a range slider that edit one tempo on behalf of the stepper that opened
 * them. The constructor copies the opener's range, value and label, so the children keep the range
 * seen at opening. Either child reports to `change`, which calls the opener's `onChanged` and then
 * `rebuild`, and that hands the new state to both children. A slider preview goes only to this
 * body's stepper.
 */
#include "core/widgets/controls/tempo_sheet.h"

#include "core/l10n/app_localizations.h"
#include "core/widgets/controls/bpm_range_slider.h"
#include "core/widgets/controls/bpm_stepper.h"
#include "core/widgets/routes/option_sheet.h"

#include <QVBoxLayout>

#include <algorithm>

namespace reelvane::widgets {

TempoSheetBody::TempoSheetBody(BpmStepper* opener, concurrency::TimerSource* timers,
                               QWidget* parent)
    : QWidget(parent),
      opener_(opener),
      min_(opener->inputs().min),
      max_(opener->inputs().max),
      current_(opener->inputs().value),
      label_(opener->inputs().label) {
    setObjectName(QStringLiteral("tempo-sheet-body"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 16);
    column->setSpacing(12);
    stepper_ = new BpmStepper({}, timers, this);
    stepper_->setObjectName(QStringLiteral("bpm-sheet-stepper"));
    column->addWidget(stepper_, 0, Qt::AlignHCenter);
    slider_ = new BpmRangeSlider({}, timers, this);
    column->addWidget(slider_);
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    rebuild();
}

void TempoSheetBody::change(int tempo) {
    if (opener_.isNull() || !opener_->inputs().onChanged) return;
    const BpmStepperInputs& present = opener_->inputs();
    // Clamped to the opener's present range, which may differ from the copied one: with 40 to 200
    // there now, 230 is sent as 200.
    const int clamped = std::clamp(tempo, present.min, present.max);
    // Copied because the callback may replace the opener's inputs, and with them the function
    // being run and what `present` refers to.
    const auto onChanged = present.onChanged;
    onChanged(clamped);
    current_ = clamped;
    // The label belonged to the value at opening, so it would be wrong beside the new tempo.
    label_.reset();
    rebuild();
}

void TempoSheetBody::rebuild() {
    BpmStepperInputs stepper;
    // With 120 current and a preview of 128, the stepper shows 128 while the slider below is still
    // given 120; an empty preview brings 120 back.
    stepper.value = preview_.value_or(current_);
    stepper.min = min_;
    stepper.max = max_;
    stepper.label = preview_ ? std::optional<QString>(QString::number(*preview_)) : label_;
    stepper.scale = 1.5;
    stepper.opensTempoSheet = false;
    stepper.onChanged = [this](int tempo) { change(tempo); };
    stepper_->setInputs(std::move(stepper));

    BpmRangeSliderInputs slider;
    slider.value = current_;
    slider.min = min_;
    slider.max = max_;
    slider.onPreview = [this](std::optional<int> tempo) {
        preview_ = tempo;
        rebuild();
    };
    slider.onChanged = [this](int tempo) { change(tempo); };
    slider_->setInputs(std::move(slider));
}

void openTempoSheet(BpmStepper* opener, concurrency::TimerSource* timers) {
    if (opener == nullptr) return;
    OptionSheetOptions options;
    options.key = QStringLiteral("bpm-adjustment-sheet");
    const std::function<QWidget*(RouteHandle<int>)> builder = [opener, timers](RouteHandle<int>) {
        return new TempoSheetBody(opener, timers);
    };
    showOptionSheet<int>(opener, l10n::tr(u"速度调整"), builder, options);
}

}  // namespace reelvane::widgets
