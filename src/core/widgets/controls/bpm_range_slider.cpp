/*
 * Shows a slider over whole BPM values with its two bounds written below. The constructor and
 * setInputs both end in rebuild, which derives the slider's inputs and the labels from the stored
 * inputs. During a drag, movements go to onPreview alone; the release commits the value through
 * apply and then clears the preview with nullopt. A change outside a drag is committed at once.
 */
#include "core/widgets/controls/bpm_range_slider.h"

#include "core/l10n/app_localizations.h"
#include "core/widgets/controls/stable_slider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace reelvane::widgets {

namespace {

QString bpmText(double value) {
    return QString::number(std::lround(value)) + QStringLiteral(" BPM");
}

}  // namespace

BpmRangeSlider::BpmRangeSlider(BpmRangeSliderInputs inputs, concurrency::TimerSource* timers,
                               QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("bpm-range-slider-row"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    slider_ = new StableSlider({}, timers, this);
    column->addWidget(slider_);
    auto* ends = new QHBoxLayout;
    ends->setContentsMargins(0, 0, 0, 0);
    minLabel_ = new QLabel(this);
    maxLabel_ = new QLabel(this);
    ends->addWidget(minLabel_);
    ends->addStretch(1);
    ends->addWidget(maxLabel_);
    column->addLayout(ends);
    rebuild();
}

void BpmRangeSlider::setInputs(BpmRangeSliderInputs inputs) {
    inputs_ = std::move(inputs);
    rebuild();
}

void BpmRangeSlider::apply(double value) {
    const long rounded = std::lround(value);  // halves away from zero
    // Compared with the input as given, not rounded: at 120.0 a move to 120.4 reports nothing,
    // while an input of 120.5 reports 121.
    if (double(rounded) != inputs_.value && inputs_.onChanged) inputs_.onChanged(int(rounded));
}

void BpmRangeSlider::rebuild() {
    // Bounds given in reverse are put in order, because std::clamp needs the lower one first.
    const int min = std::min(inputs_.min, inputs_.max);
    const int max = std::max(inputs_.min, inputs_.max);
    StableSliderInputs slider;
    slider.sliderKey = QStringLiteral("bpm-range-slider");
    slider.value = std::clamp(inputs_.value, double(min), double(max));
    slider.min = min;
    slider.max = max;
    // One step per BPM: 60 to 180 gives 120 divisions. Equal bounds leave it unset instead of
    // passing zero.
    if (max > min) slider.divisions = max - min;
    slider.label = bpmText;
    // rebuild leaves this flag alone, so new inputs that arrive in the middle of a drag do not end
    // the preview.
    slider.onChangeStart = [this](double) { dragging_ = true; };
    slider.onChanged = [this](double value) {
        if (dragging_) {
            if (inputs_.onPreview) inputs_.onPreview(int(std::lround(value)));
        } else {
            apply(value);
        }
    };
    slider.onChangeEnd = [this](double value) {
        // Cleared before apply, so that whatever onChanged sets off already finds the drag over.
        dragging_ = false;
        apply(value);
        if (inputs_.onPreview) inputs_.onPreview(std::nullopt);
    };
    slider_->setInputs(std::move(slider));
    slider_->slider()->setAccessibleName(l10n::tr(u"速度 BPM"));
    minLabel_->setText(QString::number(min) + QStringLiteral(" BPM"));
    maxLabel_->setText(QString::number(max) + QStringLiteral(" BPM"));
}

}  // namespace reelvane::widgets
